/*
 * Runs the main window: it connects to a drive through the Modbus master, polls it on a worker
 * thread, shows the results and opens the program's other windows from its menus. A 100 ms timer
 * calls pollTick, which builds a PollRequest, runs RunPoll on the PollWorker and hands the outcome
 * back to showPoll on this thread. pollGuard_ allows one poll in flight, and nextPollMs_ spaces
 * polls out. connection_ is counted up at every connect, disconnect and table change, so an
 * outcome read before one of these is dropped. Commands that talk to the drive themselves stop the
 * timer and call waitForPoll first, and exchangeGate, given to the master, waits out a running
 * poll.
 */
#include "main/TForm1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QStyle>
#include <QTime>

#include "app/AppState.h"
#include "apps/labelling/TFormLabelling.h"
#include "apps/plc/TFormNordeka.h"
#include "apps/qx419/TFormQX419.h"
#include "comm/TickCount.h"
#include "config/TConfig_Drv.h"
#include "diag/TDiag.h"
#include "main/BootErase.h"
#include "main/ConfigCommands.h"
#include "main/DataMonitor.h"
#include "main/DrivePoll.h"
#include "main/MainCommands.h"
#include "main/PollWorker.h"
#include "main/ProgramWindows.h"
#include "main/TAboutBox.h"
#include "main/TChange_Obj_Table.h"
#include "main/TDrvStatus.h"
#include "main/TLista_Errori.h"
#include "main/TOBJ_LIST.h"
#include "main/TRemoteSupport.h"
#include "main/TSetup.h"
#include "main/TUpdateCheck.h"
#include "main/WatchListModel.h"
#include "modules/TFormETH.h"
#include "modules/TFormPN.h"
#include "modules/TFormQWV00.h"
#include "modules/TFormZAD.h"
#include "motion/TDirect_CMD.h"
#include "motion/TFormCapping.h"
#include "motion/TForm_DSP402.h"
#include "motion/TTuneMot.h"
#include "motion/TuneMotor.h"
#include "scope/TFormCappingTune.h"
#include "scope/TFormMotorFdbStd.h"
#include "service/TCustom_TestI2C.h"
#include "service/TDOWNLOAD.h"
#include "service/TDRIVE_IO.h"
#include "service/TSCAN_NET.h"
#include "service/TSRVC.h"
#include "ui/ScaleForDpi.h"
#include "ui_TForm1.h"

namespace tessar {

namespace {

// The timer ticks every 100 ms, but a drive is polled only once kPollPeriodMs have passed since
// the last outcome was shown; the ticks between only refresh the statistics and the link text.
constexpr int kPollTickMs = 100;
constexpr int kPollPeriodMs = 500;
constexpr int kCommunicationModuleNode = 0x80;
constexpr const char* kCaption = "Tessar Drives Modbus Monitor";
// Side of the logo beside the statistics, in pixels before ScaleForDpi scales it.
constexpr int kStatisticsLogoSize = 40;

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

// Stops the polling timer for a scope and starts it again after, if it ran.
class PollingPause {
 public:
  // Records whether the timer ran before stopping it, so a timer that was already stopped stays
  // stopped when the scope ends. It does not wait for a poll in flight: callers follow it with
  // waitForPoll.
  explicit PollingPause(QTimer& timer) : timer_(timer), active_(timer.isActive()) { timer_.stop(); }
  ~PollingPause() {
    if (active_) timer_.start();
  }
  PollingPause(const PollingPause&) = delete;
  PollingPause& operator=(const PollingPause&) = delete;

