// tessar-cli read and write: registers of a drive, one request each.
#pragma once

#include <memory>

#include "cli/CliCommand.h"

namespace tessar {

std::unique_ptr<CliCommand> AddRegisterCommands(CLI::App& app);

}  // namespace tessar
