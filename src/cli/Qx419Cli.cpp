/*
 * Adds the qx419 group with get, put and status actions sharing one Qx419CliOptions, and runs the
 * chosen one on a Qx419Device bound to the parsed node. get reads every parameter into a record
 * and saves the .Cfg419 file. put reads the file, checks its size and each value, then writes them
 * all. status prints each status register as it arrives. Every failure is thrown as a Refusal
 * carrying exit status and message, and RunQx419Command catches it in one place and prints it.
 * There is no separate check step, so the node is parsed inside the run.
 */
#include "cli/Qx419Cli.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <vector>

#include "app/AppState.h"
#include "apps/qx419/Qx419ConfigFile.h"
#include "apps/qx419/Qx419Device.h"
#include "cli/CliJson.h"
#include "cli/CliValues.h"

namespace tessar {

namespace {

// Thrown by value and caught only in RunQx419Command; status is the exit status returned there.
struct Refusal {
  int status;
  std::string message;
};

// The field a register belongs to (a parameter's write register too).
const Qx419Field* fieldAt(int reg) {
  // Searches the parameter, command and status tables in that order and returns the first field
  // whose span covers reg; a two-word field at 100 covers 100 and 101.
  for (const auto table : {Qx419Parameters(), Qx419Commands(), Qx419Status()}) {
    for (const Qx419Field& field : table)
      if (reg >= field.reg && reg < field.reg + field.words) return &field;
  }
  // Only then tries the parameters' write registers, each kQx419WriteOffset above the read
  // register.
  for (const Qx419Field& field : Qx419Parameters()) {
    const int write = field.reg + kQx419WriteOffset;
    if (reg >= write && reg < write + field.words) return &field;
  }
  return nullptr;
}

// Names the register and, when a field covers it, that field; the arguments were fine, so the
// status is kExitFailed.
Refusal deviceFailure(int node, int reg, bool write) {
  std::string text = std::string(write ? "unable to write" : "no valid reply from") + " node " +
                     std::to_string(node) + " at register " + std::to_string(reg);
  if (const Qx419Field* field = fieldAt(reg)) text += " (" + Qx419FieldName(*field) + ")";
  return {kExitFailed, text};
}

// The values of a parameter file as Write All sends them; a value that the controller cannot
// take is refused, naming its field.
std::vector<int32_t> fileValues(const Qx419Record& record, const std::string& file) {
  // One value per parameter, in table order, which is the order writeParameters receives them.
  std::vector<int32_t> values;
  for (const Qx419Field& field : Qx419Parameters()) {
    if (field.format == Qx419Format::Gain) {
      const double gain = record.gain(field);
      // A gain becomes a 32-bit Q24 value; any product reaching 2^31 would not fit int32_t. The
      // message gives the range as at least -128 and less than 128, and NaN or infinity fail
      // isfinite.
      if (!std::isfinite(gain) || gain < -128.0 || gain * kQ24One >= 2147483648.0) {
        throw Refusal{kExitUsage, file + ": " + Qx419FieldName(field) + " holds " +
                                      Qx419Real(gain) +
                                      ", not a gain (at least -128 and less than 128)"};
      }
      values.push_back(GainToQ24(gain));
      continue;
    }
    // Other formats are parsed from the record's text for the field; a failed parse's own message
    // is prefixed with the file name.
    const Qx419Entry entry = ParseQx419Field(field, record.text(field));
    if (!entry) throw Refusal{kExitUsage, file + ": " + entry.message};
    values.push_back(*entry.value);
  }
  return values;
}

int runGet(const Qx419Device& device, int node, const std::string& file, std::ostream& out,
           JsonKeys& keys) {
  Qx419Record record;
  const Qx419Outcome outcome =
      device.readParameters([&record](const Qx419Field& field, std::optional<int32_t> value) {
        if (field.format == Qx419Format::Gain)
          record.setGain(field, Q24ToGain(*value));
        else
          record.setInteger(field, *value);
      });
  // Nothing is saved when the read fails part way, so no file is written.
  if (!outcome) throw deviceFailure(node, outcome.failedRegister, false);
  std::string reason;
  if (!WriteQx419File(file, record, &reason))
    throw Refusal{kExitFailed, "cannot save " + file + ": " + reason};
  out << "Saved the parameters of node " << node << " in " << file << "\n";
  keys.set({{"file", QString::fromStdString(file)},
            {"parameters", static_cast<int>(Qx419Parameters().size())}});
  return kExitOk;
}

int runPut(const Qx419Device& device, int node, const std::string& file, std::ostream& out,
           JsonKeys& keys) {
  Qx419Record record;
  std::string reason;
  const int count = ReadQx419File(file, record, &reason);
  // A negative count means the file could not be read; any size other than kQx419FileSize is
  // refused too, before anything is sent.
  if (count < 0) throw Refusal{kExitUsage, "cannot open " + file + ": " + reason};
  if (count != kQx419FileSize) {
    throw Refusal{kExitUsage, file + " holds " + std::to_string(count) + " bytes, not " +
                                  std::to_string(kQx419FileSize) + ": not a parameter set"};
  }
  // Every value is checked before writeParameters, so one bad entry sends nothing to the
  // controller.
  const std::vector<int32_t> values = fileValues(record, file);
  const Qx419Outcome outcome = device.writeParameters(values);
  if (!outcome) throw deviceFailure(node, outcome.failedRegister, true);
  out << "Wrote the parameters of " << file << " to node " << node << "\n";
  keys.set(
      {{"file", QString::fromStdString(file)}, {"parameters", static_cast<int>(values.size())}});
  return kExitOk;
}

// The status registers; with --json each under its field's name, in the units the text shows
// them in ("0.1 Vdc"), and ext_oscillator.
int runStatus(const Qx419Device& device, int node, std::ostream& out, JsonKeys& keys) {
  // Lines are printed as each register arrives, so a failure part way still shows what was read.
  // status is set in the keys before the failure is thrown, so --json keeps those fields too.
  QJsonObject status;
  const Qx419Outcome outcome =
      device.readStatus([&](const Qx419Field& field, std::optional<int32_t> value) {
        out << Qx419FieldName(field) << ": " << Qx419Text(field, *value);
        // An empty unit adds no trailing space.
        if (*field.unit != '\0') out << " " << field.unit;
        out << "\n";
        status.insert(QString::fromStdString(Qx419FieldName(field)), *value);
        // The status word also gives the ext_oscillator flag from one bit, printed on its own line
        // right after it.
        if (field.reg == kQx419StatusWordRegister) {
          const bool on = (*value & kQx419ExtOscillatorBit) != 0;
          out << "Ext Oscillator: " << (on ? "on" : "off") << "\n";
          keys.set("ext_oscillator", on);
        }
      });
  keys.set("status", status);
  if (!outcome) throw deviceFailure(node, outcome.failedRegister, false);
  return kExitOk;
}

}  // namespace

bool Qx419CliOptions::parsed() const {
  return command != nullptr && command->parsed();
}

void AddQx419Commands(CLI::App& app, Qx419CliOptions& o) {
  o.command = app.add_subcommand("qx419", "the QX419 motor controller's parameters and status");
  // qx419 alone does nothing; exactly one action must follow.
  o.command->require_subcommand(1);
  o.get = o.command->add_subcommand("get", "read every parameter into FILE (.Cfg419)");
  o.put = o.command->add_subcommand("put", "write every parameter of FILE (.Cfg419)");
  o.status = o.command->add_subcommand("status", "print the status registers");
  for (CLI::App* action : {o.get, o.put})
    action->add_option("FILE", o.file, "parameter file (.Cfg419, 192 bytes)")->required();
  for (CLI::App* action : {o.get, o.put, o.status}) {
    action->add_option("--node", o.nodeText, "Modbus address of the controller (decimal)")
        ->capture_default_str();
  }
}

int RunQx419Command(AppState& app, const Qx419CliOptions& o, std::ostream& out, std::ostream& err,
                    QJsonObject* result) {
  JsonKeys keys(result);
  try {
    // Allows 1..247, narrower than profinet's 1..255; a bad node is thrown into the same catch as
    // a usage failure.
    const auto node = ParseDecimal(o.nodeText, 1, 247);
    if (!node) throw Refusal{kExitUsage, "--node must be a decimal number 1..247"};
    const int nodeId = static_cast<int>(*node);
    keys.set("node", nodeId);
    // The device asks for its node through a function, which here always returns the parsed one.
    const Qx419Device device(app.master, [nodeId] { return nodeId; });
    if (o.get->parsed()) return runGet(device, nodeId, o.file, out, keys);
    if (o.put->parsed()) return runPut(device, nodeId, o.file, out, keys);
    // Neither get nor put leaves status, since one action is required.
    return runStatus(device, nodeId, out, keys);
  } catch (const Refusal& refusal) {
    err << "tessar-cli: " << refusal.message << "\n";
    return refusal.status;
  }
}

std::unique_ptr<CliCommand> AddQx419Group(CLI::App& app) {
  // No check function: every argument check runs inside RunQx419Command, on the open channel.
  return AddLinkedGroup<Qx419CliOptions>(app, AddQx419Commands, nullptr, RunQx419Command);
}

}  // namespace tessar
