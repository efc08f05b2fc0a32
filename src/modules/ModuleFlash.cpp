/*
 * Programs an option module's flash over Modbus in one fixed sequence, taking its commands, erased
 * status and waits from a ModuleFlashPlan; each plan builder starts from the firmware plan and
 * overrides only what differs. Session wraps the master's one-word, two-word and block writes to
 * the module node, counting a zero return as success, and sends every wait through Delays.
 * ProgramModuleFlash checks that the module answers, erases with confirmation, streams full blocks
 * with stop checks and progress between them, then sends the tail block and the end command. Any
 * failed request returns at once, with no cleanup.
 */
#include "modules/ModuleFlash.h"

#include <chrono>
#include <vector>

#include "app/Delays.h"
#include "comm/ModbusMaster.h"
#include "service/FirmwareFile.h"
#include "shared/ModuleRegisters.h"

namespace tessar {

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kBlockBytes = module::kFlashBlockWords * 2;

class Session {
 public:
  Session(ModbusMaster& master, const Delays& delays, bool pump)
      : master_(master), delays_(delays), pump_(pump) {}

  // With no `value`, only a good answer counts, as in the presence check.
  bool read(int reg, int32_t* value = nullptr) {
    ReadResult result;
    if (master_.ReadNWords(module::kNode, reg, 1, result) != 0) return false;
    if (value != nullptr) *value = result.value;
    return true;
  }
  bool write16(int reg, uint16_t value) {
    return master_.WriteNWords(module::kNode, reg, 1, &value) == 0;
  }
  bool write32(int reg, uint32_t value) {
    return master_.WriteNWords(module::kNode, reg, 2, &value) == 0;
  }
  // Always sends kFlashBlockWords words, the tail block included.
  bool writeBlock(const FirmwareImage& image, size_t offset) {
    const auto block = image.block(offset);
    return master_.WriteNWords(module::kNode, module::kFlashDataRegister, module::kFlashBlockWords,
                               block.data()) == 0;
  }
  // A zero or negative wait never reaches Delays, which is how a plan drops a pause.
  void wait(int ms) {
    if (ms > 0) delays_.wait(ms, pump_);
  }

 private:
  ModbusMaster& master_;
  const Delays& delays_;
  bool pump_;
};

}  // namespace

ModuleFlashPlan ModuleFirmwarePlan(const QString& connectingText) {
  ModuleFlashPlan plan;
  plan.connectingText = connectingText;
  plan.eraseCommand = module::kFirmwareErase;
  plan.erasedStatus = module::kFirmwareErased;
  plan.blockCommand = module::kFirmwareProgramBlock;
  plan.endCommand = module::kFirmwareEnd;
  return plan;
}

// Boot images use their own commands and erased status, skip both address-register writes, and
// wait 500 ms after the end command.
ModuleFlashPlan ModuleBootPlan(const QString& connectingText) {
  ModuleFlashPlan plan = ModuleFirmwarePlan(connectingText);
  plan.eraseCommand = module::kBootErase;
  plan.erasedStatus = module::kBootErased;
  plan.blockCommand = module::kBootProgramBlock;
  plan.endCommand = module::kBootEnd;
  plan.writesLength = false;
  plan.afterEndWaitMs = 500;
  return plan;
}

// The Profibus module gets the firmware commands with no erase, setup, block or end waits, and
// always gets a tail block, even one of 0 words.
ModuleFlashPlan ProfibusFirmwarePlan() {
  ModuleFlashPlan plan = ModuleFirmwarePlan(QStringLiteral("Connecting to ZAD"));
  plan.eraseWaitMs = 0;
  plan.setupWaitMs = 0;
  plan.blockPauseMs = 0;
  plan.endWaitMs = 0;
  plan.lastBlockAlways = true;
  return plan;
}

// Minutes are space-padded and seconds zero-padded: 125 gives " 2:05".
QString ElapsedText(int seconds) {
  return QString::asprintf("%2d:%02d", seconds / 60, seconds % 60);
}

