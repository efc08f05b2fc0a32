/*
 * Runs one final customization of the drive or board at the configured node. prepare() asks the
 * operator for a lot size when no lot is open, then a system serial and a customization code, and
 * keeps the lot's state; execute() follows the branch for the code's kind. Each branch returns a
 * Next: Stop ends with no further record, End certifies without success, and Success also counts
 * the system in the lot. The drive branch checks or downloads firmware, restores defaults, and
 * then works through the setup folder, covering PLC application, cam, configuration, switches,
 * node and motor settings. Errors met in the setup steps go to error_ and later steps continue, so
 * the run ends unsuccessful but certified. Every event is an optional callback.
 */
#include "production/Customization.h"

#include <QDate>
#include <QDateTime>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <variant>

#include "app/AppState.h"
#include "app/ConfigFile.h"
#include "app/WatchList.h"
#include "apps/dictionary/AppDictionary.h"
#include "apps/plc/PlcCompiledFile.h"
#include "apps/plc/PlcDownload.h"
#include "comm/SafeFileWrite.h"
#include "diag/DriveTelemetry.h"
#include "diag/MotorTypeGuard.h"
#include "modules/ModuleSettings.h"
#include "objects/ObjectAccess.h"
#include "production/CamTable.h"
#include "production/FirmwareTable.h"
#include "service/DeviceConfig.h"
#include "service/FirmwareFile.h"
#include "service/FirmwareUpdate.h"
#include "shared/DriveCommands.h"
#include "shared/ModuleRegisters.h"

namespace tessar::production {

namespace fs = std::filesystem;

namespace {

constexpr char kUnknownFile[] = "<< Unknown >>";
constexpr char kNoChecksum[] = "0000";
// "----" marks setup-folder files shown without a checksum; "0000" marks a firmware file before
// its image is loaded.
constexpr char kNoFileChecksum[] = "----";

// Registers of the customization.
constexpr int kConfigurationRegister = 0x40BA;
constexpr int kFirmwareRegister = 0x40BB;
constexpr int kBootVersionRegister = 0x4099;
constexpr int kK7bFirmwareRegister = 0x3109;
constexpr int kBootEraseRegister = 0x4063;
constexpr uint16_t kBootEraseCommand = 257;
constexpr uint16_t kTelemetryConfirm = 8888;
constexpr uint32_t kCalibrationSignature = 0x424C4143;  // C, A, L, B from the low byte up
// Model 1609 writes this word to the module's restore register in place of the guarded EEPROM
// restore.
constexpr uint32_t kIntegratedEepromWord = 0x45434154;
constexpr int kJumperRegister1 = 0x1128;
constexpr int kJumperRegister2 = 0x1129;
constexpr int kRotarySwitchRegister = 0x100E;
constexpr int kDipSwitchRegister = 0x100D;
constexpr int kNodeIdRegister = 0x40B8;
constexpr int kBaudRateRegister = 0x40B9;

constexpr char kStoppedText[] = "The customization was stopped.";
constexpr char kUnsuccessful[] =
    "Customization Procedure Unsuccessful! Check for errors and try again! Error: %d";

// Both separators count. "Fw\\Drive\\a.hex" gives "a.hex", and a path without one is returned
// whole.
std::string FileName(const std::string& factoryPath) {
  const size_t slash = factoryPath.find_last_of("\\/");
  return slash == std::string::npos ? factoryPath : factoryPath.substr(slash + 1);
}

// Four uppercase hex digits, zero-padded: 0x3A gives "003A".
std::string Hex4(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(value));
  return text;
}

// The first line of a small text file of the setup folder, read as "%x" or "%d".
std::optional<std::string> FirstLine(const fs::path& file) {
  // Gives nothing when the file cannot be opened. An empty file gives an empty line, which
  // ReadNumber refuses.
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::string line;
  std::getline(in, line);
  return line;
}

// Unlike ParseTypedNumber, reading stops at the first non-digit and keeps what came before. "1f  #
// note" in base 16 gives 0x1F, and "0x12" gives 0, since the x ends it.
std::optional<uint32_t> ReadNumber(const std::string& text, int base) {
  size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
    ++at;
  uint32_t value = 0;
  size_t digits = 0;
  for (; at < text.size(); ++at, ++digits) {
    const char c = text[at];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    // Eight digits at most keep the value within 32 bits in either base: FFFFFFFF, or 99999999 in
    // decimal.
    if (digit < 0 || digits >= 8) break;
    value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(digit);
  }
  if (digits == 0) return std::nullopt;
  return value;
}

// Bits run from high down to low inclusive, most significant first: Bits(5, 3, 0) gives "0101".
std::string Bits(uint32_t value, int high, int low) {
  std::string text;
  for (int bit = high; bit >= low; --bit)
    text += (value >> bit & 1) != 0 ? '1' : '0';
  return text;
}

std::string DipText(uint32_t value) {
  // 0x1A5 gives "DIP2=0001 DIP1=10100101".
  return "DIP2=" + Bits(value, 11, 8) + " DIP1=" + Bits(value, 7, 0);
}

bool OneOf(int value, std::initializer_list<int> values) {
  for (const int v : values)
    if (v == value) return true;
  return false;
}

}  // namespace

