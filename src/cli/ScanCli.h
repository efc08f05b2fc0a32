// tessar-cli scan, set-node, set-baud and set-ip: the network scan and the communication
// settings of a found drive, on a link that the command line has opened.
#pragma once

#include <optional>
#include <ostream>
#include <string>

namespace tessar {

class AppState;

struct ScanCliOptions {
  int from = 1;
  int to = 127;
  bool allBauds = false;
  bool first = false;
  std::string subnet;  // over Modbus TCP: "A.B.C"
};

// Each returns the exit status (0 done, 1 the drive or the scan failed or found nothing, 2 bad
// arguments), with the reason for anything but 0 in *error.
int RunScanCommand(AppState& app, const ScanCliOptions& options, std::ostream& out,
                   std::string* error);
int RunSetNodeCommand(AppState& app, int node, int newNode, const std::string& settingsPath,
                      std::ostream& out, std::string* error);
int RunSetBaudCommand(AppState& app, int node, const std::string& baudText,
                      const std::string& settingsPath, std::ostream& out, std::string* error);
struct SetIpOptions {
  std::string address;
  std::string netmask;
  std::string gateway;
  std::optional<std::string> timeout;  // seconds; not given: left alone
};
int RunSetIpCommand(AppState& app, int node, const SetIpOptions& options, std::ostream& out,
                    std::string* error);

}  // namespace tessar
