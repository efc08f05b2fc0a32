// tessar-cli settings and objects: the program's stored channel settings, and the object
// tables it knows; neither talks to a drive.
#pragma once

#include <memory>

#include "cli/CliCommand.h"

namespace tessar {

std::unique_ptr<CliCommand> AddLinkCommands(CLI::App& app);

}  // namespace tessar
