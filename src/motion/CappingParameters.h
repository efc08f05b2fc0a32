// The capping program's parameters as the capping window shows them: named cycle
// parameters, the settings word, feedback gains and the debug values, every one of them a
// drive object found by its register in the current table. Reading and writing go through
// the rows' values (ObjectValues); a register that the current table lacks has no row and is
// left out of everything.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace tessar {
class ModbusMaster;
class ObjectModel;
struct LinkState;
}  // namespace tessar

namespace tessar::capping {

struct ParameterField {
  const char* name;  // the control's name
  const char* label;
  const char* unit;  // "" without one
  int reg;
};

// "Cycle Parameters", double click edits.
extern const std::array<ParameterField, 13> kCycleFields;
// The analog-input fields of "Settings": input 0 first, then input 1.
extern const std::array<ParameterField, 8> kAnalogFields;
// "Feedback Parameters", double click edits.
extern const std::array<ParameterField, 16> kFeedbackFields;

struct DebugField {
  const char* name;
  const char* label;
  const char* unit;
  int reg;
  bool isFloat;
};
// "Debug", in the order the refresh reads them.
extern const std::array<DebugField, 9> kDebugFields;

// What "&Get from Drive" and "&Send to Drive" go through, in this order.
extern const std::array<int, 38> kParameterList;

inline constexpr int kSettingsRegister = 34;
inline constexpr int kStartStopRegister = 24;
inline constexpr int kStoreRegister = 0x2300;
inline constexpr uint32_t kStoreSignature = 0x65766173;  // "save"

// The six controls of "Settings" and the word at register 34 that they make.
struct SettingsControls {
  int startBy = 0;               // bits 0..2: "Long_Var[12]", "B0_In[2]"
  int fastSpeedIs = 0;           // bits 3..5: "Long_Var[3]", "Analog_In[0]"
  int currentLimitIs = 0;        // bits 6..8: "Long_Var[2]", "Analog_In[1]"
  bool faultReset = false;       // bit 9
  bool resetFollowing1 = false;  // bit 10
  bool resetFollowing2 = false;  // bit 11
  bool operator==(const SettingsControls&) const = default;
};
// Bits 12 and up are 0.
uint32_t ComposeSettingsWord(const SettingsControls& controls);
SettingsControls SplitSettingsWord(uint32_t word);
// The analog input's fields show only while its drop-down is off item 0.
inline bool Analog0Shown(const SettingsControls& c) {
  return c.fastSpeedIs != 0;
}
inline bool Analog1Shown(const SettingsControls& c) {
  return c.currentLimitIs != 0;
}

// A debug float as the window shows it: general format, 7 significant digits.
std::string FormatDebugFloat(uint32_t bits);

// The debug values of one refresh, in kDebugFields order.
using DebugValues = std::array<uint32_t, kDebugFields.size()>;

class CappingParameters {
 public:
  CappingParameters(ModbusMaster& master, LinkState& link, ObjectModel& objects);

  // The row value of a register: nothing when the current table has no row for it.
  std::optional<int32_t> value(int reg) const;
  // False when the register has no row.
  bool setValue(int reg, int32_t value);
  bool hasRow(int reg) const;

  // One row from or to the drive (no traffic in offline mode: a read gives 0). A register
  // without a row succeeds and does nothing. 0 or 1.
  int readRow(int node, int reg);
  int writeRow(int node, int reg);
  // The whole list; the first failure ends it. 0 or 1.
  int getFromDrive(int node);
  int sendToDrive(int node);
  // The drive's store command. 0 or 1.
  int store(int node);
  // Start (1) or stop (0) of the cycle. 0 or 1.
  int setCycle(int node, bool run);
  // One debug refresh, safe on a worker: it leaves the master's shared results alone.
  // Nothing when a read failed.
  std::optional<DebugValues> readDebug(int node) const;

 private:
  ModbusMaster& master_;
  LinkState& link_;
  ObjectModel& objects_;
};

}  // namespace tessar::capping
