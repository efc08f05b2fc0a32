/*
 * Registers the customize command and the lot commands. customize checks its node, lot size,
 * serial, code and factory folders before the link. It then runs a Customization, whose events
 * callbacks print phases, progress and messages, and whose questions callback answers from the
 * options. lot show and lot print read the lot files from the lot folder. print writes the report
 * as a PDF and removes the files when no systems remain. Both commands resolve folders the same
 * way: the settings file first, then any folder given on the command line.
 */
#include "cli/ProductionCli.h"

#include <CLI/CLI.hpp>
#include <QFile>
#include <QJsonArray>
#include <filesystem>
#include <optional>

#include "app/AppState.h"
#include "cli/CliCommand.h"
#include "cli/CliValues.h"
#include "cli/Interrupt.h"
#include "cli/PrintingApplication.h"
#include "comm/CommSettings.h"
#include "production/Customization.h"
#include "production/LotReportPdf.h"

namespace tessar {

namespace {

namespace fs = std::filesystem;
using namespace production;

struct FolderOptions {
  std::string factory;
  std::string delivery;
  std::string benchSignal;
  std::string lots;

  // With all false, only --lot-dir is added, which is the case for the lot subcommands.
  void add(CLI::App& command, bool all) {
    if (all) {
      command.add_option("--factory", factory,
                         "factory root holding PKRxx/, ZNTxx/ and HVX00/ (default: Factory/Root "
                         "of the settings file)");
      command.add_option("--delivery", delivery,
                         "folder of the delivery lot files (default: Factory/Delivery)");
      command.add_option("--bench-signal", benchSignal,
                         "folder of the test bench's endtest.txt (default: Factory/BenchSignal)");
    }
    command.add_option("--lot-dir", lots,
                       "folder of LotTSMOD.txt and LotTSMOD.cfg (default: Factory/LotFolder, or "
                       "the documents folder)");
  }

