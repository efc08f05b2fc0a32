/*
 * Runs one PLC download as a sequence of dictionary writes and timed pauses held in a Run object.
 * DownloadPlcProject first checks that the program area covers every block. go() then stops the
 * PLC, sends the records, stores, waits on the busy bit, sends the blocks and resets. A step that
 * fails returns with its message, and each pause first asks stopRequested. Progress grows through
 * advance() and is reported clamped to DownloadProgressMaximum.
 */
#include "apps/plc/PlcDownload.h"

#include <chrono>
#include <span>
#include <thread>

#include "apps/dictionary/AppDictionary.h"
#include "comm/ModbusMaster.h"
#include "shared/DriveCommands.h"

namespace tessar::plc {

namespace {

constexpr uint32_t kResetCommand = 3200;
constexpr uint32_t kBusyBit = 1u << 2;  // of Drive_Register_Extended
constexpr int kBusyPollMs = 100;
constexpr int kExpectedBusySteps = 30;

struct Timing {
  int beforeBlocks;  // after the counters are cleared
  int perBlock;
  int afterBlocks;  // each of 20
  int afterReset;   // each of 60
};

Timing TimingOf(CompiledForm form) {
  // Normal: no pause before the blocks, 50 ms per block, 20 × 50 ms = 1 s after them and 60 × 30
  // ms = 1.8 s after the reset. Short: 2 s before, 100 ms per block, 4 s after and 6 s after the
  // reset.
  return form == CompiledForm::Normal ? Timing{0, 50, 50, 30} : Timing{2000, 100, 200, 100};
}

// Holds references to the caller's project, options and callbacks, which need only outlive the
// single go() call made on a temporary.
class Run {
 public:
  Run(ModbusMaster& master, AppDictionary& dictionary, const CompiledProject& project,
      const DownloadOptions& options, const DownloadCallbacks& callbacks)
      : master_(master),
        dictionary_(dictionary),
        project_(project),
        options_(options),
        callbacks_(callbacks),
        maximum_(
            DownloadProgressMaximum(project.records.size(), options.form, options.configCode)) {}

  DownloadResult go() {
    dictionary_.setEdition(DictionaryEdition::B);
    report();
    // All three stop writes must succeed before any record is sent; a failure returns before the
    // record loop.
    if (!write(kRowPlcMasterRegister, 0)) return fail("the PLC does not stop");
    if (!write(kRowMasterRegister, 0) || !write(kRowRealTimeModulesEnable, 0))
      return fail("the drive's master and real-time modules do not stop");
    if (!pause(100)) return stopped();

    // Two passes over the records: the first sends every group but the user variables, the second
    // only the user variables. Each record calls advance(1) once, whatever the drive answers, and
    // a register missing from the dictionary is skipped without a write.
    for (const bool users : {false, true}) {
      for (const ParameterRecord& record : project_.records) {
        if ((record.group == kUserVariableGroup) != users) continue;
        const int row = dictionary_.FindRegister(static_cast<int>(record.reg));
        // A parameter the drive refuses does not stop the download.
        if (row >= 0) (void)dictionary_.WriteRow(master_, options_.node, row, record.value);
        advance(1);
      }
    }

    if (!write(kRowStoreParameters, drive::kStoreSignature))
      return fail("the drive does not store");
    uint32_t firmware = 0;
    if (dictionary_.ReadRow(master_, options_.node, kRowFirmwareVersion, firmware) != 0)
      return fail("the firmware version cannot be read");
    // Only the low 16 bits are kept; a failure after this point still returns the word in result_.
    result_.firmwareWord = static_cast<uint16_t>(firmware);

    // One poll interval passes before the first read of the busy bit.
    if (!pause(kBusyPollMs)) return stopped();
    uint32_t extended = 0;
    if (dictionary_.ReadRow(master_, options_.node, kRowDriveRegisterExtended, extended) != 0)
      return fail("the drive register cannot be read while storing");
    // waited counts only the pauses inside the loop: with the default 10000 ms the loop pauses at
    // most 100 times before giving up. Each pause adds 3, so a drive busy for more than 30 polls
    // pushes progress past the maximum, which report() clamps.
    for (int waited = 0; extended & kBusyBit; waited += kBusyPollMs) {
      if (waited >= options_.storeTimeoutMs)
        return fail("the drive is still storing after " +
                    std::to_string(options_.storeTimeoutMs / 1000) + " s");
      if (!pause(kBusyPollMs)) return stopped();
      advance(3);
      if (dictionary_.ReadRow(master_, options_.node, kRowDriveRegisterExtended, extended) != 0)
        return fail("the drive register cannot be read while storing");
    }

    if (!write(kRowProgramCounter, 0) || !write(kRowCurrentContext, 0))
      return fail("the PLC's program counter cannot be cleared");

    const Timing timing = TimingOf(options_.form);
    if (timing.beforeBlocks > 0 && !pause(timing.beforeBlocks)) return stopped();
    // Block i is the 64 bytes at offset i × 64 of the area; in the normal form 128 blocks send
    // 8192 of the 8212 bytes.
    const int blocks = ProgramBlocks(options_.form, options_.configCode);
    for (int i = 0; i < blocks; ++i) {
      // The block pointer is written before each block's data.
      if (!write(kRowProgramBlockPtr, static_cast<uint32_t>(i)))
        return fail("program block " + std::to_string(i) + " is refused");
      const auto block =
          std::span<const uint8_t>(project_.program)
              .subspan(static_cast<size_t>(i) * kProgramBlockBytes, kProgramBlockBytes);
      if (dictionary_.WriteRow(master_, options_.node, kRowProgramBlock, block) != 0)
        return fail("program block " + std::to_string(i) + " is refused");
      advance(32);
      if (!pause(timing.perBlock)) return stopped();
    }
    for (int i = 0; i < 20; ++i) {
      if (!pause(timing.afterBlocks)) return stopped();
      advance(2);
    }
    // The reset write is not checked; the pauses after it still advance the progress.
    if (!pause(500)) return stopped();
    // The drive resets at once and may not answer.
    (void)dictionary_.WriteRow(master_, options_.node, kRowSystemReset, kResetCommand);
    for (int i = 0; i < 60; ++i) {
      if (!pause(timing.afterReset)) return stopped();
      advance(2);
    }
    // Progress jumps to the maximum at the end, which covers busy waits of fewer than 30 polls.
    progress_ = maximum_;
    report();
    result_.ok = true;
    return result_;
  }

