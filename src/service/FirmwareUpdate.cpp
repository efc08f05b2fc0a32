/*
 * Runs a boot-loader firmware update over Modbus. RunFirmwareUpdate checks the file name, reads
 * the drive's status and type, and settles the target check with CheckFirmwareTarget and the ask
 * callback. It then calls ProgramDriveFlash and, when asked, VerifyUpdatedDrive, whose verdict
 * VerificationDetail and VerificationText turn into the user's line. ProgramDriveFlash works
 * through a small Flash helper over the AppState master, its delays and the link's last received
 * value, so value() is read right after the read() whose answer it needs. The link's SingleAttempt
 * flag is shared state, set for programming and verification and restored after both.
 */
#include "service/FirmwareUpdate.h"

#include <algorithm>
#include <chrono>

#include "app/AppState.h"
#include "shared/DriveCommands.h"

namespace tessar {

namespace {

// Read from the programmed node for its drive type; only bits 8..15 of the answer are used.
constexpr int kTypeRegister = 0x40BC;
// Read after the restart; its low 16 bits are compared with the image checksum.
constexpr int kChecksumRegister = 0x4098;
// Node 0 reaches every drive on the bus at once; used only for the erase sent to type 51 drives.
constexpr int kBroadcastNode = 0;
// Spent as 10 slices of kStopSliceMs (250 / 25), so a stop is noticed within about 25 ms.
constexpr int kRestartPollMs = 250;
constexpr int kStopSliceMs = 25;

using Clock = std::chrono::steady_clock;

// Every request goes to the same node, and every request result is reduced to true when the master
// returns 0.
class Flash {
 public:
  // Holds references only: app and progress must outlive this object, which lives inside one
  // ProgramDriveFlash call.
  Flash(AppState& app, int node, const FlashProgressFn& progress)
      : app_(app), node_(node), progress_(progress) {}

  bool read(int reg) { return app_.master.ReadNWords(node_, reg, 1) == 0; }
  bool command(uint16_t code) {
    return app_.master.WriteNWords(node_, drive::kBootCommandRegister, 1, &code) == 0;
  }
  // Sends kBlockBytes / 2 registers of the image from offset to the flash data register;
  // ProgramDriveFlash follows every block with kBootProgramBlock.
  bool writeBlock(const FirmwareImage& image, size_t offset) {
    const auto block = image.block(offset);
    return app_.master.WriteNWords(node_, firmware::kFlashDataRegister, firmware::kBlockBytes / 2,
                                   block.data()) == 0;
  }
  void report(const QString& status, int percent) {
    if (progress_) progress_({status, percent});
  }
  void wait(int ms) { app_.delays.wait(ms); }
  // A Modbus TCP gateway drops the connection while the drive restarts: start a new one.
  void renewTcpLink() {
    app_.master.CloseLink();
    wait(500);
    app_.master.OpenLink();
    wait(500);
  }
  bool tcp() const { return app_.master.tcpChannel(); }
  bool offline() const { return app_.link.OfflineMode; }
  // The link's last received value; the callers take it right after read() as that read's answer.
  int32_t value() const { return app_.link.RxValue; }

