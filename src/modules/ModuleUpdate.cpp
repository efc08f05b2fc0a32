/*
 * Runs a module firmware or boot update from start to end. Each runner refuses a bad file before
 * it asks, and asks before it touches the module. It then reads the module through ReadModule,
 * showing the reading through hooks.reading, and makes the Ethernet checks. Program hands the
 * image to ProgramModuleFlash between busy(true) and the runner's busy(false). When the image is
 * programmed, ReadAfterRestart polls the module until it answers, Verify compares its answer with
 * the file, and a new Read is shown. An early return never calls the busy hook.
 */
#include "modules/ModuleUpdate.h"

#include <QFileInfo>

#include "app/Delays.h"
#include "comm/ModbusMaster.h"
#include "service/FirmwareUpdate.h"
#include "shared/ModuleRegisters.h"

namespace tessar {

namespace {

namespace m = module;

// Wait between polls after a restart; the time taken by the reads themselves is not counted.
constexpr int kComeBackPollMs = 250;
// The lowest module firmware version that may take a boot update; the refusal text names it
// V00r12.
constexpr uint16_t kFirstBootUpdatableFirmware = 0x0012;

// flash keeps its default RequestFailed, so callers that programmed put the real flash result
// back.
ModuleUpdateResult Ended(ModuleUpdateOutcome outcome, const QString& message) {
  ModuleUpdateResult result;
  result.outcome = outcome;
  result.message = message;
  return result;
}

// Reads `reg` until the module answers from its firmware, for at most `ms`.
std::optional<uint16_t> ReadAfterRestart(ModbusMaster& master, const Delays& delays, int reg,
                                         int ms, bool pump, bool needFirmware) {
  // With ms = 4000 the module is tried at waited = 0, 250, … 4000, which is 17 attempts; a round
  // needs both reads to succeed.
  for (int waited = 0;; waited += kComeBackPollMs) {
    ReadResult status;
    if (master.ReadNWords(m::kNode, m::kStatusRegister, 2, status) == 0 &&
        (!needFirmware || static_cast<uint32_t>(status.value) != m::kStatusBootOnly)) {
      ReadResult value;
      if (master.ReadNWords(m::kNode, reg, 1, value) == 0)
        return static_cast<uint16_t>(value.value);
    }
    // The check comes after the attempt, so even ms ≤ 0 gives one try.
    if (waited >= ms) return std::nullopt;
    delays.wait(kComeBackPollMs, pump);
  }
}

ModuleUpdateResult Program(ModbusMaster& master, const Delays& delays, const ModuleFlashPlan& plan,
                           std::span<const uint8_t> image, const ModuleUpdateHooks& hooks) {
  // Program raises busy but never lowers it: the runner does that after verifying, on every
  // outcome.
  if (hooks.busy) hooks.busy(true);
  ModuleUpdateResult result;
  result.flash =
      ProgramModuleFlash(master, delays, plan, image, hooks.progress, hooks.stop, hooks.pumpEvents);
  if (result.flash == ModuleFlashResult::Programmed) {
    // The message stays empty here; Verify fills it in.
    result.outcome = ModuleUpdateOutcome::Updated;
  } else if (result.flash == ModuleFlashResult::Stopped) {
    // Ended resets flash, so the Stopped result is set again on the next line.
    result = Ended(ModuleUpdateOutcome::Stopped,
                   QStringLiteral("Update stopped! The module is left in its boot loader: "
                                  "program it again."));
    result.flash = ModuleFlashResult::Stopped;
  } else {
    // The specific flash failure is saved before Ended overwrites the result.
    const ModuleFlashResult flash = result.flash;
    result = Ended(ModuleUpdateOutcome::FlashFailed, QString::fromUtf8(kDownloadError));
    result.flash = flash;
  }
  return result;
}

// After programming: the module must come back and report what the file says.
void Verify(ModuleUpdateResult& result, const char* what, std::optional<uint16_t> reported,
            uint16_t expected) {
  // Both values are stored on every outcome, so a caller can show them next to the message.
  result.expected = expected;
  result.reported = reported;
  if (!reported) {
    result.outcome = ModuleUpdateOutcome::NoAnswer;
    result.message = QStringLiteral("Not verified: the module did not answer after the update!");
  } else if (*reported != expected) {
    result.outcome = ModuleUpdateOutcome::NotVerified;
    result.message = QStringLiteral("Not verified: the module reports the %1 %2, the file %3!")
                         .arg(QLatin1String(what), ChecksumText(*reported), ChecksumText(expected));
  } else {
    result.outcome = ModuleUpdateOutcome::Updated;
    result.message = QString::fromLatin1(kModuleUpdateDone);
  }
}

ModuleReading ReadAndShow(ModbusMaster& master, ModuleKind kind, const ModuleUpdateHooks& hooks) {
  ModuleReading reading = ReadModule(master, kind);
  if (hooks.reading) hooks.reading(reading);
  return reading;
}

bool Ask(const ModuleUpdateHooks& hooks, const char* question) {
  // With no ask hook the update goes on as if the answer were Yes.
  return !hooks.ask || hooks.ask(QString::fromLatin1(question));
}

}  // namespace

// Qwv00, and any value outside the three cases, falls through to the QWV00 reader.
ModuleReading ReadModule(ModbusMaster& master, ModuleKind kind) {
  switch (kind) {
    case ModuleKind::Ethernet:
      return ReadEthernetModule(master);
    case ModuleKind::Profibus:
      return ReadProfibusModule(master);
    case ModuleKind::Qwv00:
      break;
  }
  return ReadQwv00Board(master);
}

QString NotValidFirmwareText(ModuleKind kind) {
  switch (kind) {
    case ModuleKind::Ethernet:
      return QStringLiteral("Not a valid DAV or WQF firmware!");
    case ModuleKind::Profibus:
      return QStringLiteral("Not a valid ZAD firmware!");
    case ModuleKind::Qwv00:
      break;
  }
  return QStringLiteral("Not a valid QWV00 firmware!");
}

QString ConnectingText(ModuleKind kind) {
  switch (kind) {
    case ModuleKind::Ethernet:
      return QStringLiteral("Connecting to DAV");
    case ModuleKind::Profibus:
      return QStringLiteral("Connecting to ZAD");
    case ModuleKind::Qwv00:
      break;
  }
  return QStringLiteral("Connecting to QWV");
}

bool FirmwareTagFits(ModuleKind kind, ModuleFirmwareTag tag) {
  switch (kind) {
    case ModuleKind::Ethernet:
      return tag == ModuleFirmwareTag::FirstGeneration || tag == ModuleFirmwareTag::Later;
    case ModuleKind::Profibus:
      return tag == ModuleFirmwareTag::Profibus;
    case ModuleKind::Qwv00:
      break;
  }
  return tag == ModuleFirmwareTag::Qwv00;
}

// Positions count from 1. digitAt gives -1 when the name is too short or the character is not a
// digit. If position 17 holds '2', the result is 2; if it holds '0' and position 14 holds '3', the
// result is 3.
int ConfigurationDigit(const QString& fileName) {
  const auto digitAt = [&fileName](int position) -> int {
    if (fileName.size() < position) return -1;
    const QChar c = fileName.at(position - 1);
    return c >= QLatin1Char('0') && c <= QLatin1Char('9') ? c.unicode() - '0' : -1;
  };
  const int at17 = digitAt(17);
  if (at17 > 0) return at17;
  const int at14 = digitAt(14);
  return at14 < 0 ? 0 : at14;
}

ModuleUpdateResult RunModuleFirmwareUpdate(ModbusMaster& master, const Delays& delays,
                                           ModuleKind kind, const QString& path,
                                           const ModuleUpdateHooks& hooks,
                                           const ModuleUpdateOptions& options) {
  const ModuleFirmwareFile file = ReadModuleFirmwareFile(path);
  // Checked before the question, so a wrong file never reaches the prompt or the module.
  if (!file.valid || !FirmwareTagFits(kind, file.tag))
    return Ended(ModuleUpdateOutcome::NotValidFile, NotValidFirmwareText(kind));
  if (!Ask(hooks, kUpdateQuestion)) return Ended(ModuleUpdateOutcome::Declined, QString());
  const ModuleReading reading = ReadAndShow(master, kind, hooks);
  // The reading's own error becomes the message; the reading hook has already shown it.
  if (!reading.completed) return Ended(ModuleUpdateOutcome::ReadFailed, reading.error);

  if (kind == ModuleKind::Ethernet) {
    const auto type = FindModuleType(reading.type);
    // A first-generation file fits only a module without a type register. A later file needs a
    // type code found in the table that is not an integrated drive, so an unknown code is refused.
    const bool fits = file.tag == ModuleFirmwareTag::FirstGeneration
                          ? reading.firstGeneration
                          : !reading.firstGeneration && type && !type->integrated;
    if (!fits) {
      return Ended(ModuleUpdateOutcome::Refused,
                   QStringLiteral("Not a valid DAV or WQF firmware for the connected drive!"));
    }
    // Skipped for DAV modules and for a module with no firmware (boot only). Otherwise the high
    // byte of the configuration must equal the file's digit, e.g. configuration 0x0300 needs digit
    // 3.
    if (!reading.firstGeneration && !reading.bootOnly &&
        ConfigurationDigit(QFileInfo(path).fileName()) != (reading.configuration >> 8)) {
      return Ended(ModuleUpdateOutcome::Refused,
                   QStringLiteral("Configuration Code Mismatch between board and firmware!"));
    }
  }

  // The Profibus module has its own plan; the other kinds share one plan that differs only in its
  // connecting text.
  const ModuleFlashPlan plan = kind == ModuleKind::Profibus
                                   ? ProfibusFirmwarePlan()
                                   : ModuleFirmwarePlan(ConnectingText(kind));
  ModuleUpdateResult result = Program(master, delays, plan, file.image, hooks);
  if (result.outcome == ModuleUpdateOutcome::Updated) {
    if (hooks.status) hooks.status(QString::fromLatin1(kStatusWaitingReset));
    // A fixed wait for the module to reset. comeBackMs is then allowed on top of it.
    delays.wait(options.resetWaitMs, hooks.pumpEvents);
    const int reg =
        kind == ModuleKind::Ethernet ? m::kFirmwareChecksumRegister : m::kBoardChecksumRegister;
    Verify(result, "firmware checksum",
           ReadAfterRestart(master, delays, reg, options.comeBackMs, hooks.pumpEvents, true),
           file.checksum);
  }
  // Reached on every outcome of Program, so the window gets its buttons and polling back.
  if (hooks.busy) hooks.busy(false);
  // Also after NotVerified or NoAnswer, so the fields show what the module now reports; the result
  // is not changed by it.
  if (result.flash == ModuleFlashResult::Programmed) ReadAndShow(master, kind, hooks);
  return result;
}

ModuleUpdateResult RunModuleBootUpdate(ModbusMaster& master, const Delays& delays, ModuleKind kind,
                                       const QString& path, const ModuleUpdateHooks& hooks,
                                       const ModuleUpdateOptions& options) {
  const ModuleBootFile file = ReadModuleBootFile(path);
  if (!file.valid)
    return Ended(ModuleUpdateOutcome::NotValidFile, QString::fromLatin1(kNotValidBoot));
  if (!Ask(hooks, kBootUpdateQuestion)) return Ended(ModuleUpdateOutcome::Declined, QString());
  const ModuleReading reading = ReadAndShow(master, kind, hooks);
  if (!reading.completed) return Ended(ModuleUpdateOutcome::ReadFailed, reading.error);
  if (kind == ModuleKind::Ethernet) {
    if (reading.firstGeneration)
      return Ended(ModuleUpdateOutcome::Refused,
                   QStringLiteral("Boot of DAV boards cannot be updated!"));
    // Compared as raw words, e.g. 0x0011 is refused and 0x0012 passes.
    if (reading.firmwareVersion < kFirstBootUpdatableFirmware)
      return Ended(ModuleUpdateOutcome::Refused,
                   QStringLiteral("Firmware versions lower than V00r12 cannot update boot!"));
  }
  ModuleUpdateResult result =
      Program(master, delays, ModuleBootPlan(ConnectingText(kind)), file.image, hooks);
  if (result.outcome == ModuleUpdateOutcome::Updated) {
    // No reset wait, and needFirmware is false, so the boot version counts as soon as the register
    // answers, even from the boot loader.
    Verify(result, "boot version",
           ReadAfterRestart(master, delays, m::kBootVersionRegister, options.comeBackMs,
                            hooks.pumpEvents, false),
           file.version);
  }
  if (hooks.busy) hooks.busy(false);
  if (result.flash == ModuleFlashResult::Programmed) ReadAndShow(master, kind, hooks);
  return result;
}

}  // namespace tessar
