/*
 * Polls a connected drive in three steps. MakePollRequest copies from the app what a poll needs,
 * RunPoll reads the drive against that copy alone, and ApplyPoll writes the status and register
 * results back. RunPoll reads the status word first, then the requested status-window, I/O,
 * temperature and voltage registers, then the watch list on its own node; boot state skips most of
 * these reads. A failed status, temperature or voltage read marks the drive lost.
 */
#include "main/DrivePoll.h"

#include "app/AppState.h"
#include "main/DriveIdentification.h"
#include "shared/DriveCommands.h"

namespace tessar {

namespace {

// One read of the poll into a result of its own.
struct Reader {
  // Every read goes into the same result, so silent() describes only the last read.
  ModbusMaster& master;
  int node;
  ReadResult result;

  std::optional<int32_t> operator()(int reg, int words = 1) {
    if (master.ReadNWords(node, reg, words, result) != 0) return std::nullopt;
    return result.value;
  }
  bool silent() const { return result.noReply; }
};

bool IsBootState(uint32_t statusWord) {
  return (statusWord & drive::kStatusBootState) != 0;
}

}  // namespace

bool HasFeedbackStatusPage(const AppState& app) {
  return app.identity.IsVarelloDrive() && app.objects.IsVarelloV2Table();
}

PollRequest MakePollRequest(const AppState& app, int watchNode, bool statusWindowOpen) {
  const LinkState& link = app.link;
  PollRequest request;
  request.node = link.NodeId;
  request.watchNode = watchNode;
  request.hasStatusWord2 = link.HasStatusWord2;
  request.hasDriveRegister = link.HasDriveRegister;
  request.hasDriveRegisterExt = link.HasDriveRegisterExt;
  request.n682Board = link.IsN682Board;
  request.varelloDrive = app.identity.IsVarelloDrive();
  request.productCodeUnknown = app.identity.ProductCode == kProductCodeUnknown;
  request.statusWindow = statusWindowOpen;
  // The feedback registers are read only while the status window is open and the drive is a
  // Varello on the V2 table.
  request.statusWindowV2 = statusWindowOpen && HasFeedbackStatusPage(app);
  request.watch.reserve(static_cast<size_t>(app.watchList.count()));
  for (int i = 0; i < app.watchList.count(); ++i) {
    const int index = app.watchList.objectIndex(i);
    const DriveObject& row = app.objects.row(index);
    // Each entry keeps its object index, register and word count, so RunPoll needs no object
    // table.
    request.watch.push_back({index, row.reg, row.words});
  }
  return request;
}

PollOutcome RunPoll(ModbusMaster& master, const PollRequest& request) {
  PollOutcome out;
  // The flags start from the request; a read that fails clears the outcome's copy, and ApplyPoll
  // records that copy.
  out.hasStatusWord2 = request.hasStatusWord2;
  out.hasDriveRegister = request.hasDriveRegister;
  out.hasDriveRegisterExt = request.hasDriveRegisterExt;
  Reader read{master, request.node, {}};

  // Without a status word, statusRead stays false and ApplyPoll changes nothing.
  const auto status = read(drive::kStatusRegister);
  if (!status) {
    out.lost = true;
    return out;
  }
  out.statusRead = true;
  out.statusWord = static_cast<uint32_t>(*status) & 0xFFFF;
  const bool boot = IsBootState(out.statusWord);
  if (!boot && out.hasStatusWord2) {
    const auto high = read(drive::kStatusWord2Register);
    if (!high) out.hasStatusWord2 = false;
    // Status word 2 fills the high half: 0x1234 and 0x0001 give 0x00011234. A failed read clears
    // its flag and leaves the high half 0.
    out.statusWord |= (high ? static_cast<uint32_t>(*high) & 0xFFFF : 0u) << 16;
  }

  if (request.statusWindow) {
    StatusWindowValues& window = out.statusWindow;
    window.read = true;
    if (!boot) {
      ReadFlaggedRegister(master, request.node, kDriveRegister, out.hasDriveRegister,
                          out.driveRegister);
      ReadFlaggedRegister(master, request.node, kDriveRegisterExt, out.hasDriveRegisterExt,
                          out.driveRegisterExt);
      const auto error = read(kErrorRegister);
      out.errorRegister = error ? static_cast<uint16_t>(*error) : uint16_t{0};
    }
    if (request.statusWindowV2) {
      if (const auto v = read(kFeedbackStatusRegister)) window.feedbackStatus = *v;
      window.calibrationPhase = read(kFeedbackCalibrationPhaseRegister, 1);
      window.positionError = read(kFeedbackPositionErrorRegister, 2);
      window.velocityError = read(kFeedbackVelocityErrorRegister, 2);
    }
  }

  if (request.ioWindow && !boot) out.io = ReadDriveIo(master, *request.ioWindow);

  if (!boot && !request.productCodeUnknown) {
    const auto temperature = read(TemperatureRegister(request.n682Board));
    // A lost temperature or voltage read returns with statusRead already true, so the status word
    // is still applied but no watch values are read.
    if (!temperature) {
      out.lost = true;
      return out;
    }
    out.temperature = static_cast<int16_t>(*temperature);
    const auto voltage = read(VoltageRegister(request.n682Board));
    if (!voltage) {
      out.lost = true;
      return out;
    }
    out.voltage = *voltage;
  }

  // In its boot loader only a Varello drive still answers for its objects.
  out.watchRead = !boot || request.varelloDrive;
  if (!out.watchRead) return out;
  out.watchValues.resize(request.watch.size());
  Reader watchRead{master, request.watchNode, {}};
  for (size_t i = 0; i < request.watch.size(); ++i) {
    const PollWatchEntry& entry = request.watch[i];
    // Sample arrays are not values a line can show.
    if (entry.objectIndex < 0 || entry.words > 2) continue;
    out.watchValues[i] = watchRead(entry.reg, entry.words);
    // A read the drive refused moves on to the next entry. A read that got no reply stops the loop
    // and counts what is left: with five entries, silence at the second gives watchSkipped 3.
    if (!out.watchValues[i] && watchRead.silent()) {
      out.watchSkipped = static_cast<int>(request.watch.size() - i - 1);
      break;
    }
  }
  return out;
}

void ApplyPoll(AppState& app, const PollRequest& request, const PollOutcome& outcome) {
  if (!outcome.statusRead) return;  // nothing was read: the drive is lost
  LinkState& link = app.link;
  DriveIdentity& id = app.identity;
  id.DriveStatusWord = outcome.statusWord;
  link.HasStatusWord2 = outcome.hasStatusWord2;
  // The drive, extended and error registers are recorded only when the status window read them
  // outside boot state.
  if (!outcome.statusWindow.read || IsBootState(outcome.statusWord)) return;
  link.HasDriveRegister = outcome.hasDriveRegister;
  link.HasDriveRegisterExt = outcome.hasDriveRegisterExt;
  // The request's flag decides, because a register the request marked absent was never read into
  // the outcome.
  if (request.hasDriveRegister) id.DriveRegisterValue = outcome.driveRegister;
  if (request.hasDriveRegisterExt) id.DriveRegisterExtValue = outcome.driveRegisterExt;
  id.ErrorRegisterValue = outcome.errorRegister;
}

}  // namespace tessar