 private:
  AppState& app_;
  int node_;
  const FlashProgressFn& progress_;
};

}  // namespace

int ProgramDriveFlash(AppState& app, int node, const FirmwareImage& image, uint32_t driveType,
                      const FlashProgressFn& progress, const StopFn& stop) {
  const size_t length = image.programLength();
  // A last block of one byte is not sent, so an image must hold at least one word to program.
  if (length / 2 == 0) return kFlashNothingToProgram;
  // Bytes per percent of progress, e.g. 6400 bytes give 64; below 100 bytes it is 0, and every
  // block then moves the bar by one.
  const size_t perPercent = length / 100;
  Flash flash(app, node, progress);

  flash.report(QStringLiteral("Connecting to DRIVE"), 0);
  // This read only checks that the drive answers before anything is erased.
  if (!flash.read(drive::kStatusRegister)) return kFlashRequestFailed;

  flash.report(QStringLiteral("Clearing FLASH"), 0);
  // Only type 68 gets the preparatory command, followed by a 500 ms pause before the erase.
  if (driveType == 68) {
    if (!flash.command(drive::kBootPrepare)) return kFlashRequestFailed;
    flash.wait(500);
  }
  // A failed erase request is tolerated only over TCP, where the link is renewed and the boot
  // status read below decides; on other channels it ends the run.
  if (!flash.command(drive::kBootErase)) {
    if (!flash.tcp()) return kFlashRequestFailed;
    flash.renewTcpLink();
  }
  if (!flash.read(drive::kBootStatusRegister)) return kFlashRequestFailed;
  // In offline mode the received value is not checked, so the erase counts as finished once the
  // read succeeds.
  if (!flash.offline() && flash.value() != drive::kBootStatusErased) return kFlashEraseNotFinished;
  flash.wait(10);

  size_t offset = 0;
  size_t threshold = 0;
  int position = 0;
  // Sends every block but the last: with 64-byte blocks a 200-byte image goes out here from
  // offsets 0, 64 and 128, leaving 8 bytes for the final block; a 192-byte image leaves a full 64.
  while (length - offset > static_cast<size_t>(firmware::kBlockBytes)) {
    // Stop is asked only before these blocks, not before the final block or the end command.
    if (stop && stop()) return kFlashStopped;
    if (!flash.writeBlock(image, offset)) return kFlashRequestFailed;
    if (!flash.command(drive::kBootProgramBlock)) return kFlashRequestFailed;
    flash.wait(10);
    offset += firmware::kBlockBytes;
    // At most one percent per block: with 200 bytes perPercent is 2, and offsets 64, 128 and 192
    // give 1, 2 and 3; the jump to 100 comes after the end command.
    if (offset > threshold) {
      if (position < 100) ++position;
      flash.report(QStringLiteral("Programming FLASH (%1%)").arg(position), position);
      threshold += perPercent;
    }
  }
  // The last block is always 32 registers; past the programmed bytes it carries the checksum
  // word and zeros.
  if ((length - offset) / 2 > 0) {
    // Sent whenever the remainder holds at least one word; a single trailing byte is never sent.
    if (!flash.writeBlock(image, offset)) return kFlashRequestFailed;
    if (!flash.command(drive::kBootProgramBlock)) return kFlashRequestFailed;
  }
  flash.wait(500);
  if (!flash.command(drive::kBootEnd)) return kFlashRequestFailed;
  flash.report(QStringLiteral("Programming FLASH (%1%)").arg(100), 100);
  flash.wait(1000);
  // The drive restarts after the end command, so over TCP the next request, such as the first
  // verification poll, goes over a fresh connection.
  if (flash.tcp()) flash.renewTcpLink();
  return kFlashProgrammed;
}

// For types with a file-name prefix, the case-sensitive prefix only chooses between going on and
// asking: for type 17, "PKR01_x.bin" is Silent and "pkr01_x.bin" is Ask. Other types found in
// kModelTags need the file's code byte to equal the type or are refused; types in neither list
// pass silently.
TargetCheck CheckFirmwareTarget(uint32_t driveType, const QString& fileName, uint8_t fileCode) {
  const auto startsWith = [&fileName](const char* prefix) {
    return fileName.startsWith(QLatin1String(prefix)) ? TargetCheck::Silent : TargetCheck::Ask;
  };
  switch (driveType) {
    case 2:
      return startsWith("ZRB");
    case 16:
      return startsWith("PKR00");
    case 17:
      return startsWith("PKR01");
    case 18:
      return startsWith("PKR02");
    case 19:
      return startsWith("PKR10");
    case 20:
      return startsWith("PKR30");
    case 21:
      return startsWith("PKR31");
    case 128:
      return startsWith("KZW");
    default:
      break;
  }
  for (const firmware::ModelTag& entry : firmware::kModelTags) {
    if (entry.driveType == driveType)
      return fileCode == driveType ? TargetCheck::Silent : TargetCheck::Refuse;
  }
  return TargetCheck::Silent;
}

Verification VerifyUpdatedDrive(AppState& app, int node, uint16_t expected,
                                const FlashProgressFn& progress, int restartWaitMs,
                                const StopFn& stop) {
  const auto stopped = [&stop] { return stop && stop(); };
  Verification out;
  if (app.link.OfflineMode) return out;
  // At least 1 ms, so the percentage below never divides by zero, and a zero or negative wait
  // still polls once.
  out.waitedMs = std::max(restartWaitMs, 1);
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::milliseconds(out.waitedMs);
  bool heardBootLoader = false;
  // Each round asks stop, reports progress, polls once and only then checks the deadline, so at
  // least one poll always happens.
  for (;;) {
    if (stopped()) {
      out.verdict = UpdateVerdict::Stopped;
      return out;
    }
    if (progress) {
      const auto elapsed =
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
      // Share of the wait elapsed, capped at 100: 3000 ms into a 15000 ms wait shows 20.
      progress({QStringLiteral("Waiting for the drive to restart"),
                static_cast<int>(std::min<int64_t>(100, elapsed * 100 / out.waitedMs))});
    }
    ReadResult status;
    if (app.master.ReadNWords(node, drive::kStatusRegister, 1, status) == 0) {
      // A clear boot-state bit means the application answers; that ends the wait and leads to the
      // checksum read.
      if ((status.value & drive::kStatusBootState) == 0) break;
      heardBootLoader = true;
    } else if (app.master.tcpChannel()) {
      app.master.CloseLink();
      app.master.OpenLink();
    }
    if (Clock::now() >= deadline) {
      // One boot-loader answer at any point in the wait gives StaysInBoot, even when later polls
      // failed.
      out.verdict = heardBootLoader ? UpdateVerdict::StaysInBoot : UpdateVerdict::NoAnswer;
      return out;
    }
    // The pause between polls in slices, so that a stop ends it at once.
    for (int waited = 0; waited < kRestartPollMs && !stopped(); waited += kStopSliceMs)
      app.delays.wait(kStopSliceMs);
  }
  ReadResult checksum;
  if (app.master.ReadNWords(node, kChecksumRegister, 1, checksum) != 0) {
    out.verdict = UpdateVerdict::NoChecksum;
    return out;
  }
  out.driveChecksum = static_cast<uint16_t>(checksum.value);
  out.verdict = *out.driveChecksum == expected ? UpdateVerdict::Verified : UpdateVerdict::Mismatch;
  return out;
}

QString VerificationDetail(const Verification& verification, uint16_t expected) {
  // Four uppercase hex digits and an H, e.g. 0x3a7 gives 03A7H.
  const auto hex = [](uint16_t value) {
    return QStringLiteral("%1H").arg(value, 4, 16, QLatin1Char('0')).toUpper();
  };
  // "15 s", or "0.3 s" for a short wait.
  const QString waited = QString::number(verification.waitedMs / 1000.0) + QStringLiteral(" s");
  // NotChecked and Stopped fall through to an empty string.
  switch (verification.verdict) {
    case UpdateVerdict::Verified:
      return QStringLiteral("the drive runs the new firmware (checksum %1).").arg(hex(expected));
    case UpdateVerdict::Mismatch:
      return QStringLiteral(
                 "the drive reports checksum %1, the file has %2. Check that the file is intact "
                 "and made for this drive, then program it again.")
          .arg(hex(verification.driveChecksum.value_or(0)), hex(expected));
    case UpdateVerdict::NoChecksum:
      return QStringLiteral(
                 "the drive restarted but does not report its checksum (the file has %1). "
                 "Connect to it and check its firmware version.")
          .arg(hex(expected));
    case UpdateVerdict::StaysInBoot:
      return QStringLiteral(
                 "%1 after programming the drive still runs its boot loader, not the new "
                 "firmware (checksum %2). Check that the file is made for this drive, then "
                 "program it again.")
          .arg(waited, hex(expected));
    case UpdateVerdict::NoAnswer:
      return QStringLiteral(
                 "the drive did not answer within %1 after programming, so its checksum could "
                 "not be compared with the file's %2. Check its power and the link, then "
                 "connect to it and read its checksum.")
          .arg(waited, hex(expected));
    case UpdateVerdict::NotChecked:
    case UpdateVerdict::Stopped:
      break;
  }
  return {};
}

// Mismatch, NoChecksum, StaysInBoot and NoAnswer all read as "Not verified".
QString VerificationText(const Verification& verification, uint16_t expected) {
  switch (verification.verdict) {
    case UpdateVerdict::NotChecked:
    case UpdateVerdict::Stopped:
      return {};
    case UpdateVerdict::Verified:
      return QStringLiteral("Verified: ") + VerificationDetail(verification, expected);
    default:
      return QStringLiteral("Not verified: ") + VerificationDetail(verification, expected);
  }
}

UpdateResult RunFirmwareUpdate(AppState& app, int node, const FirmwareFile& file,
                               const QString& fileName, const UpdateCallbacks& callbacks,
                               const UpdateOptions& options) {
  UpdateResult result;
  // A missing ask callback counts as No, so any question then declines the update.
  const auto ask = [&callbacks](const char* question) {
    return callbacks.ask && callbacks.ask(QString::fromUtf8(question));
  };
  // Records the outcome and returns a copy of the result built so far, so early returns still
  // carry bootState and flashResult.
  const auto stop = [&result](UpdateOutcome outcome) {
    result.outcome = outcome;
    return result;
  };

  // The file-name question comes before any request, so declining leaves the drive untouched.
  if (LooksLikeNonModbusFirmware(fileName) && !ask(kNotModbusFirmware))
    return stop(UpdateOutcome::Declined);

  if (app.master.ReadNWords(node, drive::kStatusRegister, 1) != 0)
    return stop(UpdateOutcome::NoConnection);
  // Takes the status read's answer from RxValue and keeps it in the identity as the drive's status
  // word.
  app.identity.DriveStatusWord = static_cast<uint32_t>(app.link.RxValue);
  result.bootState = (app.link.RxValue & drive::kStatusBootState) != 0;

  // The type of the drive that is programmed, at its own node; the drive last connected only
  // stands in when it does not say.
  uint32_t driveType = app.identity.DriveType;
  const bool typeKnown = app.master.ReadNWords(node, kTypeRegister, 1) == 0;
  // The type is the high byte of the answer: 0x4410 gives 0x44, which is type 68.
  if (typeKnown) driveType = (static_cast<uint32_t>(app.link.RxValue) >> 8) & 0xFF;

  // The target check and the type 51 broadcast are skipped when the drive is already in its boot
  // loader or its type could not be read. The fallback type from the identity still decides the
  // preparatory command in ProgramDriveFlash.
  if (!result.bootState && typeKnown) {
    switch (CheckFirmwareTarget(driveType, fileName, file.code)) {
      case TargetCheck::Silent:
        break;
      case TargetCheck::Ask:
        if (!ask(kWrongTargetQuestion)) return stop(UpdateOutcome::Declined);
        break;
      case TargetCheck::Refuse:
        return stop(UpdateOutcome::WrongTarget);
    }
    if (driveType == 51) {
      // These drives enter their boot loaders together, whatever their node.
      const uint16_t erase = drive::kBootErase;
      // Its result is not checked; the 500 ms pause follows either way.
      app.master.WriteNWords(kBroadcastNode, drive::kBootCommandRegister, 1, &erase);
      app.delays.wait(500);
    }
  }

  // Every link except a K7B board switches to single attempts for programming and verification.
  const bool singleAttempts = !app.link.IsK7BBoard;
  const bool wasSingle = app.link.SingleAttempt;
  // Asked before the flag changes, so stopping here leaves SingleAttempt and the drive as they
  // were.
  if (callbacks.stop && callbacks.stop()) return stop(UpdateOutcome::Stopped);
  if (singleAttempts) app.link.SingleAttempt = true;
  result.flashResult =
      ProgramDriveFlash(app, node, file.image, driveType, callbacks.progress, callbacks.stop);
  // Runs only after a complete programming and when the options ask for it; otherwise the verdict
  // stays NotChecked and the outcome becomes Programmed.
  if (result.flashResult == kFlashProgrammed && options.verify) {
    result.verification = VerifyUpdatedDrive(app, node, file.image.checksum(), callbacks.progress,
                                             options.restartWaitMs, callbacks.stop);
  }
  // No return lies between setting the flag and this line, so the previous value comes back before
  // any outcome is returned.
  if (singleAttempts) app.link.SingleAttempt = wasSingle;

  if (result.flashResult == kFlashStopped) return stop(UpdateOutcome::Stopped);
  // Every other flash result, including kFlashNothingToProgram and kFlashEraseNotFinished, becomes
  // FlashFailed.
  if (result.flashResult != kFlashProgrammed) return stop(UpdateOutcome::FlashFailed);
  // The programming finished either way; the comparison only says whether the drive shows it.
  switch (result.verification.verdict) {
    case UpdateVerdict::Verified:
      return stop(UpdateOutcome::Updated);
    case UpdateVerdict::Stopped:
      return stop(UpdateOutcome::Stopped);
    case UpdateVerdict::NotChecked:
      return stop(UpdateOutcome::Programmed);
    default:
      return stop(UpdateOutcome::NotVerified);
  }
}

}  // namespace tessar
