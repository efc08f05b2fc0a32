/*
 * A modal dialog that sets a found device's node id and rate, or its IPv4 address, netmask,
 * gateway and connection time-out. The first showing opens config_ for device_, fills the fields
 * and shows the serial or network group by device_.netOptions. done closes config_ again; open_
 * pairs those two calls. store checks every typed value, asks once, then writes through config_.
 */
#include "service/TCONFIG_DEVICE.h"

#include <QMetaObject>
#include <QRegularExpressionValidator>
#include <algorithm>

#include "app/AppState.h"
#include "ui_TCONFIG_DEVICE.h"

namespace tessar {

namespace {

constexpr char kCaption[] = "System Message";
// The three address rows, as taken by row and showAddress.
enum Row { kAddressRow = 0, kNetmaskRow = 1, kGatewayRow = 2 };

}  // namespace

TCONFIG_DEVICE::TCONFIG_DEVICE(AppState& state, QString settingsPath, QWidget* parent)
    : QDialog(parent),
      state_(state),
      settingsPath_(std::move(settingsPath)),
      ui_(std::make_unique<Ui::TCONFIG_DEVICE>()),
      config_(state) {
  ui_->setupUi(this);
  setWindowFlag(Qt::WindowStaysOnTopHint);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setModal(true);
  // Digits only; the range is checked when storing, so that a wrong value is said, not lost.
  const auto* octetDigits = new QRegularExpressionValidator(QRegularExpression("[0-9]{0,3}"), this);
  for (int which : {kAddressRow, kNetmaskRow, kGatewayRow}) {
    for (QLineEdit* edit : row(which))
      edit->setValidator(octetDigits);
  }
  ui_->CONN_TIMEOUT->setValidator(
      new QRegularExpressionValidator(QRegularExpression("[0-9]{0,5}"), this));
  connect(ui_->BitBtn1, &QPushButton::clicked, this, &TCONFIG_DEVICE::store);
  connect(ui_->BitBtn5, &QPushButton::clicked, this, &TCONFIG_DEVICE::setDefaults);
}

TCONFIG_DEVICE::~TCONFIG_DEVICE() = default;

// Fields come most significant octet first (B3..B0); any value other than the first two rows gives
// the gateway row.
std::array<QLineEdit*, 4> TCONFIG_DEVICE::row(int which) const {
  switch (which) {
    case kAddressRow:
      return {ui_->IP_ADDR_B3, ui_->IP_ADDR_B2, ui_->IP_ADDR_B1, ui_->IP_ADDR_B0};
    case kNetmaskRow:
      return {ui_->IP_NETMASK_B3, ui_->IP_NETMASK_B2, ui_->IP_NETMASK_B1, ui_->IP_NETMASK_B0};
    default:
      return {ui_->IP_GW_B3, ui_->IP_GW_B2, ui_->IP_GW_B1, ui_->IP_GW_B0};
  }
}

// 0xC0A80001 fills the row with 192, 168, 0, 1.
void TCONFIG_DEVICE::showAddress(int which, uint32_t address) {
  const auto edits = row(which);
  for (int i = 0; i < 4; ++i)
    edits[static_cast<size_t>(i)]->setText(QString::number(address >> (24 - 8 * i) & 0xFF));
}

// Trimmed texts go to ParseAddress; nothing comes back when it refuses any octet.
std::optional<uint32_t> TCONFIG_DEVICE::typedAddress(int which) const {
  std::array<std::string, 4> texts;
  const auto edits = row(which);
  for (size_t i = 0; i < 4; ++i)
    texts[i] = edits[i]->text().trimmed().toStdString();
  return ParseAddress(texts);
}

void TCONFIG_DEVICE::message(const QString& text, bool error) {
  state_.prompter().message(QString::fromLatin1(kCaption), text,
                            error ? PromptIcon::Error : PromptIcon::Information);
}

void TCONFIG_DEVICE::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // showEvent runs at every showing; open_ limits the device read to once until done clears it.
  if (open_) return;
  open_ = true;
  const DeviceReading reading = config_.open(device_);
  ui_->SerialGroup->setVisible(!device_.netOptions);
  ui_->NetworkGroup->setVisible(device_.netOptions);
  if (reading.nodeId) ui_->NODE_ID->setValue(*reading.nodeId);
  if (reading.baudIndex) ui_->BAUD_RATE->setCurrentIndex(*reading.baudIndex);
  if (reading.address) showAddress(kAddressRow, *reading.address);
  if (reading.netmask) showAddress(kNetmaskRow, *reading.netmask);
  if (reading.gateway) showAddress(kGatewayRow, *reading.gateway);
  // The time-out field shows only for network devices whose reading had one, and store reads it
  // only when it is visible.
  const bool timeout = device_.netOptions && reading.timeout.has_value();
  ui_->CONN_TIMEOUT_Label->setVisible(timeout);
  ui_->CONN_TIMEOUT->setVisible(timeout);
  ui_->CONN_TIMEOUT_Unit->setVisible(timeout);
  if (timeout) ui_->CONN_TIMEOUT->setText(QString::number(*reading.timeout));
  // "Default" fills the network fields only.
  ui_->BitBtn5->setVisible(device_.netOptions);
  adjustSize();
  // Wide enough for the caption, which the small serial group would cut short.
  resize(std::max(width(), fontMetrics().horizontalAdvance(windowTitle()) * 2 + 120), height());
  for (const std::string& error : reading.errors)
    message(QString::fromStdString(error), true);
  // A device that cannot be read cannot be configured.
  if (!reading.errors.empty()) QMetaObject::invokeMethod(this, "reject", Qt::QueuedConnection);
}

