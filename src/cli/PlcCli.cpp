/*
 * Registers the plc subcommands and runs the one that was parsed. AddPlcGroup fills one
 * PlcCommands with the subcommand pointers and the option strings they share, and RunPlc hands it
 * to the matching Run function. Each Run function parses --node first, then reaches the drive
 * through context.link() and reports problems by throwing CliFailure with the exit status. get and
 * put load the project file and check that the drive holds that same project before any values
 * move. download checks its compiled file and --yes before the link is taken.
 */
#include "cli/PlcCli.h"

#include <CLI/CLI.hpp>
#include <QJsonArray>
#include <QString>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/AppState.h"
#include "apps/plc/PlcCompiledFile.h"
#include "apps/plc/PlcDownload.h"
#include "apps/plc/PlcProject.h"
#include "apps/plc/PlcText.h"
#include "cli/CliValues.h"
#include "cli/Interrupt.h"

namespace tessar {

namespace {

struct PlcCommands {
  CLI::App* command = nullptr;
  CLI::App* download = nullptr;
  CLI::App* get = nullptr;
  CLI::App* put = nullptr;
  CLI::App* store = nullptr;
  CLI::App* info = nullptr;
  std::string project;
  std::string app;
  std::string out;
  std::string nodeText = "1";
  bool yes = false;

  // True only when the plc command was registered and parsed on this run.
  bool parsed() const { return command != nullptr && command->parsed(); }
};

// Any text that ParseDecimal does not accept as 1..247 ends the command with the usage status
// before the drive is touched.
int NodeOf(const PlcCommands& o) {
  const auto node = ParseDecimal(o.nodeText, 1, 247);
  if (!node) throw CliFailure{kExitUsage, "--node must be a decimal number 1..247"};
  return static_cast<int>(*node);
}

// Load returns an empty string on success and otherwise the reason, which goes into the message.
void LoadProject(AppState& app, plc::PlcProject& project, const std::string& path) {
  const std::string why = project.Load(path, app.objects, app.watchList);
  if (!why.empty()) throw CliFailure{kExitUsage, path + " is not loaded: " + why};
}

// The drive must hold the project whose variables are meant.
void CheckStoredName(AppState& app, plc::PlcProject& project, int node) {
  // A nonzero return means the stored name could not be read, so the drive is reported as not
  // ready.
  if (project.ReadStoredName(app.master, node) != 0)
    throw CliFailure{kExitFailed, plc::kDriveNotReady};
  const std::string mismatch = project.StoredNameMismatch();
  if (!mismatch.empty()) {
    std::string line = mismatch;
    // The first line break becomes a space, so the mismatch prints as a one-line message.
    line.replace(line.find('\n'), 1, " ");
    throw CliFailure{kExitFailed, line};
  }
}

// The progress of the download: a bar redrawn in place on a terminal, every tenth otherwise.
class Progress {
 public:
  Progress(std::ostream& out, bool terminal) : out_(out), terminal_(terminal) {}
  // Only a change in the whole percent prints anything. For example, 37 of 200 gives 18%, and 18 *
  // 40 / 100 = 7 '#' and 33 spaces. The '\r' returns to the start of the line, so the bar redraws
  // in place. Off a terminal, only multiples of ten are printed, each once.
  void show(int value, int maximum) {
    const int percent = maximum > 0 ? value * 100 / maximum : 0;
    if (percent == shown_) return;
    shown_ = percent;
    if (terminal_) {
      constexpr int kWidth = 40;
      out_ << "\r[" << std::string(static_cast<size_t>(percent * kWidth / 100), '#')
           << std::string(static_cast<size_t>(kWidth - percent * kWidth / 100), ' ') << "] "
           << percent << "%" << std::flush;
      open_ = true;
    } else if (percent % 10 == 0) {
      out_ << "Sent " << percent << "%\n" << std::flush;
    }
  }
  // Ends the bar's line only if a bar was drawn, so the next output starts on a fresh line. Plain
  // "Sent" lines already end in a newline.
  void finish() {
    if (open_) out_ << "\n";
    open_ = false;
  }

