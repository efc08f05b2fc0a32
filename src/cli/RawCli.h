// tessar-cli raw: one hand-made request with a single attempt, printing the request and
// reply bytes as the protocol test window shows them, then the value.
#pragma once

#include <QJsonObject>
#include <memory>
#include <ostream>
#include <string>

#include "cli/CliCommand.h"
#include "service/ProtocolTest.h"

namespace CLI {
class App;
}

namespace tessar {

class AppState;

struct RawCliOptions {
  CLI::App* command = nullptr;
  std::string nodeText;
  std::string fcText;
  std::string regText;
  std::string wordsText;
  std::string value;
  ProtocolRequest request;  // filled by CheckRawCommand

  bool parsed() const;
};

void AddRawCommand(CLI::App& app, RawCliOptions& options);
// Checks the arguments before a link is opened: 0, or 2 after a message on `err`.
int CheckRawCommand(RawCliOptions& options, std::ostream& err);
// 0 when the drive answered, 1 on no reply or an exception reply (named on `err`).
// `result`, when given, receives the keys of the --json document.
int RunRawCommand(AppState& app, const RawCliOptions& options, std::ostream& out, std::ostream& err,
                  QJsonObject* result = nullptr);

// The group as tessar-cli registers it.
std::unique_ptr<CliCommand> AddRawGroup(CLI::App& app);

}  // namespace tessar
