// The drive's inputs, outputs and switches as the "Drive I/O" window shows them, without
// widgets: which registers a drive of each kind has, one refresh of them all, the texts and
// lamp states they give, and the toggles and analog-output writes. tessar-cli uses the same.
#pragma once

#include <QString>
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

#include "objects/TypedNumber.h"

namespace tessar {

class AppState;
class ModbusMaster;

inline constexpr int kB0InputsRegister = 0x1100;
inline constexpr int kN682B0InputsRegister = 0x3107;
inline constexpr int kB0OutputsRegister = 0x1101;
inline constexpr int kB1InputsRegister = 0x1102;
inline constexpr int kB1OutputsRegister = 0x1103;
inline constexpr int kAnalogInRegister = 0x1110;   // two: 0x1110, 0x1111
inline constexpr int kAnalogOutRegister = 0x1112;  // two: 0x1112, 0x1113
inline constexpr int kAnalogKFilterRegister[2] = {0x1120, 0x112A};
inline constexpr int kAnalogTypeRegister = 0x1128;  // two: 0x1128, 0x1129
inline constexpr int kDipsRegister = 0x100D;
inline constexpr int kRotoSwitchesRegister = 0x100E;
inline constexpr int kSimulatedInputsRegister = 0x4013;
// Type 18 drives tell their rotary switches from this firmware word on.
inline constexpr uint32_t kRotoSwitchesFirmware = 0x132;

// What a refresh needs to know of the connected device.
struct DriveIoFacts {
  int node = 1;
  uint32_t driveType = 0;
  uint32_t firmwareWord = 0;
  bool hasAnalogIn = false;
  bool k7bBoard = false;
  bool n682Board = false;

  int b0InputsRegister() const { return n682Board ? kN682B0InputsRegister : kB0InputsRegister; }
  // Drives of type 16..127 have the second board of I/O and the analog outputs.
  bool hasB1() const { return driveType >= 16 && driveType <= 127; }
  bool hasAnalogTypes() const { return !k7bBoard && !n682Board; }
};
DriveIoFacts DriveIoFactsOf(const AppState& app);

// One refresh. Nothing where a read failed: the window shows it as not known rather than the
// value of an earlier read.
struct DriveIoSnapshot {
  // When its first read went out: a write after that may not be in it.
  std::chrono::steady_clock::time_point readFrom{};
  std::array<std::optional<uint16_t>, 2> analogIn;
  bool filtersRead = false;  // the drive has the filter registers (HasAnalogIn)
  std::array<std::optional<uint16_t>, 2> kFilter;
  std::optional<uint16_t> b0Inputs;
  std::optional<uint16_t> b0Outputs;
  std::optional<uint16_t> dips;
  bool rotoShown = false;  // type 18
  bool rotoRead = false;   // ... with a firmware that tells them
  std::optional<uint16_t> roto;
  bool b1 = false;
  std::optional<uint16_t> b1Inputs;
  std::optional<uint16_t> b1Outputs;
  std::array<std::optional<uint16_t>, 2> analogOut;
  bool typesRead = false;
  std::array<std::optional<uint16_t>, 2> analogType;
};

// At most fourteen reads; touches nothing but the master, so the poll's worker may run it.
DriveIoSnapshot ReadDriveIo(ModbusMaster& master, const DriveIoFacts& facts);

// ---- texts ----

// A signed 16-bit analog input in mV; "0" when its K filter is 0 (the input is off).
QString AnalogInText(uint16_t raw);
// The analog input type: 1 "Potentiometer", anything else "Differential ±10V".
int AnalogTypeIndex(uint16_t type);
QString AnalogTypeText(uint16_t type);
// Switch `number` (1..8) of DIP1 and (1..4) of DIP2 from the Dips word: both in reverse order.
bool Dip1Switch(uint16_t dips, int number);
bool Dip2Switch(uint16_t dips, int number);
// One rotary switch (1..4) as an upper-case hexadecimal digit.
QString RotoSwitchText(uint16_t roto, int number);

// ---- changes ----

enum class IoToggleResult { Done, ReadFailed, WriteFailed };
// Inverts bit `bit` of a one-word register. A failed read writes nothing: a word built from it
// would carry whatever the master read before.
IoToggleResult ToggleIoBit(ModbusMaster& master, int node, int reg, int bit);
// Sets bit `bit` of a one-word register to `on`; the same rule.
IoToggleResult SetIoBit(ModbusMaster& master, int node, int reg, int bit, bool on);
// Analog output 0 or 1 ("Analog Output #0") as a number to type: one register, signed or not,
// so -1 is 0xFFFF and 99999 is refused rather than cut to 16 bits.
NumberField AnalogOutField(int output);
// Analog output 0 or 1: the low 16 bits of `value` (so -1 is 0xFFFF). 0 or 1.
int WriteAnalogOut(ModbusMaster& master, int node, int output, int32_t value);
// The input simulation switch: 1 or 0. 0 or 1.
int WriteSimulatedInputs(ModbusMaster& master, int node, bool on);
std::optional<bool> ReadSimulatedInputs(ModbusMaster& master, int node);

}  // namespace tessar
