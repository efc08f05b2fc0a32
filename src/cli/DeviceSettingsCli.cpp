/*
 * Implements the set-node, set-baud and set-ip subcommands, which change a drive's communication
 * settings. runDeviceSettings parses --node and records the request in the JSON result. It then
 * calls one of the three Run functions, chosen by which subcommand was parsed, and turns a
 * non-zero status into a CliFailure. The node id and the baud rate both go through storeSerial: it
 * reads guard bytes from the program's settings file, opens the drive with DeviceConfig and reads
 * its current serial settings, so the value that is not being changed is written back with the new
 * one. set-ip opens the drive at the link's configured IP address and stores the network settings.
 */
#include "cli/DeviceSettingsCli.h"

#include <CLI/CLI.hpp>
#include <QString>

#include "app/AppState.h"
#include "cli/CliJson.h"
#include "cli/CliValues.h"
#include "comm/OwnerOnlyFile.h"
#include "service/DeviceConfig.h"
#include "service/NetworkScan.h"

namespace tessar {

namespace {

// Stores the reason in *error when a pointer is given, and returns the status, so that callers can
// end with a single `return fail(...)`.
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

// Returns the failure text, or nullopt when the drive stored the settings. *status starts at
// kExitFailed, so every early return reports failure; only a store without error sets kExitOk.
std::optional<std::string> storeSerial(AppState& app, int node, std::optional<int> newNode,
                                       std::optional<int> baudIndex,
                                       const std::string& settingsPath, int* status) {
  *status = kExitFailed;
  // The guards are read before the drive is opened, so a missing or unreadable settings file fails
  // without any traffic on the link.
  const auto guards = ReadLinkGuards(QString::fromStdString(settingsPath));
  if (!guards) return MissingGuardsText(QString::fromStdString(settingsPath));
  DeviceConfig config(app);
  const DeviceReading reading = config.open(deviceAt(node, false));
  // Only the first error of the reading is reported. With no errors, the code below takes nodeId
  // and baudIndex as present.
  if (!reading.errors.empty()) return reading.errors.front();
  // What is not being changed is written back as the drive has it: both go together.
  const DeviceSerialSettings settings{newNode.value_or(*reading.nodeId),
                                      baudIndex.value_or(*reading.baudIndex)};
  // storeSerial yields a failure text or nothing. The configuration session is closed in both
  // cases before the result is returned.
  const auto stored = config.storeSerial(settings, *guards);
  config.close();
  // A failed store leaves *status at kExitFailed, so the caller passes that value on together with
  // the text.
  if (!stored) *status = kExitOk;
  return stored;
}

}  // namespace

// The new id must be 1..127, while --node accepts 1..255 for addressing. For example, a new id of
// 128 returns kExitUsage with kBadNodeId before anything is opened.
int RunSetNodeCommand(AppState& app, int node, int newNode, const std::string& settingsPath,
                      std::ostream& out, std::string* error) {
  if (newNode < 1 || newNode > 127) return fail(error, kExitUsage, kBadNodeId);
  int status = kExitOk;
  // The baud index is left empty, so storeSerial writes back the drive's current rate together
  // with the new node id.
  if (const auto failure = storeSerial(app, node, newNode, std::nullopt, settingsPath, &status))
    return fail(error, status, *failure);
  out << "node id " << newNode << " stored: reset the drive to make it active" << std::endl;
  return kExitOk;
}

int RunSetBaudCommand(AppState& app, int node, const std::string& baudText,
                      const std::string& settingsPath, std::ostream& out, std::string* error) {
  // The position in this table is the baud index sent to the drive: "38400" becomes index 2.
  static constexpr uint32_t kRates[kDeviceBaudCount] = {115200, 57600, 38400, 19200};
  std::optional<int> index;
  for (int i = 0; i < kDeviceBaudCount; ++i) {
    // The text must match a rate exactly, so "38400 " or "038400" finds no index. The rates are
    // distinct, so at most one entry can match.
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
  // All three addresses are parsed before the check, so a single kBadOctet message covers any of
  // them being malformed.
  const auto address = ParseDottedAddress(options.address);
  const auto netmask = ParseDottedAddress(options.netmask);
  const auto gateway = ParseDottedAddress(options.gateway);
  if (!address || !netmask || !gateway) return fail(error, kExitUsage, kBadOctet);
  // A timeout left empty means the drive's connection time-out is not touched.
  DeviceNetworkSettings settings{*address, *netmask, *gateway, std::nullopt};
  if (options.timeout) {
    // A --conn-timeout text that ParseTimeout rejects is a usage error, reported before the drive
    // is opened.
    settings.timeout = ParseTimeout(*options.timeout);
    if (!settings.timeout) return fail(error, kExitUsage, kBadTimeout);
  }
  DeviceConfig config(app);
  FoundDevice device = deviceAt(node, true);
  // Over TCP the drive is the one the link is connected to.
  device.address = std::string(app.settings.ipAddress);
  const DeviceReading reading = config.open(device);
  if (!reading.errors.empty()) return fail(error, kExitFailed, reading.errors.front());
  // Whether the drive has a time-out is known only after reading it. Asking for one on a drive
  // without it is therefore a drive failure, not a usage error.
  if (settings.timeout && !reading.timeout)
    return fail(error, kExitFailed, "the drive has no connection time-out");
  // storeNetwork yields a failure text or nothing.
  if (const auto failure = config.storeNetwork(settings)) return fail(error, kExitFailed, *failure);
  out << "address " << DottedAddress(*address) << " stored: reset the drive to make it active"
      << std::endl;
  return kExitOk;
}

namespace {

// Holds the three subcommands and the values that CLI11 binds into them. The same nodeText is
// bound to --node on each subcommand. ipTimeout is a plain string, and timeoutOption tells whether
// it was given at all.
struct DeviceSettingsCommands {
  CLI::App* setNode = nullptr;
  CLI::App* setBaud = nullptr;
  CLI::App* setIp = nullptr;
  CLI::Option* timeoutOption = nullptr;
  std::string nodeText = "1";
  int newNode = 0;
  std::string newBaud;
  SetIpOptions ip;
  std::string ipTimeout;

  // True when any one of the three subcommands was on the command line.
  bool parsed() const { return setNode->parsed() || setBaud->parsed() || setIp->parsed(); }
};

int runDeviceSettings(DeviceSettingsCommands& command, CliContext& context) {
  // The drive is addressed at 1..255. The 1..127 limit applies only to a new node id.
  const auto node = ParseDecimal(command.nodeText, 1, 255);
  if (!node) throw CliFailure{kExitUsage, "--node must be a decimal number 1..255"};
  // The time-out is copied into the optional only when --conn-timeout was given, so leaving the
  // option out leaves the drive's value alone.
  if (command.timeoutOption->count() > 0) command.ip.timeout = command.ipTimeout;
  const bool serial = command.setNode->parsed() || command.setBaud->parsed();
  // The guard bytes of set-node and set-baud come from the settings file.
  if (serial && ReadableByOthers(ProgramSettingsPath()))
    context.err << "tessar-cli: warning: " << ReadableByOthersText(ProgramSettingsPath()) << "\n";
  const int nodeId = static_cast<int>(*node);
  // With --json: what was asked for, and whether the drive stored it.
  JsonKeys keys(&context.result);
  keys.set({{"node", nodeId}, {"stored", false}});
  if (command.setNode->parsed()) keys.set("new_node", command.newNode);
  if (command.setBaud->parsed())
    keys.set("baud", JsonShown(QString::fromStdString(command.newBaud)));
  if (command.setIp->parsed()) {
    keys.set({{"address", QString::fromStdString(command.ip.address)},
              {"netmask", QString::fromStdString(command.ip.netmask)},
              {"gateway", QString::fromStdString(command.ip.gateway)}});
    if (command.ip.timeout)
      keys.set("conn_timeout_s", JsonShown(QString::fromStdString(*command.ip.timeout)));
  }
  AppState& app = context.link();
  std::string error;
  // set-node is chosen first, then set-baud; anything else is set-ip.
  const int status =
      command.setNode->parsed()   ? RunSetNodeCommand(app, nodeId, command.newNode,
                                                      ProgramSettingsPath(), context.out, &error)
      : command.setBaud->parsed() ? RunSetBaudCommand(app, nodeId, command.newBaud,
                                                      ProgramSettingsPath(), context.out, &error)
                                  : RunSetIpCommand(app, nodeId, command.ip, context.out, &error);
  // The status (1 or 2) and the reason travel to the caller in the CliFailure; "stored" stays
  // false.
  if (status != kExitOk) throw CliFailure{status, error};
  keys.set("stored", true);
  return kExitOk;
}

}  // namespace

// Registers the three subcommands on `app`, all bound to one group's options, and returns that
// group.
std::unique_ptr<CliCommand> AddDeviceSettingsCommands(CLI::App& app) {
  auto group = MakeCliGroup<DeviceSettingsCommands>(runDeviceSettings);
  DeviceSettingsCommands& command = group->options;
  command.setNode =
      app.add_subcommand("set-node", "give the drive a new node id (active after its reset)");
  command.setNode->add_option("NEW", command.newNode, "the new node id, 1..127")->required();
  command.setBaud =
      app.add_subcommand("set-baud", "give the drive a new baud rate (active after its reset)");
  command.setBaud->add_option("RATE", command.newBaud, "115200, 57600, 38400 or 19200")->required();
  command.setIp = app.add_subcommand(
      "set-ip",
      "give an Ethernet drive a new address, netmask and gateway (active after its reset)");
  command.setIp->add_option("--address", command.ip.address, "A.B.C.D")->required();
  command.setIp->add_option("--netmask", command.ip.netmask, "A.B.C.D")->required();
  command.setIp->add_option("--gateway", command.ip.gateway, "A.B.C.D")->required();
  // The option pointer is kept so that runDeviceSettings can test its count, because an empty
  // string cannot show whether the option was given.
  command.timeoutOption = command.setIp->add_option("--conn-timeout", command.ipTimeout,
                                                    "connection time-out, s (0 or 65535: none)");
  // Each subcommand gets its own --node option, all writing the same nodeText.
  for (CLI::App* each : {command.setNode, command.setBaud, command.setIp}) {
    AddNodeOption(*each, command.nodeText);
  }
  return group;
}

}  // namespace tessar
