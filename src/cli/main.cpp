#include <iostream>

#include "cli/TessarCli.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return tessar::RunTessarCli(args, std::cout, std::cerr);
}