 private:
  bool write(int row, uint32_t value) {
    return dictionary_.WriteRow(master_, options_.node, row, value) == 0;
  }
  // stopRequested is asked before each wait, so a stop takes effect at the next pause and never in
  // the middle of a write.
  bool pause(int ms) {
    if (callbacks_.stopRequested && callbacks_.stopRequested()) return false;
    if (callbacks_.wait)
      callbacks_.wait(ms);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return true;
  }
  void advance(int by) {
    progress_ += by;
    report();
  }
  void report() {
    // Values above the maximum are reported as the maximum.
    if (callbacks_.progress)
      callbacks_.progress(progress_ < maximum_ ? progress_ : maximum_, maximum_);
  }
  DownloadResult fail(std::string why) {
    result_.error = std::move(why);
    return result_;
  }
  DownloadResult stopped() {
    result_.stopped = true;
    result_.error = "the download was stopped";
    return result_;
  }

  ModbusMaster& master_;
  AppDictionary& dictionary_;
  const CompiledProject& project_;
  const DownloadOptions& options_;
  const DownloadCallbacks& callbacks_;
  const int maximum_;
  int progress_ = 0;
  DownloadResult result_;
};

}  // namespace

// Example: 10 records in the normal form give 10 + 90 + 32 × 128 + 40 + 120 = 4356.
int DownloadProgressMaximum(size_t records, CompiledForm form, int configCode) {
  return static_cast<int>(records) + 3 * kExpectedBusySteps + 32 * ProgramBlocks(form, configCode) +
         2 * 20 + 2 * 60;
}

DownloadResult DownloadPlcProject(ModbusMaster& master, AppDictionary& dictionary,
                                  const CompiledProject& project, const DownloadOptions& options,
                                  const DownloadCallbacks& callbacks) {
  // Guards the subspans in go(): every block must lie inside the program area.
  if (project.program.size() <
      static_cast<size_t>(ProgramBlocks(options.form, options.configCode)) * kProgramBlockBytes) {
    DownloadResult result;
    result.error = "the program area is shorter than its blocks";
    return result;
  }
  return Run(master, dictionary, project, options, callbacks).go();
}

}  // namespace tessar::plc