 private:
  std::ostream& out_;
  bool terminal_;
  // Starts at -1 so that the first call, even at 0%, prints.
  int shown_ = -1;
  bool open_ = false;
};

// The high byte and the low byte are printed as two hex digits each, so 0x0312 gives "V03 r12".
std::string VersionText(uint16_t word) {
  char text[16];
  std::snprintf(text, sizeof text, "V%02X r%02X", word >> 8, word & 0xFF);
  return text;
}

// The compiled file sits beside the project with its extension replaced, so "dir/x.tsplc" becomes
// "dir/x.tsplcobj". Its presence, its compatibility and --yes are all checked before
// context.link().
int RunDownload(const PlcCommands& o, CliContext& context) {
  const int node = NodeOf(o);
  const std::filesystem::path compiledPath =
      std::filesystem::path(o.project).replace_extension(".tsplcobj");
  if (!std::filesystem::exists(compiledPath))
    throw CliFailure{kExitUsage,
                     std::string(plc::kCompiledMissing) + " (" + compiledPath.string() + ")"};
  const plc::CompiledResult compiled = plc::ReadCompiledProject(
      compiledPath, plc::CompiledForm::Normal, plc::kWindowConfigurationCode, {});
  if (!compiled)
    throw CliFailure{kExitUsage, std::string(plc::kCompiledIncompatible) + " " + compiled.error};
  if (!o.yes) {
    throw CliFailure{kExitUsage, "the download stops the PLC of node " + std::to_string(node) +
                                     ", replaces its program and resets the drive: give --yes "
                                     "to go on"};
  }
  // Filled before the transfer, so the JSON names the file, record count and node even when the
  // download fails. "completed" is added after it.
  context.result = {{"compiled", QString::fromStdString(compiledPath.filename().string())},
                    {"records", static_cast<int>(compiled.project->records.size())},
                    {"node", node}};
  AppState& app = context.link();
  AppDictionary dictionary(DictionaryEdition::B);
  Progress progress(context.out, context.terminal);
  StopOnInterrupt interrupt;
  plc::DownloadCallbacks callbacks;
  callbacks.progress = [&progress](int value, int maximum) { progress.show(value, maximum); };
  callbacks.stopRequested = interrupt.predicate();
  // Pauses the download asks for go through the application's delays object.
  callbacks.wait = [&app](int ms) { app.delays.wait(ms); };
  plc::DownloadOptions options;
  options.node = node;
  const plc::DownloadResult done =
      plc::DownloadPlcProject(app.master, dictionary, *compiled.project, options, callbacks);
  progress.finish();
  // The firmware word the download reports, when it gives one, replaces the one in the drive's
  // identity.
  if (done.firmwareWord) app.identity.FirmwareWord = *done.firmwareWord;
  context.result.insert("completed", done.ok);
  // Checked before done.ok, so a stopped or interrupted download leaves through InterruptedExit
  // with its advice, not as a drive failure.
  if (done.stopped || interrupt.requested()) {
    return InterruptedExit(context.err, "the PLC of node " + std::to_string(node) +
                                            " is stopped with its program partly sent: run the "
                                            "same command again to send it whole");
  }
  if (!done.ok) throw CliFailure{kExitFailed, std::string(plc::kDownloadFailed) + " " + done.error};
  context.out << plc::kDownloaded << "\n";
  return kExitOk;
}

// Each step returns an empty string on success: read the values, take them into the project's
// cells, then save the application file. Any other result ends the command with the failed status.
int RunGet(const PlcCommands& o, CliContext& context) {
  const int node = NodeOf(o);
  AppState& app = context.link();
  plc::PlcProject project;
  LoadProject(app, project, o.project);
  CheckStoredName(app, project, node);
  const plc::PlcProject::GetResult got = project.GetFromDrive(app.master, node);
  if (!got.error.empty()) throw CliFailure{kExitFailed, got.error};
  const std::string taken = project.TakeCells(got.working, got.mechanical);
  if (!taken.empty()) throw CliFailure{kExitFailed, taken};
  if (!project.SaveApplication(o.out).empty())
    throw CliFailure{kExitFailed, std::string(plc::kAppSaveFailed) + " (" + o.out + ")"};
  // The JSON lists the names of the working-row variables in row order.
  QJsonArray variables;
  for (int k : project.workingRows())
    variables.append(QString::fromStdString(project.variableName(k)));
  context.result = {{"project", QString::fromStdString(project.name())},
                    {"file", QString::fromStdString(o.out)},
                    {"working", static_cast<int>(got.working.size())},
                    {"mechanical", static_cast<int>(got.mechanical.size())},
                    {"variables", variables}};
  context.out << "Saved " << got.working.size() << " working and " << got.mechanical.size()
              << " mechanical values of \"" << project.name() << "\" in " << o.out << "\n";
  return kExitOk;
}

// A project or application file that cannot be opened is a usage error raised before the
// stored-name check and before anything is sent.
int RunPut(const PlcCommands& o, CliContext& context) {
  const int node = NodeOf(o);
  plc::PlcProject project;
  // The files first: nothing goes on the line for a file that does not fit.
  LoadProject(context.link(), project, o.project);
  const std::string opened = project.OpenApplication(o.app);
  if (!opened.empty()) throw CliFailure{kExitUsage, o.app + ": " + opened};
  AppState& app = context.link();
  CheckStoredName(app, project, node);
  std::vector<std::string> working;
  std::vector<std::string> mechanical;
  // The values are sent as text in row order, working rows first and then mechanical rows.
  for (int k : project.workingRows())
    working.push_back(project.workingText(k));
  for (int k : project.mechanicalRows())
    mechanical.push_back(project.mechanicalText(k));
  const std::string sent = project.SendToDrive(app.master, node, working, mechanical);
  if (!sent.empty()) throw CliFailure{kExitFailed, sent};
  context.out << "Sent " << working.size() + mechanical.size() << " values of " << o.app
              << " to node " << node << "\n";
  return kExitOk;
}

// Needs no project file: the static call only asks the node to store its parameters.
int RunStore(const PlcCommands& o, CliContext& context) {
  const int node = NodeOf(o);
  AppState& app = context.link();
  if (plc::PlcProject::StoreInNvram(app.master, node) != 0)
    throw CliFailure{kExitFailed, plc::kStoreFailed};
  context.out << plc::kStored << "\n";
  return kExitOk;
}

// Uses no project file. It reads the stored name and then the firmware row, and only the low 16
// bits of the firmware value are shown.
int RunInfo(const PlcCommands& o, CliContext& context) {
  const int node = NodeOf(o);
  AppState& app = context.link();
  plc::PlcProject project;
  if (project.ReadStoredName(app.master, node) != 0)
    throw CliFailure{kExitFailed, plc::kDriveNotReady};
  uint32_t firmware = 0;
  if (project.dictionary().ReadRow(app.master, node, kRowFirmwareVersion, firmware) != 0)
    throw CliFailure{kExitFailed, "no valid reply from node " + std::to_string(node) +
                                      " at its firmware version"};
  const std::string stored = plc::ToUtf8(project.storedName());
  context.result = {{"stored_project", QString::fromStdString(stored)},
                    {"firmware_word", static_cast<int>(firmware & 0xFFFF)},
                    {"firmware_version", QString::fromStdString(VersionText(firmware & 0xFFFF))}};
  context.out << "Project stored: " << stored
              << "\nFirmware: " << VersionText(static_cast<uint16_t>(firmware)) << "\n";
  return kExitOk;
}

// require_subcommand(1) guarantees that one action was parsed, so the only case left is info.
int RunPlc(PlcCommands& o, CliContext& context) {
  if (o.download->parsed()) return RunDownload(o, context);
  if (o.get->parsed()) return RunGet(o, context);
  if (o.put->parsed()) return RunPut(o, context);
  if (o.store->parsed()) return RunStore(o, context);
  return RunInfo(o, context);
}

}  // namespace

// All five actions write into the same PlcCommands fields. download and get take the project as
// PROJECT, while put takes it as --project beside FILE.
std::unique_ptr<CliCommand> AddPlcGroup(CLI::App& app) {
  auto group = MakeCliGroup<PlcCommands>(RunPlc);
  PlcCommands& o = group->options;
  o.command = app.add_subcommand("plc", "a kvPLC project on a drive");
  o.command->require_subcommand(1);
  o.download = o.command->add_subcommand(
      "download", "send the compiled project beside PROJECT (.tsplcobj) into the drive");
  o.download->add_option("PROJECT", o.project, "the project file (.tsplc)")->required();
  o.download->add_flag("--yes", o.yes, "go on: the PLC stops and its program is replaced");
  o.get = o.command->add_subcommand(
      "get", "read the project's variables from the drive into an application file");
  o.get->add_option("PROJECT", o.project, "the project file (.tsplc)")->required();
  o.get->add_option("--out", o.out, "the application file to write (.app)")->required();
  o.put = o.command->add_subcommand("put", "write the values of an application file to the drive");
  o.put->add_option("FILE", o.app, "the application file (.app)")->required();
  o.put->add_option("--project", o.project, "the project file it belongs to (.tsplc)")->required();
  o.store = o.command->add_subcommand("store", "store the drive's parameters in its memory");
  o.info = o.command->add_subcommand("info", "the project stored in the drive and its firmware");
  // Each action gets its own --node option, all bound to nodeText with its default "1".
  for (CLI::App* action : {o.download, o.get, o.put, o.store, o.info})
    AddNodeOption(*action, o.nodeText);
  return group;
}

}  // namespace tessar
