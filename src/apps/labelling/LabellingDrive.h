// The labelling application's drive side, without widgets: the firmware check, Read All and
// Write All of the parameter record, the store and restore commands, single on-line writes,
// and the debug values with the label ring. Every value is an entry of the drive's object
// dictionary, reached through the indexed object access at one node.
//
// The debug values are read off the user-interface thread while the window goes on using the
// drive: each indexed access (index, subindex, value) is held whole against the other
// thread's, so that neither selects an entry under the other's feet. No access touches the
// link record's RxValue.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>

#include "apps/labelling/LabellingRecord.h"
#include "apps/labelling/LabellingRules.h"
#include "motion/IndexedObject.h"

namespace tessar::labelling {

inline constexpr ObjectAddress kApplicationCodeObject{0x4004, 7};
inline constexpr ObjectAddress kStoreObject{0x2300, 2};
inline constexpr ObjectAddress kRestoreObject{0x2302, 2};
inline constexpr uint32_t kSaveSignature = 0x65766173;  // "save", s first
inline constexpr uint32_t kLoadSignature = 0x64616F6C;  // "load", l first
inline constexpr ObjectAddress kDebugCommandObject{0x3004, 0};
inline constexpr ObjectAddress kAlarmResetObject{0x3005, 0};
inline constexpr ObjectAddress kTotalCounterObject{0x3808, 0};
inline constexpr ObjectAddress kFlagsObject{0x210E, 0};
inline constexpr ObjectAddress kElecGearObject{0x211F, 0};
inline constexpr ObjectAddress kAdjLabFactorObject{0x210A, 0};

struct FirmwareCheck {
  bool suits = false;
  std::optional<int> code;  // nothing: 0x4004.7 could not be read
  bool z805() const { return code && IsZ805(*code); }
};

// How a transfer ended: done, or the entry whose access failed.
struct Transfer {
  bool ok = true;
  ObjectAddress failed{};
  explicit operator bool() const { return ok; }
};

struct LabelRing {
  int16_t pointerIn = 0;
  int16_t pointerOut = 0;
  std::array<int16_t, kRingEntries> entries{};
};

// One tick of the debug page.
struct DebugValues {
  int32_t labelSpeed = 0;      // 0x3008
  int32_t labAfterFtc = 0;     // 0x3800
  int16_t labErrAfterFtc = 0;  // 0x3801
  int16_t labelAdjPos = 0;     // 0x3804
  int32_t position = 0;        // 0x1000.2
  int32_t current = 0;         // 0x1008.1
  int32_t labelsFromFtc = 0;   // 0x380A
  int32_t totalCounter = 0;    // 0x3808
  int32_t visualPosition = 0;  // 0x3805
  int32_t labelLength = 0;     // 0x3007
  uint32_t status = 0;         // 0x3006
  uint32_t printCheck = 0;     // 0x380E
  uint32_t codeCheck = 0;      // 0x3810
  std::optional<LabelRing> ring;
  int32_t gearAdjust = 0;  // 0x2118
};

class LabellingDrive {
 public:
  LabellingDrive(ModbusMaster& master, LinkState& link) : master_(master), link_(link) {}

  // Each of these addresses `node`.
  std::optional<int32_t> read(int node, ObjectAddress address);
  bool write(int node, ObjectAddress address, int32_t value);

  FirmwareCheck checkFirmware(int node);
  // The record's entries in Read All's order into `record`, zeroed first: at the first failed
  // read the fields read so far stay, the rest are 0.
  Transfer readAll(int node, LabellingRecord& record);
  // The record's entries in Write All's order; stops at the first failure.
  Transfer writeAll(int node, const LabellingRecord& record);
  bool storeInNvram(int node) {
    return write(node, kStoreObject, static_cast<int32_t>(kSaveSignature));
  }
  bool restoreDefaults(int node) {
    return write(node, kRestoreObject, static_cast<int32_t>(kLoadSignature));
  }
  // The debug values in the page's order, the ring too when asked for; nothing after the
  // first failure, with its entry in `failed` when given.
  std::optional<DebugValues> readDebug(int node, bool withRing, ObjectAddress* failed = nullptr);

 private:
  ModbusMaster& master_;
  LinkState& link_;
  std::mutex gateway_;  // one indexed access at a time, whichever thread
};

}  // namespace tessar::labelling
