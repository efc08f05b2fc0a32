// tessar-cli report: the drive report of the telemetry window, without the window.
#pragma once

#include <memory>

#include "cli/CliCommand.h"

namespace tessar {

std::unique_ptr<CliCommand> AddReportCommand(CLI::App& app);

}  // namespace tessar
