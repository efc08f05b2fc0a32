// make-factory DIR [options]: a small factory tree for the final customization of a simulated
// drive (see FactoryTree.h and --help).
#include <cstring>
#include <iostream>
#include <string>

#include "FactoryTree.h"
#include "objects/TypedNumber.h"

namespace {

// Printed alone to stderr on every usage error, and before kHelp for --help.
constexpr char kUsage[] =
    "usage: make-factory DIR [--profile NAME] [--node 1..247] [--configuration CODE]\n"
    "                        [--board N] [--board-code CODE]\n";

constexpr char kHelp[] =
    "Lays out a factory tree for the final customization of a simulated drive below DIR:\n"
    "factory/ (the firmware file the drive's customization code names, a setup folder for\n"
    "setup code 123 with Info.txt, Baud_Id.txt and a configuration file, and the Cert\n"
    "folder), delivery/, bench/ and lots/. It prints the customization code and the\n"
    "tessar-cli line that customizes the drive from the tree.\n"
    "\n"
    "  --profile NAME        the simulated drive's profile (tessar-sim --drive profile=NAME;\n"
    "                        default varello-v2)\n"
    "  --node N              the drive's node id (default 1), kept by its node settings\n"
    "  --configuration CODE  the drive's configuration code, when it is simulated with\n"
    "                        another product code (product=CODE): 0x490 or 490H. A kvPLC\n"
    "                        configuration (0x.9.) gets a compiled kvPLC application in the\n"
    "                        setup folder, the cam configurations 0x490 and 0x492 a cam\n"
    "                        table (Line.kvCAM) too; such a drive runs app=kvplc\n"
    "  --board N             the drive's board version, when it is simulated with another\n"
    "                        (board=N): the tessar profile (model 1286) takes the PKR01H\n"
    "                        firmware with board 49 or 50, the PKR01 one otherwise\n"
    "  --board-code CODE     also the HVX00 board firmware that a 9-character board code\n"
    "                        names (a board of type 51: profile=...,type=51)\n";

}  // namespace

// Parses the arguments, builds the tree and, if asked, the board firmware, then prints the
// customization code and a tessar-cli line. It exits with 0 on success or help, 2 on bad
// arguments, and 1 when the tree or the board firmware cannot be made.
int main(int argc, char** argv) {
  const char* dir = nullptr;
  std::string profileName = "varello-v2";
  std::string nodeText = "1";
  std::string configurationText = "0";
  std::string boardCode;
  std::string boardText;
  for (int i = 1; i < argc; ++i) {
    // Takes the next argument as the option's value and skips past it. It returns false when the
    // option is the last argument, which ends in the usage error.
    const auto value = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    bool ok = true;
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::cout << kUsage << "\n" << kHelp;
      return 0;
    } else if (std::strcmp(argv[i], "--profile") == 0) {
      ok = value(profileName);
    } else if (std::strcmp(argv[i], "--node") == 0) {
      ok = value(nodeText);
    } else if (std::strcmp(argv[i], "--configuration") == 0) {
      ok = value(configurationText);
    } else if (std::strcmp(argv[i], "--board") == 0) {
      ok = value(boardText);
    } else if (std::strcmp(argv[i], "--board-code") == 0) {
      ok = value(boardCode);
    } else if (argv[i][0] != '-' && dir == nullptr) {
      dir = argv[i];
    } else {
      ok = false;
    }
    if (!ok) {
      std::cerr << kUsage;
      return 2;
    }
  }
  // An unknown profile is reported only after the numbers are parsed, so bad numbers are reported
  // first.
  const auto profile = sim::driveProfileByName(profileName);
  // Node ids are accepted from 1 to 247 and configurations from 0 to 0xFFF. The default 0 leaves
  // MakeFactoryTree on the profile's own product code.
  tessar::NumberField nodeField{"--node", 16, tessar::FieldSign::Unsigned, 1, 247};
  tessar::NumberField configurationField{"--configuration", 16, tessar::FieldSign::Unsigned, 0,
                                         0xFFF};
  const tessar::TypedNumber node = tessar::ParseTypedNumber(nodeText, nodeField);
  const tessar::TypedNumber configuration =
      tessar::ParseTypedNumber(configurationText, configurationField);
  // Reports only the first field that fails, the node before the configuration.
  for (const tessar::TypedNumber* number : {&node, &configuration}) {
    if (!*number) {
      std::cerr << "make-factory: " << number->message << "\n";
      return 2;
    }
  }
  // Stays empty without --board, so the telemetry's board version is left unchanged.
  std::optional<uint8_t> boardVersion;
  if (!boardText.empty()) {
    // The board version is limited to 0..255, so the cast to uint8_t below cannot truncate.
    const tessar::TypedNumber board = tessar::ParseTypedNumber(
        boardText, tessar::NumberField{"--board", 8, tessar::FieldSign::Unsigned, 0, 255});
    if (!board) {
      std::cerr << "make-factory: " << board.message << "\n";
      return 2;
    }
    boardVersion = static_cast<uint8_t>(*board);
  }
  // A missing DIR gives only the usage text; an unknown profile is also named.
  if (dir == nullptr || !profile) {
    if (dir != nullptr) std::cerr << "make-factory: unknown profile " << profileName << "\n";
    std::cerr << kUsage;
    return 2;
  }
  std::string error;
  const auto tree =
      tessar::factory::MakeFactoryTree(dir, *profile, static_cast<int>(*node), &error,
                                       static_cast<int>(*configuration), boardVersion);
  if (!tree) {
    std::cerr << "make-factory: " << error << "\n";
    return 1;
  }
  std::optional<std::filesystem::path> boardFirmware;
  if (!boardCode.empty()) {
    // The board firmware goes below the factory root just made, for a board of type 51.
    boardFirmware = tessar::factory::MakeBoardFirmware(tree->root, boardCode, 51, &error);
    if (!boardFirmware) {
      std::cerr << "make-factory: " << error << "\n";
      return 1;
    }
  }
  std::cout << "Factory in " << dir << " for a simulated " << profileName << " drive.\n"
            << "Customization code: " << tree->code << "\n";
  // cam stays empty unless a cam configuration wrote a table.
  if (!tree->cam.empty()) std::cout << "Cam table: " << tree->cam.string() << "\n";
  if (boardFirmware) std::cout << "Board firmware: " << boardFirmware->string() << "\n";
  // Only the node, the code and the four tree paths come from this run; the port, baud, serial and
  // operator are written as fixed text.
  std::cout << "tessar-cli --port PTY --baud 57600 customize --node " << *node << " --code "
            << tree->code << " --serial SN0000000000000A --operator NAME --factory "
            << tree->root.string() << " --delivery " << tree->delivery.string()
            << " --bench-signal " << tree->bench.string() << " --lot-dir " << tree->lots.string()
            << "\n";
  return 0;
}
