// make-factory DIR [--profile NAME] [--node N]: a small factory tree for the final customization of
// a simulated drive (see FactoryTree.h).
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "FactoryTree.h"

int main(int argc, char** argv) {
  const char* dir = nullptr;
  std::string profileName = "varello-v2";
  int node = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--profile") == 0 && i + 1 < argc) {
      profileName = argv[++i];
    } else if (std::strcmp(argv[i], "--node") == 0 && i + 1 < argc) {
      node = std::atoi(argv[++i]);
    } else if (argv[i][0] != '-' && dir == nullptr) {
      dir = argv[i];
    } else {
      dir = nullptr;
      break;
    }
  }
  const auto profile = sim::driveProfileByName(profileName);
  if (dir == nullptr || !profile || node < 1 || node > 247) {
    std::cerr << "usage: make-factory DIR [--profile NAME] [--node 1..247]\n";
    return 2;
  }
  std::string error;
  const auto tree = tessar::factory::MakeFactoryTree(dir, *profile, node, &error);
  if (!tree) {
    std::cerr << "make-factory: " << error << "\n";
    return 1;
  }
  std::cout << "Factory in " << dir << " for a simulated " << profileName << " drive.\n"
            << "Customization code: " << tree->code << "\n"
            << "tessar-cli --port PTY --baud 57600 customize --node " << node << " --code "
            << tree->code << " --serial SN0000000000000A --operator NAME --factory "
            << tree->root.string() << " --delivery " << tree->delivery.string()
            << " --bench-signal " << tree->bench.string() << " --lot-dir " << tree->lots.string()
            << "\n";
  return 0;
}
