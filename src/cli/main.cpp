#include <iostream>

#include "cli/Interrupt.h"
#include "cli/TessarCli.h"

int main(int argc, char** argv) {
  // Ctrl-C and SIGTERM end a long job between its steps, never in the middle of one.
  tessar::CatchInterrupts();
  std::vector<std::string> args(argv + 1, argv + argc);
  return tessar::RunTessarCli(args, std::cout, std::cerr);
}