// The source is computed once, so every record of this object names the host and address found at
// construction.
Customization::Customization(AppState& app, CustomizationSetup setup, CustomizationEvents events)
    : app_(app),
      setup_(std::move(setup)),
      events_(std::move(events)),
      source_(LocalCertificationSource()) {}

// Each event wrapper calls its callback only when one is set.
void Customization::phase(const std::string& text) {
  if (events_.phase) events_.phase(text);
}
void Customization::progress(int percent) {
  if (events_.progress) events_.progress(percent);
}
void Customization::file(const std::string& name, const std::string& checksum) {
  if (events_.file) events_.file(name, checksum);
}
void Customization::message(const std::string& text, PromptIcon icon) {
  if (events_.message) events_.message(text, icon);
}
void Customization::busy(bool on) {
  if (events_.busy) events_.busy(on);
}
void Customization::wait(int ms) {
  // In short slices, so that a stop is seen within one: the step after the wait ends there.
  constexpr int kSliceMs = 50;
  // A 120 ms wait runs as 50, 50 and 20 ms, and a stop is checked before each slice. After a stop
  // the rest is not waited.
  for (int left = ms; left > 0 && !stopped(); left -= kSliceMs)
    app_.delays.wait(std::min(left, kSliceMs));
}

// A status of 0 from the master means success.
bool Customization::write16(int node, int reg, uint16_t value) {
  return app_.master.WriteNWords(node, reg, 1, &value) == 0;
}
bool Customization::write32(int node, int reg, uint32_t value) {
  return app_.master.WriteNWords(node, reg, 2, &value) == 0;
}
// Any nonzero status from the master gives nothing.
std::optional<uint32_t> Customization::read(int node, int reg, int words) {
  ReadResult result;
  if (app_.master.ReadNWords(node, reg, words, result) != 0) return std::nullopt;
  return static_cast<uint32_t>(result.value);
}

fs::path Customization::familyRoot() const {
  // root_ is set by driveBranch from the firmware choice. When the folder is not found, the
  // spelled path is returned.
  if (auto found = FindFactoryPath(setup_.folders.root, root_, EntryKind::Folder)) return *found;
  return setup_.folders.root / root_;
}

Customization::SavedLot Customization::openSavedLot() {
  // Nothing is done when a lot is already open or no lot files exist. Files that fail to load are
  // left on disk for the operator.
  if (lot_.open() || !LotFilesExist(setup_.folders.lots)) return SavedLot::None;
  std::string why;
  auto files = LoadLotFiles(setup_.folders.lots, &why);
  if (!files) {
    message("The saved lot cannot be used and is left as it is: " + why, PromptIcon::Warning);
    return SavedLot::Refused;
  }
  report_ = files->report;
  lot_ = std::move(files->state);
  if (events_.lotChanged) events_.lotChanged(lot_);
  // Systems still remaining resume the lot. Otherwise the lot was complete but unprinted, and
  // lotToPrint_ blocks prepare() until lotPrinted().
  if (lot_.remaining > 0) {
    message("Loaded not completed Lot Sequence!", PromptIcon::Warning);
    return SavedLot::Resumed;
  }
  message("Previous Lot Sequence has not been printed!", PromptIcon::Warning);
  lotToPrint_ = true;
  if (events_.printLot) events_.printLot(report_);
  return SavedLot::NotPrinted;
}

void Customization::lotPrinted() {
  // Only a pending print is cleared. The lot files are removed and the state emptied, so the next
  // prepare() starts a new lot.
  if (!lotToPrint_) return;
  lotToPrint_ = false;
  RemoveLotFiles(setup_.folders.lots);
  lot_ = LotState{};
  if (events_.lotChanged) events_.lotChanged(lot_);
}

