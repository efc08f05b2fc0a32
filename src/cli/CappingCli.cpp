/*
 * Adds the "capping" command with start, stop and status subcommands, and runs them against the
 * drive. CheckCappingCommand validates --node before any drive traffic. RunCappingCommand then
 * either writes the cycle flag or reads the debug values once, printing each as "label value unit"
 * and putting the same value in the --json document. AddCappingGroup joins them with
 * AddLinkedGroup, so the check runs before the link is opened.
 */
#include "cli/CappingCli.h"

#include <CLI/CLI.hpp>

#include "app/AppState.h"
#include "cli/CliJson.h"
#include "cli/CliValues.h"
#include "motion/CappingParameters.h"

namespace tessar {

// True only once AddCappingCommands has set command and CLI11 has seen "capping" on the command
// line.
bool CappingCliOptions::parsed() const {
  return command != nullptr && command->parsed();
}

void AddCappingCommands(CLI::App& app, CappingCliOptions& o) {
  o.command = app.add_subcommand("capping", "run the capping program's cycle and look at it");
  // Exactly one of start, stop or status must be given, so RunCappingCommand can treat "neither
  // start nor stop" as status.
  o.command->require_subcommand(1);
  o.start = o.command->add_subcommand("start", "start the capping cycle (Start_Stop_Cycle = 1)");
  o.stop = o.command->add_subcommand("stop", "stop the capping cycle (Start_Stop_Cycle = 0)");
  o.status = o.command->add_subcommand("status", "print the capping debug values once");
  // All three subcommands write into the same nodeText, so whichever one is given fills it; its
  // default "1" is shown in the help.
  for (CLI::App* command : {o.start, o.stop, o.status}) {
    command->add_option("--node", o.nodeText, "Modbus address of the drive (decimal)")
        ->capture_default_str();
  }
}

int CheckCappingCommand(const CappingCliOptions& o, std::ostream& err) {
  if (ParseDecimal(o.nodeText, 1, 127)) return kExitOk;
  err << "tessar-cli: --node must be a decimal number 1..127\n";
  return kExitUsage;
}

int RunCappingCommand(AppState& app, const CappingCliOptions& o, std::ostream& out,
                      std::ostream& err, QJsonObject* result) {
  // The dereference relies on CheckCappingCommand having accepted the same text; otherwise the
  // optional would be empty.
  const int node = static_cast<int>(*ParseDecimal(o.nodeText, 1, 127));
  JsonKeys keys(result);
  keys.set("node", node);
  capping::CappingParameters parameters(app.master, app.link, app.objects);
  if (o.start->parsed() || o.stop->parsed()) {
    const bool run = o.start->parsed();
    // Any nonzero result from setCycle counts as a refused write.
    if (parameters.setCycle(node, run) != 0) {
      err << "tessar-cli: cannot write Start_Stop_Cycle (register " << capping::kStartStopRegister
          << ")\n";
      return kExitFailed;
    }
    out << (run ? "capping cycle started\n" : "capping cycle stopped\n");
    // The "cycle" key is set only after the write succeeded; on failure the document holds just
    // "node".
    keys.set("cycle", run ? 1 : 0);
    return kExitOk;
  }
  const auto values = parameters.readDebug(node);
  if (!values) {
    err << "tessar-cli: cannot read the capping debug values\n";
    return kExitFailed;
  }
  // With --json each value under its label, in the unit the text shows it in.
  for (size_t i = 0; i < capping::kDebugFields.size(); ++i) {
    const capping::DebugField& f = capping::kDebugFields[i];
    // The values are indexed in step with kDebugFields. Each is a raw 32-bit word, shown either as
    // a float or as a signed integer.
    const uint32_t bits = (*values)[i];
    // A float as precise as its text: 0.4, not the 0.4000000059604645 it widens to.
    keys.set(JsonKey(f.label),
             f.isFloat ? JsonShown(QString::fromStdString(capping::FormatDebugFloat(bits)))
                       : QJsonValue(static_cast<int32_t>(bits)));
    out << f.label << " "
        << (f.isFloat ? capping::FormatDebugFloat(bits)
                      : std::to_string(static_cast<int32_t>(bits)));
    // A field with an empty unit string gets no trailing space.
    if (*f.unit != '\0') out << " " << f.unit;
    out << "\n";
  }
  return kExitOk;
}

std::unique_ptr<CliCommand> AddCappingGroup(CLI::App& app) {
  return AddLinkedGroup<CappingCliOptions>(app, AddCappingCommands, CheckCappingCommand,
                                           RunCappingCommand);
}

}  // namespace tessar
