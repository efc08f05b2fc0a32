// tessar-cli customize (the final customization of a system on the production line) and
// tessar-cli lot show|print (the open lot and its report).
#pragma once

#include <memory>

namespace CLI {
class App;
}

namespace tessar {

class CliCommand;

std::unique_ptr<CliCommand> AddCustomizeCommand(CLI::App& app);
std::unique_ptr<CliCommand> AddLotCommands(CLI::App& app);

}  // namespace tessar