bool Customization::prepare(const CustomizationQuestions& questions) {
  // The run's state is reset first, so an error or certification from the previous run cannot
  // carry over.
  error_ = kNoError;
  certified_ = false;
  code_.reset();
  fields_.clearForCustomization();
  phase("");
  if (lotToPrint_) {
    message("Previous Lot Sequence has not been printed!", PromptIcon::Warning);
    return false;
  }
  // A new lot: its size, then its delivery file (the lot's name).
  if (!lot_.open()) {
    int systems = 0;
    while (systems == 0) {
      const auto answer = questions.ask(
          QStringLiteral("Lot Systems Number"),
          QStringLiteral("Insert number of systems to be customized: "), QStringLiteral("1"));
      // A cancelled or invalid answer simply asks again, so a new lot cannot start without a size:
      // "abc" and "0" repeat the question.
      if (!answer) continue;
      bool number = false;
      const int value = answer->trimmed().toInt(&number);
      if (!number || value < 1) continue;
      if (value > kLotMaxSystems) {
        message("Lot System Number too high, maximum 256!", PromptIcon::Warning);
        continue;
      }
      systems = value;
    }
    const QDate today = QDate::currentDate();
    const auto name = NextDeliveryLotName(setup_.folders.delivery, today);
    std::string why;
    // An empty delivery file is written at once. If no name is found or the write fails, nothing
    // of the lot is set up.
    if (!name || !SafeWriteFile((setup_.folders.delivery / (*name + ".txt")).string(),
                                std::string(), &why)) {
      message("Unable to store delivery Lot File! Check Network Connection! Procedure Aborted!",
              PromptIcon::Error);
      return false;
    }
    // The lot's position and code wait until the first code is accepted.
    newLot_ = true;
    lot_ = LotState{};
    lot_.remaining = systems;
    lot_.name = *name;
    report_ = LotReportHeading(*name, systems, today, fields_.operatorName);
    if (events_.lotChanged) events_.lotChanged(lot_);
  }
  const auto serial = questions.ask(QStringLiteral("System Serial Number"),
                                    QStringLiteral("Insert System SN (Not Board SN): "), QString());
  if (!serial) return false;
  // The serial must be exactly 16 characters; motorType() later reads characters 7 to 9 of it.
  if (serial->size() != 16) {
    message("System Serial Number not valid! Procedure Aborted!", PromptIcon::Error);
    return false;
  }
  serial_ = serial->toStdString();
  fields_.systemSerial = serial_;
  const auto code = questions.ask(QStringLiteral("Final Customization"),
                                  QStringLiteral("Insert Final Customization Code: "), QString());
  if (!code) return false;
  file(kUnknownFile, kNoChecksum);
  progress(0);
  std::string why;
  code_ = ParseCustomizationCode(code->toStdString(), &why);
  if (!code_) {
    message("Customization Code not valid! Procedure Aborted!", PromptIcon::Error);
    return false;
  }
  // The first accepted code fixes the lot's code. Every later system must type the same text, and
  // a mismatch clears code_, so execute() does nothing.
  if (newLot_) {
    newLot_ = false;
    lot_.position = 1;
    lot_.code = code_->text;
    if (events_.lotChanged) events_.lotChanged(lot_);
  } else if (code_->text != lot_.code) {
    message("Customization Code is different than Lot Customization Code! Procedure Aborted!",
            PromptIcon::Error);
    code_.reset();
    return false;
  }
  fields_.code = code_->text;
  return true;
}

// No error code is set and Stop is returned, so execute() neither counts a success nor certifies.
Customization::Next Customization::abort(const std::string& text) {
  message(text, PromptIcon::Error);
  return Next::Stop;
}

// Without certifyNow the result is End, and execute() certifies. With it, the record is written
// here and Stop keeps execute() from certifying again.
Customization::Next Customization::fail(int error, const std::string& text, PromptIcon icon,
                                        bool certifyNow) {
  error_ = error;
  message(text, icon);
  if (!certifyNow) return Next::End;
  certify();
  return Next::Stop;
}

CustomizationResult Customization::execute() {
  // Without a code from a successful prepare(), the default result is returned.
  if (!code_) return {};
  Next next = Next::Stop;
  switch (code_->kind) {
    case CodeKind::Board:
      next = boardBranch();
      break;
    case CodeKind::K7B:
      next = k7bBranch();
      break;
    case CodeKind::Drive:
      next = driveBranch();
      break;
  }
  // This clears the busy state on every branch exit.
  busy(false);
  CustomizationResult result;
  if (next == Next::Success) {
    success();
    result.done = true;
  }
  // Success and End both certify. Stop does not, being either an abort or a fail that has already
  // certified.
  if (next != Next::Stop) certify();
  result.error = error_;
  result.certified = certified_;
  // Clearing the code makes a second execute() need another prepare().
  code_.reset();
  return result;
}

Customization::Next Customization::boardBranch() {
  DriveTelemetry telemetry(app_);
  if (telemetry.readDriveType(setup_.node) != 0)
    return abort("Cannot get Drive Type! Procedure Aborted!");
  if (app_.identity.DriveType != 51 && app_.identity.DriveType != 68)
    return abort("Unrecognized HVX or GJU Board Type! Procedure Aborted!");
  // A board already holding the code's configuration succeeds with no download. A failed read goes
  // on to the download.
  const auto configuration = read(setup_.node, kConfigurationRegister);
  if (configuration && static_cast<int>(*configuration) == code_->configuration)
    return Next::Success;

  const auto path = FindFactoryMatch(setup_.folders.root, BoardFirmwarePattern(*code_));
  if (path) file(path->filename().string(), kNoChecksum);
  phase("Loading Firmware File");
  FirmwareImage image;
  if (!path ||
      LoadFirmwareImage(QString::fromStdString(path->string()), false, image, app_.delays) != 0)
    return fail(kFirmwareFileError,
                "Unable to load Firmware or not valid firmware! Procedure Aborted",
                PromptIcon::Error, false);
  // The checksum is shown once the image has loaded.
  file(path->filename().string(), Hex4(image.checksum()));

  const auto status = read(setup_.node, drive::kStatusRegister);
  if (!status) return abort("Unable to establish a connection with the drive!");
  // The status word is stored before BootState() is asked, so that call sees the drive's current
  // state.
  app_.identity.DriveStatusWord = *status;
  busy(true);
  phase("Downloading Firmware");
  // Outside boot state, the erase command goes to node 0 and 500 ms pass before programming; the
  // write's result is not checked.
  if (!app_.identity.BootState()) {
    uint16_t erase = kBootEraseCommand;
    app_.master.WriteNWords(0, kBootEraseRegister, 1, &erase);
    wait(500);
  }
  // Progress goes to the progress event. The stop callback can end programming, which then counts
  // as a download failure.
  if (ProgramDriveFlash(
          app_, setup_.node, image, app_.identity.DriveType,
          [this](const FlashProgress& p) { progress(p.percent); },
          [this] { return stopped(); }) != kFlashProgrammed) {
    busy(false);
    return fail(kFirmwareDownloadError, "Unable to Download Firmware! Procedure Aborted!",
                PromptIcon::Error, false);
  }
  phase("Waiting System Reset");
  wait(2000);
  busy(false);
  return Next::Success;
}