// Closes config_ once whichever way the dialog ends, then lets QDialog finish.
void TCONFIG_DEVICE::done(int result) {
  if (open_) {
    config_.close();
    open_ = false;
  }
  QDialog::done(result);
}

// Fills the fields only; nothing reaches the device until store.
void TCONFIG_DEVICE::setDefaults() {
  showAddress(kAddressRow, kDefaultAddress);
  showAddress(kNetmaskRow, kDefaultNetmask);
  showAddress(kGatewayRow, kDefaultGateway);
}

void TCONFIG_DEVICE::store() {
  // Everything typed is checked before anything is asked or written: an octet of 300 must not
  // reach the drive as 44.
  DeviceNetworkSettings network;
  // Read only for serial devices; without them nothing is asked or written.
  std::optional<LinkGuards> guards;
  if (device_.netOptions) {
    const auto address = typedAddress(kAddressRow);
    const auto netmask = typedAddress(kNetmaskRow);
    const auto gateway = typedAddress(kGatewayRow);
    if (!address || !netmask || !gateway) {
      message(QString::fromLatin1(kBadOctet), true);
      return;
    }
    // The time-out stays empty unless its field is shown.
    network = {*address, *netmask, *gateway, std::nullopt};
    if (ui_->CONN_TIMEOUT->isVisibleTo(this)) {
      network.timeout = ParseTimeout(ui_->CONN_TIMEOUT->text().trimmed().toStdString());
      if (!network.timeout) {
        message(QString::fromLatin1(kBadTimeout), true);
        return;
      }
    }
  } else {
    guards = ReadLinkGuards(settingsPath_);
    if (!guards) {
      message(QString::fromStdString(MissingGuardsText(settingsPath_)), true);
      return;
    }
  }
  // Answering no leaves the device untouched.
  if (!state_.prompter().askYesNo(QStringLiteral("System Request"),
                                  QString::fromLatin1(kStoreQuestion), PromptIcon::Information)) {
    return;
  }
  // *guards is set here, since the serial branch above returns when they are missing.
  const std::optional<std::string> error =
      device_.netOptions
          ? config_.storeNetwork(network)
          : config_.storeSerial({ui_->NODE_ID->value(), ui_->BAUD_RATE->currentIndex()}, *guards);
  if (error) {
    message(QString::fromStdString(*error), true);
    return;
  }
  message(QString::fromLatin1(kStoreDone), false);
}

}  // namespace tessar
