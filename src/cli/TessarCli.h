// tessar-cli: reads and writes drive registers from a shell or a production script, over
// the same Modbus master as the program.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tessar {

// Exit status: 0 done, 1 the drive or the link failed, 2 bad arguments, 3 differences found,
// 130 interrupted.
int RunTessarCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace tessar
