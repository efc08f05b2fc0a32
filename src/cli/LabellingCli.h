// tessar-cli labelling get|put|restore-defaults: the labelling window's Read All, Write All,
// Store in NVRAM and Restore Defaults for a script. FILE is a labelling configuration file as
// the window saves it.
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

struct LabellingCliOptions {
  CLI::App* command = nullptr;
  CLI::App* get = nullptr;
  CLI::App* put = nullptr;
  CLI::App* restore = nullptr;
  std::string file;
  std::string nodeText = "1";
  bool store = false;  // put: store in the drive's non-volatile memory afterwards
  bool yes = false;    // restore-defaults: no question

  bool parsed() const;
};

void AddLabellingCommands(CLI::App& app, LabellingCliOptions& options);

// What needs no drive: the node, the file of put, the question of restore-defaults. 0, or the
// exit status after a message on `err`.
int CheckLabellingCommand(const LabellingCliOptions& options, bool terminal, std::ostream& err);
// Runs the parsed command on the open channel of `app`: 0 done, 1 the firmware does not suit
// or an entry could not be read or written (named on `err`), 2 a file that cannot be used.
// `result`, when given, receives the keys of the --json document.
int RunLabellingCommand(AppState& app, const LabellingCliOptions& options, std::ostream& out,
                        std::ostream& err, QJsonObject* result = nullptr);

// The group as tessar-cli registers it.
std::unique_ptr<CliCommand> AddLabellingGroup(CLI::App& app);

}  // namespace tessar
