/*
 * Maps the capping application's parameters to drive registers and moves them between the object
 * model and the drive. The field tables pair each register with a key, a label and a unit.
 * CappingParameters finds the object row for a register and copies values between that row and the
 * drive through ModbusMaster; in offline mode it skips the bus. getFromDrive and sendToDrive walk
 * kParameterList in order, store and setCycle each write one command, and readDebug reads the live
 * values of the debug table. The settings-word helpers pack and unpack three 3-bit choices and
 * three flags.
 */
#include "motion/CappingParameters.h"

#include <cstdio>
#include <cstring>

#include "comm/LinkState.h"
#include "comm/ModbusMaster.h"
#include "objects/ObjectAccess.h"
#include "objects/ObjectModel.h"

namespace tessar::capping {

// Register 24 is not here; it is the start/stop value listed among the debug fields.
const std::array<ParameterField, 13> kCycleFields = {{
    {"CURRENT_BOOST", "Current_Boost:", "mA", 0},
    {"CURRENT_SETPOINT", "Current_SetPoint:", "mA", 2},
    {"CURRENT_LIMIT", "Current_Limit:", "mA", 4},
    {"FAST_SPEED", "Fast_Speed:", "0.1 RPM", 6},
    {"SLOW_SPEED", "Slow_Speed:", "0.1 RPM", 8},
    {"STOP_SPEED", "Stop_Speed:", "0.1 RPM", 10},
    {"G1", "G1:", "", 12},
    {"G2", "G2:", "", 14},
    {"MASK_1", "Mask_Torque_1:", "0.1 degree", 16},
    {"MASK_2", "Mask_Torque_2:", "0.1 degree", 18},
    {"MAX_CAP_TURNS", "Max_Cap_Turns:", "0.1 rev", 20},
    {"RET_CAP_TURNS", "Ret_Cap_Turns:", "0.1 rev", 22},
    {"DELAY_XSTOP_MOTOR", "Delay_xStop_Motor:", "ms", 26},
}};

const std::array<ParameterField, 8> kAnalogFields = {{
    {"AN0_MIN_MV", "Analog_In0_min_mV:", "mV", 36},
    {"AN0_MAX_MV", "Analog_In0_max_mV:", "mV", 38},
    {"AN0_MIN_OUT", "Analog_In0_min_Out:", "0.1 rpm", 40},
    {"AN0_MAX_OUT", "Analog_In0_max_Out:", "0.1 rpm", 42},
    {"AN1_MIN_MV", "Analog_In1_min_mV:", "mV", 46},
    {"AN1_MAX_MV", "Analog_In1_max_mV:", "mV", 48},
    {"AN1_MIN_OUT", "Analog_In1_min_Out:", "mA", 50},
    {"AN1_MAX_OUT", "Analog_In1_max_Out:", "mA", 52},
}};

const std::array<ParameterField, 16> kFeedbackFields = {{
    {"FEEDBACK_IQ_MIN", "Feedback_Iq_Min:", "mA", 0x2813},
    {"FEEDBACK_KFFW_ACC", "Feedback_Kffw_Acc:", "", 0x280C},
    {"FEEDBACK_KFFW_DEC", "Feedback_Kffw_Dec:", "", 0x280E},
    {"FEEDBACK_KFBW_ACC", "Feedback_Kfbw_Acc:", "", 0x281C},
    {"FEEDBACK_KFBW_DEC", "Feedback_Kfbw_Dec:", "", 0x281E},
    {"FEEDBACK_KI_LIMIT", "Feedback_Ki_Limit:", "mA", 0x2814},
    {"FEEDBACK_KP", "Feedback_Kp:", "", 0x2800},
    {"FEEDBACK_KV", "Feedback_Kv:", "", 0x2802},
    {"FEEDBACK_KI", "Feedback_Ki:", "", 0x2804},
    {"FEEDBACK_KA", "Feedback_Ka:", "", 0x2806},
    {"FEEDBACK_KALFAS", "Feedback_KAlfas:", "", 0x2819},
    {"FEEDBACK_KT", "Feedback_Kt:", "", 0x2815},
    {"FEEDBACK_SWITCH_KFF", "Feedback_Switch_Kff:", "", 0x2818},
    {"FEEDBACK_TAU_TORQUE", "Feedback_Tau_Torque:", "", 0x2817},
    {"MOTOR_HOLDING_TORQUE", "Motor_Holding_Torque:", "0.01 Nm", 28},
    {"MOTOR_RATED_CURRENT", "Motor_Rated_Current:", "mA", 32},
}};

const std::array<DebugField, 9> kDebugFields = {{
    {"START_STOP_CICLO", "Start_Stop_Cycle:", "", 24, false},
    {"AN0_OUT", "Analog_In0_Out:", "0.1 rpm", 44, false},
    {"AN1_OUT", "Analog_In1_Out:", "mA", 54, false},
    {"DEBUG_FLOAT0", "Cap_Degrees:", "0.1 Deg", 0x0100, true},
    {"DEBUG_FLOAT1", "Cap_Speed_Abs:", "0.1 RPM", 0x0102, true},
    {"DEBUG_FLOAT3", "Actual_Irms:", "mA", 0x0106, true},
    {"DEBUG_FLOAT14", "Kt:", "", 0x011C, true},
    {"DEBUG_FLOAT15", "Torque_Actual_Value:", "Nm", 0x011E, true},
    {"CAPPER_CYCLE_PHASE", "Capper Cycle Phase:", "", 30, false},
}};

// Sets the order of the reads in getFromDrive and the writes in sendToDrive; a failure stops the
// pass at that register.
const std::array<int, 38> kParameterList = {
    0,      2,      4,      6,      8,      10,     12,     14,     16,     18,
    20,     22,     26,     28,     32,     34,     36,     38,     40,     42,
    46,     48,     50,     52,     0x2813, 0x280C, 0x280E, 0x281C, 0x281E, 0x2814,
    0x2800, 0x2802, 0x2804, 0x2806, 0x2819, 0x2815, 0x2818, 0x2817};

uint32_t ComposeSettingsWord(const SettingsControls& c) {
  // Each choice is masked to three bits, so an index of 9 is stored as 1.
  const auto item = [](int index) { return static_cast<uint32_t>(index) & 7u; };
  // Bits 0-2, 3-5 and 6-8 hold the three choices and bits 9-11 the flags: startBy 2, fastSpeedIs
  // 1, currentLimitIs 0 with faultReset set gives 2 | 8 | 512 = 522.
  return item(c.startBy) | item(c.fastSpeedIs) << 3 | item(c.currentLimitIs) << 6 |
         (c.faultReset ? 1u << 9 : 0u) | (c.resetFollowing1 ? 1u << 10 : 0u) |
         (c.resetFollowing2 ? 1u << 11 : 0u);
}

SettingsControls SplitSettingsWord(uint32_t word) {
  SettingsControls c;
  // Reverses ComposeSettingsWord; bits above 11 are ignored.
  c.startBy = static_cast<int>(word & 7u);
  c.fastSpeedIs = static_cast<int>(word >> 3 & 7u);
  c.currentLimitIs = static_cast<int>(word >> 6 & 7u);
  c.faultReset = (word >> 9 & 1u) != 0;
  c.resetFollowing1 = (word >> 10 & 1u) != 0;
  c.resetFollowing2 = (word >> 11 & 1u) != 0;
  return c;
}

std::string FormatDebugFloat(uint32_t bits) {
  float value = 0;
  // The 32-bit word is taken as an IEEE float bit pattern, so 0x3F800000 prints as "1".
  std::memcpy(&value, &bits, sizeof value);
  char text[48];
  std::snprintf(text, sizeof text, "%.7g", static_cast<double>(value));
  return text;
}

CappingParameters::CappingParameters(ModbusMaster& master, LinkState& link, ObjectModel& objects)
    : master_(master), link_(link), objects_(objects) {}

bool CappingParameters::hasRow(int reg) const {
  // FindObject returns a negative row when the register has no object.
  return objects_.FindObject(reg) >= 0;
}

std::optional<int32_t> CappingParameters::value(int reg) const {
  const int row = objects_.FindObject(reg);
  if (row < 0) return std::nullopt;
  return objects_.objectValue(row).value;
}

bool CappingParameters::setValue(int reg, int32_t value) {
  const int row = objects_.FindObject(reg);
  if (row < 0) return false;
  ObjectValue v = objects_.objectValue(row);
  v.value = value;
  return objects_.setObjectValue(row, v);
}

int CappingParameters::readRow(int node, int reg) {
  const int row = objects_.FindObject(reg);
  // A register without a row counts as read, and nothing is done.
  if (row < 0) return 0;
  ObjectValue v = objects_.objectValue(row);
  // Offline, the row is set to 0 and the bus is not touched.
  if (link_.OfflineMode) {
    v.value = 0;
    objects_.setObjectValue(row, v);
    return 0;
  }
  // The window's integer value, whatever the row's type: two registers are one 32-bit word.
  DriveObject integer = objects_.row(row);
  // Only the copy loses its float flag, so the model row keeps its type.
  integer.isFloat = false;
  // On failure the model row keeps its old value.
  if (ReadObjectRow(master_, node, integer, v) != 0) return 1;
  objects_.setObjectValue(row, v);
  return 0;
}

int CappingParameters::writeRow(int node, int reg) {
  const int row = objects_.FindObject(reg);
  // Missing rows and offline mode count as written, with no bus traffic.
  if (row < 0 || link_.OfflineMode) return 0;
  DriveObject integer = objects_.row(row);
  integer.isFloat = false;
  return WriteObjectRow(master_, node, integer, objects_.objectValue(row));
}

int CappingParameters::getFromDrive(int node) {
  // Rows read before a failing one keep their new values.
  for (int reg : kParameterList)
    if (readRow(node, reg) != 0) return 1;
  return 0;
}

int CappingParameters::sendToDrive(int node) {
  for (int reg : kParameterList)
    if (writeRow(node, reg) != 0) return 1;
  return 0;
}

int CappingParameters::store(int node) {
  const uint32_t signature = kStoreSignature;
  // Returns the master's status unchanged, not reduced to 0 or 1.
  return master_.WriteNWords(node, kStoreRegister, 2, &signature);
}

int CappingParameters::setCycle(int node, bool run) {
  // Run writes 1 and stop writes 0, as one 32-bit value over two registers.
  const uint32_t value = run ? 1 : 0;
  return master_.WriteNWords(node, kStartStopRegister, 2, &value);
}

std::optional<DebugValues> CappingParameters::readDebug(int node) const {
  DebugValues values{};
  for (size_t i = 0; i < kDebugFields.size(); ++i) {
    ReadResult result;
    // Any failed read drops every value read so far; the values keep the table's index order.
    if (master_.ReadNWords(node, kDebugFields[i].reg, 2, result) != 0) return std::nullopt;
    values[i] = static_cast<uint32_t>(result.value);
  }
  return values;
}

}  // namespace tessar::capping
