// A firmware or boot update of a module at node 128, as the module windows and tessar-cli run
// it: the file check, the question, a Read, the checks of the file against the module, the
// programming, and afterwards the module read again to see that it runs the new image. The
// EtherCAT/Ethernet modules, the Profibus module and the QWV00 board differ in their checks
// and in the plan of their programming; the steps are one routine.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

#include "modules/ModuleFiles.h"
#include "modules/ModuleFlash.h"
#include "modules/ModuleIdentity.h"

namespace tessar {

class Delays;
class ModbusMaster;

enum class ModuleKind { Ethernet, Profibus, Qwv00 };

ModuleReading ReadModule(ModbusMaster& master, ModuleKind kind);

// Texts the user reads, shared by the windows and the command line.
inline constexpr char kNotValidBoot[] = "Not a valid Boot!";
inline constexpr char kUpdateQuestion[] = "Are you sure to update software?";
inline constexpr char kBootUpdateQuestion[] =
    "Are you sure to update software? If the boot update process fails, the drive must be sent "
    "to KORA for repair!";
inline constexpr char kModuleUpdateDone[] = "Software update completed succesfully!";
inline constexpr char kStatusWaitingReset[] = "Waiting Module Reset..";
inline constexpr char kStatusUpdateDone[] = "Update completed succesfully!";
inline constexpr char kStatusNotVerified[] = "Update not verified!";
inline constexpr char kStatusStopped[] = "Update stopped";
QString NotValidFirmwareText(ModuleKind kind);
QString ConnectingText(ModuleKind kind);

// Whether a firmware file with this tag is one for this kind of window at all.
bool FirmwareTagFits(ModuleKind kind, ModuleFirmwareTag tag);
// The configuration digit of a later module's firmware file name (without folder): the
// character at position 17 (from 1), or at 14 when that one is not a digit or is 0; 0 when
// neither is a digit.
int ConfigurationDigit(const QString& fileName);

enum class ModuleUpdateOutcome {
  Updated,       // programmed, and the module runs the new image
  NotVerified,   // programmed, but the module reports another checksum or version
  NoAnswer,      // programmed, but the module did not come back
  Declined,      // No to the question
  NotValidFile,  // the file check refused the file
  ReadFailed,    // the Read before programming did not complete
  Refused,       // a check of the file against the module failed (message says which)
  FlashFailed,   // programming failed
  Stopped,       // stopped between blocks: the module is left in its boot loader
};

struct ModuleUpdateResult {
  ModuleUpdateOutcome outcome = ModuleUpdateOutcome::FlashFailed;
  QString message;  // what to tell the user; empty for Declined
  ModuleFlashResult flash = ModuleFlashResult::RequestFailed;
  uint16_t expected = 0;             // the file's checksum word or boot version
  std::optional<uint16_t> reported;  // what the module reported afterwards
  bool success() const { return outcome == ModuleUpdateOutcome::Updated; }
};

struct ModuleUpdateHooks {
  std::function<bool(const QString& question)> ask;   // Yes/No; true goes on
  std::function<void(const ModuleReading&)> reading;  // a Read to show (before and after)
  std::function<void(bool busy)> busy;                // programming starts (true) and ends
  std::function<void(const QString& status)> status;  // a status text outside the programming
  ModuleFlashProgressFn progress;
  ModuleFlashStopFn stop;
  bool pumpEvents = false;  // waits let the window's messages run
};

struct ModuleUpdateOptions {
  int resetWaitMs = 6000;  // after a firmware update, before the module is read again
  int comeBackMs = 4000;   // how much longer the module may take to answer again
};

// `path` is the file as the window or the command line names it.
ModuleUpdateResult RunModuleFirmwareUpdate(ModbusMaster& master, const Delays& delays,
                                           ModuleKind kind, const QString& path,
                                           const ModuleUpdateHooks& hooks,
                                           const ModuleUpdateOptions& options = {});
ModuleUpdateResult RunModuleBootUpdate(ModbusMaster& master, const Delays& delays, ModuleKind kind,
                                       const QString& path, const ModuleUpdateHooks& hooks,
                                       const ModuleUpdateOptions& options = {});

}  // namespace tessar
