// The seven built-in drive object tables: constant data, one table per family of drives and
// boards. A row names one drive object: one or two consecutive holding registers (the two
// 33-register sample arrays are the only longer ones). Every table ends with a row whose
// register is kEndRegister; lookups stop there.
//
// This header has no dependency beyond the standard library, so that the simulator can
// serve the same register map as the program.
#pragma once

#include <cstdint>
#include <span>

namespace tessar {

// The category of an object, as the object list shows them.
enum ObjectGroup : int32_t {
  kGroupMotor = 0,
  kGroupFeedback = 1,
  kGroupElectricGear = 2,
  kGroupImpact = 3,
  kGroupIO = 4,
  kGroupSettings = 5,
  kGroupVariables = 6,  // user variables; each has a user-name slot
  kGroupMisc = 7,
  kGroupHidden = 0xFFFF,  // never listed (the sample arrays)
};

inline constexpr int32_t kEndRegister = 0xFFFF;
inline constexpr int kObjectTableCount = 7;
// Longest object name plus its terminator, with room to spare.
inline constexpr int kObjectNameSize = 40;

// Table indices, in the order of the table selection list and of the index in the settings.
enum ObjectTableIndex : int {
  kTableTessar = 0,
  kTableVarelloV1 = 1,
  kTableVarelloV2 = 2,
  kTableK7bGp = 3,
  kTableN715K7bCustom = 4,
  kTableN682K7bCustom = 5,
  kTableZrb = 6,
};

struct DriveObject {
  int32_t reg;       // first holding register (16-bit address)
  int32_t words;     // 1, 2, or 33 for the sample arrays
  bool isFloat;      // IEEE-754 single precision, high word first
  bool readOnly;     // an actual value or status, never written
  bool config;       // a configuration parameter
  int32_t group;     // ObjectGroup
  const char* name;  // "" on the end row
};

struct ObjectTable {
  const char* listText;     // "N6XX Tessar Drives" ...
  const DriveObject* rows;  // rowCount rows, then the end row
  int rowCount;             // rows before the end row

  std::span<const DriveObject> objects() const { return {rows, static_cast<size_t>(rowCount)}; }
};

// Table k for k in 0..6; any other k gives table 0.
const ObjectTable& BuiltInObjectTable(int k);

}  // namespace tessar
