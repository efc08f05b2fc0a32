// tessar-cli's motion and I/O commands: move, stop and jog through the direct commands, and
// io to print (or watch) the drive's inputs, outputs and analog values and to set outputs.
// The channel is opened by the caller; these commands identify the drive first, so that an
// N682 board gets its own register block.
#pragma once

#include <QJsonObject>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "cli/CliCommand.h"

namespace CLI {
class App;
}

namespace tessar {

class AppState;

struct MotionCliOptions {
  CLI::App* move = nullptr;
  CLI::App* stop = nullptr;
  CLI::App* jog = nullptr;
  CLI::App* io = nullptr;
  std::string nodeText = "1";
  std::string type;
  std::string steps;
  std::string speed;
  bool rpm = false;
  bool yes = false;
  std::string direction;
  bool watch = false;
  int intervalMs = 500;
  int count = 0;  // --watch: stop after this many refreshes (0: until interrupted)
  std::vector<std::string> setOutputs;
  std::vector<std::string> analogOuts;

  bool parsed() const;
};

// Adds the four commands to `app`; their options land in `options`.
void AddMotionCommands(CLI::App& app, MotionCliOptions& options);

// Checks what needs no drive (0, or the exit status after a message on `err`).
int CheckMotionCommand(const MotionCliOptions& options, bool terminal, std::ostream& err);
// Runs the parsed command on the open channel of `app`: the exit status (0, 1 the drive
// failed, 2 bad arguments) after its output or message. `result`, when given, receives the
// keys of the --json document.
int RunMotionCommand(AppState& app, const MotionCliOptions& options, std::ostream& out,
                     std::ostream& err, QJsonObject* result = nullptr);

// The group as tessar-cli registers it.
std::unique_ptr<CliCommand> AddMotionGroup(CLI::App& app);

}  // namespace tessar
