/*
 * Runs the "report" subcommand. It checks the node and the operator, connects to the drive, and
 * fills a report header from the drive's identification texts and the operator's name.
 * BuildDriveReport gets a reader that fetches the error history only when called. The finished
 * content is saved either as text through SaveDriveReport, or as a PDF with a separately written
 * objects file. The paths written are then printed and stored in the JSON result.
 */
#include "cli/ReportCli.h"

#include <CLI/CLI.hpp>
#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <algorithm>
#include <array>
#include <optional>

#include "app/AppState.h"
#include "cli/CliValues.h"
#include "cli/PrintingApplication.h"
#include "comm/SafeFileWrite.h"
#include "diag/DriveReport.h"
#include "diag/DriveTelemetry.h"
#include "diag/WorkingParameters.h"
#include "main/DriveIdentification.h"
#include "main/ErrorHistory.h"
#include "shared/DriveCommands.h"

namespace tessar {

namespace {

// Options of one report run, filled by CLI11 before runReport sees them; the node stays text so
// that runReport can give its own range message.
struct ReportOptions : SingleCommand {
  std::string file;
  std::string operatorName;
  std::string nodeText = "1";
  bool pdf = false;
};

// The drive report of the telemetry window's "Save All Drive Infos", without the window: the
// report (or with --pdf the same as a PDF) and its objects file beside it. A drive that does
// not answer leaves both files as they were.
int runReport(ReportOptions& options, CliContext& context) {
  // A node such as 0 or 128 ends the command with the usage status before any connection is tried.
  const auto node = ParseDecimal(options.nodeText, 1, 127);
  if (!node) throw CliFailure{kExitUsage, "--node must be a decimal number 1..127"};
  if (options.operatorName.empty()) throw CliFailure{kExitUsage, "--operator must name someone"};
  AppState& app = context.link();
  const ConnectOutcome outcome = ConnectDrive(app, static_cast<int>(*node));
  if (!outcome.connected) throw CliFailure{kExitFailed, outcome.error};

  const DriveInfoTexts& info = outcome.info;
  // The first header field is the current local time in the locale's short format, taken when the
  // command runs.
  ReportHeader header{
      QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat).toStdString(),
      info.model,
      info.serialNumber,
      info.firmware,
      info.checksum,
      info.bootVersion,
      info.configurationCode,
      info.temperature,
      info.voltage,
      info.status,
      options.operatorName};
  // The reader captures the link by reference and the node by value. It returns nothing when
  // either read fails, and BuildDriveReport decides how the report shows the missing history.
  const BufferErrorsReader readErrors =
      [&app, node = static_cast<int>(*node)]() -> std::optional<std::vector<std::string>> {
    WorkingParameters parameters;
    ReadResult buffer;
    // Working parameters are read first because the history lines are laid out against the drive's
    // working seconds.
    if (ReadWorkingParameters(app.master, node, app.identity, parameters) != 0 ||
        app.master.ReadNWords(node, drive::kErrorHistoryRegister, kErrorHistoryBytes / 2, buffer) !=
            0) {
      return std::nullopt;
    }
    // Registers are read as 16-bit words, so kErrorHistoryBytes / 2 words supply the bytes copied
    // into this array.
    std::array<uint8_t, kErrorHistoryBytes> bytes{};
    std::copy_n(buffer.bytes.begin(), kErrorHistoryBytes, bytes.begin());
    return ErrorHistoryLines(bytes, parameters.workingSeconds, false);
  };
  DriveTelemetry telemetry(app);
  const ReportContent content =
      BuildDriveReport(app, telemetry, header, readErrors, app.identity.BootState());

  const std::string objectsPath = ObjectsFilePath(options.file);
  std::string error;
  if (options.pdf) {
    // The printing application lives in `gui` until this branch ends, so it exists while
    // SaveReportPdf draws the PDF.
    const auto gui = MakePrintingApplication();
    // In the PDF branch the objects file is written before the PDF, so a failure here stops the
    // command before any PDF is written.
    if (content.hasObjects &&
        !SafeWriteFile(objectsPath, StoredText(content.objectsFile), &error)) {
      throw CliFailure{kExitFailed, "cannot write " + objectsPath + ": " + error};
    }
    QString pdfError;
    if (!SaveReportPdf(QFile::decodeName(QByteArray::fromStdString(options.file)),
                       content.fullText(), &pdfError)) {
      throw CliFailure{kExitFailed, "cannot write " + options.file + ": " + pdfError.toStdString()};
    }
  } else {
    // The returned value tells a failed report from a failed objects file, so each message names
    // the path that could not be written.
    switch (SaveDriveReport(options.file, content, &error)) {
      case ReportSave::ReportFailed:
        throw CliFailure{kExitFailed, "cannot write " + options.file + ": " + error};
      case ReportSave::ObjectsFailed:
        throw CliFailure{kExitFailed, "cannot write " + objectsPath + ": " + error +
                                          " (the report ends before the drive objects)"};
      case ReportSave::Saved:
        break;
    }
  }
  context.out << "Report: " << options.file << "\n";
  if (content.hasObjects) context.out << "Objects: " << objectsPath << "\n";
  // The JSON result always carries the report path and the pdf flag; the objects key is added only
  // when the content has objects, matching the printed lines.
  context.result = {{"report", QString::fromStdString(options.file)}, {"pdf", options.pdf}};
  if (content.hasObjects) context.result.insert("objects", QString::fromStdString(objectsPath));
  return kExitOk;
}

}  // namespace

std::unique_ptr<CliCommand> AddReportCommand(CLI::App& app) {
  auto group = MakeSingleCommand<ReportOptions>(
      app, "report", "write the drive report of the telemetry window and its objects file",
      runReport);
  ReportOptions& options = group->options;
  // FILE is positional and required; its extension is not checked here, and only --pdf picks the
  // format.
  options.command->add_option("FILE", options.file, "the report (.txt, or .pdf with --pdf)")
      ->required();
  options.command->add_option("--operator", options.operatorName, "who makes the report")
      ->required();
  AddNodeOption(*options.command, options.nodeText);
  options.command->add_flag("--pdf", options.pdf, "write the report as a PDF for printing");
  return group;
}

}  // namespace tessar