ModuleFlashResult ProgramModuleFlash(ModbusMaster& master, const Delays& delays,
                                     const ModuleFlashPlan& plan, std::span<const uint8_t> bytes,
                                     const ModuleFlashProgressFn& progress,
                                     const ModuleFlashStopFn& stop, bool pumpEvents) {
  Session module(master, delays, pumpEvents);
  // The blocks come from the drive's image class: 64 bytes, zeros past the end.
  const FirmwareImage image(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  const size_t length = bytes.size();
  const Clock::time_point started = Clock::now();
  // Elapsed seconds count from the start of this call; nothing is reported without a progress
  // callback.
  const auto report = [&](const QString& status, int percent) {
    if (!progress) return;
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started).count();
    progress({status, percent, static_cast<int>(elapsed)});
  };
  const auto stopped = [&stop] { return stop && stop(); };

  report(plan.connectingText, 0);
  // The register's value is ignored; only a good answer matters.
  if (!module.read(module::kFlashCommandRegister)) return ModuleFlashResult::RequestFailed;

  report(QStringLiteral("Clearing FLASH"), 0);
  if (plan.writesLength &&
      !module.write32(module::kFlashAddressRegister, static_cast<uint32_t>(length)))
    return ModuleFlashResult::RequestFailed;
  bool erased = false;
  // At most two erase attempts; a failed write or status read ends the run instead of counting as
  // a try.
  for (int attempt = 0; attempt < 2 && !erased; ++attempt) {
    if (!module.write16(module::kFlashCommandRegister, plan.eraseCommand))
      return ModuleFlashResult::RequestFailed;
    module.wait(plan.eraseWaitMs);
    int32_t status = 0;
    if (!module.read(module::kFlashStatusRegister, &status))
      return ModuleFlashResult::RequestFailed;
    erased = status == plan.erasedStatus;
  }
  if (!erased) return ModuleFlashResult::EraseNotConfirmed;

  // The block count is set once for all full blocks; the tail rewrites it.
  module.wait(plan.setupWaitMs);
  if (!module.write16(module::kFlashCountRegister, module::kFlashBlockWords))
    return ModuleFlashResult::RequestFailed;
  if (plan.writesLength && !module.write32(module::kFlashAddressRegister, 0))
    return ModuleFlashResult::RequestFailed;

  // Percent climbs by thresholds of length/100 bytes, or of one block when the image is under 100
  // bytes. For 1000 bytes the step is 10: the first block reaches offset 64 and lifts percent to
  // 6, with the threshold at 70.
  const size_t perPercent = length / 100;
  size_t offset = 0;
  size_t threshold = perPercent;
  int percent = 0;
  // Only blocks with bytes after them go here, so the last block goes below with its own count.
  // 128 bytes send one block here and a 32-word tail; 65 bytes send one block and a 0-word tail,
  // which is skipped unless lastBlockAlways is set.
  while (length - offset > kBlockBytes) {
    if (stopped()) return ModuleFlashResult::Stopped;
    if (!module.writeBlock(image, offset)) return ModuleFlashResult::RequestFailed;
    module.wait(plan.blockPauseMs);
    if (!module.write16(module::kFlashCommandRegister, plan.blockCommand))
      return ModuleFlashResult::RequestFailed;
    module.wait(plan.blockPauseMs);
    offset += kBlockBytes;
    bool advanced = false;
    while (offset > threshold && percent < 100) {
      ++percent;
      threshold += perPercent == 0 ? kBlockBytes : perPercent;
      advanced = true;
    }
    if (advanced) report(QStringLiteral("Programming FLASH"), percent);
  }
  if (stopped()) return ModuleFlashResult::Stopped;
  // The last block always carries 32 words (zeros past the image); its count says how many
  // of them the module keeps, an odd last byte dropped.
  const auto lastWords = static_cast<uint16_t>((length - offset) / 2);
  if (lastWords > 0 || plan.lastBlockAlways) {
    if (!module.write16(module::kFlashCountRegister, lastWords))
      return ModuleFlashResult::RequestFailed;
    module.wait(plan.blockPauseMs);
    if (!module.writeBlock(image, offset)) return ModuleFlashResult::RequestFailed;
    module.wait(plan.blockPauseMs);
    if (!module.write16(module::kFlashCommandRegister, plan.blockCommand))
      return ModuleFlashResult::RequestFailed;
    module.wait(plan.blockPauseMs);
  }
  module.wait(plan.endWaitMs);
  if (!module.write16(module::kFlashCommandRegister, plan.endCommand))
    return ModuleFlashResult::RequestFailed;
  module.wait(plan.afterEndWaitMs);
  // 100% is reported only after the end command is accepted.
  report(QStringLiteral("Programming FLASH"), 100);
  return ModuleFlashResult::Programmed;
}

}  // namespace tessar
