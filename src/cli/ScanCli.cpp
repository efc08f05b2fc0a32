#include "cli/ScanCli.h"

#include <QString>

#include "app/AppState.h"
#include "cli/Interrupt.h"
#include "service/DeviceConfig.h"
#include "service/NetworkScan.h"

namespace tessar {

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

int fail(std::string* error, int status, std::string text) {
  if (error != nullptr) *error = std::move(text);
  return status;
}

// A device as the program addresses it: node and the rate the link runs at now.
FoundDevice deviceAt(int node, bool netOptions) {
  FoundDevice device;
  device.node = node;
  device.baudPos = kCurrentBaudPosition;
  device.netOptions = netOptions;
  return device;
}

std::optional<std::string> storeSerial(AppState& app, int node, std::optional<int> newNode,
                                       std::optional<int> baudIndex,
                                       const std::string& settingsPath, int* status) {
  *status = kExitFailed;
  const auto guards = ReadLinkGuards(QString::fromStdString(settingsPath));
  if (!guards) return MissingGuardsText(QString::fromStdString(settingsPath));
  DeviceConfig config(app);
  const DeviceReading reading = config.open(deviceAt(node, false));
  if (!reading.errors.empty()) return reading.errors.front();
  // What is not being changed is written back as the drive has it: both go together.
  const DeviceSerialSettings settings{newNode.value_or(*reading.nodeId),
                                      baudIndex.value_or(*reading.baudIndex)};
  const auto stored = config.storeSerial(settings, *guards);
  config.close();
  if (!stored) *status = kExitOk;
  return stored;
}

}  // namespace

int RunScanCommand(AppState& app, const ScanCliOptions& options, std::ostream& out,
                   std::string* error) {
  ScanParameters parameters;
  parameters.startNode = options.from;
  parameters.endNode = options.to;
  parameters.stopFirst = options.first;
  parameters.currentBaudOnly = !options.allBauds;
  if (app.master.tcpChannel()) {
    std::array<uint8_t, 3> octets{};
    if (options.subnet.empty()) return fail(error, kExitUsage, "give the subnet: --subnet A.B.C");
    if (!ParseScanSubnet(options.subnet, &octets)) return fail(error, kExitUsage, kBadSubnet);
    parameters.subnet = options.subnet;
  } else if (options.from < 1 || options.from > 127 || options.to < 1 || options.to > 127) {
    return fail(error, kExitUsage, "--from and --to must be node ids 1..127");
  }
  NetworkScan scan(app);
  ScanHooks hooks;
  const int scanBaud = app.settings.baudIndex;
  hooks.found = [&](int index, const std::string&) {
    const FoundDevice& device = scan.devices()[static_cast<size_t>(index)];
    const std::string where =
        device.address.empty() ? std::to_string(BaudTable[ScanBaudIndex(device.baudPos, scanBaud)])
                               : device.address;
    out << where << " " << device.node << " " << device.name << (device.inBoot ? " boot" : "")
        << std::endl;
  };
  // Between probes: a Ctrl-C ends the scan with the drives found so far printed.
  int probed = 0;
  hooks.progress = [&probed](int value, int) { probed = value; };
  hooks.idle = [&scan] {
    if (StopRequested()) scan.abort();
  };
  const int found = scan.run(parameters, hooks);
  if (StopRequested()) {
    return fail(error, kExitInterrupted,
                "interrupted: the scan stopped after " + std::to_string(probed) + " probes, " +
                    std::to_string(found) + (found == 1 ? " device" : " devices") + " found");
  }
  if (found == 0) return fail(error, kExitFailed, kNoDeviceFound);
  return kExitOk;
}

int RunSetNodeCommand(AppState& app, int node, int newNode, const std::string& settingsPath,
                      std::ostream& out, std::string* error) {
  if (newNode < 1 || newNode > 127) return fail(error, kExitUsage, kBadNodeId);
  int status = kExitOk;
  if (const auto failure = storeSerial(app, node, newNode, std::nullopt, settingsPath, &status))
    return fail(error, status, *failure);
  out << "node id " << newNode << " stored: reset the drive to make it active" << std::endl;
  return kExitOk;
}

int RunSetBaudCommand(AppState& app, int node, const std::string& baudText,
                      const std::string& settingsPath, std::ostream& out, std::string* error) {
  static constexpr uint32_t kRates[kDeviceBaudCount] = {115200, 57600, 38400, 19200};
  std::optional<int> index;
  for (int i = 0; i < kDeviceBaudCount; ++i) {
    if (baudText == std::to_string(kRates[i])) index = i;
  }
  if (!index) return fail(error, kExitUsage, "the baud rate must be 115200, 57600, 38400 or 19200");
  int status = kExitOk;
  if (const auto failure = storeSerial(app, node, std::nullopt, index, settingsPath, &status))
    return fail(error, status, *failure);
  out << "baud rate " << baudText << " stored: reset the drive to make it active" << std::endl;
  return kExitOk;
}

int RunSetIpCommand(AppState& app, int node, const SetIpOptions& options, std::ostream& out,
                    std::string* error) {
  const auto address = ParseDottedAddress(options.address);
  const auto netmask = ParseDottedAddress(options.netmask);
  const auto gateway = ParseDottedAddress(options.gateway);
  if (!address || !netmask || !gateway) return fail(error, kExitUsage, kBadOctet);
  DeviceNetworkSettings settings{*address, *netmask, *gateway, std::nullopt};
  if (options.timeout) {
    settings.timeout = ParseTimeout(*options.timeout);
    if (!settings.timeout) return fail(error, kExitUsage, kBadTimeout);
  }
  DeviceConfig config(app);
  FoundDevice device = deviceAt(node, true);
  // Over TCP the drive is the one the link is connected to.
  device.address = std::string(app.settings.ipAddress);
  const DeviceReading reading = config.open(device);
  if (!reading.errors.empty()) return fail(error, kExitFailed, reading.errors.front());
  if (settings.timeout && !reading.timeout)
    return fail(error, kExitFailed, "the drive has no connection time-out");
  if (const auto failure = config.storeNetwork(settings)) return fail(error, kExitFailed, *failure);
  out << "address " << DottedAddress(*address) << " stored: reset the drive to make it active"
      << std::endl;
  return kExitOk;
}

}  // namespace tessar
