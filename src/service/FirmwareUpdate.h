// Replacing a drive's application firmware through its boot loader: the flash programming
// itself (ProgramDriveFlash, shared with the production procedure), the checks that come
// before it, and the wait for the drive to come back with the new image afterwards. No
// widgets: the window and tessar-cli ask their questions and show progress through callbacks.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

#include "service/FirmwareFile.h"

namespace tessar {

class AppState;

// Texts the user reads, shared by the window and the command line.
inline constexpr char kNotValidBinaryFile[] = "Not a valid binary file!";
inline constexpr char kFileTooLarge[] =
    "Not a valid binary file!\n\rThe file is larger than 1 MiB, more than a drive's flash "
    "takes.";
inline constexpr char kLoadFirmwareFirst[] = "Load a firmware file first!";
inline constexpr char kNoConnection[] = "Unable to establish a connection with the drive!";
inline constexpr char kNotModbusFirmware[] =
    "The new firmware is not a Modbus Firmware!\n\rContinuing could lead to break "
    "communication interface. Continue anyway?";
inline constexpr char kWrongTargetQuestion[] =
    "The new firmware has not been designed for the target drive!\n\rContinuing could lead to "
    "an unusable drive. Continue anyway?";
inline constexpr char kWrongTarget[] =
    "The new firmware has not been designed for the target drive!";
inline constexpr char kDownloadError[] = "Error downloading firmware!";
inline constexpr char kDownloadSuccess[] = "Firmware downloaded succesfully!";
inline constexpr char kStatusCompleted[] = "Download completed";
inline constexpr char kStatusError[] = "Error occurred";

// ProgramDriveFlash's results.
inline constexpr int kFlashProgrammed = 0;
inline constexpr int kFlashEraseNotFinished = 1;
inline constexpr int kFlashRequestFailed = 2;
// An image with no byte to program (two bytes or fewer, the checksum word at most): nothing is
// erased and nothing reports success.
inline constexpr int kFlashNothingToProgram = 3;
// The caller's stop predicate said stop between two blocks: the drive stays in its boot loader
// with a partly programmed flash, and a new programming from the start brings it back.
inline constexpr int kFlashStopped = 4;

// Where a long step stands: a status text (empty: unchanged) and the bar's position 0..100.
struct FlashProgress {
  QString status;
  int percent = 0;
};
using FlashProgressFn = std::function<void(const FlashProgress&)>;
// Asked between steps; true ends the job there.
using StopFn = std::function<bool()>;

// Programs `image` into the drive at `node` through its boot loader: erase, the image in
// 64-byte blocks in ascending order (the checksum word is not programmed), end of
// programming. Type 68 drives get the preparatory command first. Requests go out as the
// master is set (the caller chooses single attempts). Result as above.
int ProgramDriveFlash(AppState& app, int node, const FirmwareImage& image, uint32_t driveType,
                      const FlashProgressFn& progress = {}, const StopFn& stop = {});

// Where the target check of a file against a drive type lands.
enum class TargetCheck { Silent, Ask, Refuse };
TargetCheck CheckFirmwareTarget(uint32_t driveType, const QString& fileName, uint8_t fileCode);

// What the drive runs after programming.
enum class UpdateVerdict {
  Verified,     // it answers from its application and reports the file's checksum word
  Mismatch,     // it reports another checksum
  NoChecksum,   // it came back but does not tell its checksum
  StaysInBoot,  // it answers only from its boot loader
  NoAnswer,     // it did not come back in time
  NotChecked,   // offline mode, or not asked for: nothing compared
  Stopped,      // the stop predicate ended the wait: nothing compared
};
struct Verification {
  UpdateVerdict verdict = UpdateVerdict::NotChecked;
  std::optional<uint16_t> driveChecksum;
  int waitedMs = 0;  // how long the drive was given to restart
};

// How long a drive may take to restart after programming.
inline constexpr int kRestartWaitMs = 15000;

// Waits (at most `restartWaitMs`, with progress) until the drive at `node` answers from its
// application, then compares its checksum register with `expected`. `stop` is asked between
// two polls and through the pause between them: true ends the wait at once (Stopped).
Verification VerifyUpdatedDrive(AppState& app, int node, uint16_t expected,
                                const FlashProgressFn& progress = {},
                                int restartWaitMs = kRestartWaitMs, const StopFn& stop = {});
// The line under the message of a finished programming: "Verified: ..." on a match;
// otherwise "Not verified: ..." with both checksums (or the time waited) and what to check.
// Empty when nothing was compared.
QString VerificationText(const Verification& verification, uint16_t expected);
// The same without its first words: what the drive did, and what to check.
QString VerificationDetail(const Verification& verification, uint16_t expected);

// The whole update of the start button, after the file was read again.
enum class UpdateOutcome {
  Updated,       // programmed, and the drive runs the new image
  Programmed,    // programmed; nothing compared (offline mode, or not asked for)
  NotVerified,   // programmed, but the drive does not show that it runs the new image
  Declined,      // the user said No to a question
  NoConnection,  // the drive did not answer the connection check
  WrongTarget,   // the file's tag names another drive type
  FlashFailed,   // programming failed (the drive is in its boot loader)
  Stopped,       // the stop predicate ended it: before programming (flashResult is not
                 // kFlashStopped, the drive is untouched), between blocks (kFlashStopped) or
                 // in the wait for the restart (kFlashProgrammed, verdict Stopped)
};
struct UpdateResult {
  UpdateOutcome outcome = UpdateOutcome::FlashFailed;
  int flashResult = kFlashRequestFailed;
  bool bootState = false;  // the drive was in its boot loader when the update began
  Verification verification;
};
struct UpdateCallbacks {
  // A Yes/No warning question; true goes on.
  std::function<bool(const QString& question)> ask;
  FlashProgressFn progress;
  StopFn stop;
};
struct UpdateOptions {
  // After programming, wait for the drive to restart and compare its checksum with the file's.
  bool verify = true;
  int restartWaitMs = kRestartWaitMs;
};
// Checks the file name and the drive at `node`, programs it and waits for it to come back.
// `fileName` is the file's name without its folder.
UpdateResult RunFirmwareUpdate(AppState& app, int node, const FirmwareFile& file,
                               const QString& fileName, const UpdateCallbacks& callbacks,
                               const UpdateOptions& options = {});

}  // namespace tessar
