// tessar-cli qx419: the QX419 motor controller's parameter set to and from a .Cfg419 file, and
// its status, as its service window moves them. The channel is opened by the caller.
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

struct Qx419CliOptions {
  CLI::App* command = nullptr;
  CLI::App* get = nullptr;
  CLI::App* put = nullptr;
  CLI::App* status = nullptr;
  std::string file;
  std::string nodeText = "1";

  bool parsed() const;
};

// Adds "qx419" with its three actions to `app`; their options land in `options`.
void AddQx419Commands(CLI::App& app, Qx419CliOptions& options);

// Runs the parsed action on the open channel of `app`: the exit status (0; 1 the controller
// failed, naming the register; 2 bad arguments or a bad file) after its output or message.
// `result`, when given, receives the keys of the --json document.
int RunQx419Command(AppState& app, const Qx419CliOptions& options, std::ostream& out,
                    std::ostream& err, QJsonObject* result = nullptr);

// The group as tessar-cli registers it.
std::unique_ptr<CliCommand> AddQx419Group(CLI::App& app);

}  // namespace tessar
