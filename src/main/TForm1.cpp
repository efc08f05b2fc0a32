#include "main/TForm1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QStyle>
#include <QTime>
#include <cstdio>

#include "app/AppState.h"
#include "comm/TSetup.h"
#include "comm/TickCount.h"
#include "main/BootErase.h"
#include "main/DataMonitor.h"
#include "main/TDrvStatus.h"
#include "main/TLista_Errori.h"
#include "objects/ConfigCommands.h"
#include "objects/TChange_Obj_Table.h"
#include "objects/TOBJ_LIST.h"
#include "shared/DriveCommands.h"
#include "ui_TForm1.h"

namespace tessar {

namespace {

constexpr int kPollTickMs = 100;
constexpr int kPollPeriodMs = 500;
constexpr int kResetWaitMs = 5000;
constexpr int kCommunicationModuleNode = 0x80;
constexpr const char* kCaption = "Tessar Drives Modbus Monitor";

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace

TForm1::TForm1(AppState& state, TSetup& setup, QWidget* parent)
    : QMainWindow(parent),
      state_(state),
      setup_(setup),
      ui_(std::make_unique<Ui::TForm1>()),
      accessCodes_(QString::fromStdString(ProgramSettingsPath())) {
  ui_->setupUi(this);
  setup_.setMainWindow(this);

  // The windows this one opens, made once and kept hidden between showings.
  objectList_ = std::make_unique<TOBJ_LIST>(state_, this);
  driveStatus_ = std::make_unique<TDrvStatus>(
      state_, [this] { return ui_->SpinNodeId->value(); }, this);
  errorsHistory_ = std::make_unique<TLista_Errori>(state_, this);
  changeTable_ = std::make_unique<TChange_Obj_Table>(this);

  QStyle* style = this->style();
  ui_->ActionStopMotor->setIcon(style->standardIcon(QStyle::SP_MediaStop));
  ui_->ActionResetDrive->setIcon(style->standardIcon(QStyle::SP_BrowserReload));
  ui_->ActionExitTool->setIcon(style->standardIcon(QStyle::SP_DialogCloseButton));
  ui_->ActionOpenCfg->setIcon(style->standardIcon(QStyle::SP_DialogOpenButton));
  ui_->ActionSaveCfg->setIcon(style->standardIcon(QStyle::SP_DialogSaveButton));

  dateLabel_ = new QLabel(this);
  timeLabel_ = new QLabel(this);
  dateLabel_->setObjectName("StatusDate");
  timeLabel_->setObjectName("StatusTime");
  dateLabel_->setMinimumWidth(80);
  timeLabel_->setMinimumWidth(50);
  ui_->StatusBar->addWidget(dateLabel_);
  ui_->StatusBar->addWidget(timeLabel_);

  watchMenu_ = new QMenu(this);
  watchMenu_->setObjectName("WatchMenu");
  watchMenu_->addAction(ui_->ActionInsertNew);
  watchMenu_->addAction(ui_->ActionChangeValue);
  watchMenu_->addAction(ui_->ActionDelete);
  watchMenu_->addAction(ui_->ActionDeleteAll);

  QFont fixed("Monospace");
  fixed.setStyleHint(QFont::TypeWriter);
  ui_->Lista_Mon->setFont(fixed);
  ui_->Lista_Mon->setFlow(QListView::TopToBottom);
  ui_->Lista_Mon->setResizeMode(QListView::Adjust);
  ui_->Lista_Mon->setUniformItemSizes(true);

  connect(ui_->ButtonConnect, &QPushButton::clicked, this, &TForm1::connectButtonClicked);
  connect(ui_->ActionStopMotor, &QAction::triggered, this, &TForm1::stopMotor);
  connect(ui_->ActionResetDrive, &QAction::triggered, this, &TForm1::resetDrive);
  connect(ui_->ActionExit, &QAction::triggered, this, &QWidget::close);
  connect(ui_->ActionExitTool, &QAction::triggered, this, &QWidget::close);
  connect(ui_->ActionSetup, &QAction::triggered, this, &TForm1::showSetup);
  connect(ui_->ActionOnlineOffline, &QAction::triggered, this, &TForm1::switchOnlineOffline);
  connect(ui_->ActionCustomWindow, &QAction::triggered, this, &TForm1::customWindow);
  connect(ui_->ActionInsertNew, &QAction::triggered, this, &TForm1::insertNew);
  connect(ui_->ActionChangeValue, &QAction::triggered, this, &TForm1::editSelectedValue);
  connect(ui_->ActionOpenCfgFile, &QAction::triggered, this, &TForm1::openConfiguration);
  connect(ui_->ActionOpenCfg, &QAction::triggered, this, &TForm1::openConfiguration);
  connect(ui_->ActionSaveCfgFile, &QAction::triggered, this, &TForm1::saveConfiguration);
  connect(ui_->ActionSaveCfg, &QAction::triggered, this, &TForm1::saveConfiguration);
  connect(ui_->ActionChangeObTable, &QAction::triggered, this, &TForm1::changeObjectTable);
  connect(ui_->ButtonDriveStatus, &QPushButton::clicked, this, &TForm1::showDriveStatus);
  connect(ui_->ButtonErrorsHistory, &QPushButton::clicked, this, &TForm1::showErrorsHistory);
  connect(objectList_.get(), &TOBJ_LIST::objectInserted, this, [this](int line) {
    // The poll goes on while the list is open: the new line needs its index at once.
    state_.watchList.rebuild(state_.objects);
    if (line >= 0 && line < state_.watchList.count())
      ui_->Lista_Mon->addItem(Q(state_.watchList.line(line)));
  });
  connect(ui_->ActionDelete, &QAction::triggered, this, &TForm1::deleteSelected);
  connect(ui_->ActionDeleteAll, &QAction::triggered, this, &TForm1::deleteAll);
  connect(ui_->Lista_Mon, &QListWidget::itemDoubleClicked, this, &TForm1::editSelectedValue);
  connect(ui_->Lista_Mon, &QWidget::customContextMenuRequested, this, &TForm1::showWatchMenu);
  ui_->LabelTxCount->installEventFilter(this);
  ui_->LabelErrCount->installEventFilter(this);

  pollTimer_.setInterval(kPollTickMs);
  connect(&pollTimer_, &QTimer::timeout, this, &TForm1::pollTick);
  clockTimer_.setInterval(1000);
  connect(&clockTimer_, &QTimer::timeout, this, &TForm1::showClock);
  clockTimer_.start();
  showClock();

  setConnectedControls(false);
}

TForm1::~TForm1() = default;

void TForm1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!firstShow_) return;
  firstShow_ = false;
  pollTimer_.start();
  state_.objects.SelectObjectTable(state_.settings.objectTableIndex);
  setWindowTitle(QString(kCaption) + " - Online Mode");
  ui_->SpinNodeId->setValue(state_.settings.nodeId);
  refreshWatchBox();
}

