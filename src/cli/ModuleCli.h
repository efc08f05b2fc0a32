// tessar-cli module: the option module or board at node 128 on the drive's serial line
// (EtherCAT/Ethernet communication module, Profibus module, QWV00 board): what it reports, a
// new firmware or boot, the EtherCAT station alias and the E²PROM defaults.
#pragma once

#include <QJsonObject>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "cli/CliCommand.h"

namespace CLI {
class App;
}

namespace tessar {

class AppState;

struct ModuleCliOptions {
  CLI::App* identify = nullptr;
  CLI::App* flash = nullptr;
  CLI::App* flashBoot = nullptr;
  CLI::App* alias = nullptr;
  CLI::App* eeDefaults = nullptr;
  std::string kind = "ethernet";  // ethernet, profibus or qwv00
  std::string file;
  std::string aliasText;
  bool yes = false;
  // Filled by the caller: the settings file (the E²PROM restore guard), whether progress may
  // redraw one terminal line, and what stops a programming between blocks (Ctrl-C).
  std::string settingsPath;
  bool live = false;
  std::function<bool()> stop;

  bool parsed() const;
};

void AddModuleCommands(CLI::App& app, ModuleCliOptions& options);
// Checks the arguments before a link is opened: 0, or 2 after a message on `err`. The module
// is reached over the serial line only.
int CheckModuleCommand(const ModuleCliOptions& options, bool tcp, std::ostream& err);
// 0 done (an update only when the module runs the new image), 1 failed or refused (after a
// message on `err`), 2 a bad alias. `result`, when given, receives the keys of the --json
// document.
int RunModuleCommand(AppState& app, const ModuleCliOptions& options, std::ostream& out,
                     std::ostream& err, QJsonObject* result = nullptr);

// The group as tessar-cli registers it: Ctrl-C stops a programming between two blocks.
std::unique_ptr<CliCommand> AddModuleGroup(CLI::App& app);

}  // namespace tessar
