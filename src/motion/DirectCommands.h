// The direct commands of a drive, without widgets: where each motion object lies for the kind
// of device, the move and stop commands, the speed units, the step-resolution tables and the
// read sequences of the "Drive Direct Commands" window. tessar-cli uses the same pieces.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "objects/TypedNumber.h"

namespace tessar {

class AppState;
class ModbusMaster;

enum class DirectDeviceKind { Drive, N682Board, OtherBoard };

struct DirectDevice {
  DirectDeviceKind kind = DirectDeviceKind::Drive;
  bool varello = false;    // drive type 48..127
  bool varelloV2 = false;  // the Varello V2 object table is current
  bool drive() const { return kind == DirectDeviceKind::Drive; }
  bool n682() const { return kind == DirectDeviceKind::N682Board; }
  bool otherBoard() const { return kind == DirectDeviceKind::OtherBoard; }
};

// The kind of the device that the connection recognised.
DirectDevice DirectDeviceOf(const AppState& app);

enum class DirectObject {
  MinCurrent,
  MaxCurrent,
  BoostCurrent,
  NominalCurrent,
  CurrentActual,
  Acceleration,
  Deceleration,
  StepAngle,
  MotorSpr,
  MinVelocity,
  MaxVelocity,
  VelocityActual,
  ProfileVelocity,
  Position,
  WorkingSettings,
  WorkingSettingsExt,
  Counter0,
  Counter1,
  Master,
  FdbPositionErrorLimit,
  FdbVelocityErrorLimit,
  FdbCalibrationSpeed,
  FdbCalibrationCurrent,
  FdbLimitSpeed,
  FdbKiLimit,
  FdbIqMin,
  FdbBoostCurrent,
  FdbEncoderFilterTime,
  FdbKp,
  FdbKv,
  FdbKi,
  FdbKffwAcc,
  FdbKffwDec,
  FdbKfbwAcc,
  FdbKfbwDec,
  FeedbackSettings,
  I2tPeakCurrent,
  I2tTMaxPeakCurrent,
  I2tCurrentLimit,
  I2tCurrentActual,
  CommandPar1,
  CommandPar2,
  CommandCmd,
};

struct DirectObjectInfo {
  DirectObject object;
  const char* name;     // the object's name in the object tables
  int driveRegister;    // drive and other boards
  int n682Register;     // N682 boards; -1: they do not have it
  int words;            // 1 or 2
  const char* control;  // the window's field; nullptr when none shows it alone
  bool speed;           // shown in the speed unit
};

const DirectObjectInfo& DirectObjectInfoOf(DirectObject object);

struct DirectRegister {
  int reg = -1;
  int words = 1;
  bool present() const { return reg >= 0; }
};
DirectRegister DirectRegisterOf(DirectObject object, DirectDeviceKind kind);

// ---- movement and stop ----

struct CommandType {
  const char* text;
  uint16_t code;
};
extern const std::vector<CommandType> kMoveTypes;  // Mov_Par0
extern const std::vector<CommandType> kStopTypes;  // Stop_Par0

// The steps or target position of a move, and the steps of a stop: Direct_Command_Par2, a
// signed 32-bit number, under the name of the window's field.
NumberField MoveStepsField();
NumberField StopStepsField();
// Whether a stop of type `code` takes its steps from the parameter ("With Steps" and its
// SYNC and Trigger forms); the others ignore it.
bool StopTakesSteps(uint16_t code);

// Type, parameter and command, in that order; stops at the first failure. 0 or 1.
int SendDirectCommand(ModbusMaster& master, int node, DirectDeviceKind kind, bool move,
                      uint16_t code, int32_t parameter);

// ---- step resolution and speed units ----

struct StepRow {
  const char* label;
  uint16_t code;
};
// The Varello drives have all sixteen rows, every other device the first eight.
std::span<const StepRow> StepTable(bool varello);
// The row of `code`, or -1.
int StepIndexOf(uint16_t code, bool varello);
// Steps per revolution for a step code: 0 and 0xFFFF stand for 65536.
int32_t StepsPerRevolutionForCode(uint16_t code);
// The Feedback Type item for a Feedback_Settings value, -1 when its low nibble is 7 or more.
int FeedbackTypeIndex(uint32_t settings);

inline constexpr int32_t kDefaultStepsPerRevolution = 1600;

// A speed in steps/s as a field shows it: an integer in Hz, "0.00" RPM otherwise.
QString SpeedText(int32_t hz, bool rpm, int32_t stepsPerRevolution);

// The field a value of `object` is typed into: the object's name, one word 0..65535 (as the
// fields show it), two words signed 32 bits.
NumberField DirectFieldOf(DirectObject object);
// A typed speed for `field`, in steps/s: in Hz an integer of the field; in RPM a real number,
// converted in single precision and truncated toward zero, whose steps/s must fit the field.
// Otherwise refused, with the message to show.
TypedNumber ParseSpeed(const QString& text, bool rpm, int32_t stepsPerRevolution,
                       const NumberField& field);
// A typed value of `object`: speeds in the unit shown, everything else an integer of its field.
TypedNumber ParseDirectValue(DirectObject object, const QString& text, bool rpm,
                             int32_t stepsPerRevolution);

// A typed signed 32-bit integer, for the callers that have no field of their own yet: decimal,
// or hexadecimal ending in "H" as the bit pattern. Nothing when it is no such number.
std::optional<int32_t> ParseTypedInteger(const QString& text);
// The message that refuses a text that is not a number.
QString NotANumberText(const QString& text);

// ---- reads ----

struct DirectReadout {
  // In read order; nothing for a value whose read failed ("????").
  std::vector<std::pair<DirectObject, std::optional<int32_t>>> values;
  bool ok = true;  // false: a read that ends the sequence failed ("Unable to read data!")
  std::optional<int32_t> value(DirectObject object) const;
  bool has(DirectObject object) const;
};

// The "General" sequence; `stepsPerRevolution` follows the step angle (and Motor_SPR on
// drives, 1 in offline mode). `yield` runs once in the middle, to keep the window alive.
DirectReadout ReadGeneral(ModbusMaster& master, int node, const DirectDevice& device, bool offline,
                          int32_t& stepsPerRevolution, const std::function<void()>& yield = {});
// The electric-gear tab's own read: the working settings and the counter configuration.
DirectReadout ReadElectricGear(ModbusMaster& master, int node, const DirectDevice& device);
DirectReadout ReadFeedback(ModbusMaster& master, int node, const DirectDevice& device);
DirectReadout ReadI2t(ModbusMaster& master, int node, const DirectDevice& device);

// One object at its width (one word: the low 16 bits). 0 or 1.
int WriteDirectObject(ModbusMaster& master, int node, DirectDeviceKind kind, DirectObject object,
                      int32_t value);
// One object read at its width: nothing when the read failed.
std::optional<int32_t> ReadDirectObject(ModbusMaster& master, int node, DirectDeviceKind kind,
                                        DirectObject object);

enum class BitsResult { Done, ReadFailed, WriteFailed };
// Reads a one-word object, replaces the bits of `mask` with those of `bits` and writes it
// back. A failed read writes nothing.
BitsResult ChangeBits(ModbusMaster& master, int node, DirectDeviceKind kind, DirectObject object,
                      uint16_t mask, uint16_t bits);

inline constexpr uint16_t kElectricGearBit = 1u << 12;
inline constexpr uint16_t kFeedbackEnableBit = 1u << 4;
inline constexpr uint16_t kI2tProtectionBit = 1u << 10;
inline constexpr uint16_t kMotorEnableBit = 1u << 0;
inline constexpr int kDirectResetWaitMs = 3000;

}  // namespace tessar
