// One poll of the connected drive, without widgets: the status word, the drive-status
// window's registers when that window is open, temperature and voltage, and the watch list,
// in that order. The main window takes a snapshot of what the poll needs (PollRequest) on
// its own thread, runs RunPoll on its worker and applies the outcome (ApplyPoll) back on its
// own thread, so that a slow or silent line never holds up the window.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "service/DriveIo.h"

namespace tessar {

class AppState;
class ModbusMaster;

// Registers that only the drive-status window reads.
inline constexpr int kErrorRegister = 0x1201;
inline constexpr int kFeedbackStatusRegister = 0x2822;
inline constexpr int kFeedbackCalibrationPhaseRegister = 0x2824;  // 1 word
inline constexpr int kFeedbackPositionErrorRegister = 0x281A;     // 2 words
inline constexpr int kFeedbackVelocityErrorRegister = 0x2830;     // 2 words

struct PollWatchEntry {
  int objectIndex = -1;  // row of the current table
  int reg = 0;
  int words = 1;
};

// What a poll needs to know, taken on the user-interface thread before it starts.
struct PollRequest {
  int node = 1;       // the connected drive (status, registers, temperature, voltage)
  int watchNode = 1;  // the node-id box: the watch list is read there
  bool hasStatusWord2 = false;
  bool hasDriveRegister = false;
  bool hasDriveRegisterExt = false;
  bool n682Board = false;
  bool varelloDrive = false;
  bool productCodeUnknown = false;  // no temperature or voltage to read
  bool statusWindow = false;        // the drive-status window is open
  bool statusWindowV2 = false;      // ... with the feedback page of a Varello V2 drive
  std::vector<PollWatchEntry> watch;
  // The drive I/O window is open: its registers are read too (not in the boot state).
  std::optional<DriveIoFacts> ioWindow;
};

// The drive-status window's registers as one poll read them.
struct StatusWindowValues {
  bool read = false;                        // false: the window was not open, nothing was read
  std::optional<uint32_t> feedbackStatus;   // nothing: keep the last value
  std::optional<int32_t> calibrationPhase;  // nothing: "????"
  std::optional<int32_t> positionError;
  std::optional<int32_t> velocityError;
};

struct PollOutcome {
  // The status word, temperature or voltage did not answer: the drive is lost.
  bool lost = false;
  bool statusRead = false;  // the status word answered
  uint32_t statusWord = 0;  // low half 0x4000, high half 0x4001
  bool hasStatusWord2 = false;
  bool hasDriveRegister = false;
  bool hasDriveRegisterExt = false;
  uint32_t driveRegister = 0;
  uint32_t driveRegisterExt = 0;
  uint16_t errorRegister = 0;
  StatusWindowValues statusWindow;
  std::optional<DriveIoSnapshot> io;   // nothing: the I/O window was not refreshed
  std::optional<int16_t> temperature;  // nothing: not read
  std::optional<int32_t> voltage;
  bool watchRead = false;  // false in the boot state of a drive that is not a Varello drive
  // One value per watch entry; nothing for a failed or skipped read.
  std::vector<std::optional<int32_t>> watchValues;
  // A watch read that got no answer at all ends the poll's watch reads: the next poll's
  // status read decides whether the drive is still there.
  int watchSkipped = 0;
};

// A Varello drive with the Varello V2 table: the drive-status window has its feedback page.
bool HasFeedbackStatusPage(const AppState& app);

// The snapshot of the current state of `app` for one poll.
PollRequest MakePollRequest(const AppState& app, int watchNode, bool statusWindowOpen);

// Reads the drive. Touches nothing but the master and its own result, so it may run on a
// worker thread; the master keeps its exchanges one at a time.
PollOutcome RunPoll(ModbusMaster& master, const PollRequest& request);

// Takes the outcome into the drive identity and the connection flags (user-interface
// thread). A lost drive is left for the caller to disconnect.
void ApplyPoll(AppState& app, const PollRequest& request, const PollOutcome& outcome);

}  // namespace tessar