Customization::Next Customization::k7bBranch() {
  // This branch only reads. Boot version, configuration and firmware version must each match the
  // code, a failed read aborts without a record, and a mismatch records its error code through
  // fail().
  const auto boot = read(setup_.node, kBootVersionRegister);
  if (!boot) return abort("Cannot get Boot Version! Procedure Aborted!");
  if (static_cast<int>(*boot) != code_->bootVersion)
    return fail(kBootVersionError,
                "Boot Version is not the required one! Download again Boot&Firmware with JTAG and "
                "retry. Procedure Aborted!");
  const auto configuration = read(setup_.node, kConfigurationRegister);
  if (!configuration) return abort("Cannot get Configuraion Code! Procedure Aborted!");
  if (static_cast<int>(*configuration) != code_->configuration)
    return fail(kFirmwareTypeError,
                "Firmware Type is not the required one! Download again Firmware and retry. "
                "Procedure Aborted!");
  const bool oldBoard = (code_->configuration == 0x470 || code_->configuration == 0x471) &&
                        app_.identity.DriveSubtype == 4;
  // Configurations 0x470 and 0x471 on subtype 4 read the firmware from the other register.
  const auto firmware = read(setup_.node, oldBoard ? kK7bFirmwareRegister : kFirmwareRegister);
  if (!firmware) return abort("Cannot get Firmware Version! Procedure Aborted!");
  app_.identity.FirmwareWord = *firmware;
  if (static_cast<int>(*firmware) != code_->firmwareWord())
    return fail(kFirmwareVersionError,
                "Firmware Version is not the required one! Download again Firmware and retry. "
                "Procedure Aborted!");
  // The firmware name for the record is set only when every check has matched.
  fields_.firmwareName = K7bFirmwareName(*code_);
  return Next::Success;
}

