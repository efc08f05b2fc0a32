/*
 * Reads and stores the communication settings of one drive found by the scan, and parses the
 * address and time-out texts a user types. open() points the shared master at the device: a serial
 * link moves to the rate the scan found the device at, and the old rate is remembered, while a TCP
 * link reconnects to the device's address. close() gives a changed rate back. The store methods
 * write through the same master to node_, with a pause after each write, so they belong between
 * open() and close().
 */
#include "service/DeviceConfig.h"

#include <QSettings>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "app/AppState.h"

namespace tessar {

namespace {

// Nothing for a missing or blank key, for text toUInt cannot read, or for a value above 0xFF:
// "0x1F" gives 0x1F, while "0x100" gives nothing.
std::optional<uint8_t> guardValue(const QSettings& settings, const char* key) {
  const QString text = settings.value(key).toString().trimmed();
  if (text.isEmpty()) return std::nullopt;
  bool ok = false;
  const uint value = text.toUInt(&ok, 0);  // 0x.. hexadecimal, else decimal
  if (!ok || value > 0xFF) return std::nullopt;
  return static_cast<uint8_t>(value);
}

// The whole text must be digits that from_chars reads, at most maxDigits long and no larger than
// maximum. With 3 and 255, "0255", "+1", " 1" and "256" all give nothing.
std::optional<unsigned> digits(const std::string& text, size_t maxDigits, unsigned maximum) {
  if (text.empty() || text.size() > maxDigits) return std::nullopt;
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value > maximum) return std::nullopt;
  return value;
}

// The copy is cut to one byte less than the buffer, so it always ends in a zero.
void setHost(CommSettings& settings, const std::string& host) {
  std::memset(settings.ipAddress, 0, sizeof settings.ipAddress);
  std::snprintf(settings.ipAddress, sizeof settings.ipAddress, "%s", host.c_str());
}

}  // namespace

std::optional<LinkGuards> ReadLinkGuards(const QString& settingsPath) {
  const QSettings settings(settingsPath, QSettings::IniFormat);
  const auto node = guardValue(settings, kNodeIdGuardKey);
  const auto baud = guardValue(settings, kBaudRateGuardKey);
  if (!node || !baud) return std::nullopt;
  return LinkGuards{*node, *baud};
}

std::string MissingGuardsText(const QString& settingsPath) {
  return "The node id and baud rate guard bytes are not set! Set NodeId and BaudRate in the "
         "[DriveGuards] section of " +
         settingsPath.toStdString();
}

std::optional<uint8_t> ParseOctet(const std::string& text) {
  const auto value = digits(text, 3, 255);
  if (!value) return std::nullopt;
  return static_cast<uint8_t>(*value);
}

// Each octet shifts in below the earlier ones: "10","0","0","1" gives 0x0A000001.
std::optional<uint32_t> ParseAddress(const std::array<std::string, 4>& octets) {
  uint32_t address = 0;
  for (const std::string& text : octets) {
    const auto octet = ParseOctet(text);
    if (!octet) return std::nullopt;
    address = address << 8 | *octet;
  }
  return address;
}

// The last octet runs to the end of the text, so "1.2.3.4.5" fails on "4.5", and "1.2.3" fails for
// lack of a third dot.
std::optional<uint32_t> ParseDottedAddress(const std::string& text) {
  std::array<std::string, 4> octets;
  size_t at = 0;
  for (size_t i = 0; i < 4; ++i) {
    const size_t end = i < 3 ? text.find('.', at) : text.size();
    if (end == std::string::npos) return std::nullopt;
    octets[i] = text.substr(at, end - at);
    at = end + 1;
  }
  return ParseAddress(octets);
}

std::string DottedAddress(uint32_t address) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24, address >> 16 & 0xFF,
                address >> 8 & 0xFF, address & 0xFF);
  return text;
}

std::optional<uint16_t> ParseTimeout(const std::string& text) {
  const auto value = digits(text, 5, 0xFFFF);
  if (!value) return std::nullopt;
  return static_cast<uint16_t>(*value);
}

DeviceConfig::DeviceConfig(AppState& app) : app_(app) {}

DeviceConfig::~DeviceConfig() = default;

