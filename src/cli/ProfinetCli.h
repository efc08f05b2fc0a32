// tessar-cli profinet: what a Varello drive's ProfiNET interface reports, and storing a new
// IP or MAC address in it.
#pragma once

#include <QJsonObject>
#include <memory>
#include <ostream>
#include <string>

#include "cli/CliCommand.h"

namespace CLI {
class App;
}

namespace tessar {

class AppState;

struct ProfinetCliOptions {
  CLI::App* show = nullptr;
  CLI::App* setIp = nullptr;
  CLI::App* setMac = nullptr;
  std::string nodeText = "1";
  std::string address;
  bool yes = false;
  int node = 1;  // filled by CheckProfinetCommand

  bool parsed() const;
};

void AddProfinetCommands(CLI::App& app, ProfinetCliOptions& options);
// Checks the arguments before a link is opened: 0, or 2 after a message on `err`.
int CheckProfinetCommand(ProfinetCliOptions& options, std::ostream& err);
// 0 done, 1 the drive failed (after a message on `err`). `result`, when given, receives the
// keys of the --json document.
int RunProfinetCommand(AppState& app, const ProfinetCliOptions& options, std::ostream& out,
                       std::ostream& err, QJsonObject* result = nullptr);

// The group as tessar-cli registers it.
std::unique_ptr<CliCommand> AddProfinetGroup(CLI::App& app);

}  // namespace tessar
