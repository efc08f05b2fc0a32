// tessar-cli flash: a drive's firmware replaced through its boot loader, as the firmware
// window does it; Ctrl-C stops it between two blocks.
#pragma once

#include <memory>

#include "cli/CliCommand.h"

namespace tessar {

std::unique_ptr<CliCommand> AddFirmwareCommand(CLI::App& app);

}  // namespace tessar