DeviceReading DeviceConfig::open(const FoundDevice& device) {
  node_ = device.node;
  restoreBaudIndex_.reset();
  ModbusMaster& master = app_.master;
  // For a serial device found at another rate, the current rate index is kept for close() and the
  // link reopens at the scan's rate.
  if (device.baudPos != kCurrentBaudPosition && !master.tcpChannel()) {
    restoreBaudIndex_ = app_.settings.baudIndex;
    master.CloseLink();
    app_.settings.baudIndex = ScanBaudIndex(device.baudPos, app_.settings.baudIndex);
    master.OpenLink();
  }
  if (master.tcpChannel()) {
    // The device is reached at its own address; the settings keep the configured host.
    master.CloseLink();
    // strnlen keeps the copy inside the buffer even when the buffer has no terminating zero.
    const std::string configured(app_.settings.ipAddress,
                                 strnlen(app_.settings.ipAddress, sizeof app_.settings.ipAddress));
    setHost(app_.settings, device.address);
    master.OpenLink();  // a failing connect shows in the reads that follow
    // The link connects while the settings hold the device's address; after that the configured
    // host goes back into the settings.
    setHost(app_.settings, configured);
  }

  DeviceReading reading;
  // A failed read records its error text and gives nothing; the later reads still run.
  const auto read = [&](int reg, int words, const char* error) -> std::optional<uint32_t> {
    if (master.ReadNWords(node_, reg, words) != 0) {
      reading.errors.emplace_back(error);
      return std::nullopt;
    }
    return static_cast<uint32_t>(app_.link.RxValue);
  };
  if (!device.netOptions) {
    if (const auto value = read(kNodeIdRegister, 1, "Unable to get Node Id!"))
      reading.nodeId = static_cast<int>(*value);
    if (const auto value = read(kBaudRateRegister, 1, "Unable to get Baud Rate!"))
      reading.baudIndex = static_cast<int>(*value);
    return reading;
  }
  reading.address = read(kIpAddressRegister, 2, "Unable to get IP Address!");
  reading.netmask = read(kNetmaskRegister, 2, "Unable to get IP Netmask!");
  reading.gateway = read(kGatewayRegister, 2, "Unable to get IP Gateway!");
  // No error text here: a failure only leaves the time-out empty.
  if (master.ReadNWords(node_, kConnectionTimeoutRegister, 1) == 0)
    reading.timeout = static_cast<uint16_t>(app_.link.RxValue);
  return reading;
}

void DeviceConfig::close() {
  if (!restoreBaudIndex_) return;
  app_.master.CloseLink();
  app_.settings.baudIndex = *restoreBaudIndex_;
  app_.master.OpenLink();
  restoreBaudIndex_.reset();
}

void DeviceConfig::pause() {
  app_.delays.wait(kStoreSpacingMs, true);
}

std::optional<std::string> DeviceConfig::storeSerial(const DeviceSerialSettings& settings,
                                                     const LinkGuards& guards) {
  // Both ranges are checked before anything is written.
  if (settings.nodeId < 1 || settings.nodeId > 127) return kBadNodeId;
  if (settings.baudIndex < 0 || settings.baudIndex >= kDeviceBaudCount) return kBadBaudRate;
  // Guard byte high, value low: guard 0xA5 with node id 5 gives 0xA505.
  const uint16_t node = static_cast<uint16_t>(guards.nodeId << 8 | settings.nodeId);
  if (app_.master.WriteNWords(node_, kNodeIdRegister, 1, &node) != 0) return kStoreNodeFailed;
  pause();
  const uint16_t baud = static_cast<uint16_t>(guards.baudRate << 8 | settings.baudIndex);
  // When this write fails, the new node id is already stored.
  if (app_.master.WriteNWords(node_, kBaudRateRegister, 1, &baud) != 0) return kStoreBaudFailed;
  pause();
  return std::nullopt;
}

std::optional<std::string> DeviceConfig::storeNetwork(const DeviceNetworkSettings& settings) {
  // Address, netmask and gateway are written in that order, two registers each. The first failed
  // write stops the loop, and the writes before it stay stored.
  for (const auto& [reg, value] : {std::pair{kIpAddressRegister, settings.address},
                                   std::pair{kNetmaskRegister, settings.netmask},
                                   std::pair{kGatewayRegister, settings.gateway}}) {
    if (app_.master.WriteNWords(node_, reg, 2, &value) != 0) return kStoreFailed;
    pause();
  }
  if (settings.timeout) {
    const uint16_t timeout = *settings.timeout;
    if (app_.master.WriteNWords(node_, kConnectionTimeoutRegister, 1, &timeout) != 0)
      return kStoreFailed;
    pause();
  }
  return std::nullopt;
}

}  // namespace tessar