  // Reads the folders from the settings file, then lets each non-empty option replace its entry.
  FactoryFolders folders() const {
    FactoryFolders folders = ReadFactoryFolders(QString::fromStdString(ProgramSettingsPath()));
    if (!factory.empty()) folders.root = factory;
    if (!delivery.empty()) folders.delivery = delivery;
    if (!benchSignal.empty()) folders.benchSignal = benchSignal;
    if (!lots.empty()) folders.lots = lots;
    return folders;
  }
};

struct CustomizeOptions : SingleCommand {
  std::string code;
  std::string serial;
  std::string operatorName;
  std::string lotSizeText;
  std::string nodeText = "1";
  FolderOptions folders;
};

const char* IconWord(PromptIcon icon) {
  switch (icon) {
    case PromptIcon::Error:
      return "error: ";
    case PromptIcon::Warning:
      return "warning: ";
    default:
      return "";
  }
}

// Every argument and folder is checked before context.link(), so a bad argument is a usage error
// and leaves the drive untouched.
int RunCustomize(CustomizeOptions& o, CliContext& context) {
  const auto node = ParseDecimal(o.nodeText, 1, 247);
  if (!node) throw CliFailure{kExitUsage, "--node must be a decimal number 1..247"};
  std::optional<int> lotSize;
  if (!o.lotSizeText.empty()) {
    const auto value = ParseDecimal(o.lotSizeText, 1, kLotMaxSystems);
    if (!value) throw CliFailure{kExitUsage, "--lot-size must be a number 1..256"};
    lotSize = static_cast<int>(*value);
  }
  // Counts bytes, so exactly 16 are required.
  if (o.serial.size() != 16)
    throw CliFailure{kExitUsage, "--serial must have 16 characters (the system's serial number)"};
  std::string why;
  if (!ParseCustomizationCode(o.code, &why))
    throw CliFailure{kExitUsage, "--code is not a customization code: " + why};
  CustomizationSetup setup;
  setup.folders = o.folders.folders();
  setup.settingsPath = QString::fromStdString(ProgramSettingsPath());
  setup.node = static_cast<int>(*node);
  const std::string missing = MissingFactoryFolder(setup.folders, setup.settingsPath);
  if (!missing.empty()) throw CliFailure{kExitUsage, missing};

  AppState& app = context.link();
  std::ostream& out = context.out;
  std::ostream& err = context.err;
  const bool terminal = context.terminal;
  // lastPercent is -1 while no progress line is open. A new phase first closes an open progress
  // line with a newline on a terminal.
  int lastPercent = -1;
  bool lotComplete = false;
  StopOnInterrupt interrupt;
  CustomizationEvents events;
  events.phase = [&](const std::string& text) {
    if (text.empty()) return;
    if (lastPercent >= 0 && terminal) out << "\n";
    lastPercent = -1;
    out << "phase: " << text << "\n" << std::flush;
  };
  // Progress shows only on a terminal, redrawn in place with '\r'. A repeated percent is skipped.
  events.progress = [&](int percent) {
    if (!terminal || percent == lastPercent) return;
    lastPercent = percent;
    out << "\rprogress: " << percent << " %" << std::flush;
  };
  events.file = [&](const std::string& name, const std::string& checksum) {
    // A file reported under the name "<< Unknown >>" is not printed.
    if (name != "<< Unknown >>") out << "file: " << name << " (" << checksum << ")\n";
  };
  events.notes = [&](const std::string& text) { out << "notes:\n" << text << "\n"; };
  events.message = [&](const std::string& text, PromptIcon icon) {
    (icon == PromptIcon::Error || icon == PromptIcon::Warning ? err : out)
        << IconWord(icon) << text << "\n";
  };
  // Only records that the lot is complete; the report itself is written later by lot print.
  events.printLot = [&](const std::string&) { lotComplete = true; };
  events.stop = interrupt.predicate();

  Customization customization(app, setup, events);
  customization.certification().operatorName = o.operatorName;
  // A complete lot whose report was not printed blocks the next customization.
  if (customization.openSavedLot() == Customization::SavedLot::NotPrinted)
    throw CliFailure{kExitFailed,
                     "the last lot is complete but its report was not printed: run tessar-cli lot "
                     "print --pdf FILE first"};
  // An open lot keeps its own remaining count, so a given --lot-size is only reported as unused.
  if (customization.lot().open() && lotSize)
    out << "The open lot has " << customization.lot().remaining
        << " systems still to do; --lot-size is not used.\n";

  CustomizationQuestions questions;
  // Answers by caption. The lot size falls back to the offered initial value, and any other
  // caption receives the code.
  questions.ask = [&](const QString& caption, const QString&,
                      const QString& initial) -> std::optional<QString> {
    if (caption == "Lot Systems Number") return lotSize ? QString::number(*lotSize) : initial;
    if (caption == "System Serial Number") return QString::fromStdString(o.serial);
    return QString::fromStdString(o.code);
  };
  if (!customization.prepare(questions)) throw CliFailure{kExitFailed, "customization aborted"};
  const CustomizationResult result = customization.execute();
  // Closes a progress line left open by the last percent.
  if (lastPercent >= 0 && terminal) out << "\n";

  const LotState& lot = customization.lot();
  context.result = {{"done", result.done},           {"error", result.error},
                    {"certified", result.certified}, {"lot", QString::fromStdString(lot.name)},
                    {"remaining", lot.remaining},    {"lot_complete", lotComplete}};
  if (lotComplete)
    out << "The lot is complete: print its report with tessar-cli lot print --pdf FILE.\n";
  // Checked before result.done, so an interrupted run gets InterruptedExit and its advice rather
  // than the failure message.
  if (interrupt.requested())
    return InterruptedExit(err, "the customization stopped between two steps (error " +
                                    std::to_string(result.error) +
                                    " in the certificate); run it again for this system");
  if (!result.done) {
    err << "tessar-cli: customization failed, error " << result.error << "\n";
    return kExitFailed;
  }
  return kExitOk;
}

struct LotOptions {
  CLI::App* command = nullptr;
  CLI::App* show = nullptr;
  CLI::App* print = nullptr;
  std::string pdf;
  FolderOptions folders;
  bool parsed() const { return command != nullptr && command->parsed(); }
};

// With no lot files, show succeeds, but print fails, since there is no report to write.
int RunLot(LotOptions& o, CliContext& context) {
  const fs::path folder = o.folders.folders().lots;
  if (!LotFilesExist(folder)) {
    context.out << "No lot is open.\n";
    context.result = {{"open", false}};
    return o.print->parsed() ? kExitFailed : kExitOk;
  }
  std::string why;
  const auto files = LoadLotFiles(folder, &why);
  if (!files) throw CliFailure{kExitFailed, why};
  const LotState& lot = files->state;
  if (o.show->parsed()) {
    context.out << "Lot: " << lot.name << "\nCode: " << lot.code
                << "\nStill to do: " << lot.remaining << "\n"
                << files->report;
    QJsonArray serials;
    // Serials run from 1 to position - 1, capped at kLotMaxSystems. Position 4, for example, lists
    // serials[0] to serials[2].
    for (int i = 1; i < lot.position && i <= kLotMaxSystems; ++i)
      serials.append(QString::fromStdString(lot.serials[static_cast<size_t>(i - 1)]));
    context.result = {{"open", true},
                      {"lot", QString::fromStdString(lot.name)},
                      {"code", QString::fromStdString(lot.code)},
                      {"remaining", lot.remaining},
                      {"serials", serials}};
    return kExitOk;
  }
  // Held until the PDF is written. It is null when the process already has an application.
  const auto gui = MakePrintingApplication();
  QString error;
  if (!SaveLotReportPdf(QFile::decodeName(QByteArray::fromStdString(o.pdf)), files->report, &error))
    throw CliFailure{kExitFailed, "cannot write " + o.pdf + ": " + error.toStdString()};
  context.out << "Lot report: " << o.pdf << "\n";
  // A complete lot ends with its printed report.
  const bool closed = lot.remaining == 0;
  if (closed) {
    RemoveLotFiles(folder);
    context.out << "The lot is closed.\n";
  }
  context.result = {{"pdf", QString::fromStdString(o.pdf)}, {"closed", closed}};
  return kExitOk;
}

}  // namespace

// Registers customize with its required code, serial and operator, the optional lot size and node,
// and all four folder options.
std::unique_ptr<CliCommand> AddCustomizeCommand(CLI::App& app) {
  auto group = MakeSingleCommand<CustomizeOptions>(
      app, "customize",
      "final customization of the system on the line: firmware, kvPLC application, cam table, "
      "configuration and node settings from the factory folders, with the lot and the "
      "certificate",
      RunCustomize);
  CustomizeOptions& o = group->options;
  o.command->add_option("--code", o.code, "customization code (13 or 9 characters)")->required();
  o.command->add_option("--serial", o.serial, "system serial number (16 characters)")->required();
  o.command->add_option("--operator", o.operatorName, "operator's name")->required();
  o.command->add_option("--lot-size", o.lotSizeText,
                        "systems in a new lot, 1..256 (default 1; an open lot keeps its own)");
  AddNodeOption(*o.command, o.nodeText);
  o.folders.add(*o.command, true);
  return group;
}

// show and print share one LotOptions, and each gets only the --lot-dir folder option.
std::unique_ptr<CliCommand> AddLotCommands(CLI::App& app) {
  auto group = MakeCliGroup<LotOptions>(RunLot);
  LotOptions& o = group->options;
  o.command = AddSubcommand(app, "lot", "the open lot of the final customization");
  o.command->require_subcommand(1);
  o.show = o.command->add_subcommand("show", "print the open lot and its report");
  o.print = o.command->add_subcommand(
      "print", "write the lot report as a PDF file; a complete lot is closed by it");
  o.print->add_option("--pdf", o.pdf, "the PDF file")->required();
  for (CLI::App* command : {o.show, o.print})
    o.folders.add(*command, false);
  return group;
}

}  // namespace tessar
