// tessar-cli capping start|stop|status: the capping window's cycle buttons and one look at
// its debug values, for a script.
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

struct CappingCliOptions {
  CLI::App* command = nullptr;
  CLI::App* start = nullptr;
  CLI::App* stop = nullptr;
  CLI::App* status = nullptr;
  std::string nodeText = "1";

  bool parsed() const;
};

void AddCappingCommands(CLI::App& app, CappingCliOptions& options);

// The node: 0, or the exit status 2 after a message on `err`.
int CheckCappingCommand(const CappingCliOptions& options, std::ostream& err);
// Runs the parsed command on the open channel of `app`: 0 done, 1 the drive did not take the
// write or answer a read (named on `err`). `result`, when given, receives the keys of the
// --json document.
int RunCappingCommand(AppState& app, const CappingCliOptions& options, std::ostream& out,
                      std::ostream& err, QJsonObject* result = nullptr);

// The group as tessar-cli registers it.
std::unique_ptr<CliCommand> AddCappingGroup(CLI::App& app);

}  // namespace tessar
