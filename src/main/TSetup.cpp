#include "main/TSetup.h"

#include <QApplication>
#include <QFile>
#include <QRegularExpressionValidator>
#include <cstring>
#include <optional>

#include "app/AppState.h"
#include "comm/PortDiagnosis.h"
#include "comm/SerialPortList.h"
#include "main/TFormEnumerateComPort.h"
#include "objects/FieldRefusal.h"
#include "objects/TypedNumber.h"
#include "ui_TSetup.h"

namespace tessar {

namespace {

const QString kSystemMessage = QStringLiteral("System Message");

// What a number field of the dialog holds.
struct FieldValue {
  std::optional<int32_t> value;  // nothing when the field is empty
  QString refused;               // why the text is not a number of the field, if it is not
  bool valid() const { return refused.isEmpty(); }
};

// Reads a number field through the program's reader of typed numbers: an empty field gives
// no value (the setting keeps what it had); anything else must be a whole number from 0 to
// `max`, or it is refused with a message naming the field.
FieldValue readNumber(const QString& text, const char* name, int32_t max) {
  if (text.trimmed().isEmpty()) return {};
  NumberField field;
  field.name = name;
  field.bits = 32;
  field.sign = FieldSign::Unsigned;
  field.maximum = max;
  const TypedNumber typed = ParseTypedNumber(text.toStdString(), field);
  if (!typed) return {std::nullopt, QString::fromStdString(FieldRefusal(name, typed.message))};
  return {static_cast<int32_t>(*typed), {}};
}

// A dotted IPv4 address, four numbers from 0 to 255 written the usual way: decimal, without
// leading zeros (which some resolvers would read as octal).
std::optional<QByteArray> readIpv4(const QString& text) {
  const QStringList parts = text.trimmed().split('.');
  if (parts.size() != 4) return std::nullopt;
  QStringList octets;
  for (const QString& part : parts) {
    const FieldValue octet = readNumber(part, "IP Address", 255);
    if (!octet.value || QString::number(*octet.value) != part) return std::nullopt;
    octets << part;
  }
  return octets.join('.').toLatin1();
}

const QString kBadIpAddress = QStringLiteral(
    "The IP address must be four numbers from 0 to 255 separated by dots, for example "
    "192.168.58.110.");
}  // namespace

TSetup::TSetup(AppState& state, TFormEnumerateComPort& portList, QWidget* parent)
    : QDialog(parent), state_(state), portList_(portList), ui_(new Ui::TSetup) {
  ui_->setupUi(this);
  for (uint32_t baud : BaudTable)
    ui_->ComboBaud->addItem(QString::number(baud));
  for (const char* format : kFrameFormatNames)
    ui_->ComboFormat->addItem(format);

  // The digits of a decimal or hexadecimal number, with its H or 0x; "&Start" reads them.
  auto* fiveDigits =
      new QRegularExpressionValidator(QRegularExpression("[0-9A-Fa-fHhXx]{0,5}"), this);
  ui_->EditTimeoutAnswer->setValidator(fiveDigits);
  ui_->EditTimeoutChars->setValidator(fiveDigits);
  ui_->EditTcpPort->setValidator(fiveDigits);
  // Dotted IPv4 only, while it is being typed; "&Start" checks that it is whole.
  ui_->EditIpAddress->setValidator(
      new QRegularExpressionValidator(QRegularExpression("[0-9]{0,3}(\\.[0-9]{0,3}){0,3}"), this));

  connect(ui_->RadioRtu, &QRadioButton::clicked, this, &TSetup::showChannelGroup);
  connect(ui_->RadioTcp, &QRadioButton::clicked, this, &TSetup::showChannelGroup);
  connect(ui_->ButtonPorts, &QToolButton::clicked, this, &TSetup::showPortList);
  connect(ui_->ButtonTcpHelp, &QToolButton::clicked, this, &TSetup::showTcpHelp);
  connect(ui_->ButtonStart, &QPushButton::clicked, this, &TSetup::start);
  connect(ui_->ButtonExit, &QPushButton::clicked, this, &TSetup::exitSetup);
}

TSetup::~TSetup() = default;

void TSetup::showEvent(QShowEvent* event) {
  loadControls();
  QDialog::showEvent(event);
}

bool TSetup::mainWindowVisible() const {
  return mainWindow_ != nullptr && mainWindow_->isVisible();
}

void TSetup::loadControls() {
  CommSettings& settings = state_.settings;
  LoadCommSettings(settings, CommSettingsPath());

  // The serial devices of this computer, a simulator's with its link; the stored one stays
  // shown even when it is not plugged in right now.
  const QString stored = QFile::decodeName(QByteArray::fromStdString(SerialDevicePath(settings)));
  fillPorts();
  showPort(stored);

  ui_->ComboBaud->setCurrentIndex(settings.baudIndex);
  ui_->ComboFormat->setCurrentIndex(settings.frameFormat);
  ui_->CheckHalfDuplex->setChecked(settings.echoOption != 0);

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

void TSetup::fillPorts() {
  ui_->ComboPort->clear();
  for (const SerialPortEntry& entry : ListSerialPorts())
    ui_->ComboPort->addItem(entry.label(), entry.path());
}

void TSetup::showPort(const QString& path) {
  const int index = ui_->ComboPort->findData(path);
  if (index >= 0) {
    ui_->ComboPort->setCurrentIndex(index);
  } else {
    ui_->ComboPort->setEditText(path);
  }
}

QString TSetup::chosenPort() const {
  // An entry of the list stands for its path (a simulator's link rather than its device);
  // anything else is a path typed in, kept as typed.
  const QString text = ui_->ComboPort->currentText().trimmed();
  const int index = ui_->ComboPort->currentIndex();
  if (index >= 0 && text == ui_->ComboPort->itemText(index)) {
    return ui_->ComboPort->itemData(index).toString();
  }
  return text;
}

void TSetup::showPortList() {
  if (portList_.exec() == QDialog::Accepted && !portList_.selectedDevice().isEmpty()) {
    // The list has just looked at every device again (a simulator may have started since
    // the dialog was shown): so does the port field.
    fillPorts();
    showPort(portList_.selectedDevice());
  }
}

void TSetup::showTcpHelp() {
  state_.prompter().message(kSystemMessage,
                            "Suggested TCP Ports:\n502     : MODBUS TCP Standard\n"
                            "64738 : KORA TCP Port #2\n64739 : KORA TCP Port #3",
                            PromptIcon::Information);
}

void TSetup::start() {
  const QString port = chosenPort();
  if (port.isEmpty() || ui_->ComboBaud->currentIndex() < 0) {
    QApplication::beep();
    return;
  }

  CommSettings& settings = state_.settings;
  const bool tcp = ui_->RadioTcp->isChecked();
  const int baudIndex = ui_->ComboBaud->currentIndex();

  // Everything is checked before anything changes: refused input leaves the settings, the
  // file and the channel as they were, and the dialog open. The fields of the group that is
  // not shown are taken when they are good and otherwise left as they were.
  const FieldValue answer = readNumber(ui_->EditTimeoutAnswer->text(), "Timeout Answer", 99999);
  const FieldValue chars = readNumber(ui_->EditTimeoutChars->text(), "Timeout Chars", 99999);
  const FieldValue tcpPort = readNumber(ui_->EditTcpPort->text(), "Port #", 65535);
  const std::optional<QByteArray> ip = readIpv4(ui_->EditIpAddress->text());
  QString refused;
  if (tcp && !ip) {
    refused = kBadIpAddress;
  } else if (tcp && !tcpPort.valid()) {
    refused = tcpPort.refused;
  } else if (!tcp && !answer.valid()) {
    refused = answer.refused;
  } else if (!tcp && !chars.valid()) {
    refused = chars.refused;
  }
  CommSettings updated = settings;
  if (refused.isEmpty() && !tcp) {
    // A device outside the fixed slots is kept by its path.
    std::string error;
    if (!StoreSerialDevicePath(updated, QFile::encodeName(port).toStdString(), &error)) {
      refused = QString::fromStdString(error);
    }
  }
  if (!refused.isEmpty()) {
    state_.prompter().message(kSystemMessage, refused, PromptIcon::Error);
    return;
  }

  updated.baudIndex = baudIndex;
  updated.frameFormat = ui_->ComboFormat->currentIndex();
  updated.echoOption = ui_->CheckHalfDuplex->isChecked() ? 1 : 0;
  // An emptied time-out keeps its value; 0 means the default, as on showing.
  if (answer.value) updated.firstByteTimeoutMs = *answer.value;
  if (chars.value) updated.interByteTimeoutMs = *chars.value;
  if (updated.firstByteTimeoutMs == 0) updated.firstByteTimeoutMs = 1000;
  if (updated.interByteTimeoutMs == 0) {
    updated.interByteTimeoutMs = InterByteDefaultTable[baudIndex];
  }
  updated.channel = static_cast<uint8_t>(tcp ? Channel::ModbusTcp : Channel::ModbusRtu);
  if (ip) {
    std::memset(updated.ipAddress, 0, sizeof updated.ipAddress);
    std::memcpy(updated.ipAddress, ip->constData(), static_cast<size_t>(ip->size()));
  }
  // Port 0 is the standard port, as the field shows it.
  if (tcpPort.value) updated.tcpPort = *tcpPort.value;
  if (updated.tcpPort == 0) updated.tcpPort = 502;
  settings = updated;

  LinkState& link = state_.link;
  link.InterByteTimeoutMs = settings.interByteTimeoutMs;
  link.FirstByteTimeoutMs = settings.firstByteTimeoutMs;

  SaveCommSettings(settings, CommSettingsPath());  // a failed save says nothing

  if (link.LogEnabled) state_.master.CloseLog();
  if (link.LinkOpen) state_.master.CloseLink();
  if (state_.master.OpenLink() != 0) {
    QString text = tcp ? "Unable to contact Host!" : "Error Opening COM Port!";
    if (!tcp) {
      // Who holds the port, or what to do when it may not be opened, on the lines below.
      const std::string advice = OpenFailureAdvice(
          GatherPortFacts(SerialDevicePath(settings), static_cast<int>(state_.serial.lastError())));
      if (!advice.empty()) text += "\n\n" + QString::fromStdString(advice);
    }
    state_.prompter().message(kSystemMessage, text, PromptIcon::Error);
    link.LinkUnavailable = true;
    backToMainWindow();
    return;
  }
  link.LinkUnavailable = false;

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