Customization::Next Customization::driveBranch() {
  const int node = setup_.node;
  const auto firmwareWord = read(node, kFirmwareRegister);
  if (!firmwareWord) return abort("Cannot get Firmware Version! Procedure Aborted!");
  app_.identity.FirmwareWord = *firmwareWord;
  DriveTelemetry telemetry(app_);
  telemetry.readIdentity(node);
  const ProductIdentity& identity = telemetry.identity();

  // The model is the upper 16 bits of the product code, and the low byte is passed as well.
  // 0x06490012 gives model 1609 and 0x12.
  modelCode_ = static_cast<int>(identity.productCode >> 16);
  const auto choice =
      ChooseDriveFirmware(modelCode_, static_cast<int>(identity.productCode & 0xFF), *code_);
  // A refused choice aborts, leaving no record.
  if (const auto* refusal = std::get_if<FirmwareRefusal>(&choice)) return abort(refusal->message);
  const FirmwareChoice& firmware = std::get<FirmwareChoice>(choice);
  // root_ and shortForm_ steer later steps: the setup folder root, the dictionary edition, the PLC
  // form, and whether the module, store and motor steps run.
  root_ = firmware.root;
  shortForm_ = firmware.shortForm;
  fields_.boardIdentity =
      BoardIdentityText(identity.serialNumber, identity.productCode, identity.revisionNumber);
  fields_.firmwareName = FileName(firmware.path);
  file(fields_.firmwareName, kNoChecksum);

  phase("Reset Telemetry");
  write16(node, drive::kCommandRegister, drive::kCommandResetTelemetry);
  wait(1000);

  phase("Loading Firmware File");
  FirmwareImage image;
  const auto path = FindFactoryPath(setup_.folders.root, firmware.path);
  // A stop before loading still records kFirmwareFileError.
  if (stopped()) return fail(kFirmwareFileError, kStoppedText, PromptIcon::Warning);
  if (!path || LoadFirmwareImage(QString::fromStdString(path->string()), shortForm_, image,
                                 app_.delays) != 0)
    return fail(kFirmwareFileError,
                "Unable to load Firmware or not valid firmware! Procedure Aborted");
  file(fields_.firmwareName, Hex4(image.checksum()));

  busy(true);
  phase("Downloading Firmware");
  // Both registers are read, and the identity is updated with whatever was read even on a
  // mismatch. The result is true only when both reads succeed and match the code; it is used first
  // to skip the download and again to verify it.
  const auto sameFirmware = [&] {
    const auto configuration = read(node, kConfigurationRegister);
    const auto version = read(node, kFirmwareRegister);
    if (configuration) app_.identity.ProductCode = *configuration;
    if (version) app_.identity.FirmwareWord = *version;
    return configuration && version && static_cast<int>(*configuration) == code_->configuration &&
           static_cast<int>(*version) == code_->firmwareWord();
  };
  if (!sameFirmware()) {
    if (ProgramDriveFlash(
            app_, node, image, app_.identity.DriveType,
            [this](const FlashProgress& p) { progress(p.percent); },
            [this] { return stopped(); }) != kFlashProgrammed) {
      busy(false);
      return fail(kFirmwareDownloadError, "Unable to Download Firmware! Procedure Aborted!");
    }
    phase("Waiting System Reset");
    // The drive gets 6000 ms to restart on the new firmware before the comparison.
    wait(6000);
    phase("Comparing Firmware");
    if (!sameFirmware()) {
      busy(false);
      return fail(kFirmwareDifferentError,
                  "Download Firmware Procedure Unsuccessfull! Retry Again!");
    }
  }

  phase("Reset Telemetry");
  write16(node, drive::kCommandRegister, drive::kCommandResetTelemetry);
  // The confirm word follows the reset command at once, with no wait between them.
  write16(node, drive::kCommandRegister, kTelemetryConfirm);
  wait(1000);
  busy(false);

  phase("Restore Parameters");
  if (stopped()) return fail(kRestoreError, kStoppedText, PromptIcon::Warning);
  // Defaults are restored here; a configuration file found in the setup folder later overrides
  // them.
  if (!write32(node, drive::kRestoreRegister, drive::kRestoreSignature))
    return fail(kRestoreError, "Unable to restore default parameters!");

  // The family is bits 8 to 11: 0x692 gives 0x600. Family 0x800 only needs the module code to be
  // readable, while 0x600 also checks it and restores the module.
  const int family = code_->configuration & 0xF00;
  if (!shortForm_ && (family == 0x600 || family == 0x800)) {
    const auto moduleCode = read(module::kNode, kConfigurationRegister);
    if (!moduleCode) return fail(kModuleUnreadableError, "Unable to read drive type!");
    if (family == 0x600) {
      if (static_cast<int>(*moduleCode) != code_->configuration)
        return fail(kModuleFirmwareError,
                    "Communication Module Firmware not compatible with main firmware. Update "
                    "Communication Module firmware!");
      // restored starts at 1, so a missing guard shows its message and the restore failure
      // follows.
      int restored = 1;
      if (modelCode_ == 1609) {
        restored = write32(module::kNode, drive::kRestoreRegister, kIntegratedEepromWord) ? 0 : 1;
      } else if (const auto guard = ModuleEepromGuard(setup_.settingsPath)) {
        restored = RestoreModuleEeprom(app_.master, *guard);
      } else {
        message(MissingModuleGuardText(setup_.settingsPath).toStdString(), PromptIcon::Error);
      }
      if (restored != 0) return fail(kRestoreError, "Unable to restore default parameters!");
    }
  }

  // After 4000 ms the drive type is read again, and the object table used to load the
  // configuration file is chosen from the refreshed identity.
  wait(4000);
  if (stopped()) return fail(kModuleUnreadableError, kStoppedText, PromptIcon::Warning);
  if (telemetry.readDriveType(node) != 0)
    return fail(kModuleUnreadableError, "Unable to read drive type!");
  objects_.SelectObjectTable(AutomaticTableChoice(app_.link.IsK7BBoard, app_.link.IsN682Board,
                                                  static_cast<int>(app_.identity.DriveType),
                                                  static_cast<int>(app_.identity.FirmwareWord)));

  const Next next = setupFolderSteps();
  if (next != Next::Success) return next;
  // Setup steps that recorded an error still return Success. They end here as End, with the
  // unsuccessful message, and are certified without counting a success.
  if (error_ != kNoError) {
    char text[160];
    std::snprintf(text, sizeof text, kUnsuccessful, error_);
    message(text, PromptIcon::Warning);
    phase(text);
    return Next::End;
  }
  return Next::Success;
}

