// Finding the drives on the link: a range of node ids on the serial line, at the current rate
// or at each rate of the scan table in turn, or the 256 addresses of an IPv4 subnet over
// Modbus TCP. Every drive found goes into the found-device table, from which the device
// network configuration takes the selected one. No widgets: the scan window and tessar-cli
// follow the scan through callbacks.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace tessar {

class AppState;

inline constexpr int kFoundDeviceRecords = 127;
inline constexpr int kScanBaudPositions = 8;
// The position of a scan that stays at the link's current rate.
inline constexpr int kCurrentBaudPosition = 8;

struct ScanBaud {
  const char* text;  // starts with a blank
  int baudIndex;     // of CommSettings
  int firstByteTimeoutMs;
};
inline constexpr ScanBaud kScanBaudTable[kScanBaudPositions] = {
    {" at 115.2k", 7, 50}, {" at 57.6K", 6, 50}, {" at 38.4K", 5, 50}, {" at 19.2K", 4, 50},
    {" at 9.6K", 3, 50},   {" at 4.8K", 2, 100}, {" at 2.4K", 1, 150}, {" at 1.2K", 0, 250}};

// The scan-table position of a baud index; an index that is not in the table counts as
// position 0.
int ScanBaudPosition(int baudIndex);
// The baud index of a found record's position (position 8: `currentBaudIndex`).
int ScanBaudIndex(int baudPos, int currentBaudIndex);

struct FoundDevice {
  int32_t node = 0;
  int32_t baudPos = 0;
  char name[32] = {};
  bool found = false;
  bool inBoot = false;
  bool configurable = false;
  bool netOptions = false;
  std::string address;  // dotted IPv4, address scan only
};

struct ScanModel {
  std::string name;  // "PKR00 (01)"
  bool configurable = false;
  bool netOptions = false;
};
// The model name and flags of a device by its type word (0x40BC) and product code.
ScanModel ScanModelOf(uint16_t typeWord, uint16_t productCode);

// "A.B.C" (three octets 0..255, digits only): the subnet an address scan probes; false when
// the text is no such thing.
bool ParseScanSubnet(const std::string& text, std::array<uint8_t, 3>* octets);

// Texts the user reads, shared by the window and the command line.
inline constexpr char kDevicesFound[] = "Devices found!";
inline constexpr char kNoDeviceFound[] = "No device found!";
inline constexpr char kNoSubnet[] =
    "No IPv4 network to scan! Type the subnet to scan (such as 192.168.1).";
inline constexpr char kBadSubnet[] =
    "The subnet must be three numbers 0..255 separated by points (such as 192.168.1)!";

struct ScanParameters {
  int startNode = 1;  // S_NODEID
  int endNode = 127;  // E_NODEID
  bool stopFirst = true;
  bool currentBaudOnly = true;
  std::string subnet;  // address scan: "A.B.C"
};

struct ScanHooks {
  std::function<void(const std::string&)> status;
  std::function<void(int value, int maximum)> progress;
  // A device was added as record `index`; `line` is its list line.
  std::function<void(int index, const std::string& line)> found;
  // Lets pending window messages run (between probes, and while addresses are probed).
  std::function<void()> idle;
};

class NetworkScan {
 public:
  // At most this many addresses are probed at once.
  static constexpr int kAddressesInFlight = 64;
  static constexpr int kConnectTimeoutMs = 200;
  static constexpr int kReadTimeoutMs = 50;

  explicit NetworkScan(AppState& app);

  // Scans the serial line (one probe at a time) or, on a Modbus TCP link, the subnet. The
  // link is restored afterwards: rate, time-outs, single attempts, connection. Returns the
  // number of devices found.
  int run(const ScanParameters& parameters, const ScanHooks& hooks);
  // Ends a running scan after the probe under way.
  void abort() { running_ = false; }
  bool running() const { return running_; }

  const std::array<FoundDevice, kFoundDeviceRecords>& devices() const { return devices_; }
  int count() const { return count_; }
  // The baud index the link had when the last scan started (for records at position 8).
  int scanBaudIndex() const { return scanBaudIndex_; }

 private:
  int runSerial(const ScanParameters& parameters, const ScanHooks& hooks);
  int runAddresses(const ScanParameters& parameters, const ScanHooks& hooks);
  bool probeNode(int node, int baudPos, const ScanHooks& hooks);
  void switchBaud(int baudIndex, int firstByteTimeoutMs);
  void addRecord(const FoundDevice& device, const std::string& line, const ScanHooks& hooks);

  AppState& app_;
  std::array<FoundDevice, kFoundDeviceRecords> devices_{};
  int count_ = 0;
  bool running_ = false;
  int scanBaudIndex_ = 0;
};

}  // namespace tessar
