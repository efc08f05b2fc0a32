// tessar-cli plc: a kvPLC project on a drive, as the PLC-project window handles it: the
// download of its compiled form, the values of its user variables to and from an application
// file (with the check that the drive holds that project), the store command, and what the
// drive says of its project.
#pragma once

#include <memory>

#include "cli/CliCommand.h"

namespace CLI {
class App;
}

namespace tessar {

// The group as tessar-cli registers it.
std::unique_ptr<CliCommand> AddPlcGroup(CLI::App& app);

}  // namespace tessar
