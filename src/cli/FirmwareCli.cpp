/*
 * Implements the flash command. runFlash checks the node and reads the firmware file, then prints
 * and records the file's size, checksum and drive type. It then runs RunFirmwareUpdate with three
 * callbacks: ask answers questions according to --yes, progress feeds a ProgressPrinter, and stop
 * polls for Ctrl-C. The boot_loader and drive_checksum keys are written to the JSON result before
 * the outcome is examined, so they are there on failures too. Each outcome becomes an exit status
 * with a message. ProgressPrinter keeps the last status and line width between calls and must be
 * finished before any other line is printed.
 */
#include "cli/FirmwareCli.h"

#include <CLI/CLI.hpp>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

#include "app/AppState.h"
#include "cli/CliValues.h"
#include "cli/Interrupt.h"
#include "service/FirmwareUpdate.h"
#include "shared/DriveCommands.h"

namespace tessar {

namespace {

// Filled by the options that AddFirmwareCommand binds.
struct FlashOptions : SingleCommand {
  std::string file;
  std::string nodeText = "1";
  bool yes = false;
  bool noVerify = false;
};

// A message of the program's windows on one line.
std::string OneLine(const QString& text) {
  // Only the two-character pair "\n\r" is replaced: "A\n\rB" becomes "A B", while a lone "\n"
  // stays.
  QString line = text;
  line.replace(QStringLiteral("\n\r"), QStringLiteral(" "));
  return line.toStdString();
}

// The progress of a long step: a bar redrawn in place on a terminal, plain lines otherwise
// (a log or a production script reads every change of status and every percent once).
class ProgressPrinter {
 public:
  // The destructor finishes an open bar line, so the terminal gets its newline even when runFlash
  // leaves by an exception.
  ProgressPrinter(std::ostream& out, bool terminal) : out_(out), terminal_(terminal) {}
  ~ProgressPrinter() { finish(); }

  void show(const FlashProgress& progress) {
    if (terminal_) {
      // The bar shows the percentage; the status need not say it again.
      if (!progress.status.isEmpty()) {
        status_ = progress.status.toStdString();
        // Drops a trailing " (NN%)" from the status, because the bar already shows the percentage.
        // For example, "Programming (42%)" becomes "Programming"; a status without a closing "%)"
        // is kept whole.
        const size_t open = status_.rfind(" (");
        if (open != std::string::npos && status_.back() == ')' &&
            status_[status_.size() - 2] == '%')
          status_.resize(open);
      }
      constexpr int kWidth = 30;
      // Integer division: 42 percent fills 42*30/100 = 12 marks, and the bar is padded with spaces
      // to 30 characters.
      const int filled = progress.percent * kWidth / 100;
      std::string bar(static_cast<size_t>(filled), '#');
      bar.resize(kWidth, ' ');
      char percent[8];
      // Pads the number to three places, so 5 shows as "  5%" and the bar's width stays fixed.
      std::snprintf(percent, sizeof percent, "%3d%%", progress.percent);
      std::string line = "[" + bar + "] " + percent + " " + status_;
      const size_t width = line.size();
      // "\r" returns to the start of the line without clearing it, so a shorter line is padded
      // over the rest of the previous one. A 45-character line after a 50-character line gets 5
      // spaces. lastWidth_ keeps the unpadded width.
      if (line.size() < lastWidth_) line.append(lastWidth_ - line.size(), ' ');
      lastWidth_ = width;
      out_ << "\r" << line << std::flush;
      // Marks a line that has no newline yet, for finish().
      open_ = true;
      return;
    }
    // A status line for every change; the programming's status carries its percentage.
    const std::string status = progress.status.toStdString();
    // Plain output prints each distinct non-empty status once. Repeats and empty statuses are
    // skipped, and the percentage field is not used.
    if (!status.empty() && status != status_) out_ << status << "\n" << std::flush;
    if (!status.empty()) status_ = status;
  }
  void finish() {
    // Can be called any number of times; it prints a newline only when a bar line is open.
    if (open_) out_ << "\n" << std::flush;
    open_ = false;
  }

