// tessar-cli config get|put|diff|store|restore: the configuration window's transfers for a
// production script. FILE is a configuration file (.cfg) as the program saves it.
#pragma once

#include <QJsonObject>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "cli/CliCommand.h"

namespace tessar {

class AppState;

struct ConfigCliOptions {
  std::string action;  // get, put, diff, store, restore
  std::string file;
  std::string nodeText = "1";
  std::string tableText;  // empty: the table that identification picks
  bool verify = false;    // put: read every written object back
};

// The reason the options cannot work, before anything goes on the line.
std::optional<std::string> CheckConfigOptions(const ConfigCliOptions& options);

// Runs the command on an open link: 0 done, 1 any object or the drive failed (each failed
// object named on a line of `err`), 2 put refused a file with a value that its object's
// registers cannot hold (nothing sent), kExitDifferent (3) diff found differences.
// `result`, when given, receives the keys of the --json document.
int RunConfigCommand(AppState& app, const ConfigCliOptions& options, std::ostream& out,
                     std::ostream& err, QJsonObject* result = nullptr);

std::unique_ptr<CliCommand> AddConfigGroup(CLI::App& app);

}  // namespace tessar
