/*
 * Adds the raw command, whose options stay text until CheckRawCommand, before any link opens,
 * turns them into one ProtocolRequest: node, register, function, word count and, for writes, the
 * value. RunRawCommand sends that request with a single attempt and prints the TX and RX bytes
 * whether or not the exchange succeeded. It then prints the value read or the value written, and
 * with --json the same facts go into the result keys.
 */
#include "cli/RawCli.h"

#include <CLI/CLI.hpp>

#include "app/AppState.h"
#include "cli/CliJson.h"
#include "cli/CliValues.h"

namespace tessar {

namespace {

int usage(std::ostream& err, const std::string& message) {
  err << "tessar-cli: " << message << "\n";
  return kExitUsage;
}

}  // namespace

bool RawCliOptions::parsed() const {
  return command != nullptr && command->parsed();
}

void AddRawCommand(CLI::App& app, RawCliOptions& o) {
  o.command = app.add_subcommand(
      "raw", "send one request with a single attempt and print its request and reply bytes");
  o.command->add_option("--node", o.nodeText, "Modbus address (decimal, 0 = broadcast)")
      ->required();
  o.command->add_option("--fc", o.fcText, "function: 3 read, 6 write one, 16 write n")->required();
  o.command->add_option("--reg", o.regText, "register address, hexadecimal: 1000, 0x1000, 1000H")
      ->required();
  o.command->add_option("--words", o.wordsText, "1 or 2 registers (default 2; 6 writes one)");
  o.command->add_option("VALUE", o.value,
                        "what a write sends: decimal, or hexadecimal with an H after it");
}

int CheckRawCommand(RawCliOptions& o, std::ostream& err) {
  ProtocolRequest& request = o.request;
  // Node 0 is allowed as broadcast, unlike the lower bound of 1 in the profinet and qx419 groups.
  const auto node = ParseDecimal(o.nodeText, 0, 255);
  if (!node) return usage(err, "--node must be a decimal number 0..255");
  request.node = static_cast<int>(*node);
  const auto reg = ParseRegister(o.regText);
  if (!reg) return usage(err, "bad register \"" + o.regText + "\" (hexadecimal, 0..FFFF)");
  request.reg = *reg;
  // Only these spellings pass; "0x10" or "016" for function 16 are refused.
  if (o.fcText == "3" || o.fcText == "03") {
    request.command = ProtocolCommand::ReadRegisters;
  } else if (o.fcText == "6" || o.fcText == "06") {
    request.command = ProtocolCommand::WriteOneRegister;
  } else if (o.fcText == "16") {
    request.command = ProtocolCommand::WriteRegisters;
  } else {
    return usage(err, "--fc must be 3, 6 or 16");
  }
  // --words defaults to 1 for function 6 and to 2 otherwise. Given explicitly, it must be 1 or 2,
  // and function 6 still refuses 2.
  const int defaultWords = request.command == ProtocolCommand::WriteOneRegister ? 1 : 2;
  const auto words =
      o.wordsText.empty() ? std::optional<int64_t>(defaultWords) : ParseDecimal(o.wordsText, 1, 2);
  if (!words) return usage(err, "--words must be 1 or 2");
  request.words = static_cast<int>(*words);
  if (request.command == ProtocolCommand::WriteOneRegister && request.words != 1)
    return usage(err, "function 6 writes one register");

  const bool write = request.command != ProtocolCommand::ReadRegisters;
  // A read refuses a VALUE and a write needs one, so a stray value is not silently dropped.
  if (!write && !o.value.empty()) return usage(err, "a read (--fc 3) takes no VALUE");
  if (write) {
    if (o.value.empty()) return usage(err, "a write takes a VALUE");
    const TypedNumber value = ParseProtocolValue(QString::fromStdString(o.value));
    if (!value) return usage(err, value.message);
    // Kept as 32 bits; for a one-word write RunRawCommand prints only the low 16.
    request.value = static_cast<uint32_t>(*value);
  }
  return kExitOk;
}

int RunRawCommand(AppState& app, const RawCliOptions& o, std::ostream& out, std::ostream& err,
                  QJsonObject* result) {
  // Holds the link to one attempt for this run, as the command promises.
  SingleAttemptScope single(app.link);
  const ProtocolOutcome outcome = SendProtocolRequest(app.master, o.request);
  // The bytes are printed before the outcome is judged, so a failed exchange still shows what went
  // out and what, if anything, came back.
  out << "TX:" << FrameBytesText(outcome.exchange.request).toStdString() << "\n";
  out << "RX:" << FrameBytesText(outcome.exchange.reply).toStdString() << "\n";
  JsonKeys keys(result);
  keys.set({{"node", o.request.node},
            {"function", o.request.command == ProtocolCommand::ReadRegisters      ? 3
                         : o.request.command == ProtocolCommand::WriteOneRegister ? 6
                                                                                  : 16},
            {"register", o.request.reg},
            {"words", o.request.words},
            {"request", JsonByteArray(outcome.exchange.request)},
            {"reply", JsonByteArray(outcome.exchange.reply)}});
  // The exception key appears only when the drive sent an exception code.
  if (outcome.exchange.exceptionCode != 0) keys.set("exception", outcome.exchange.exceptionCode);
  if (!outcome.ok) {
    err << "tessar-cli: System not ready! ";
    // Names the most specific cause: an exception code first, then no reply, otherwise a reply
    // that was not valid.
    if (outcome.exchange.exceptionCode != 0) {
      err << ExceptionText(outcome.exchange.exceptionCode).toStdString() << "\n";
    } else if (outcome.exchange.reply.empty()) {
      err << "No reply from node " << o.request.node << "\n";
    } else {
      err << "The reply was not valid\n";
    }
    return kExitFailed;
  }
  const bool read = o.request.command == ProtocolCommand::ReadRegisters;
  int32_t value = outcome.value;
  // For a write the value shown is what was sent. With one word only the low 16 bits count, so
  // 0x12345 becomes 0x2345, that is 9029.
  if (!read) {
    value = o.request.words == 1 ? static_cast<int32_t>(o.request.value & 0xFFFF)
                                 : static_cast<int32_t>(o.request.value);
  }
  out << ProtocolValueText(value).toStdString() << "\n";
  keys.set("value", value);
  return kExitOk;
}

std::unique_ptr<CliCommand> AddRawGroup(CLI::App& app) {
  return AddLinkedGroup<RawCliOptions>(app, AddRawCommand, CheckRawCommand, RunRawCommand);
}

}  // namespace tessar
