/*
 * Runs the network scan from the command line. RunScanCommand turns the options into scan
 * parameters, checks them for the link type, and runs NetworkScan with hooks that print each
 * device as it is found, count probes and poll for Ctrl-C. runScan picks the AppState: a fresh one
 * for Modbus TCP, or the link the command line opened otherwise. It turns a non-zero status into a
 * CliFailure carrying the reason.
 */
#include "cli/ScanCli.h"

#include <CLI/CLI.hpp>
#include <QJsonArray>
#include <QString>

#include "app/AppState.h"
#include "cli/Interrupt.h"
#include "service/NetworkScan.h"
#include "ui/SilentPrompter.h"

namespace tessar {

namespace {

// Stores the reason when a place for it was given and hands back the status, so each check can end
// with a single return.
int fail(std::string* error, int status, std::string text) {
  if (error != nullptr) *error = std::move(text);
  return status;
}

}  // namespace

int RunScanCommand(AppState& app, const ScanCliOptions& options, std::ostream& out,
                   std::string* error, QJsonObject* result) {
  ScanParameters parameters;
  parameters.startNode = options.from;
  parameters.endNode = options.to;
  parameters.stopFirst = options.first;
  // Without --all-bauds the scan stays at the baud rate the link already uses.
  parameters.currentBaudOnly = !options.allBauds;
  // Over TCP the subnet is required and checked; the node range is checked only on the serial
  // line.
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
  // The baud index is read from the settings once, before the scan. Each found device's baudPos is
  // mapped through ScanBaudIndex against it to get the rate shown.
  const int scanBaud = app.settings.baudIndex;
  QJsonArray devices;
  // The hook receives an index into scan.devices(). A device with an address is shown by that
  // address, and one without by its baud rate, both on the printed line and in its JSON entry.
  hooks.found = [&](int index, const std::string&) {
    const FoundDevice& device = scan.devices()[static_cast<size_t>(index)];
    const std::string where =
        device.address.empty() ? std::to_string(BaudTable[ScanBaudIndex(device.baudPos, scanBaud)])
                               : device.address;
    out << where << " " << device.node << " " << device.name << (device.inBoot ? " boot" : "")
        << std::endl;
    QJsonObject entry{
        {"node", device.node}, {"name", QString::fromLatin1(device.name)}, {"boot", device.inBoot}};
    if (device.address.empty())
      entry.insert("baud", static_cast<qint64>(BaudTable[ScanBaudIndex(device.baudPos, scanBaud)]));
    else
      entry.insert("address", QString::fromStdString(device.address));
    devices.append(entry);
  };
  // Between probes: a Ctrl-C ends the scan with the drives found so far printed.
  int probed = 0;
  // Keeps the last progress value, which is reported as the number of probes in the result and in
  // the interrupt message.
  hooks.progress = [&probed](int value, int) { probed = value; };
  StopOnInterrupt interrupt;
  hooks.idle = [&scan, &interrupt] {
    if (interrupt.requested()) scan.abort();
  };
  // run returns the device count. The result is filled before the status is decided, so an
  // interrupted scan still reports what it found.
  const int found = scan.run(parameters, hooks);
  if (result != nullptr) *result = {{"devices", devices}, {"probes", probed}};
  if (interrupt.requested()) {
    // Example: a scan stopped after 40 probes with one drive found gives "interrupted: the scan
    // stopped after 40 probes, 1 device found".
    return fail(error, kExitInterrupted,
                "interrupted: the scan stopped after " + std::to_string(probed) + " probes, " +
                    std::to_string(found) + (found == 1 ? " device" : " devices") + " found");
  }
  if (found == 0) return fail(error, kExitFailed, kNoDeviceFound);
  return kExitOk;
}

namespace {

struct ScanCommand : SingleCommand {
  ScanCliOptions options;
};

int runScan(ScanCommand& command, CliContext& context) {
  std::string error;
  int status = kExitOk;
  if (!context.channel.tcp.empty()) {
    // An address scan makes its own connections: the host of --tcp gives only the port.
    AppState app(std::make_unique<SilentPrompter>());
    app.settings = context.channelSettings();
    // context.link() is not called here, so no session is opened to the --tcp host; the devices
    // still land in context.result.
    status = RunScanCommand(app, command.options, context.out, &error, &context.result);
  } else {
    status = RunScanCommand(context.link(), command.options, context.out, &error, &context.result);
  }
  if (status != kExitOk) throw CliFailure{status, error};
  return kExitOk;
}

}  // namespace

std::unique_ptr<CliCommand> AddScanCommand(CLI::App& app) {
  auto group = MakeSingleCommand<ScanCommand>(
      app, "scan", "find the drives on the link: node ids on the serial line, addresses over TCP",
      runScan);
  ScanCommand& command = group->options;
  ScanCliOptions& options = command.options;
  command.command->add_option("--from", options.from, "first node id (default 1)");
  command.command->add_option("--to", options.to, "last node id (default 127)");
  command.command->add_flag("--all-bauds", options.allBauds,
                            "scan at 115200 down to 1200 until a rate has drives");
  command.command->add_flag("--first", options.first, "stop at the first drive found");
  command.command->add_option("--subnet", options.subnet,
                              "over TCP: the subnet A.B.C whose addresses .0 to .255 are probed");
  return group;
}

}  // namespace tessar