void TForm1::closeEvent(QCloseEvent* event) {
  endOfProgram();
  QMainWindow::closeEvent(event);
}

void TForm1::endOfProgram() {
  if (ended_) return;
  ended_ = true;
  pollTimer_.stop();
  state_.settings.nodeId = ui_->SpinNodeId->value();
  state_.settings.objectTableIndex = state_.objects.CurrentTableIndex();
  SaveCommSettings(state_.settings, CommSettingsPath());
}

void TForm1::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  updateWatchColumns();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick) {
    LinkState& link = state_.link;
    if (watched == ui_->LabelTxCount) {
      link.TxCount = 0;
      link.ErrCount = 0;
      link.MinReplyMs = 0;
      link.MaxReplyMs = 0;
      showStatistics();
      return true;
    }
    if (watched == ui_->LabelErrCount) {
      link.ErrCount = 0;
      link.MinReplyMs = 0;
      link.MaxReplyMs = 0;
      showStatistics();
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

// Connect and identify

void TForm1::connectButtonClicked() {
  if (state_.link.DriveConnected) {
    disconnectDrive();
  } else {
    connectDrive();
  }
}

bool TForm1::connectDrive() {
  pollGuard_ = false;
  const int tableBefore = state_.objects.CurrentTableIndex();
  const ConnectOutcome outcome = ConnectDrive(state_, ui_->SpinNodeId->value());
  if (state_.objects.CurrentTableIndex() != tableBefore) {
    // The watch list's indices belong to the old table: look its registers up again.
    state_.watchList.rebuild(state_.objects);
    state_.watchList.renameAll(state_.objects);
    refreshWatchBox();
  }
  if (!outcome.connected) {
    state_.prompter().message("System Message", Q(outcome.error), PromptIcon::Error);
    return false;
  }
  showDriveInfo(outcome.info);
  setConnectedControls(true);
  if (outcome.emergency &&
      state_.prompter().askYesNo(
          "System Message",
          "The drive is in emergency condition! Open the Drive Status for more details ?",
          PromptIcon::Warning)) {
    showDriveStatus();
  }
  return true;
}

void TForm1::disconnectDrive() {
  DisconnectDrive(state_);
  setConnectedControls(false);
  showDriveInfo(DriveInfoTexts{});
}

void TForm1::reconnect() {
  if (!state_.link.DriveConnected) return;
  disconnectDrive();
  connectDrive();
}

void TForm1::showDriveInfo(const DriveInfoTexts& info) {
  ui_->EditDriveType->setText(Q(info.model));
  ui_->EditSerialNumber->setText(Q(info.serialNumber));
  ui_->EditFirmwareVersion->setText(Q(info.firmware));
  ui_->EditFirmwareChecksum->setText(Q(info.checksum));
  ui_->EditBootVersion->setText(Q(info.bootVersion));
  ui_->EditDriveStatus->setText(Q(info.status));
  ui_->EditConfigurationCode->setText(Q(info.configurationCode));
  ui_->EditDriveTemperature->setText(Q(info.temperature));
  ui_->EditDriveVoltage->setText(Q(info.voltage));
}

void TForm1::setConnectedControls(bool connected) {
  ui_->ButtonConnect->setText(connected ? "Disconnect" : "Connect");
  ui_->SpinNodeId->setEnabled(!connected);
  ui_->ActionResetDrive->setEnabled(connected);
  ui_->ButtonDriveStatus->setEnabled(connected);
  ui_->ButtonErrorsHistory->setEnabled(connected);
}

// Polling

void TForm1::showStatistics() {
  ui_->LabelTxCount->setText(QString::number(state_.link.TxCount.load()));
  ui_->LabelErrCount->setText(QString::number(state_.link.ErrCount.load()));
}

void TForm1::lostDrive() {
  disconnectDrive();
  state_.prompter().message("System Message", "Connection with drive lost!", PromptIcon::Error);
}

void TForm1::pollTick() {
  if (pollGuard_) return;
  pollGuard_ = true;
  showStatistics();

  LinkState& link = state_.link;
  DriveIdentity& id = state_.identity;
  ModbusMaster& master = state_.master;
  if (!link.DriveConnected) {
    master.CaptureStrayBytes();
    pollGuard_ = false;
    return;
  }
  if (TickCountMs() < nextPollMs_) {
    pollGuard_ = false;
    return;
  }
  ui_->LabelTxCount->setToolTip(
      QString::asprintf("Min: %d ms Max: %d ms", link.MinReplyMs.load(), link.MaxReplyMs.load()));

  if (master.ReadNWords(link.NodeId, drive::kStatusRegister, 1) != 0) {
    lostDrive();
    pollGuard_ = false;
    return;
  }
  id.DriveStatusWord = static_cast<uint32_t>(link.RxValue) & 0xFFFF;
  if (!id.BootState() && link.HasStatusWord2) {
    uint32_t high = 0;
    if (master.ReadNWords(link.NodeId, drive::kStatusWord2Register, 1) != 0) {
      link.HasStatusWord2 = false;
    } else {
      high = static_cast<uint32_t>(link.RxValue) & 0xFFFF;
    }
    id.DriveStatusWord |= high << 16;
  }
  ui_->EditDriveStatus->setText(QString::asprintf("%08XH", id.DriveStatusWord));
  if (driveStatus_->isVisible()) driveStatus_->refreshDuringPolling();

  const bool pollWatchList = !id.BootState() || id.IsVarelloDrive();
  if (!id.BootState() && id.ProductCode != kProductCodeUnknown) {
    if (master.ReadNWords(link.NodeId, TemperatureRegister(link), 1) != 0) {
      lostDrive();
      pollGuard_ = false;
      return;
    }
    ui_->EditDriveTemperature->setText(QString::number(static_cast<int16_t>(link.RxValue)));
    if (master.ReadNWords(link.NodeId, VoltageRegister(link), 1) != 0) {
      lostDrive();
      pollGuard_ = false;
      return;
    }
    ui_->EditDriveVoltage->setText(QString::number(link.RxValue));
  }

  if (pollWatchList) {
    ui_->Lista_Mon->setUpdatesEnabled(false);
    const int node = ui_->SpinNodeId->value();
    for (int i = 0; i < state_.watchList.count(); ++i) {
      const int index = state_.watchList.objectIndex(i);
      if (index < 0) continue;
      const DriveObject& row = state_.objects.row(index);
      const bool read = row.words <= 2 && master.ReadNWords(node, row.reg, row.words) == 0;
      setWatchLine(
          i, read ? WatchList::LineHead(state_.objects, index) + WatchValueText(row, link.RxValue)
                  : WatchList::NewLine(state_.objects, index));
    }
    ui_->Lista_Mon->setUpdatesEnabled(true);
  }

  nextPollMs_ = TickCountMs() + kPollPeriodMs;
  pollGuard_ = false;
}

// The watch list

void TForm1::refreshWatchBox() {
  ui_->Lista_Mon->clear();
  for (const std::string& line : state_.watchList.lines())
    ui_->Lista_Mon->addItem(Q(line));
  updateWatchColumns();
}

void TForm1::setWatchLine(int i, const std::string& text) {
  state_.watchList.setLine(i, text);
  if (QListWidgetItem* item = ui_->Lista_Mon->item(i)) item->setText(Q(text));
}

void TForm1::updateWatchColumns() {
  QListWidget* box = ui_->Lista_Mon;
  watchColumns_ = WatchColumnCount(box->width());
  if (watchColumns_ == 1) {
    box->setWrapping(false);
    box->setGridSize(QSize());
  } else {
    box->setWrapping(true);
    const int rowHeight = box->fontMetrics().height() + 2;
    box->setGridSize(QSize(box->viewport()->width() / watchColumns_, rowHeight));
  }
}

void TForm1::showWatchMenu(const QPoint& position) {
  watchMenu_->popup(ui_->Lista_Mon->viewport()->mapToGlobal(position));
}

void TForm1::editSelectedValue() {
  const int i = ui_->Lista_Mon->currentRow();
  if (i < 0 || i >= state_.watchList.count()) return;
  const auto answer = state_.prompter().inputText("Update Value", "Insert Item New Value", "");
  if (!answer || answer->isEmpty()) return;

  const int index = state_.watchList.objectIndex(i);
  const DriveObject& row = state_.objects.row(index);
  const auto bits = ParseTypedValue(answer->toStdString(), row.isFloat);
  if (!bits) return;
  int failed = 1;
  if (row.words == 1) {
    const uint16_t word = static_cast<uint16_t>(*bits);
    failed = state_.master.WriteNWords(ui_->SpinNodeId->value(), row.reg, 1, &word);
  } else if (row.words == 2) {
    const uint32_t value = *bits;
    failed = state_.master.WriteNWords(ui_->SpinNodeId->value(), row.reg, 2, &value);
  }
  if (failed != 0) {
    state_.prompter().message("System Message", "Unable to change Object Value!",
                              PromptIcon::Error);
  }
  // The line shows the value just entered until the next poll reads it back.
  setWatchLine(i, WatchList::LineHead(state_.objects, index) +
                      WatchValueText(row, static_cast<int32_t>(*bits)));
}

void TForm1::deleteSelected() {
  const int i = ui_->Lista_Mon->currentRow();
  if (i < 0 || i >= state_.watchList.count()) return;
  state_.watchList.remove(i);
  state_.watchList.rebuild(state_.objects);
  refreshWatchBox();
}

void TForm1::deleteAll() {
  if (state_.watchList.count() == 0) return;
  if (!state_.prompter().askYesNo("System Request", "Delete all elements?",
                                  PromptIcon::Information)) {
    return;
  }
  state_.watchList.clear();
  refreshWatchBox();
}

void TForm1::insertNew() {
  objectList_->exec();
  state_.watchList.rebuild(state_.objects);
  refreshWatchBox();
}

// Configuration files and object tables

void TForm1::openConfiguration() {
  ConfigCommandHooks hooks;
  hooks.beforeLoad = [this] {
    pollTimer_.stop();
    ui_->Lista_Mon->clear();
  };
  hooks.afterLoad = [this](bool) {
    refreshWatchBox();
    pollTimer_.start();
  };
  OpenConfigurationCommand(state_, hooks);
}

void TForm1::saveConfiguration() {
  SaveConfigurationCommand(state_);
}

void TForm1::changeObjectTable() {
  changeTable_->setSelectedTable(state_.objects.CurrentTableIndex());
  if (changeTable_->exec() != QDialog::Accepted) return;
  state_.objects.SelectObjectTable(changeTable_->selectedTable());
  // Lines whose register the new table lacks cannot be polled: they go.
  state_.watchList.rebuild(state_.objects);
  state_.watchList.renameAll(state_.objects);
  refreshWatchBox();
}

// Drive status and error history

void TForm1::showDriveStatus() {
  driveStatus_->openFromMainWindow();
}

void TForm1::showErrorsHistory() {
  errorsHistory_->show();
  errorsHistory_->raise();
}

// Main commands

void TForm1::stopMotor() {
  const int node = ui_->SpinNodeId->value();
  const uint16_t zeroWord = 0;
  const uint32_t zeroLong = 0;
  if (state_.master.WriteNWords(node, drive::kDirectCommandPar1Register, 1, &zeroWord) != 0 ||
      state_.master.WriteNWords(node, drive::kDirectCommandPar2Register, 2, &zeroLong) != 0 ||
      state_.master.WriteNWords(node, drive::kDirectCommandRegister, 1, &zeroWord) != 0) {
    state_.prompter().message("System Message", "Unable send command!", PromptIcon::Error);
  }
}

void TForm1::resetDrive() {
  if (!state_.prompter().askYesNo("Warning", "Are you sure to reset Drive?", PromptIcon::Warning))
    return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const uint16_t reset = drive::kCommandResetDrive;
  state_.master.WriteNWords(state_.link.NodeId, drive::kCommandRegister, 1, &reset);
  state_.delays.wait(kResetWaitMs);
  QApplication::restoreOverrideCursor();
}

void TForm1::switchOnlineOffline() {
  LinkState& link = state_.link;
  if (link.OfflineMode) {
    state_.prompter().message("System Message", "Switched to Online mode", PromptIcon::Information);
    link.OfflineMode = false;
    setWindowTitle(QString(kCaption) + " - Online Mode");
  } else {
    state_.prompter().message(
        "System Message",
        "Switched to Offline mode. The communication with the devices is simulated.",
        PromptIcon::Information);
    link.OfflineMode = true;
    setWindowTitle(QString(kCaption) + " - Offline Mode");
  }
}

void TForm1::customWindow() {
  const auto answer = state_.prompter().inputText("Password", "Enter Password", "", true);
  if (!answer) return;
  const QString code = answer->toUpper();
  const bool varello = state_.objects.IsVarelloTable();
  const auto wrongTable = [this] {
    state_.prompter().message("System Message",
                              "Wrong Objects Table selected. Must Be N6XX Varello Drives!",
                              PromptIcon::Error);
  };
  for (AccessCode entry : kAccessCodeOrder) {
    if (!accessCodes_.matches(entry, code)) continue;
    switch (entry) {
      case AccessCode::Capping:
      case AccessCode::Labelling1:
      case AccessCode::Labelling0:
        // These application windows run on Varello drives only.
        if (!varello) wrongTable();
        return;
      case AccessCode::BootErase:
        if (varello && state_.identity.BootState() &&
            state_.prompter().askYesNo("Warning", "Are you sure to erase boot?",
                                       PromptIcon::Warning)) {
          EraseBootLoader(state_.master, state_.link.NodeId);
        }
        break;
      case AccessCode::BootEraseModule:
        if (varello && state_.prompter().askYesNo("Warning", "Are you sure to erase boot CM?",
                                                  PromptIcon::Warning)) {
          EraseBootLoader(state_.master, kCommunicationModuleNode);
        }
        break;
      case AccessCode::Qx419:
      case AccessCode::PlcCustomer0:
      case AccessCode::PlcCustomer1:
      case AccessCode::Qwv00:
        return;
    }
  }
}

void TForm1::showSetup() {
  pollTimer_.stop();
  setup_.exec();
  pollTimer_.start();
}

void TForm1::showClock() {
  const QLocale locale;
  dateLabel_->setText(locale.toString(QDate::currentDate(), QLocale::ShortFormat));
  timeLabel_->setText(locale.toString(QTime::currentTime(), QLocale::ShortFormat));
}

}  // namespace tessar
