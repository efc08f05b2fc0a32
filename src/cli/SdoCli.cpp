/*
 * Adds "sdo read" and "sdo write" and runs them, with both subcommands sharing one options record.
 * runSdo checks the node, the object address and, for a write, the value against the entry's type.
 * It then goes through IndexedObjectAccess on the opened link. A failed exchange names the failed
 * step and the object; a success prints the value in decimal and hexadecimal and stores it in the
 * JSON result.
 */
#include "cli/SdoCli.h"

#include <CLI/CLI.hpp>
#include <cstdio>

#include "app/AppState.h"
#include "cli/CliValues.h"
#include "motion/Dsp402.h"
#include "motion/IndexedObject.h"

namespace tessar {

namespace {

// Both subcommands bind the same address and node fields, so only the write subcommand's parsed
// state tells them apart.
struct SdoOptions {
  CLI::App* read = nullptr;
  CLI::App* write = nullptr;
  std::string nodeText = "1";
  std::string address;
  std::string value;

  bool parsed() const { return read->parsed() || write->parsed(); }
};

// An entry of the drive's CANopen object dictionary through the gateway registers.
int runSdo(SdoOptions& options, CliContext& context) {
  const bool write = options.write->parsed();
  // The node range here is 0..255, wider than the 1..127 of the report and scan commands.
  const auto node = ParseDecimal(options.nodeText, 0, 255);
  if (!node) throw CliFailure{kExitUsage, "--node must be a decimal number 0..255"};
  const auto address = ParseObjectAddress(options.address);
  if (!address) {
    throw CliFailure{kExitUsage, "bad object \"" + options.address +
                                     "\" (INDEX:SUB in hexadecimal, such as 6041:00 or 0x6060:0)"};
  }
  uint32_t value = 0;
  if (write) {
    // Check the value against the entry's type before anything goes on the line.
    const EntryValue parsed = ParseEntryValue(options.value, ProfileEntryField(*address));
    if (!parsed) throw CliFailure{kExitUsage, parsed.message};
    value = *parsed;
  }

  AppState& app = context.link();
  IndexedObjectAccess access(app.master, app.link);
  const int n = static_cast<int>(*node);
  const int result = write ? access.WriteIndexedObject(n, address->index, address->subindex, value)
                           : access.ReadIndexedObject(n, address->index, address->subindex);
  if (result != 0) {
    char text[160];
    std::snprintf(text, sizeof text, "no valid reply from node %d (%s, object %s)", n,
                  IndexedStepName(access.failedStep()), FormatObjectAddress(*address).c_str());
    throw CliFailure{kExitFailed, text};
  }
  // A write shows the value it sent, not a value read back; a read shows the IndexedObjectValue
  // left by the access. The 32-bit pattern is shown signed, so 0xFFFFFFFF prints as -1 followed by
  // its hexadecimal form.
  const int32_t shown = write ? static_cast<int32_t>(value) : app.link.IndexedObjectValue;
  context.out << shown << " (" << HexText(static_cast<uint32_t>(shown), 8) << ")\n";
  context.result = {
      {"node", n}, {"index", address->index}, {"subindex", address->subindex}, {"value", shown}};
  return kExitOk;
}

}  // namespace

std::unique_ptr<CliCommand> AddSdoCommands(CLI::App& app) {
  auto group = MakeCliGroup<SdoOptions>(runSdo);
  SdoOptions& options = group->options;
  CLI::App* sdo =
      app.add_subcommand("sdo", "read or write an entry of the drive's CANopen object dictionary");
  // Exactly one of read and write must follow "sdo".
  sdo->require_subcommand(1);
  options.read = sdo->add_subcommand("read", "print the entry's 32-bit value");
  options.write = sdo->add_subcommand("write", "write a 32-bit value to the entry");
  // The address and node options are added to both subcommands, bound to the same fields in
  // options.
  for (CLI::App* command : {options.read, options.write}) {
    command
        ->add_option("INDEX:SUB", options.address,
                     "index and subindex in hexadecimal: 6041:00, 0x6060:0")
        ->required();
    AddNodeOption(*command, options.nodeText);
  }
  options.write
      ->add_option("VALUE", options.value,
                   "decimal, or hexadecimal with an H suffix: within the entry's type for the "
                   "drive profile's entries, any 32-bit value for others")
      ->required();
  return group;
}

}  // namespace tessar
