// tessar-cli i2c: one command of the drive's I2C device by its hexadecimal code (with the
// values its row takes), one of the reading rows, or the download of an S-record file.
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

struct I2cCliOptions {
  CLI::App* command = nullptr;
  CLI::App* srec = nullptr;
  std::vector<std::string> words;  // COMMAND [VALUES...]
  std::string file;
  std::string nodeText = "1";
  bool yes = false;
  int node = 1;  // filled by CheckI2cCommand

  bool parsed() const;
};

void AddI2cCommands(CLI::App& app, I2cCliOptions& options);
// Checks what needs no drive: 0, or the exit status after a message on `err`.
int CheckI2cCommand(I2cCliOptions& options, std::ostream& err);
// 0 done, 1 the device or the file failed, 2 bad arguments. `result`, when given, receives the
// keys of the --json document.
int RunI2cCommand(AppState& app, const I2cCliOptions& options, std::ostream& out, std::ostream& err,
                  QJsonObject* result = nullptr);

// The group as tessar-cli registers it.
std::unique_ptr<CliCommand> AddI2cGroup(CLI::App& app);

}  // namespace tessar
