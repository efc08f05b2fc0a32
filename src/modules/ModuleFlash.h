// Writing an image into an option module's flash through its boot loader at node 128: the
// length, the erase and its confirmation, the block size and start address, the image in
// 64-byte blocks, the last block's word count and the end of programming. The firmware and
// boot programming of the EtherCAT/Ethernet modules, the QWV00 board's (the same) and the
// Profibus module's are one routine; what differs between them is a ModuleFlashPlan.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <span>

namespace tessar {

class Delays;
class ModbusMaster;

struct ModuleFlashPlan {
  QString connectingText;  // the status while the module's presence is checked
  uint16_t eraseCommand = 0;
  uint16_t erasedStatus = 0;  // what the flash status register shows after the erase
  uint16_t blockCommand = 0;
  uint16_t endCommand = 0;
  // The image length goes to the address register before the erase and the start address
  // after it (firmware); a boot image sets only the block size.
  bool writesLength = true;
  int eraseWaitMs = 500;   // after each erase command, before its status is read
  int setupWaitMs = 500;   // after the erase, before the block size is set
  int blockPauseMs = 2;    // after each data write and each block command
  int endWaitMs = 500;     // before the end command
  int afterEndWaitMs = 0;  // after it
  // The last block's word count and data go out even when the count is 0.
  bool lastBlockAlways = false;
};

// The EtherCAT/Ethernet modules' firmware and boot programming (the QWV00 board's too, with
// its own status text), and the Profibus module's firmware programming.
ModuleFlashPlan ModuleFirmwarePlan(const QString& connectingText);
ModuleFlashPlan ModuleBootPlan(const QString& connectingText);
ModuleFlashPlan ProfibusFirmwarePlan();

enum class ModuleFlashResult {
  Programmed,
  RequestFailed,      // a read or write got no good answer
  EraseNotConfirmed,  // the flash status did not show the erase done, twice
  Stopped,  // the caller asked to stop between blocks: the module stays in its boot loader
};

struct ModuleFlashProgress {
  QString status;   // empty: unchanged
  int percent = 0;  // 0..100
  int elapsedSeconds = 0;
};
using ModuleFlashProgressFn = std::function<void(const ModuleFlashProgress&)>;
// Asked before the first block and before each further one; true stops the programming.
using ModuleFlashStopFn = std::function<bool()>;

// Waits go through `delays` (pumping the window's messages when `pumpEvents`).
ModuleFlashResult ProgramModuleFlash(ModbusMaster& master, const Delays& delays,
                                     const ModuleFlashPlan& plan, std::span<const uint8_t> image,
                                     const ModuleFlashProgressFn& progress = {},
                                     const ModuleFlashStopFn& stop = {}, bool pumpEvents = false);

// "%2d:%02d", minutes and seconds.
QString ElapsedText(int seconds);

}  // namespace tessar
