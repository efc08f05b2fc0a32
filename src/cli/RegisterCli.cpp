/*
 * Adds the read and write subcommands, which share one RegisterOptions owned by a group from
 * MakeCliGroup; its run picks runRead or runWrite by which was parsed. Both parse node and
 * register before asking the context for the link, so argument errors are thrown first. Failures
 * are thrown as CliFailure with an exit status and message. Up to two words are shown as one
 * value, more as one line per register, and the --json result is set to match.
 */
#include "cli/RegisterCli.h"

#include <CLI/CLI.hpp>
#include <QJsonArray>
#include <cstdio>
#include <vector>

#include "app/AppState.h"
#include "cli/CliValues.h"
#include "comm/ModbusMaster.h"

namespace tessar {

namespace {

// One instance serves both subcommands; CLI11 fills the fields of whichever ran.
struct RegisterOptions {
  CLI::App* read = nullptr;
  CLI::App* write = nullptr;
  std::string nodeText;
  std::string reg;
  std::string wordsText;  // empty: not given
  int node = 1;
  bool fc16 = false;
  std::vector<std::string> values;

  // Both pointers are set by AddRegisterCommands before parsing.
  bool parsed() const { return read->parsed() || write->parsed(); }
};

CliFailure noReply(int node, int reg) {
  char text[96];
  // Node 3 at register 0x1000 gives "no valid reply from node 3 (register 1000H)".
  std::snprintf(text, sizeof text, "no valid reply from node %d (register %04XH)", node, reg);
  return {kExitFailed, text};
}

// The registers as lines of address, decimal and hexadecimal value; with --json as numbers.
void printRegisters(CliContext& context, int node, int reg, const uint8_t* bytes, int words) {
  QJsonArray values;
  for (int i = 0; i < words; ++i) {
    // Two bytes per register, high byte first: 0x12 and 0x34 give 0x1234, that is 4660.
    const unsigned value = static_cast<unsigned>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    char line[48];
    // The address wraps at 16 bits, so three words from FFFEH are listed as FFFE, FFFF and 0000.
    std::snprintf(line, sizeof line, "%04X %5u %04XH\n", (reg + i) & 0xFFFF, value, value);
    context.out << line;
    values.append(static_cast<int>(value));
  }
  // Replaces the whole result instead of adding keys.
  context.result = {{"node", node}, {"register", reg}, {"words", words}, {"values", values}};
}

void printValue(CliContext& context, int node, int reg, int32_t value, int words) {
  // The hex width follows the word count: 4 digits for one word, 8 for two, so -1 over two words
  // shows as FFFFFFFF.
  context.out << value << " (" << HexText(static_cast<uint32_t>(value), words == 1 ? 4 : 8)
              << ")\n";
  context.result = {{"node", node}, {"register", reg}, {"words", words}, {"value", value}};
}

// Node (into the options) and register of a request; node ids and counts are decimal,
// whatever they look like.
int parseTarget(RegisterOptions& request) {
  const auto node = ParseDecimal(request.nodeText, 0, 255);
  if (!node) throw CliFailure{kExitUsage, "--node must be a decimal number 0..255"};
  request.node = static_cast<int>(*node);
  const auto reg = ParseRegister(request.reg);
  if (!reg)
    throw CliFailure{kExitUsage, "bad register \"" + request.reg + "\" (hexadecimal, 0..FFFF)"};
  return *reg;
}

// The --words value, or `byDefault` when it was not given.
int parseWords(const RegisterOptions& request, int byDefault, int maximum) {
  // Empty means not given; a given text such as "0" or "abc" is refused, not taken as the default.
  if (request.wordsText.empty()) return byDefault;
  const auto words = ParseDecimal(request.wordsText, 1, maximum);
  if (!words) throw CliFailure{kExitUsage, "--words must be 1.." + std::to_string(maximum)};
  return static_cast<int>(*words);
}

int runRead(RegisterOptions& request, CliContext& context) {
  const int reg = parseTarget(request);
  const int words = parseWords(request, 1, kMaxReadWords);
  AppState& app = context.link();
  if (app.master.ReadNWords(request.node, reg, words) != 0) throw noReply(request.node, reg);
  // One or two words come back already combined in RxValue; more are printed from the master's
  // receive buffer.
  if (words <= 2) {
    printValue(context, request.node, reg, app.link.RxValue, words);
  } else {
    printRegisters(context, request.node, reg, app.master.RxBuffer, words);
  }
  return kExitOk;
}

int runWrite(RegisterOptions& request, CliContext& context) {
  const int reg = parseTarget(request);
  const int count = static_cast<int>(request.values.size());
  // A write defaults to one word per VALUE, so the checks below only bite when --words is given.
  const int words = parseWords(request, count, kMaxWriteWords);
  if (words > kMaxWriteWords) throw CliFailure{kExitUsage, "--words must be 1..123"};
  // Up to two words take exactly one VALUE, since two words carry one 32-bit value. From three
  // words on, the VALUE count must match the word count: --words 4 with three VALUEs is refused.
  if (words <= 2 && count != 1) {
    throw CliFailure{kExitUsage, words == 1
                                     ? "one register takes one VALUE"
                                     : "two registers take one 32-bit VALUE (high word first)"};
  }
  if (words >= 3 && count != words) {
    throw CliFailure{kExitUsage, "give one VALUE per register (" + std::to_string(words) + ")"};
  }

  // Check every value before anything goes on the line.
  uint8_t bytes[2 * kMaxWriteWords];
  uint16_t word = 0;
  uint32_t longValue = 0;
  // Every value is parsed before the first write, so one bad VALUE sends nothing.
  for (int i = 0; i < count; ++i) {
    // A register's value reads either way: -32768..65535, or 32 bits for two registers.
    const std::string name = "register " + HexText(static_cast<uint32_t>(reg + i) & 0xFFFF, 4);
    // With two words the value is parsed as one 32-bit field, otherwise as a 16-bit field, where
    // -1 and 65535 both give FFFFH.
    const TypedNumber value = ParseFieldValue(request.values[static_cast<size_t>(i)],
                                              RegisterField(name, words == 2 ? 2 : 1));
    if (!value) throw CliFailure{kExitUsage, value.message};
    if (words == 2) {
      longValue = static_cast<uint32_t>(*value);
    } else {
      // For one word, word is what is sent below; from three words on, bytes holds each word high
      // byte first.
      word = static_cast<uint16_t>(*value);
      bytes[2 * i] = static_cast<uint8_t>(word >> 8);
      bytes[2 * i + 1] = static_cast<uint8_t>(word);
    }
  }

  ModbusMaster& master = context.link().master;
  int result;
  // One word uses function 06 unless --fc16 is given; two words send the 32-bit value in one call;
  // more send the packed bytes.
  if (words == 1 && !request.fc16) {
    result = master.WriteOneWord(request.node, reg, &word);
  } else if (words == 1) {
    result = master.WriteNWords(request.node, reg, 1, &word);
  } else if (words == 2) {
    result = master.WriteNWords(request.node, reg, 2, &longValue);
  } else {
    result = master.WriteNWords(request.node, reg, words, bytes);
  }
  if (result != 0) throw noReply(request.node, reg);

  // Shows what was written, not a value read back from the drive.
  if (words == 1) {
    printValue(context, request.node, reg, word, 1);
  } else if (words == 2) {
    printValue(context, request.node, reg, static_cast<int32_t>(longValue), 2);
  } else {
    printRegisters(context, request.node, reg, bytes, words);
  }
  return kExitOk;
}

// read and write both bind these options to the same fields of the one shared struct.
void addRequestOptions(CLI::App& command, RegisterOptions& request) {
  command.add_option("--node", request.nodeText, "Modbus address of the drive (decimal)")
      ->required();
  command.add_option("--reg", request.reg, "register address, hexadecimal: 1000, 0x1000, 1000H")
      ->required();
}

}  // namespace

std::unique_ptr<CliCommand> AddRegisterCommands(CLI::App& app) {
  // The group owns the options and CLI11 binds to its fields below, so they must outlive parsing.
  auto group = MakeCliGroup<RegisterOptions>([](RegisterOptions& request, CliContext& context) {
    return request.read->parsed() ? runRead(request, context) : runWrite(request, context);
  });
  RegisterOptions& request = group->options;
  request.read = app.add_subcommand("read", "read 1..125 registers");
  addRequestOptions(*request.read, request);
  request.read->add_option("--words", request.wordsText, "number of registers, 1..125 (default 1)");

  request.write = app.add_subcommand("write", "write 1..123 registers");
  addRequestOptions(*request.write, request);
  request.write->add_option("--words", request.wordsText,
                            "number of registers (default: the number of VALUEs)");
  request.write->add_flag("--fc16", request.fc16,
                          "write one register with function 16 instead of 06");
  request.write
      ->add_option("VALUE", request.values,
                   "decimal, or hexadecimal with an H suffix; 2 words: one 32-bit value")
      ->required();
  return group;
}

}  // namespace tessar
