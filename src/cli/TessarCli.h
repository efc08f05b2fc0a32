// tessar-cli: reads and writes drive registers from a shell or a production script, over
// the same Modbus master as the program.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tessar {

// Exit status: 0 success, 1 the drive or the channel failed, 2 bad arguments.
int RunTessarCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace tessar
