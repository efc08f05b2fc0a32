/*
 * Moves the labelling application's parameters between a drive and a configuration file.
 * AddLabellingCommands registers get, put and restore-defaults over one options struct.
 * CheckLabellingCommand checks the node and settles the restore question without a drive.
 * RunLabellingCommand then picks one runner for the parsed subcommand and runs it on the open
 * channel. Every runner first passes through firmwareSuits and reports on `out` as text and into
 * the --json keys through JsonKeys; AddLinkedGroup binds the three functions into the registered
 * group.
 */
#include "cli/LabellingCli.h"

#include <CLI/CLI.hpp>
#include <iostream>

#include "app/AppState.h"
#include "apps/labelling/LabellingDrive.h"
#include "cli/CliJson.h"
#include "cli/CliValues.h"

namespace tessar {

namespace {

using namespace labelling;

// Uses the parse result without checking it, so it relies on CheckLabellingCommand having accepted
// nodeText as 1..127; each call parses the text again.
int node(const LabellingCliOptions& o) {
  return static_cast<int>(*ParseDecimal(o.nodeText, 1, 127));
}

// The firmware check that each command starts with; false after its message.
bool firmwareSuits(LabellingDrive& drive, int nodeId, std::ostream& err) {
  const FirmwareCheck check = drive.checkFirmware(nodeId);
  // An empty code means the application code object could not be read at all, which gets its own
  // message; a code that was read but does not suit is reported with its value.
  if (!check.code) {
    err << "tessar-cli: cannot read the application code, object "
        << ObjectName(kApplicationCodeObject) << "\n";
    return false;
  }
  if (!check.suits) {
    err << "tessar-cli: the drive's firmware does not run the labelling application "
           "(application code "
        << *check.code << "; 96..111 or 66 expected)\n";
    return false;
  }
  return true;
}

int runGet(AppState& app, const LabellingCliOptions& o, std::ostream& out, std::ostream& err,
           JsonKeys& keys) {
  LabellingDrive drive(app.master, app.link);
  if (!firmwareSuits(drive, node(o), err)) return kExitFailed;
  LabellingRecord record;
  // The record is saved only when readAll succeeds; on failure the Transfer names the object that
  // failed, and an existing file is left as it was.
  if (const Transfer read = drive.readAll(node(o), record); !read) {
    err << "tessar-cli: cannot read object " << ObjectName(read.failed) << "\n";
    return kExitFailed;
  }
  std::string error;
  if (!SaveLabellingFile(o.file, record, &error)) {
    err << "tessar-cli: cannot save " << o.file << ": " << error << "\n";
    return kExitFailed;
  }
  // Success means every object of ReadAllOrder was read, so its size is the count reported.
  out << ReadAllOrder().size() << " objects read into " << o.file << "\n";
  keys.set({{"file", QString::fromStdString(o.file)},
            {"objects", static_cast<int>(ReadAllOrder().size())}});
  return kExitOk;
}

int runPut(AppState& app, const LabellingCliOptions& o, std::ostream& out, std::ostream& err,
           JsonKeys& keys) {
  LabellingRecord record;
  // The file is loaded before any drive traffic; a file that cannot be opened or is not a
  // labelling file exits with 2 before the firmware is checked.
  switch (LoadLabellingFile(o.file, record)) {
    case LoadStatus::Loaded:
      break;
    case LoadStatus::CannotOpen:
      err << "tessar-cli: cannot open " << o.file << "\n";
      return kExitUsage;
    case LoadStatus::NotLabellingFile:
      err << "tessar-cli: " << o.file << " is not a labelling configuration file\n";
      return kExitUsage;
  }
  LabellingDrive drive(app.master, app.link);
  if (!firmwareSuits(drive, node(o), err)) return kExitFailed;
  // As in the window, a zero is written all the same.
  QJsonArray warnings;
  // Warns about each field that must not be zero but is; the same texts go into the --json
  // warnings array.
  for (const NonZeroField& field : NonZeroFields()) {
    if (record.at(field.offset) != 0) continue;
    err << "tessar-cli: warning: " << field.warning << "\n";
    warnings.append(QString::fromUtf8(field.warning));
  }
  // Set before writing, so the document for a failed write still carries the file, the warnings
  // and stored false.
  keys.set({{"file", QString::fromStdString(o.file)}, {"warnings", warnings}, {"stored", false}});
  if (const Transfer written = drive.writeAll(node(o), record); !written) {
    err << "tessar-cli: cannot write object " << ObjectName(written.failed) << "\n";
    return kExitFailed;
  }
  out << WriteAllOrder().size() << " objects written from " << o.file << "\n";
  keys.set("objects", static_cast<int>(WriteAllOrder().size()));
  // Without --store the values are written but not kept, and "stored" stays false.
  if (!o.store) return kExitOk;
  if (!drive.storeInNvram(node(o))) {
    err << "tessar-cli: cannot store the parameters: object " << ObjectName(kStoreObject)
        << " refused the command\n";
    return kExitFailed;
  }
  out << "Drive parameters stored in NVRAM\n";
  keys.set("stored", true);
  return kExitOk;
}

int runRestore(AppState& app, const LabellingCliOptions& o, std::ostream& out, std::ostream& err,
               JsonKeys& keys) {
  LabellingDrive drive(app.master, app.link);
  if (!firmwareSuits(drive, node(o), err)) return kExitFailed;
  if (!drive.restoreDefaults(node(o))) {
    err << "tessar-cli: cannot restore the default parameters: object "
        << ObjectName(kRestoreObject) << " refused the command\n";
    return kExitFailed;
  }
  out << "Drive default parameters restored\n";
  keys.set("restored", true);
  return kExitOk;
}

}  // namespace

bool LabellingCliOptions::parsed() const {
  return command != nullptr && command->parsed();
}

void AddLabellingCommands(CLI::App& app, LabellingCliOptions& o) {
  o.command = app.add_subcommand(
      "labelling", "move the labelling application's parameters between the drive and a file");
  o.command->require_subcommand(1);
  o.get = o.command->add_subcommand("get", "read every parameter into FILE (Read All)");
  o.put = o.command->add_subcommand("put", "write the parameters of FILE to the drive (Write All)");
  o.restore = o.command->add_subcommand("restore-defaults",
                                        "make the drive take its factory parameters again");
  // get and put share o.file; exactly one subcommand runs, so the field holds that subcommand's
  // FILE.
  for (CLI::App* command : {o.get, o.put})
    command->add_option("FILE", o.file, "labelling configuration file (.cfg)")->required();
  o.put->add_flag("--store", o.store, "then keep them in the drive's non-volatile memory");
  o.restore->add_flag("--yes", o.yes, "restore without asking (needed when not on a terminal)");
  for (CLI::App* command : {o.get, o.put, o.restore}) {
    command->add_option("--node", o.nodeText, "Modbus address of the drive (decimal)")
        ->capture_default_str();
  }
}

int CheckLabellingCommand(const LabellingCliOptions& o, bool terminal, std::ostream& err) {
  if (!ParseDecimal(o.nodeText, 1, 127)) {
    err << "tessar-cli: --node must be a decimal number 1..127\n";
    return kExitUsage;
  }
  // Only restore-defaults without --yes asks; every other command passes once the node is valid.
  if (!o.restore->parsed() || o.yes) return kExitOk;
  if (!terminal) {
    err << "tessar-cli: refusing to restore the drive's default parameters without --yes "
           "(the output is not a terminal)\n";
    return kExitUsage;
  }
  err << "Restore the default labelling parameters of the drive at node " << o.nodeText
      << "? [y/N] " << std::flush;
  std::string answer;
  std::getline(std::cin, answer);
  // Only "y", "Y" or "yes" exactly confirm; an empty line or end of input refuses with 1.
  if (answer == "y" || answer == "Y" || answer == "yes") return kExitOk;
  err << "tessar-cli: not restored\n";
  return kExitFailed;
}

int RunLabellingCommand(AppState& app, const LabellingCliOptions& o, std::ostream& out,
                        std::ostream& err, QJsonObject* result) {
  JsonKeys keys(result);
  // Set before dispatch, so every document names the node, even after a firmware failure.
  keys.set("node", node(o));
  if (o.get->parsed()) return runGet(app, o, out, err, keys);
  if (o.put->parsed()) return runPut(app, o, out, err, keys);
  // restore-defaults is the fallback: require_subcommand(1) leaves it the only other choice when
  // neither get nor put was parsed.
  return runRestore(app, o, out, err, keys);
}

std::unique_ptr<CliCommand> AddLabellingGroup(CLI::App& app) {
  return AddLinkedGroup<LabellingCliOptions>(app, AddLabellingCommands, CheckLabellingCommand,
                                             RunLabellingCommand);
}

}  // namespace tessar
