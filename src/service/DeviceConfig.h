// The communication settings that a drive found by the scan keeps for itself: its node id and
// serial rate, or its IPv4 address, netmask, gateway and connection time-out. Reading them,
// checking what the user typed and storing it. The drive runs on new settings only after its
// reset. No widgets: the configure window and tessar-cli share it.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "service/NetworkScan.h"

namespace tessar {

class AppState;

inline constexpr int kNodeIdRegister = 0x40B8;
inline constexpr int kBaudRateRegister = 0x40B9;
inline constexpr int kIpAddressRegister = 0x40C0;
inline constexpr int kNetmaskRegister = 0x40C2;
inline constexpr int kGatewayRegister = 0x40C4;
inline constexpr int kConnectionTimeoutRegister = 0x40C6;
// The pause a drive needs after each settings write (its non-volatile memory is slow).
inline constexpr int kStoreSpacingMs = 500;

// The rates a drive can be set to, by the index its baud-rate register takes.
inline constexpr const char* kDeviceBaudTexts[] = {"115.2K", "57.6K", "38.4K", "19.2K"};
inline constexpr int kDeviceBaudCount = 4;

inline constexpr char kStoreQuestion[] = "Are you sure to store new configuration?";
inline constexpr char kStoreFailed[] = "Unable to store new configuration!";
inline constexpr char kStoreNodeFailed[] = "Unable to store new Node Id!";
inline constexpr char kStoreBaudFailed[] = "Unable to store new Baud Rate!";
inline constexpr char kStoreDone[] =
    "New configuration stored succesfully!\nReset drive to makes it active.";
inline constexpr char kBadOctet[] =
    "Every part of an address must be a number from 0 to 255! Nothing was stored.";
inline constexpr char kBadTimeout[] =
    "The connection timeout must be a number from 0 to 65535! Nothing was stored.";
inline constexpr char kBadNodeId[] = "The node id must be a number from 1 to 127!";
inline constexpr char kBadBaudRate[] = "The baud rate must be one of 115.2K, 57.6K, 38.4K, 19.2K!";

// The guard bytes above the node-id and baud-rate values: they belong to the drive firmware,
// so they are kept in the program's settings file (section [DriveGuards], keys NodeId and
// BaudRate, decimal or 0x hexadecimal) rather than in the program.
inline constexpr const char* kNodeIdGuardKey = "DriveGuards/NodeId";
inline constexpr const char* kBaudRateGuardKey = "DriveGuards/BaudRate";
struct LinkGuards {
  uint8_t nodeId = 0;
  uint8_t baudRate = 0;
};
std::optional<LinkGuards> ReadLinkGuards(const QString& settingsPath);
std::string MissingGuardsText(const QString& settingsPath);

// One octet typed by the user: digits only, 0..255. Nothing otherwise.
std::optional<uint8_t> ParseOctet(const std::string& text);
// Four octet texts, first (most significant) first.
std::optional<uint32_t> ParseAddress(const std::array<std::string, 4>& octets);
// "192.168.1.10" into its four octets; nothing when it is no dotted IPv4 address.
std::optional<uint32_t> ParseDottedAddress(const std::string& text);
std::string DottedAddress(uint32_t address);
std::optional<uint16_t> ParseTimeout(const std::string& text);

struct DeviceSerialSettings {
  int nodeId = 0;
  int baudIndex = 0;  // of the baud-rate register
};
struct DeviceNetworkSettings {
  uint32_t address = 0;
  uint32_t netmask = 0;
  uint32_t gateway = 0;
  std::optional<uint16_t> timeout;  // nothing: the drive has no such register
};

// What the window shows after reading the device; a failed read leaves its error text.
struct DeviceReading {
  std::vector<std::string> errors;
  std::optional<int> nodeId;
  std::optional<int> baudIndex;
  std::optional<uint32_t> address, netmask, gateway;
  std::optional<uint16_t> timeout;
};

// The default network settings of a drive ("Default").
inline constexpr uint32_t kDefaultAddress = 0x5A0000FE;  // 90.0.0.254
inline constexpr uint32_t kDefaultNetmask = 0xFFFFFF00;  // 255.255.255.0
inline constexpr uint32_t kDefaultGateway = 0x5A000002;  // 90.0.0.2

class DeviceConfig {
 public:
  explicit DeviceConfig(AppState& app);
  ~DeviceConfig();

  // Takes the link over for `device`: at the rate it was found at, or (TCP) at its address.
  // Returns what the device says of itself.
  DeviceReading open(const FoundDevice& device);
  // Gives the link back at the rate it had before open() (a TCP link stays with the device).
  void close();

  // Stores the settings; nothing or an error text (the first write that failed stops).
  std::optional<std::string> storeSerial(const DeviceSerialSettings& settings,
                                         const LinkGuards& guards);
  std::optional<std::string> storeNetwork(const DeviceNetworkSettings& settings);

  int node() const { return node_; }

 private:
  void pause();

  AppState& app_;
  int node_ = 1;
  std::optional<int> restoreBaudIndex_;
};

}  // namespace tessar