 private:
  std::ostream& out_;
  bool terminal_;
  std::string status_;
  size_t lastWidth_ = 0;
  bool open_ = false;
};

// Replaces the firmware of the drive at a node, as the firmware window's Start does: the same
// checks (a question is an error unless --yes), the programming, and the wait for the drive to
// come back with the file's checksum. 0 only when the drive runs the new image, or with
// --no-verify when the programming ended.
int runFlash(FlashOptions& options, CliContext& context) {
  std::ostream& out = context.out;
  // Unlike the other commands, flash limits --node to 1..127.
  const auto node = ParseDecimal(options.nodeText, 1, 127);
  if (!node) throw CliFailure{kExitUsage, "--node must be a decimal number 1..127"};
  // decodeName turns the command-line bytes into a file name in the local encoding.
  const QString path = QFile::decodeName(QByteArray::fromStdString(options.file));
  const FirmwareFile file = ReadFirmwareFile(path);
  // A file that is too large and any other invalid file get different messages. Both fail with
  // status 1 before the link is opened.
  if (!file.valid()) {
    throw CliFailure{
        kExitFailed,
        options.file + ": " +
            OneLine(QString::fromUtf8(
                file.error == FirmwareFileError::TooLarge ? kFileTooLarge : kNotValidBinaryFile))};
  }
  // The image's checksum is printed and recorded here, and later compared with what the drive
  // reports.
  const uint16_t checksum = file.image.checksum();
  out << "File: " << QFileInfo(path).fileName().toStdString() << ", " << file.image.programLength()
      << " bytes to program, CK " << HexText(checksum, 4);
  if (file.tagged) {
    // Prints at most the first five characters of the type's tag.
    out << ", made for drive type " << static_cast<int>(file.code) << " ("
        << std::string(firmware::TagForDriveType(file.code)).substr(0, 5) << ")";
  }
  out << "\n" << std::flush;
  QJsonObject& result = context.result;
  // The file details are stored before connecting, so the result holds them even when the link or
  // the update fails.
  result = {{"file", QFileInfo(path).fileName()},
            {"bytes", static_cast<qint64>(file.image.programLength())},
            {"checksum", checksum},
            {"node", static_cast<int>(*node)}};
  if (file.tagged) result.insert("file_drive_type", static_cast<int>(file.code));

  AppState& app = context.link();
  std::string refused;
  // Constructed before the callbacks that capture it by reference, and it lives until runFlash
  // returns.
  ProgressPrinter printer(out, context.terminal);
  UpdateCallbacks callbacks;
  // Without --yes, the question is kept and declined; the update then ends as Declined and the
  // question is used in its message. With --yes, the bar is finished first so that the warning
  // starts on a line of its own.
  callbacks.ask = [&](const QString& question) {
    if (!options.yes) {
      refused = OneLine(question);
      return false;
    }
    printer.finish();
    out << "Warning: " << OneLine(question) << " Yes (--yes)\n";
    return true;
  };
  callbacks.progress = [&printer](const FlashProgress& progress) { printer.show(progress); };
  // Declared in this scope so it lasts for the whole RunFirmwareUpdate call, which polls its
  // predicate.
  StopOnInterrupt interrupt;
  callbacks.stop = interrupt.predicate();
  UpdateOptions update;
  update.verify = !options.noVerify;
  const UpdateResult done = RunFirmwareUpdate(app, static_cast<int>(*node), file,
                                              QFileInfo(path).fileName(), callbacks, update);
  // Ends any bar line before the outcome messages and errors are printed.
  printer.finish();
  // Where the drive stands, for a script: in its boot loader after a failed or stopped
  // programming.
  result.insert("boot_loader",
                done.flashResult == kFlashStopped || (done.outcome == UpdateOutcome::FlashFailed &&
                                                      done.flashResult != kFlashNothingToProgram));
  if (done.verification.driveChecksum)
    result.insert("drive_checksum", *done.verification.driveChecksum);
  // Every outcome except Programmed with --no-verify, and Updated, throws: Stopped gives
  // kExitInterrupted, and the others give kExitFailed.
  switch (done.outcome) {
    case UpdateOutcome::Declined:
      // `refused` holds the question that the ask callback declined.
      throw CliFailure{kExitFailed, refused + " Give --yes to go on anyway."};
    case UpdateOutcome::NoConnection:
      throw CliFailure{kExitFailed, kNoConnection};
    case UpdateOutcome::WrongTarget:
      throw CliFailure{kExitFailed, kWrongTarget};
    case UpdateOutcome::FlashFailed:
      throw CliFailure{kExitFailed,
                       std::string(kDownloadError) +
                           (done.flashResult == kFlashEraseNotFinished
                                ? " The drive did not report a finished erase."
                            : done.flashResult == kFlashNothingToProgram
                                ? " The image holds nothing to program."
                                : " The drive may be left in its boot loader: run the same "
                                  "command again to program it.")};
    case UpdateOutcome::NotVerified:
      throw CliFailure{kExitFailed, "programmed, not verified: " +
                                        OneLine(VerificationDetail(done.verification, checksum))};
    // The three Stopped cases are told apart by how far the flash got: part-programmed, fully
    // programmed but not yet checked, or not started.
    case UpdateOutcome::Stopped: {
      const std::string drive = "the drive at node " + std::to_string(*node);
      if (done.flashResult == kFlashStopped) {
        throw CliFailure{kExitInterrupted, "interrupted: " + drive +
                                               " is left in its boot loader with a partly "
                                               "programmed flash: run the same command again to "
                                               "program it"};
      }
      if (done.flashResult == kFlashProgrammed) {
        // Stopped in the wait for the restart: the flash holds the whole image.
        throw CliFailure{kExitInterrupted,
                         "interrupted: " + drive +
                             " was programmed and is restarting; its checksum was not compared "
                             "with the file's: if it stays in its boot loader, run the same "
                             "command again to program it"};
      }
      throw CliFailure{kExitInterrupted, "interrupted: nothing was written to the drive"};
    }
    case UpdateOutcome::Programmed:
      // Programmed is only acceptable when --no-verify was given. Otherwise the image was written
      // but the drive's checksum never confirmed it.
      if (!options.noVerify) throw CliFailure{kExitFailed, "programmed, not verified"};
      out << kDownloadSuccess << " Programmed, not verified (--no-verify).\n";
      result.insert("outcome", "programmed");
      return kExitOk;
    case UpdateOutcome::Updated:
      break;
  }
  // Reached only for Updated, the one outcome where the drive's checksum was compared with the
  // file's.
  out << kDownloadSuccess << " " << OneLine(VerificationText(done.verification, checksum)) << "\n";
  result.insert("outcome", "updated");
  return kExitOk;
}

}  // namespace

// Registers the flash subcommand and binds its FILE, --node, --yes and --no-verify options.
std::unique_ptr<CliCommand> AddFirmwareCommand(CLI::App& app) {
  auto group = MakeSingleCommand<FlashOptions>(
      app, "flash", "replace the firmware of a drive with a .qfw file through its boot loader",
      runFlash);
  FlashOptions& options = group->options;
  options.command->add_option("FILE", options.file, "the firmware file (.qfw)")->required();
  AddNodeOption(*options.command, options.nodeText);
  options.command->add_flag(
      "--yes", options.yes,
      "go on where the program would ask (a file name that does not fit the drive)");
  options.command->add_flag("--no-verify", options.noVerify,
                            "end with the programming: do not wait for the drive to restart and "
                            "compare its checksum with the file's");
  return group;
}

}  // namespace tessar