Customization::Next Customization::setupFolderSteps() {
  const int node = setup_.node;
  char setupPattern[32];
  // Setup 12 gives "Setup\\0012*": the code zero-padded to four digits, followed by any name.
  std::snprintf(setupPattern, sizeof setupPattern, "Setup\\%04d*", code_->setup);
  const auto folder = FindFactoryMatch(familyRoot(), setupPattern, EntryKind::Folder);
  if (!folder) {
    error_ = kSetupMissingError;
    message("Setup Code not found!", PromptIcon::Warning);
    // The missing folder is recorded in error_ and Success is returned, so driveBranch ends it
    // unsuccessful and certified.
    return Next::Success;  // the unsuccessful end follows
  }
  // Info.txt is read whole and goes to the notes event only when it is not empty.
  if (const auto info = FindFactoryPath(*folder, "Info.txt")) {
    std::ifstream in(*info, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!text.empty() && events_.notes) events_.notes(text);
  }

  const int configuration = code_->configuration;
  // PLC configurations have 9 in bits 4 to 7, for example 0x490 or 0x692.
  const bool plcCode = (configuration & 0xF0) == 0x90;
  // One dictionary serves both the PLC download and the cam send, in the edition that the short
  // form selects.
  AppDictionary dictionary(shortForm_ ? DictionaryEdition::A : DictionaryEdition::B);
  if (plcCode) {
    // A .tsplcobj file is preferred; the .k3plcobj extension is tried only in normal form.
    std::optional<fs::path> application = FindFirstMatch(*folder, "*.tsplcobj", EntryKind::File);
    if (!application && !shortForm_)
      application = FindFirstMatch(*folder, "*.k3plcobj", EntryKind::File);
    if (!application) {
      error_ = kPlcMissingError;
      message("kvPLC Application not found! Should be downloaded at least a NoProg application!",
              PromptIcon::Warning);
    } else {
      const std::string name = application->filename().string();
      file(name, kNoFileChecksum);
      fields_.applicationName = name;
      progress(0);
      phase("Loading kvPLC File");
      const plc::CompiledForm form =
          shortForm_ ? plc::CompiledForm::Short : plc::CompiledForm::Normal;
      const plc::CompiledResult compiled = plc::ReadCompiledProject(
          *application, form, configuration, [this](int ms) { app_.delays.wait(ms); });
      if (!compiled) {
        error_ = kRestoreError;
        message(
            "Problem encountered loading the kvPLC Application! Check Tessar Monitor/kvPLC "
            "Application compatibility!",
            PromptIcon::Warning);
      } else {
        busy(true);
        phase("Downloading kvPLC File");
        plc::DownloadOptions options;
        options.node = node;
        options.configCode = configuration;
        options.form = form;
        plc::DownloadCallbacks callbacks;
        // Progress becomes a percentage: 30 of 120 gives 25, and a zero maximum gives 0.
        callbacks.progress = [this](int value, int maximum) {
          progress(maximum > 0 ? value * 100 / maximum : 0);
        };
        callbacks.stopRequested = [this] { return stopped(); };
        callbacks.wait = [this](int ms) { app_.delays.wait(ms); };
        const plc::DownloadResult sent =
            plc::DownloadPlcProject(app_.master, dictionary, *compiled.project, options, callbacks);
        busy(false);
        if (!sent.ok) {
          error_ = kPlcSendError;
          message(
              "Problem encountered sending the kvPLC Application! Check firmware/kvPLC "
              "Application compatibility!",
              PromptIcon::Warning);
        }
      }
    }
  }
  // Each stop check between steps records the error code of the step it prevents.
  if (stopped()) return fail(kCamSendError, kStoppedText, PromptIcon::Warning);

  // Only configurations 0x490 and 0x492 take a cam, and a missing cam file records no error.
  if (configuration == 0x490 || configuration == 0x492) {
    if (const auto cam = FindFirstMatch(*folder, "*.kvCAM", EntryKind::File)) {
      const std::string name = cam->filename().string();
      fields_.camName = name;
      file(name, kNoFileChecksum);
      progress(0);
      phase("Loading CAM File");
      const auto table = LoadCamTable(*cam);
      if (!table) {
        error_ = kCamLoadError;
        message(
            "Problem encountered loading the CAM File! Check Tessar Monitor/kvPLC Application "
            "compatibility!",
            PromptIcon::Warning);
      } else {
        phase("Downloading CAM File");
        CamSendOptions options;
        // The send asks events_.stop itself, between its accesses.
        options.stop = events_.stop;
        options.storeWait = setup_.camStoreWait;
        if (!SendCamTable(app_.master, node, dictionary, app_.delays, *table, options)) {
          error_ = kCamSendError;
          message(
              "Problem encountered sending the CAM File! Check firmware/kvPLC Application "
              "compatibility!",
              PromptIcon::Warning);
        }
      }
    }
  }
  if (stopped()) return fail(kConfigSendError, kStoppedText, PromptIcon::Warning);

  // LoadConfiguration marks objects in objects_, and DownloadMarkedObjects writes those to the
  // drive. In normal form the store write follows even after a failed download, and its result is
  // not checked.
  if (const auto config = FindFirstMatch(*folder, "*.cfg", EntryKind::File)) {
    const std::string name = config->filename().string();
    fields_.configName = name;
    file(name, kNoFileChecksum);
    // The file goes to the drive from a model of its own: the main window's watch list and
    // values stay as the technician left them.
    WatchList watchList;
    std::FILE* in = std::fopen(config->c_str(), "rb");
    const bool loaded = in != nullptr && LoadConfiguration(in, watchList, objects_);
    if (in != nullptr) std::fclose(in);
    phase("Downloading Configuration File");
    if (!loaded || DownloadMarkedObjects(app_.master, objects_, node) != 0) {
      error_ = kConfigSendError;
      message(
          "Problem encountered sending the configuration file! Check firmware/config file "
          "compatibility!",
          PromptIcon::Warning);
    }
    if (!shortForm_) write32(node, drive::kStoreRegister, kCalibrationSignature);
  } else if (!plcCode) {
    write32(node, drive::kRestoreRegister, drive::kRestoreSignature);
  }

  phase("Waiting System Reset");
  write16(node, drive::kCommandRegister, drive::kCommandResetTelemetry);
  wait(3000);
  // After any recorded error, the switch checks, node settings and motor type are skipped.
  if (error_ != kNoError) return Next::Success;  // the unsuccessful end follows

  // The jumper and switch checks only warn; they never set error_.
  jumpers(*folder);
  switches(*folder);
  if (events_.refreshTelemetry) events_.refreshTelemetry();
  if (nodeSettings(*folder) == Next::Stop) return Next::Stop;
  if (motorType() == Next::Stop) return Next::Stop;
  phase("Waiting System Reset");
  write16(node, drive::kCommandRegister, drive::kCommandResetDrive);
  wait(3000);
  return Next::Success;
}

