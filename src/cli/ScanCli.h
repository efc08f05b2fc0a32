// tessar-cli scan: the network scan, on a link that the command line has opened; Ctrl-C
// stops it between probes.
#pragma once

#include <QJsonObject>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "cli/CliCommand.h"

namespace tessar {

class AppState;

struct ScanCliOptions {
  int from = 1;
  int to = 127;
  bool allBauds = false;
  bool first = false;
  std::string subnet;  // over Modbus TCP: "A.B.C"
};

// Returns the exit status (0 done, 1 the drive or the scan failed or found nothing, 2 bad
// arguments), with the reason for anything but 0 in *error.
// `result`, when given, receives the devices found (also when interrupted).
int RunScanCommand(AppState& app, const ScanCliOptions& options, std::ostream& out,
                   std::string* error, QJsonObject* result = nullptr);

std::unique_ptr<CliCommand> AddScanCommand(CLI::App& app);

}  // namespace tessar
