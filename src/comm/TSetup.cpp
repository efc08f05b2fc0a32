/*
 * Loads the communication setup into the dialog and applies it. Each time the dialog is shown, the
 * stored settings are reloaded into its controls. Start writes the controls back, saves them,
 * reopens the master's link and may open a log. The RTU/TCP radios pick which group of controls is
 * visible, and they can only be changed while the main window is hidden. Start always closes the
 * dialog and shows the main window when one is set. Exit at start-up only rejects the dialog.
 */
#include "comm/TSetup.h"

#include <QApplication>
#include <QRegularExpressionValidator>
#include <cstring>

#include "app/AppState.h"
#include "comm/SerialPortList.h"
#include "comm/TFormEnumerateComPort.h"
#include "ui_TSetup.h"

namespace tessar {

namespace {

const QString kSystemMessage = QStringLiteral("System Message");

}  // namespace

// The baud and format lists are filled in table order, so a combo index is the same index the
// settings store as baudIndex and frameFormat, and start writes it back unchanged.
TSetup::TSetup(AppState& state, TFormEnumerateComPort& portList, QWidget* parent)
    : QDialog(parent), state_(state), portList_(portList), ui_(new Ui::TSetup) {
  ui_->setupUi(this);
  for (uint32_t baud : BaudTable)
    ui_->ComboBaud->addItem(QString::number(baud));
  for (const char* format : kFrameFormatNames)
    ui_->ComboFormat->addItem(format);

  // One validator, owned by the dialog, serves all three edits; it admits zero to five digits, so
  // an edit may be left empty.
  auto* fiveDigits = new QRegularExpressionValidator(QRegularExpression("[0-9]{0,5}"), this);
  ui_->EditTimeoutAnswer->setValidator(fiveDigits);
  ui_->EditTimeoutChars->setValidator(fiveDigits);
  ui_->EditTcpPort->setValidator(fiveDigits);

  connect(ui_->RadioRtu, &QRadioButton::clicked, this, &TSetup::showChannelGroup);
  connect(ui_->RadioTcp, &QRadioButton::clicked, this, &TSetup::showChannelGroup);
  connect(ui_->ButtonPorts, &QToolButton::clicked, this, &TSetup::showPortList);
  connect(ui_->ButtonTcpHelp, &QToolButton::clicked, this, &TSetup::showTcpHelp);
  connect(ui_->ButtonStart, &QPushButton::clicked, this, &TSetup::start);
  connect(ui_->ButtonExit, &QPushButton::clicked, this, &TSetup::exitSetup);
}

TSetup::~TSetup() = default;

void TSetup::showEvent(QShowEvent* event) {
  // Controls are reloaded from the stored file on every show, so values changed on an earlier
  // visit without pressing Start are replaced.
  loadControls();
  QDialog::showEvent(event);
}

bool TSetup::mainWindowVisible() const {
  return mainWindow_ != nullptr && mainWindow_->isVisible();
}

void TSetup::loadControls() {
  CommSettings& settings = state_.settings;
  LoadCommSettings(settings, CommSettingsPath());

  // The serial devices of this computer; the stored one stays shown even when it is not
  // plugged in right now.
  const QString stored = QString::fromStdString(SerialDevicePath(settings));
  ui_->ComboPort->clear();
  ui_->ComboPort->addItems(ListSerialDevices());
  const int index = ui_->ComboPort->findText(stored);
  if (index >= 0) {
    ui_->ComboPort->setCurrentIndex(index);
  } else {
    ui_->ComboPort->setEditText(stored);
  }

  ui_->ComboBaud->setCurrentIndex(settings.baudIndex);
  ui_->ComboFormat->setCurrentIndex(settings.frameFormat);
  ui_->CheckHalfDuplex->setChecked(settings.echoOption != 0);

  // A stored time-out of 0, which an empty edit produces through toInt at start, is shown as 1000
  // ms for the first byte, or as the baud rate's default gap between bytes.
  if (settings.firstByteTimeoutMs == 0) settings.firstByteTimeoutMs = 1000;
  if (settings.interByteTimeoutMs == 0) {
    settings.interByteTimeoutMs = InterByteDefaultTable[settings.baudIndex];
  }
  ui_->EditTimeoutAnswer->setText(
      QString::number(static_cast<uint32_t>(settings.firstByteTimeoutMs)));
  ui_->EditTimeoutChars->setText(
      QString::number(static_cast<uint32_t>(settings.interByteTimeoutMs)));

  ui_->EditIpAddress->setText(QString::fromLatin1(settings.ipAddress));
  ui_->EditTcpPort->setText(QString::number(settings.tcpPort == 0 ? 502 : settings.tcpPort));

  const bool tcp = settings.channel == static_cast<uint8_t>(Channel::ModbusTcp);
  ui_->RadioTcp->setChecked(tcp);
  ui_->RadioRtu->setChecked(!tcp);
  // setChecked does not emit clicked, so the group visibility has to be set here by hand.
  showChannelGroup();

  // The channel type is chosen at start-up only.
  ui_->RadioRtu->setEnabled(!mainWindowVisible());
  ui_->RadioTcp->setEnabled(!mainWindowVisible());
}

void TSetup::showChannelGroup() {
  const bool tcp = ui_->RadioTcp->isChecked();
  ui_->GroupSerial->setVisible(!tcp);
  ui_->GroupEthernet->setVisible(tcp);
}

void TSetup::showPortList() {
  // Only an accepted, non-empty choice is taken; a device missing from the combo's list goes in as
  // edit text.
  if (portList_.exec() == QDialog::Accepted && !portList_.selectedDevice().isEmpty()) {
    const int index = ui_->ComboPort->findText(portList_.selectedDevice());
    if (index >= 0) {
      ui_->ComboPort->setCurrentIndex(index);
    } else {
      ui_->ComboPort->setEditText(portList_.selectedDevice());
    }
  }
}

void TSetup::showTcpHelp() {
  state_.prompter().message(kSystemMessage,
                            "Suggested TCP Ports:\n502     : MODBUS TCP Standard\n"
                            "64738 : KORA TCP Port #2\n64739 : KORA TCP Port #3",
                            PromptIcon::Information);
}

void TSetup::start() {
  const QString port = ui_->ComboPort->currentText().trimmed();
  // Nothing is saved without a port text and a baud choice; this check applies on the TCP channel
  // as well.
  if (port.isEmpty() || ui_->ComboBaud->currentIndex() < 0) {
    QApplication::beep();
    return;
  }

  CommSettings& settings = state_.settings;
  const bool tcp = ui_->RadioTcp->isChecked();
  if (!tcp) {
    // A device outside the fixed slots is kept by its path, which has to fit the record;
    // a refused path leaves the record as it was.
    std::string error;
    if (!StoreSerialDevicePath(settings, port.toStdString(), &error)) {
      state_.prompter().message(kSystemMessage, QString::fromStdString(error), PromptIcon::Error);
      return;
    }
  }
  // From here on, the settings record in the shared state is changed in place, before the link is
  // tried.
  settings.baudIndex = ui_->ComboBaud->currentIndex();
  settings.frameFormat = ui_->ComboFormat->currentIndex();
  settings.echoOption = ui_->CheckHalfDuplex->isChecked() ? 1 : 0;
  settings.firstByteTimeoutMs = ui_->EditTimeoutAnswer->text().toInt();
  settings.interByteTimeoutMs = ui_->EditTimeoutChars->text().toInt();
  settings.channel = static_cast<uint8_t>(tcp ? Channel::ModbusTcp : Channel::ModbusRtu);
  // At most one byte less than the field is copied and the rest is zeroed, so the address stays
  // zero-terminated; longer text is cut.
  const QByteArray ip = ui_->EditIpAddress->text().toLatin1().left(sizeof settings.ipAddress - 1);
  std::memset(settings.ipAddress, 0, sizeof settings.ipAddress);
  std::memcpy(settings.ipAddress, ip.constData(), static_cast<size_t>(ip.size()));
  settings.tcpPort = ui_->EditTcpPort->text().toInt();

  LinkState& link = state_.link;
  // The link's time-outs take the new values before the link is reopened.
  link.InterByteTimeoutMs = settings.interByteTimeoutMs;
  link.FirstByteTimeoutMs = settings.firstByteTimeoutMs;

  SaveCommSettings(settings, CommSettingsPath());  // a failed save says nothing

  // Any open log and link are closed first, so OpenLink starts from the new settings. A non-zero
  // result means failure: the dialog still returns to the main window, with the link marked
  // unavailable.
  if (link.LogEnabled) state_.master.CloseLog();
  if (link.LinkOpen) state_.master.CloseLink();
  if (state_.master.OpenLink() != 0) {
    state_.prompter().message(kSystemMessage,
                              tcp ? "Unable to contact Host!" : "Error Opening COM Port!",
                              PromptIcon::Error);
    link.LinkUnavailable = true;
    backToMainWindow();
    return;
  }
  link.LinkUnavailable = false;

  // The log is offered only once the link is open.
  openLogIfAsked();
  backToMainWindow();
}

void TSetup::openLogIfAsked() {
  if (!ui_->CheckLog->isChecked()) return;
  const auto name = state_.prompter().saveFileName("Save Log File", "MODBUS_LOG.txt",
                                                   "Text Files (*.txt)", "txt");
  if (!name) return;
  if (!state_.master.OpenLog(name->toStdString())) {
    ui_->CheckLog->setChecked(false);
    state_.prompter().message(kSystemMessage, "Error Opening Log File!", PromptIcon::Error);
  }
}

void TSetup::backToMainWindow() {
  accept();
  if (mainWindow_ != nullptr) mainWindow_->show();
}

void TSetup::exitSetup() {
  if (!mainWindowVisible()) {
    reject();  // at start-up: the program ends
    return;
  }
  reject();
  mainWindow_->show();
}

}  // namespace tessar