void Customization::jumpers(const fs::path& setupFolder) {
  // Only the listed models are checked. A failed read shows as 0 in the current text and always
  // counts as a mismatch.
  if (!OneOf(modelCode_, {1155, 1286, 1345, 1383})) return;
  const auto first = read(setup_.node, kJumperRegister1);
  const auto second = read(setup_.node, kJumperRegister2);
  const uint32_t j1 = first.value_or(0);
  const uint32_t j2 = second.value_or(0);
  const std::string text =
      std::string("Current JMP600: ") + (j1 != 0 ? "2 and " : "1 and ") + (j2 != 0 ? "4" : "3");
  const auto file = FindFactoryPath(setupFolder, "Jumpers.txt");
  const auto line = file ? FirstLine(*file) : std::nullopt;
  const auto required = line ? ReadNumber(*line, 16) : std::nullopt;
  if (!required) {
    message(text + " : Check Analog Inputs settings according to customer requirements!",
            PromptIcon::Warning);
    return;
  }
  // Bits 4 to 7 of Jumpers.txt give the first jumper and bits 0 to 3 the second. "10" wants 1 and
  // 0, shown as "2 and 3", and each register must equal its value exactly.
  const uint32_t want1 = *required >> 4 & 0xF;
  const uint32_t want2 = *required & 0xF;
  if (first && second && j1 == want1 && j2 == want2) return;
  message(text + " : Required: " + (want1 != 0 ? "2 and " : "1 and ") + (want2 != 0 ? "4" : "3"),
          PromptIcon::Warning);
}

void Customization::switches(const fs::path& setupFolder) {
  // The listed models are skipped. Without a readable Dips.txt nothing is checked.
  if (OneOf(modelCode_, {1121, 1413, 1554, 1559, 1587, 1601, 1623, 1635})) return;
  const auto file = FindFactoryPath(setupFolder, "Dips.txt");
  const auto line = file ? FirstLine(*file) : std::nullopt;
  const auto value = line ? ReadNumber(*line, 16) : std::nullopt;
  if (!value) return;
  const bool twoRotaries = OneOf(modelCode_, {1552, 1576, 1603, 1608, 1593, 1609, 1633});
  // 0x2B is 43. One rotary gives rotary 3 (43&7) and dips 5 (43>>3); two rotaries give rotary 5
  // and dips 3 (43&3).
  const uint32_t rotary = twoRotaries ? *value >> 3 : *value & 7;
  const uint32_t dips = twoRotaries ? *value & 3 : *value >> 3;
  if (OneOf(modelCode_, {1537, 1552, 1573, 1576, 1608, 1593, 1609, 1633, 1603})) {
    const auto current = read(setup_.node, kRotarySwitchRegister);
    if (!current) {
      message("Cannot check RotoSwitches status!", PromptIcon::Warning);
    } else if (*current != rotary) {
      // The pair models show R1 from the low nibble and R2 from the next; 1633 takes the
      // two-rotary split but shows a single ROTO value.
      const bool pair = OneOf(modelCode_, {1552, 1576, 1603, 1608, 1593, 1609});
      const auto roto = [pair](uint32_t v) {
        return pair ? "R1=" + std::to_string(v & 15) + " R2=" + std::to_string(v >> 4)
                    : "ROTO=" + std::to_string(v);
      };
      message("Current Roto Switches value doesn't match the required one!\nCurrent  : " +
                  roto(*current) + "\nRequired: " + roto(rotary),
              PromptIcon::Warning);
    }
  }
  // The dip check runs for every model not skipped, whether or not it has a rotary check.
  const auto current = read(setup_.node, kDipSwitchRegister);
  if (!current) {
    message("Cannot check Dips Switches status!", PromptIcon::Warning);
  } else if (*current != dips) {
    message("Current Dips Switches value doesn't match the required one!\nCurrent  : " +
                DipText(*current) + "\nRequired: " + DipText(dips),
            PromptIcon::Warning);
  }
}

