/*
 * Scans the serial line by node id, or a subnet over Modbus TCP, and lists the drives found.
 * scan() checks the inputs and runs the NetworkScan synchronously, and the scan's hooks fill the
 * progress bar, status label and list. The idle hook processes events while the scan runs, so the
 * Abort button can reach scan_.abort(); closing the dialog is refused until run() returns.
 * configure() looks up the selected row in scan_.devices() and opens the configuration window
 * modally.
 */
#include "service/TSCAN_NET.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkInterface>

#include "app/AppState.h"
#include "service/TCONFIG_DEVICE.h"
#include "ui/ScaleForDpi.h"
#include "ui_TSCAN_NET.h"

namespace tessar {

namespace {

constexpr char kCaption[] = "System Message";
constexpr int kTcpWindowHeight = 150;

}  // namespace

// Each address of each interface that is up and not loopback overwrites the result, so the last
// IPv4 address wins.
QString DefaultScanSubnet() {
  // The interfaces, not the host name: on Debian the host name resolves to 127.0.1.1.
  QString subnet;
  for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
    const auto flags = interface.flags();
    if (!flags.testFlag(QNetworkInterface::IsUp) || flags.testFlag(QNetworkInterface::IsLoopBack))
      continue;
    for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
      const QHostAddress address = entry.ip();
      if (address.protocol() != QAbstractSocket::IPv4Protocol || address.isLoopback()) continue;
      const quint32 ip = address.toIPv4Address();
      subnet = QStringLiteral("%1.%2.%3").arg(ip >> 24).arg(ip >> 16 & 0xFF).arg(ip >> 8 & 0xFF);
    }
  }
  return subnet;
}

TSCAN_NET::TSCAN_NET(AppState& state, TCONFIG_DEVICE& configWindow, QWidget* parent)
    : QDialog(parent),
      state_(state),
      configWindow_(configWindow),
      ui_(std::make_unique<Ui::TSCAN_NET>()),
      scan_(state) {
  ui_->setupUi(this);
  setWindowFlag(Qt::WindowStaysOnTopHint);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setModal(true);
  connect(ui_->BUTTON_SCAN, &QPushButton::clicked, this, &TSCAN_NET::scan);
  connect(ui_->BUTTON_ABORT, &QPushButton::clicked, this, &TSCAN_NET::abortScan);
  connect(ui_->BUTTON_CONF, &QPushButton::clicked, this, &TSCAN_NET::configure);
}

TSCAN_NET::~TSCAN_NET() = default;

void TSCAN_NET::message(const QString& text, bool error) {
  state_.prompter().message(QString::fromLatin1(kCaption), text,
                            error ? PromptIcon::Error : PromptIcon::Information);
}

// Scan and Abort swap places, and the inputs that shape a scan are locked while it runs.
void TSCAN_NET::setIdle(bool idle) {
  ui_->BUTTON_SCAN->setVisible(idle);
  ui_->BUTTON_ABORT->setVisible(!idle);
  ui_->BUTTON_CONF->setEnabled(idle);
  ui_->GroupBox1->setEnabled(idle);
  ui_->SUBNET->setEnabled(idle);
}

// Each showing stops any scan left running and empties the progress, status and list, though scan_
// keeps its devices.
void TSCAN_NET::showEvent(QShowEvent* event) {
  scan_.abort();
  setIdle(true);
  ui_->ProgressBar1->setValue(0);
  ui_->Label3->clear();
  ui_->ListBox1->clear();
  const bool tcp = state_.master.tcpChannel();
  ui_->SubnetRow->setVisible(tcp);
  ui_->GroupBox1->setVisible(!tcp);
  // A subnet the user typed before is kept; the default fills only an empty field.
  if (tcp) {
    // An address scan asks each address once, as node 1, and lists everything it finds.
    ui_->CURR_BAUD->setChecked(true);
    ui_->CURR_BAUD->setEnabled(false);
    ui_->STOP_FIRST->setChecked(false);
    if (ui_->SUBNET->text().isEmpty()) ui_->SUBNET->setText(DefaultScanSubnet());
    adjustSize();
    // The rows a TCP scan does not use are hidden, so the height is set to a fixed DPI-scaled
    // value after adjustSize().
    resize(width(), ScaleForDpi(kTcpWindowHeight));
  } else {
    ui_->CURR_BAUD->setEnabled(true);
  }
  QDialog::showEvent(event);
}

// The scan runs inside scan(), so the window must stay open until run() returns.
void TSCAN_NET::closeEvent(QCloseEvent* event) {
  if (scan_.running()) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void TSCAN_NET::reject() {
  if (!scan_.running()) QDialog::reject();
}

void TSCAN_NET::scan() {
  // The idle hook processes events during run(), so a second call could arrive while one is under
  // way.
  if (scan_.running()) return;
  ScanParameters parameters;
  parameters.startNode = ui_->S_NODEID->value();
  parameters.endNode = ui_->E_NODEID->value();
  parameters.stopFirst = ui_->STOP_FIRST->isChecked();
  parameters.currentBaudOnly = ui_->CURR_BAUD->isChecked();
  if (state_.master.tcpChannel()) {
    // Which network is probed is always the user's to see and to change.
    const std::string subnet = ui_->SUBNET->text().trimmed().toStdString();
    std::array<uint8_t, 3> octets{};
    if (subnet.empty()) {
      message(QString::fromLatin1(kNoSubnet), true);
      return;
    }
    // The parsed octets only validate the text; the parameters carry the trimmed string itself.
    if (!ParseScanSubnet(subnet, &octets)) {
      message(QString::fromLatin1(kBadSubnet), true);
      return;
    }
    parameters.subnet = subnet;
  }
  setIdle(false);
  ui_->ListBox1->clear();
  ui_->Label3->clear();
  ui_->ProgressBar1->setValue(0);

  ScanHooks hooks;
  hooks.status = [this](const std::string& text) {
    ui_->Label3->setText(QString::fromStdString(text));
  };
  hooks.progress = [this](int value, int maximum) {
    ui_->ProgressBar1->setMaximum(maximum);
    ui_->ProgressBar1->setValue(value);
  };
  hooks.found = [this](int, const std::string& line) {
    ui_->ListBox1->addItem(QString::fromStdString(line));
  };
  // Letting events through here keeps the window painting and lets an Abort click reach
  // abortScan().
  hooks.idle = [] { QCoreApplication::processEvents(); };
  // Blocks until the scan ends or is aborted; a result of zero found devices is reported as an
  // error.
  const int found = scan_.run(parameters, hooks);
  if (found == 0) message(QString::fromLatin1(kNoDeviceFound), true);
  setIdle(true);
}

void TSCAN_NET::abortScan() {
  scan_.abort();
}

void TSCAN_NET::configure() {
  const int row = ui_->ListBox1->currentRow();
  // Without a selection currentRow() is -1, which this range check against the scan's device count
  // refuses.
  if (row < 0 || row >= scan_.count()) {
    message(QStringLiteral("Select a node first!"), false);
    return;
  }
  const FoundDevice& device = scan_.devices()[static_cast<size_t>(row)];
  if (!device.configurable) {
    message(QStringLiteral("Cannot configure the drive!"), true);
    return;
  }
  if (device.inBoot) {
    message(QStringLiteral("Drive in Boot Mode! Download a valid firmware to configure the drive!"),
            true);
    return;
  }
  // exec() blocks until the configuration window closes.
  configWindow_.setDevice(device);
  configWindow_.exec();
}

}  // namespace tessar