 private:
  QTimer& timer_;
  bool active_;
};

}  // namespace

TForm1::TForm1(AppState& state, TSetup& setup, QWidget* parent)
    : QMainWindow(parent),
      state_(state),
      setup_(setup),
      ui_(std::make_unique<Ui::TForm1>()),
      accessCodes_(QString::fromStdString(ProgramSettingsPath())),
      pollWorker_(std::make_unique<PollWorker>(this)) {
  ui_->setupUi(this);
  setup_.setMainWindow(this);
  MakeProgramWindows(
      windows_, state_, this, [this] { return ui_->SpinNodeId->value(); },
      [this] { return driveInfoForReport(); });
  // When the master calls its gate, a poll running on the worker is waited out first, so this
  // thread's exchange does not overlap it on the link.
  state_.master.setExchangeGate([this] { exchangeGate(); });
  // The feedback tuning window reads the drive from its own worker: the polling stops for
  // the length of an acquisition.
  windows_.make<scope::TFormMotorFdbStd>(
      state_,
      scope::ScopeHooks{[this] { return ui_->SpinNodeId->value(); },
                        [this] {
                          // Stopping the timer leaves a poll in flight; waitForPoll lets that poll
                          // finish and shows its outcome before the acquisition takes the link.
                          pollTimer_.stop();
                          waitForPoll();
                        },
                        [this] { pollTimer_.start(); }},
      this);
  // The capping window, and its recording window that reads as the feedback tuning one does.
  windows_.make<TFormCapping>(
      state_,
      CappingHooks{[this] { windows_.get<scope::TFormCappingTune>().show(); },
                   [this] { windows_.get<scope::TFormCappingTune>().close(); }},
      this);
  // Same hooks as the feedback tuning window: the node from the node-id box, a pause that waits
  // out the poll, and a restart of the timer.
  windows_.make<scope::TFormCappingTune>(
      state_,
      scope::ScopeHooks{[this] { return ui_->SpinNodeId->value(); },
                        [this] {
                          pollTimer_.stop();
                          waitForPoll();
                        },
                        [this] { pollTimer_.start(); }},
      this);

  QStyle* style = this->style();
  ui_->ActionStopMotor->setIcon(style->standardIcon(QStyle::SP_MediaStop));
  ui_->ActionResetDrive->setIcon(style->standardIcon(QStyle::SP_BrowserReload));
  ui_->ActionExitTool->setIcon(style->standardIcon(QStyle::SP_DialogCloseButton));
  ui_->ActionOpenCfg->setIcon(style->standardIcon(QStyle::SP_DialogOpenButton));
  ui_->ActionSaveCfg->setIcon(style->standardIcon(QStyle::SP_DialogSaveButton));
  ui_->ActionFwUpdate->setIcon(style->standardIcon(QStyle::SP_ArrowUp));
  ui_->ActionDirectCmd->setIcon(style->standardIcon(QStyle::SP_MediaPlay));
  ui_->ActionDriveIo->setIcon(style->standardIcon(QStyle::SP_ComputerIcon));
  ui_->ActionDriveObjectsConfig->setIcon(style->standardIcon(QStyle::SP_FileDialogDetailedView));
  // ImageAbout acts as a button: the event filter opens About on a left-button release over it.
  ui_->ImageAbout->setPixmap(TAboutBox::logo(ScaleForDpi(kStatisticsLogoSize)));
  ui_->ImageAbout->installEventFilter(this);

  // Status bar: date and time keep minimum widths, and the link label takes all spare width
  // (stretch 1).
  dateLabel_ = new QLabel(this);
  timeLabel_ = new QLabel(this);
  linkLabel_ = new QLabel(this);
  dateLabel_->setObjectName("StatusDate");
  timeLabel_->setObjectName("StatusTime");
  linkLabel_->setObjectName("StatusLink");
  dateLabel_->setMinimumWidth(80);
  timeLabel_->setMinimumWidth(50);
  ui_->StatusBar->addWidget(dateLabel_);
  ui_->StatusBar->addWidget(timeLabel_);
  ui_->StatusBar->addWidget(linkLabel_, 1);

  // The watch box shows the watch list itself.
  watchModel_ = new WatchListModel(state_.watchList, this);
  // A fixed-pitch font and uniform item sizes keep the lines aligned in columns;
  // updateWatchColumns sets wrapping and the grid from the box's width.
  QListView* box = ui_->Lista_Mon;
  box->setModel(watchModel_);
  box->setSelectionMode(QAbstractItemView::SingleSelection);
  box->setEditTriggers(QAbstractItemView::NoEditTriggers);
  QFont fixed("Monospace");
  fixed.setStyleHint(QFont::TypeWriter);
  box->setFont(fixed);
  box->setFlow(QListView::TopToBottom);
  box->setResizeMode(QListView::Adjust);
  box->setUniformItemSizes(true);

  // Delete and Enter act on the selected line while the box has the focus.
  box->installEventFilter(this);
  // The context menu holds the same action objects, so the enabled state that updateWatchCommands
  // sets shows in the menu too.
  watchMenu_ = new QMenu(this);
  watchMenu_->setObjectName("WatchMenu");
  watchMenu_->addAction(ui_->ActionInsertNew);
  watchMenu_->addAction(ui_->ActionChangeValue);
  watchMenu_->addAction(ui_->ActionDelete);
  watchMenu_->addAction(ui_->ActionDeleteAll);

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
  connect(ui_->ActionAbout, &QAction::triggered, this, &TForm1::showAbout);
  connect(ui_->ActionCheckUpdates, &QAction::triggered, this, &TForm1::showCheckUpdates);
  connect(ui_->ActionRemoteSupport, &QAction::triggered, this, &TForm1::showRemoteSupport);
  connect(ui_->ActionFirmwareUpdate, &QAction::triggered, this, &TForm1::showFirmwareUpdate);
  connect(ui_->ActionFwUpdate, &QAction::triggered, this, &TForm1::showFirmwareUpdate);
  connect(ui_->ActionDriveTelemetry, &QAction::triggered, this, &TForm1::showDriveTelemetry);
  connect(ui_->ActionScanService, &QAction::triggered, this, &TForm1::showScanService);
  // The test protocol window runs modally and has no hooks into the polling.
  connect(ui_->ActionTestProtocol, &QAction::triggered, this,
          [this] { windows_.get<TSRVC>().exec(); });
  connect(ui_->ActionNetModule, &QAction::triggered, this, &TForm1::showNetModule);
  connect(ui_->ActionEthModule, &QAction::triggered, this, &TForm1::showEthModule);
  // These hook the module and I2C test windows' pause, resume and reconnect signals to the poll
  // timer.
  connectModuleWindows();
  connectI2cTest();
  connect(ui_->ActionCanopenDsp402, &QAction::triggered, this, &TForm1::showDsp402);
  connect(ui_->ActionDriveFeedbackTuning, &QAction::triggered, this, &TForm1::showFeedbackTuning);
  connect(ui_->ActionDirectCommands, &QAction::triggered, this, &TForm1::showDirectCommands);
  connect(ui_->ActionDirectCmd, &QAction::triggered, this, &TForm1::showDirectCommands);
  connect(ui_->ActionDriveShowIo, &QAction::triggered, this, &TForm1::showDriveIo);
  connect(ui_->ActionDriveIo, &QAction::triggered, this, &TForm1::showDriveIo);
  connect(ui_->ActionTuneMotor, &QAction::triggered, this, &TForm1::showTuneMotor);
  connect(ui_->ActionDriveObjectsConfig, &QAction::triggered, this,
          &TForm1::showDriveObjectsConfig);
  // A file loaded or another table chosen in the middle of a configuration transfer would
  // change what the rest of it sends: they wait for its end.
  connect(&windows_.get<TConfig_Drv>(), &TConfig_Drv::busyChanged, this, [this](bool busy) {
    // The three commands are disabled while the transfer reports busy and enabled again when it
    // reports done.
    for (QAction* command : {ui_->ActionOpenCfg, ui_->ActionOpenCfgFile, ui_->ActionChangeObTable})
      command->setEnabled(!busy);
  });
  connect(&windows_.get<TOBJ_LIST>(), &TOBJ_LIST::objectInserted, this, [this](int) {
    // The poll goes on while the list is open: the new line needs its index at once.
    state_.watchList.rebuild(state_.objects);
  });
  connect(ui_->ActionDelete, &QAction::triggered, this, &TForm1::deleteSelected);
  connect(ui_->ActionDeleteAll, &QAction::triggered, this, &TForm1::deleteAll);
  connect(box, &QListView::doubleClicked, this, &TForm1::editSelectedValue);
  connect(box, &QWidget::customContextMenuRequested, this, &TForm1::showWatchMenu);
  // Change and Delete follow the selection, and also a model reset or insert, which can leave no
  // valid line selected.
  connect(box->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TForm1::updateWatchCommands);
  connect(watchModel_, &QAbstractItemModel::modelReset, this, &TForm1::updateWatchCommands);
  connect(watchModel_, &QAbstractItemModel::rowsInserted, this, &TForm1::updateWatchCommands);
  // A double click on a counter resets statistics; eventFilter handles it.
  ui_->LabelTxCount->installEventFilter(this);
  ui_->LabelErrCount->installEventFilter(this);

  // The polling timer starts on the first show, not here; the clock starts at once and shows the
  // time before its first tick.
  pollTimer_.setInterval(kPollTickMs);
  connect(&pollTimer_, &QTimer::timeout, this, &TForm1::pollTick);
  clockTimer_.setInterval(1000);
  connect(&clockTimer_, &QTimer::timeout, this, &TForm1::showClock);
  clockTimer_.start();
  showClock();

  // The window starts disconnected, with nothing selected, so Change and Delete start disabled.
  setConnectedControls(false);
  updateWatchCommands();
}

TForm1::~TForm1() {
  pollWorker_.reset();  // a poll in flight ends first: it looks at the gate
  // The gate lambda captures this, and the master belongs to state_, not to this window: it is
  // removed so the master does not call into a destroyed window.
  state_.master.setExchangeGate(nullptr);
}

void TForm1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Runs once: the first show starts polling, selects the saved object table, restores the saved
  // node id and sizes the watch columns to the box as now laid out.
  if (!firstShow_) return;
  firstShow_ = false;
  pollTimer_.start();
  // The timer started above fires only from the event loop, after this function has selected the
  // table and set the node id.
  state_.objects.SelectObjectTable(state_.settings.objectTableIndex);
  setWindowTitle(QString(kCaption) + " - Online Mode");
  ui_->SpinNodeId->setValue(state_.settings.nodeId);
  updateWatchColumns();
  showLinkState();
}