Customization::Next Customization::nodeSettings(const fs::path& setupFolder) {
  // Baud_Id.txt holds the decimal baud-rate code on its first line and the node id on its second.
  // Without the file nothing changes.
  const auto file = FindFactoryPath(setupFolder, "Baud_Id.txt");
  if (!file) return Next::Success;
  std::ifstream in(*file);
  std::string baudLine;
  std::string nodeLine;
  std::getline(in, baudLine);
  std::getline(in, nodeLine);
  const auto baud = ReadNumber(baudLine, 10);
  const auto nodeId = ReadNumber(nodeLine, 10);
  if (!baud || !nodeId || *baud > 255 || *nodeId > 255) {
    error_ = kNodeSettingsError;
    message("Baud_Id.txt does not hold a baud-rate code and a node id!", PromptIcon::Warning);
    return Next::Success;
  }
  phase("Setting NodeId: " + std::to_string(*nodeId) + " BaudRate: " + std::to_string(*baud));
  const auto guards = ReadLinkGuards(setup_.settingsPath);
  if (!guards) {
    error_ = kNodeSettingsError;
    message(MissingGuardsText(setup_.settingsPath), PromptIcon::Error);
    return Next::Success;
  }
  if (!write16(setup_.node, kNodeIdRegister,
               static_cast<uint16_t>(guards->nodeId << 8 | (*nodeId & 0xFF)))) {
    error_ = kNodeSettingsError;
    message(kStoreNodeFailed, PromptIcon::Error);
  }
  wait(500);
  if (!write16(setup_.node, kBaudRateRegister,
               static_cast<uint16_t>(guards->baudRate << 8 | (*baud & 0xFF)))) {
    error_ = kNodeSettingsError;
    message(kStoreBaudFailed, PromptIcon::Error);
  }
  wait(500);
  return Next::Success;
}

Customization::Next Customization::motorType() {
  // The motor type is written only in normal form, and only when the low 12 bits of the firmware
  // word exceed 278.
  if (shortForm_ || (app_.identity.FirmwareWord & 0xFFF) <= 278) return Next::Success;
  // Serial characters 7 to 9 are read as hex. "123" gives type 1, and anything else, "12G"
  // included, gives 0.
  const auto digits = ReadNumber(serial_.substr(7, 3), 16);
  const int type = digits && *digits == 0x123 ? 1 : 0;
  const auto guard = MotorTypeGuard(setup_.settingsPath);
  if (!guard) {
    error_ = kMotorTypeError;
    message("The motor type guard byte is not set! Set MotorType in the [DriveGuards] section of " +
                setup_.settingsPath.toStdString(),
            PromptIcon::Error);
    return Next::Success;
  }
  if (!write16(setup_.node, kMotorTypeRegister, MotorTypeWord(type, *guard))) {
    error_ = kMotorTypeError;
    message("Unable to store Motor_Type!", PromptIcon::Error);
  }
  wait(500);
  return Next::Success;
}

void Customization::success() {
  message(kSucceeded, PromptIcon::Information);
  phase(kSucceeded);
  std::string why;
  // The bench signal file is written empty on every success, inside a lot or not.
  SafeWriteFile((setup_.folders.benchSignal / kBenchSignalFile).string(), std::string(), &why);
  // Without an open lot, or for a serial the lot already holds, nothing is counted, so a system
  // customized twice takes one slot.
  if (!lot_.open() || lot_.holds(serial_)) return;
  report_ += LotReportLine(lot_.position, serial_, code_->text, fields_.firmwareName);
  // Positions start at 1, so slot position-1 holds this serial.
  lot_.serials[static_cast<size_t>(lot_.position - 1)] = serial_;
  --lot_.remaining;
  ++lot_.position;
  if (events_.lotChanged) events_.lotChanged(lot_);
  // The lot files are saved after each system, so openSavedLot() can resume after a restart.
  if (!SaveLotFiles(setup_.folders.lots, LotFiles{report_, lot_}, &why))
    message("The lot cannot be saved: " + why, PromptIcon::Warning);
  if (lot_.remaining > 0) return;
  // On the last system the delivery file is rewritten with the lot's text. The print request and
  // lotToPrint_ then hold further runs until lotPrinted().
  if (!SafeWriteFile((setup_.folders.delivery / (lot_.name + ".txt")).string(),
                     DeliveryLotText(lot_), &why))
    message("Unable to store delivery Lot File! Check Network Connection!", PromptIcon::Warning);
  lotToPrint_ = true;
  if (events_.printLot) events_.printLot(report_);
}

void Customization::certify() {
  // At most one record is written per run, since prepare() clears certified_. The record's time is
  // when certify() runs.
  if (certified_) return;
  certified_ = true;
  const std::string record =
      CertificationRecord(fields_, error_, QDateTime::currentDateTime(), source_);
  if (!AppendCertification(CertificationFile(setup_.folders.root), record))
    message("Cannot update Certification File! Unable to add certification results!",
            PromptIcon::Warning);
}

}  // namespace tessar::production