void TForm1::closeEvent(QCloseEvent* event) {
  // endOfProgram saves the settings before the window closes.
  endOfProgram();
  QMainWindow::closeEvent(event);
}

void TForm1::endOfProgram() {
  // ended_ makes repeated calls do nothing, and tells a connectDrive still waiting on the worker
  // that the window is closing.
  if (ended_) return;
  ended_ = true;
  // A recording first takes the drive and the link back to their normal speed, so that the
  // settings never keep the recording's temporary baud rate.
  windows_.get<scope::TFormMotorFdbStd>().endRecording();
  windows_.get<scope::TFormCappingTune>().endRecording();
  // The timer is stopped and a running job finishes before the node id and table are taken and
  // saved.
  pollTimer_.stop();
  pollWorker_->waitIdle();
  state_.settings.nodeId = ui_->SpinNodeId->value();
  state_.settings.objectTableIndex = state_.objects.CurrentTableIndex();
  SaveCommSettings(state_.settings, CommSettingsPath());
}

void TForm1::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // The number of watch columns depends on the box width, so it is worked out again at every
  // resize.
  updateWatchColumns();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui_->Lista_Mon && event->type() == QEvent::KeyPress) {
    // Delete and Enter are consumed (true is returned), so the list view does not handle them as
    // well.
    switch (static_cast<QKeyEvent*>(event)->key()) {
      case Qt::Key_Delete:
        deleteSelected();
        return true;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        editSelectedValue();
        return true;
      default:
        break;
    }
  }
  // Only a left-button release opens About; other buttons go on to the base filter.
  if (watched == ui_->ImageAbout && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    showAbout();
    return true;
  }
  if (event->type() == QEvent::MouseButtonDblClick) {
    LinkState& link = state_.link;
    // A double click on the sent counter clears every statistic; one on the error counter keeps
    // the sent count. Example: with 1200 sent and 3 errors, double-clicking the error counter
    // shows 1200 and 0. The min and max reply times restart either way.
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

void TForm1::exchangeGate() {
  // Returns at once when no job is running, and when a call is already waiting here, so a nested
  // call does not wait a second time.
  if (inGate_ || !pollWorker_->busy()) return;
  // No new poll starts while the user-interface thread waits for this one.
  inGate_ = true;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  pollWorker_->waitIdle();
  QApplication::restoreOverrideCursor();
  inGate_ = false;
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
  // A second Connect while identification runs on the worker is refused with false.
  if (connecting_) return false;
  // A poll in flight ends and its outcome is shown before the drive is read again.
  waitForPoll();
  // Counting up connection_ makes showPoll drop any outcome still queued from before.
  ++connection_;
  pollGuard_ = false;
  // Identification may change the object table; comparing the index before and after tells whether
  // the watch lines need new indices.
  const int tableBefore = state_.objects.CurrentTableIndex();
  const ConnectOutcome outcome = identifyOnWorker(ui_->SpinNodeId->value());
  // The program ended while the drive was being read: nobody is left to tell.
  if (ended_) return outcome.connected;
  if (state_.objects.CurrentTableIndex() != tableBefore) {
    // The watch list's indices belong to the old table: look its registers up again.
    state_.watchList.rebuild(state_.objects);
    state_.watchList.renameAll(state_.objects);
  }
  // driveChanged runs on failure too, since the table or the identity may have changed; the error
  // text comes from identification.
  if (!outcome.connected) {
    driveChanged();
    state_.prompter().message("System Message", Q(outcome.error), PromptIcon::Error);
    return false;
  }
  // The fields and controls are set and the status window is laid out for the new drive before the
  // emergency question can open it.
  showDriveInfo(outcome.info);
  setConnectedControls(true);
  driveChanged();
  if (outcome.emergency &&
      state_.prompter().askYesNo(
          "System Message",
          "The drive is in emergency condition! Open the Drive Status for more details ?",
          PromptIcon::Warning)) {
    showDriveStatus();
  }
  return true;
}

ConnectOutcome TForm1::identifyOnWorker(int node) {
  // A drive that is gone takes every read's time-out and retries: the reads run on the poll's
  // worker, and the window goes on painting and running its timers meanwhile. What the user
  // types or clicks waits until the drive has answered or Connect has given up.
  connecting_ = true;
  // The wait cursor stays until identification ends, whatever its outcome.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  ModbusMaster& master = state_.master;
  // The records are shared with the job on the worker, which fills them.
  std::shared_ptr<IdentificationRecords> records;
  // run is tried until the worker accepts the job; each try first waits for the worker to go idle
  // and starts a fresh set of records, so a refused try leaves nothing half filled.
  do {
    pollWorker_->waitIdle();
    records = std::make_shared<IdentificationRecords>(IdentificationStart(state_, node));
  } while (!pollWorker_->run([&master, records] { IdentifyDrive(master, *records); }, nullptr));
  // After this wait the worker has filled the records; only then are they written into state_, on
  // this thread.
  pollWorker_->waitIdle();
  QApplication::restoreOverrideCursor();
  connecting_ = false;
  return RecordIdentification(state_, *records);
}

void TForm1::disconnectDrive() {
  // Any poll already started belongs to the old connection, and its outcome will be dropped.
  ++connection_;
  DisconnectDrive(state_);
  setConnectedControls(false);
  // Default-constructed texts clear every drive information field.
  showDriveInfo(DriveInfoTexts{});
  // Without a drive no line's value is current: the lines stay, their values go.
  state_.watchList.renameAll(state_.objects);
  driveChanged();
}

void TForm1::reconnect() {
  // Only a connected drive is read again; while disconnected, the commands that call this leave
  // the window as it is.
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
  // The node id is fixed while connected: polls and commands read it from this box.
  ui_->SpinNodeId->setEnabled(!connected);
  ui_->ActionResetDrive->setEnabled(connected);
  ui_->ButtonDriveStatus->setEnabled(connected);
  ui_->ButtonErrorsHistory->setEnabled(connected);
  ui_->ActionDriveFeedbackTuning->setEnabled(connected);
  // The current-loop gains are only for the one drive type that has them.
  ui_->ActionTuneMotor->setEnabled(connected && state_.identity.DriveType == kTuneMotorDriveType);
}

void TForm1::driveChanged() {
  windows_.get<TDrvStatus>().driveChanged();
}

// Polling

void TForm1::showStatistics() {
  // The counters are updated by the worker; load reads them atomically.
  ui_->LabelTxCount->setText(QString::number(state_.link.TxCount.load()));
  ui_->LabelErrCount->setText(QString::number(state_.link.ErrCount.load()));
}

void TForm1::showLinkState() {
  const LinkState& link = state_.link;
  const CommSettings& settings = state_.settings;
  QString text;
  if (link.LinkOpen && !link.LinkUnavailable) {
    // The port is masked to its low 16 bits, so it shows within 0..65535.
    text = state_.master.tcpChannel() ? QString("Modbus TCP: %1 port %2")
                                            .arg(QString::fromLatin1(settings.ipAddress))
                                            .arg(settings.tcpPort & 0xFFFF)
                                      : QString("Port open: %1, %2 baud")
                                            .arg(Q(SerialDevicePath(settings)))
                                            .arg(SettingsBaudRate(settings));
  } else {
    // With the link closed or unavailable, the master's last open error is shown, or "not opened"
    // when it has none.
    const std::string& reason = state_.master.openErrorText();
    text = "Port closed: " + (reason.empty() ? QString("not opened") : Q(reason));
  }
  // The label is set only when its text changes, since this runs at every tick.
  if (linkLabel_->text() != text) linkLabel_->setText(text);
}

void TForm1::lostDrive() {
  // The drive is disconnected before the message, so the window already shows it gone while the
  // message is up.
  disconnectDrive();
  state_.prompter().message("System Message", "Connection with drive lost!", PromptIcon::Error);
}

void TForm1::pollTick() {
  // No poll starts while one is in flight, while exchangeGate waits, or while Connect reads the
  // drive.
  if (pollGuard_ || inGate_ || connecting_) return;
  // The guard is set before anything else and cleared on every path: by the completion callback
  // when a job starts, by this function when none does.
  pollGuard_ = true;
  showStatistics();
  showLinkState();

  LinkState& link = state_.link;
  ModbusMaster& master = state_.master;
  // Without a drive, the worker only drains stray bytes, and only while logging is on; the guard
  // is cleared by the callback, or at once when nothing started.
  if (!link.DriveConnected) {
    if (!link.LogEnabled || !pollWorker_->run([&master] { master.CaptureStrayBytes(); },
                                              [this] { pollGuard_ = false; })) {
      pollGuard_ = false;
    }
    return;
  }
  // nextPollMs_ is set when an outcome is shown. Example: an outcome shown at 10 000 ms allows the
  // next poll at the first tick at or after 10 500 ms.
  if (TickCountMs() < nextPollMs_) {
    pollGuard_ = false;
    return;
  }
  ui_->LabelTxCount->setToolTip(
      QString::asprintf("Min: %d ms Max: %d ms", link.MinReplyMs.load(), link.MaxReplyMs.load()));

  const TDrvStatus& status = windows_.get<TDrvStatus>();
  // The request says what this poll must read, such as the status window's values only while that
  // window is visible. It is shared read-only by the job and the callback, so showPoll matches
  // each value to the line it was read for.
  PollRequest polled = MakePollRequest(state_, ui_->SpinNodeId->value(), status.isVisible());
  if (windows_.get<TDRIVE_IO>().isVisible()) polled.ioWindow = DriveIoFactsOf(state_);
  auto request = std::make_shared<const PollRequest>(std::move(polled));
  auto outcome = std::make_shared<PollOutcome>();
  // The connection counter at the start travels with the callback; showPoll drops the outcome if
  // it has changed since.
  const uint64_t connection = connection_;
  const bool started = pollWorker_->run(
      [&master, request, outcome] { *outcome = RunPoll(master, *request); },
      [this, request, outcome, connection] { showPoll(*request, *outcome, connection); });
  // A refused job leaves no callback to clear the guard, so it is cleared here.
  if (!started) pollGuard_ = false;
}

void TForm1::showPoll(const PollRequest& request, const PollOutcome& outcome, uint64_t connection) {
  // Clearing the guard here is needed: nothing else does it for a dropped outcome.
  if (connection != connection_ || !state_.link.DriveConnected) {
    // The drive was disconnected (or connected anew) while this poll read it.
    pollGuard_ = false;
    return;
  }
  // ApplyPoll writes the outcome into state_ first; the status text below reads the updated
  // identity.
  ApplyPoll(state_, request, outcome);
  if (outcome.statusRead) {
    ui_->EditDriveStatus->setText(QString::asprintf("%08XH", state_.identity.DriveStatusWord));
  }
  TDrvStatus& status = windows_.get<TDrvStatus>();
  // Windows are refreshed only while visible; openFromMainWindow lights the status window's LEDs
  // from the stored values when it is shown again.
  if (outcome.statusWindow.read && status.isVisible())
    status.showPolledValues(outcome.statusWindow);
  TDRIVE_IO& io = windows_.get<TDRIVE_IO>();
  if (outcome.io && io.isVisible()) io.showSnapshot(*outcome.io);
  // A lost drive disconnects after the status and I/O windows have shown the last values; the rest
  // of the outcome is not shown, and nextPollMs_ stays as it was.
  if (outcome.lost) {
    lostDrive();
    pollGuard_ = false;
    return;
  }
  if (outcome.temperature)
    ui_->EditDriveTemperature->setText(QString::number(*outcome.temperature));
  if (outcome.voltage) ui_->EditDriveVoltage->setText(QString::number(*outcome.voltage));

  if (outcome.watchRead) {
    WatchList& list = state_.watchList;
    // Lines added or removed meanwhile: a value belongs to the line that still shows its
    // object.
    for (size_t i = 0; i < request.watch.size() && static_cast<int>(i) < list.count(); ++i) {
      const int index = request.watch[i].objectIndex;
      if (index < 0 || list.objectIndex(static_cast<int>(i)) != index) continue;
      const auto& value = outcome.watchValues[i];
      // With no value read for it, a line is set back to what NewLine makes for its object.
      list.setLine(static_cast<int>(i), value
                                            ? WatchList::LineHead(state_.objects, index) +
                                                  WatchValueText(state_.objects.row(index), *value)
                                            : WatchList::NewLine(state_.objects, index));
    }
  }
  // The poll period counts from the moment an outcome is shown, not from the start of the poll.
  nextPollMs_ = TickCountMs() + kPollPeriodMs;
  pollGuard_ = false;
}

void TForm1::waitForPoll() {
  // Waits only for a poll this window started (the guard is set) while the worker is still busy.
  while (pollGuard_ && pollWorker_->busy())
    pollWorker_->waitIdle();
  // The outcome of a finished poll is shown before anything else happens.
  QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
  // Cleared in any case, so that pollTick can start polls again after the wait.
  pollGuard_ = false;
}

// The watch list

int TForm1::selectedWatchLine() const {
  const QModelIndexList selected = ui_->Lista_Mon->selectionModel()->selectedIndexes();
  if (selected.isEmpty()) return -1;
  const int row = selected.first().row();
  // A selected row beyond the list's count counts as no selection (-1).
  return row < state_.watchList.count() ? row : -1;
}

void TForm1::updateWatchCommands() {
  const bool selected = selectedWatchLine() >= 0;
  ui_->ActionChangeValue->setEnabled(selected);
  ui_->ActionDelete->setEnabled(selected);
}

void TForm1::updateWatchColumns() {
  QListView* box = ui_->Lista_Mon;
  watchColumns_ = WatchColumnCount(box->width());
  // One column: a plain list without a grid. Several: the items wrap into columns of equal width,
  // each row a font height plus 2 pixels high. Example: a 600-pixel viewport with 3 columns gives
  // cells 200 pixels wide.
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
  // A list view gives the request's position in viewport coordinates, so it is mapped from the
  // viewport.
  watchMenu_->popup(ui_->Lista_Mon->viewport()->mapToGlobal(position));
}

void TForm1::editSelectedValue() {
  const int i = selectedWatchLine();
  if (i < 0) return;
  const int index = state_.watchList.objectIndex(i);
  // A negative object index leaves no object to write.
  if (index < 0) return;
  const auto answer = state_.prompter().inputText("Update Value", "Insert Item New Value", "");
  // Cancel or an empty answer changes nothing.
  if (!answer || answer->isEmpty()) return;

  const DriveObject& row = state_.objects.row(index);
  // The text is parsed by the object's type; when that fails bits is empty and message is shown as
  // it stands.
  const TypedValue typed =
      ParseTypedValue(answer->toStdString(), row, state_.objects.ObjectDisplayName(index));
  if (!typed.bits) {
    state_.prompter().message("System Message", QString::fromStdString(typed.message),
                              PromptIcon::Error);
    return;
  }
  const uint32_t bits = *typed.bits;
  // The write runs on this thread through the master, so exchangeGate first waits out a running
  // poll.
  if (WriteWatchValue(state_.master, ui_->SpinNodeId->value(), row, bits) != 0) {
    state_.prompter().message("System Message", "Unable to change Object Value!",
                              PromptIcon::Error);
  }
  // The line shows the value just entered until the next poll reads it back (the poll that
  // was reading meanwhile must not overwrite it).
  waitForPoll();
  // The list may have changed during the write and the wait: the line is set only if it still
  // holds the same object. The bits are shown as a signed 32-bit value, so 0xFFFFFFFF is shown as
  // WatchValueText shows -1.
  if (i < state_.watchList.count() && state_.watchList.objectIndex(i) == index) {
    state_.watchList.setLine(i, WatchList::LineHead(state_.objects, index) +
                                    WatchValueText(row, static_cast<int32_t>(bits)));
  }
}

void TForm1::deleteSelected() {
  const int i = selectedWatchLine();
  if (i < 0) return;
  state_.watchList.remove(i);
  // Removing a line moves the lines after it up; rebuild looks their objects up again.
  state_.watchList.rebuild(state_.objects);
}

void TForm1::deleteAll() {
  // An empty list asks nothing.
  if (state_.watchList.count() == 0) return;
  if (!state_.prompter().askYesNo("System Request", "Delete all elements?", PromptIcon::Information,
                                  true)) {
    return;
  }
  state_.watchList.clear();
}

void TForm1::insertNew() {
  // The object list runs modally; after it closes the list is rebuilt for the lines added in it.
  windows_.get<TOBJ_LIST>().exec();
  state_.watchList.rebuild(state_.objects);
}

// Configuration files and object tables

void TForm1::openConfiguration() {
  ConfigCommandHooks hooks;
  // Before a file is loaded, the capping window closes and polling stops with its last outcome
  // shown, since the load may change the objects that polls read.
  hooks.beforeLoad = [this] {
    windows_.get<TFormCapping>().close();
    pollTimer_.stop();
    waitForPoll();
  };
  // After the load, whatever its outcome (the flag is ignored), an open configuration window
  // refreshes its lists and the timer starts.
  hooks.afterLoad = [this](bool) {
    TConfig_Drv& config = windows_.get<TConfig_Drv>();
    if (config.isVisible()) config.RefreshObjectLists();
    pollTimer_.start();
  };
  OpenConfigurationCommand(state_, hooks);
}

void TForm1::saveConfiguration() {
  ConfigCommandHooks hooks;
  // An open configuration window hands over its selection first, so the file holds what the window
  // shows.
  hooks.beforeSave = [this] {
    TConfig_Drv& config = windows_.get<TConfig_Drv>();
    if (config.isVisible()) config.CollectSelection();
    windows_.get<TFormCapping>().close();
  };
  SaveConfigurationCommand(state_, hooks);
}

void TForm1::changeObjectTable() {
  TChange_Obj_Table& dialog = windows_.get<TChange_Obj_Table>();
  // The dialog opens on the current table.
  dialog.setSelectedTable(state_.objects.CurrentTableIndex());
  if (dialog.exec() != QDialog::Accepted) return;
  // A poll that read under the old table must not show its values in the new one's rows.
  waitForPoll();
  // Counting up connection_ makes showPoll drop an outcome that is still queued.
  ++connection_;
  // The configuration window's lines belong to the old table: it closes (keeping its marks).
  windows_.get<TConfig_Drv>().close();
  // The table is switched after the configuration window has closed and before the watch lines are
  // looked up in it.
  state_.objects.SelectObjectTable(dialog.selectedTable());
  // Lines whose register the new table lacks cannot be polled: they go.
  state_.watchList.rebuild(state_.objects);
  state_.watchList.renameAll(state_.objects);
  // The status window is laid out again for the new table.
  driveChanged();
}

// Drive status and error history

void TForm1::showDriveStatus() {
  windows_.get<TDrvStatus>().openFromMainWindow();
}

void TForm1::showErrorsHistory() {
  TLista_Errori& history = windows_.get<TLista_Errori>();
  history.show();
  history.raise();
  history.activateWindow();
}

// Help

void TForm1::showAbout() {
  windows_.get<TAboutBox>().exec();
}

void TForm1::showCheckUpdates() {
  windows_.get<TUpdateCheck>().exec();
}

void TForm1::showRemoteSupport() {
  windows_.get<TRemoteSupport>().exec();
}

// Main commands

void TForm1::stopMotor() {
  // Sent at once on this thread while polling goes on; only a failure is reported.
  if (StopMotor(state_.master, ui_->SpinNodeId->value()) != 0)
    state_.prompter().message("System Message", "Unable send command!", PromptIcon::Error);
}

void TForm1::resetDrive() {
  if (!state_.prompter().askYesNo("Warning", "Are you sure to reset Drive?", PromptIcon::Warning))
    return;
  // The drive is silent while it restarts: no poll may take that for a lost drive.
  PollingPause pause(pollTimer_);
  // The reset goes to the node recorded in the link at Connect, not to the node-id box.
  ResetDrive(state_.master, state_.link.NodeId);
  // The wait runs before the pause ends, so the timer starts again only after kResetWaitMs.
  state_.delays.busyWait(kResetWaitMs);
}

void TForm1::switchOnlineOffline() {
  LinkState& link = state_.link;
  // Only the OfflineMode flag changes; the title shows the mode now in force.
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
  // The answer is upper-cased before it is matched.
  const QString code = answer->toUpper();
  const bool varello = state_.objects.IsVarelloTable();
  const auto wrongTable = [this] {
    state_.prompter().message("System Message",
                              "Wrong Objects Table selected. Must Be N6XX Varello Drives!",
                              PromptIcon::Error);
  };
  // Codes are tried in kAccessCodeOrder. The window cases return at the first match, while the
  // boot-erase cases and PlcAdmin break out of the switch and go on trying the later entries.
  for (AccessCode entry : kAccessCodeOrder) {
    if (!accessCodes_.matches(entry, code)) continue;
    switch (entry) {
      case AccessCode::Capping:
        // These application windows run on Varello drives only.
        if (!varello) {
          wrongTable();
        } else {
          windows_.get<TFormCapping>().show();
          windows_.get<TFormCapping>().raise();
        }
        return;
      case AccessCode::Labelling1:
      case AccessCode::Labelling0:
        if (!varello) {
          wrongTable();
        } else {
          windows_.get<TFormLabelling>().openVariant(entry == AccessCode::Labelling1 ? 1 : 0);
        }
        return;
      case AccessCode::BootErase:
        // Erasing the boot needs IsVarelloTable, a boot state from the identity and a Yes; it goes
        // to the node recorded at Connect.
        if (varello && state_.identity.BootState() &&
            state_.prompter().askYesNo("Warning", "Are you sure to erase boot?",
                                       PromptIcon::Warning)) {
          EraseBootLoader(state_.master, state_.link.NodeId);
        }
        break;
      case AccessCode::BootEraseModule:
        if (varello && state_.prompter().askYesNo("Warning", "Are you sure to erase boot CM?",
                                                  PromptIcon::Warning)) {
          // The communication module is erased at its fixed node, whatever the node-id box shows.
          EraseBootLoader(state_.master, kCommunicationModuleNode);
        }
        break;
      case AccessCode::Qx419: {
        TFormQX419& window = windows_.get<TFormQX419>();
        window.show();
        window.raise();
        window.activateWindow();
        return;
      }
      case AccessCode::Qwv00:
        windows_.get<TFormQWV00>().exec();
        return;
      case AccessCode::PlcCustomer0:
      case AccessCode::PlcCustomer1:
        // The variant number passed is 1 for PlcCustomer1 and 0 for PlcCustomer0.
        windows_.get<TFormNordeka>().openVariant(entry == AccessCode::PlcCustomer1 ? 1 : 0);
        return;
      case AccessCode::PlcAdmin:
        break;
    }
  }
}

void TForm1::showFirmwareUpdate() {
  // The pause lasts to the end of the function, so polling starts again only after reconnect has
  // identified the drive.
  PollingPause pause(pollTimer_);
  waitForPoll();
  // The direct commands must not read a drive that runs its boot loader.
  windows_.get<TDirect_CMD>().close();
  TDOWNLOAD& window = windows_.get<TDOWNLOAD>();
  // The download addresses the node in the node-id box.
  window.setNodeId(ui_->SpinNodeId->value());
  window.exec();
  // The drive runs another firmware now: identify it again.
  reconnect();
}

void TForm1::showDriveTelemetry() {
  // The telemetry window runs modally with polling stopped, until the reconnect below.
  PollingPause pause(pollTimer_);
  waitForPoll();
  windows_.get<TDiag>().exec();
  // The telemetry window may have changed the motor type or erased the boot loader.
  reconnect();
}

void TForm1::showScanService() {
  // The scan runs modally with polling stopped and its last poll shown.
  PollingPause pause(pollTimer_);
  waitForPoll();
  windows_.get<TSCAN_NET>().exec();
  // The scan moved the link from rate to rate and from address to address: read the drive's
  // identity afresh.
  reconnect();
}

void TForm1::connectI2cTest() {
  TCustom_TestI2C& window = windows_.get<TCustom_TestI2C>();
  // The connection's context is the window itself, so the connection ends with the window.
  connect(ui_->ActionTestI2c, &QAction::triggered, &window, [&window] {
    window.show();
    window.raise();
    window.activateWindow();
  });
  // A download stops the polling, which starts again after it with the drive read afresh.
  auto wasPolling = std::make_shared<bool>(false);
  connect(&window, &TCustom_TestI2C::pollingPaused, this, [this, wasPolling](bool paused) {
    if (paused) {
      *wasPolling = pollTimer_.isActive();
      pollTimer_.stop();
      waitForPoll();
    } else if (*wasPolling) {
      pollTimer_.start();
    }
  });
  connect(&window, &TCustom_TestI2C::reconnectRequested, this, &TForm1::reconnect);
  // After the test reads the drive status, the status window lights its LEDs from the stored
  // values.
  connect(&window, &TCustom_TestI2C::driveStatusRead, &windows_.get<TDrvStatus>(),
          &TDrvStatus::setAllLeds);
}

void TForm1::showNetModule() {
  // The Varello drives serve their ProfiNET interface themselves, over either link.
  if (state_.objects.IsVarelloTable()) {
    // The table test comes first, so the TCP check below applies only to the other tables.
    windows_.get<TFormPN>().exec();
    return;
  }
  if (state_.master.tcpChannel()) {
    state_.prompter().message(
        "System Message",
        "Cannot access the Profibus module from Modbus TCP. Use Modbus RTU connection instead!",
        PromptIcon::Error);
    return;
  }
  windows_.get<TFormZAD>().exec();
}

void TForm1::showEthModule() {
  if (state_.master.tcpChannel()) {
    state_.prompter().message("System Message",
                              "Cannot access the Ethernet-EtherCAT module from Modbus TCP. Use "
                              "Modbus RTU connection instead!",
                              PromptIcon::Error);
    return;
  }
  windows_.get<TFormETH>().exec();
}

void TForm1::connectModuleWindows() {
  // A module's programming stops the polling (a poll in flight ends first) and starts it
  // again, if it ran, whatever the outcome.
  auto wasPolling = std::make_shared<bool>(false);
  // The casts give the initializer list a single element type.
  for (ModuleWindow* window : {static_cast<ModuleWindow*>(&windows_.get<TFormETH>()),
                               static_cast<ModuleWindow*>(&windows_.get<TFormZAD>()),
                               static_cast<ModuleWindow*>(&windows_.get<TFormQWV00>())}) {
    connect(window, &ModuleWindow::pollingPaused, this, [this, wasPolling](bool paused) {
      if (paused) {
        *wasPolling = pollTimer_.isActive();
        pollTimer_.stop();
        waitForPoll();
      } else if (*wasPolling) {
        pollTimer_.start();
      }
    });
  }
}

void TForm1::showDsp402() {
  // The drive profile lives in the Varello drives only.
  if (!state_.objects.IsVarelloTable()) {
    state_.prompter().message("System Message",
                              "Wrong Objects Table selected. Must be N6XX Varello Drives!",
                              PromptIcon::Error);
    return;
  }
  // Opened without a modal loop; polling goes on beside it.
  TForm_DSP402& window = windows_.get<TForm_DSP402>();
  window.show();
  window.raise();
  window.activateWindow();
}

void TForm1::showFeedbackTuning() {
  // The sampling block exists in the Varello drives of types 48..84 only.
  if (state_.identity.DriveType < 48 || state_.identity.DriveType > 84) {
    state_.prompter().message(
        "System Message", "Motor Feedback Tuning not available for this drive!", PromptIcon::Error);
    return;
  }
  // Shown without a modal loop; it pauses polling through its own hooks.
  auto& window = windows_.get<scope::TFormMotorFdbStd>();
  window.show();
  window.raise();
  window.activateWindow();
}

void TForm1::showDriveObjectsConfig() {
  PollingPause pause(pollTimer_);
  // A poll in flight finishes and is shown before the window opens.
  waitForPoll();
  TConfig_Drv& window = windows_.get<TConfig_Drv>();
  window.show();
  window.raise();
  window.activateWindow();
}

void TForm1::showDirectCommands() {
  TDirect_CMD& window = windows_.get<TDirect_CMD>();
  window.show();
  window.raise();
  window.activateWindow();
}

void TForm1::showDriveIo() {
  TDRIVE_IO& window = windows_.get<TDRIVE_IO>();
  window.show();
  window.raise();
  window.activateWindow();
}

void TForm1::showTuneMotor() {
  // Checked again here, even though the action is enabled only for this drive type.
  if (state_.identity.DriveType != kTuneMotorDriveType) return;
  windows_.get<TTuneMot>().exec();
}

ReportHeader TForm1::driveInfoForReport() const {
  // The header copies the fields as shown, so it holds what the last identification and polls
  // wrote, or empty texts after a disconnect.
  const auto text = [](const QLineEdit* edit) { return edit->text().toStdString(); };
  ReportHeader header;
  header.driveType = text(ui_->EditDriveType);
  header.serialNumber = text(ui_->EditSerialNumber);
  header.firmware = text(ui_->EditFirmwareVersion);
  header.checksum = text(ui_->EditFirmwareChecksum);
  header.bootVersion = text(ui_->EditBootVersion);
  header.configurationCode = text(ui_->EditConfigurationCode);
  header.temperature = text(ui_->EditDriveTemperature);
  header.voltage = text(ui_->EditDriveVoltage);
  header.status = text(ui_->EditDriveStatus);
  return header;
}

void TForm1::showSetup() {
  PollingPause pause(pollTimer_);
  waitForPoll();
  // Setup runs modally with polling stopped.
  setup_.exec();
  // Setup may have reopened the link with other settings: the status text is refreshed at once
  // instead of at the next tick.
  showLinkState();
}

void TForm1::showClock() {
  // Date and time in the locale's short format, refreshed every second by clockTimer_.
  const QLocale locale;
  dateLabel_->setText(locale.toString(QDate::currentDate(), QLocale::ShortFormat));
  timeLabel_->setText(locale.toString(QTime::currentTime(), QLocale::ShortFormat));
}

}  // namespace tessar
