/*
 * Looks up a drive object's factory value by name in a fixed table of name and raw 32-bit value
 * pairs. objectFactoryValue first rewrites the name with withoutIndices, which drops the digits
 * between brackets, so every indexed instance of an object matches the single bracketed row of the
 * table. It then scans the table from the top and returns the first exact match. Float factory
 * values sit in the table as their IEEE bit patterns, computed at compile time by bits, so the
 * table holds only integers.
 */
#include "sim/ObjectDefaults.h"

#include <bit>
#include <cctype>
#include <string>

namespace sim {

namespace {

// One table row: the object name, with any index written as empty brackets, and its raw 32-bit
// value.
struct Default {
  const char* name;
  uint32_t value;
};

// Reinterprets the float's bits unchanged as an integer at compile time, e.g. bits(1.0f) is
// 0x3F800000, so float defaults can share the integer table.
constexpr uint32_t bits(float value) {
  return std::bit_cast<uint32_t>(value);
}

// Currents in mA rms, speeds in Hz (steps per second), ramps and times in ms, resistances in
// mΩ, inductances in µH.
constexpr Default kDefaults[] = {
    // Motor
    {"Min_Current", 300},
    {"Max_Current", 1500},
    {"Boost_Current", 2000},
    {"Nominal_Current", 1400},
    {"Min_Profile_Velocity", 100},
    {"Max_Profile_Velocity", 20000},
    {"Profile_Velocity", 1000},
    {"Profile_Acceleration", 200},
    {"Profile_Deceleration", 200},
    {"Freq_Full_Step", 400},
    {"AUTO_Min_Position", 0xFFFF0000},  // -65536
    {"AUTO_Max_Position", 0x00010000},
    {"AUTO_Inv_Boost", 0},
    {"Motor_Step_Angle", 8},  // 1/8 step: 1600 steps per revolution
    {"Motor_Pole_Pairs", 50},
    {"Motor_Poles", 100},
    {"Time_RWC", 500},
    {"Current_Gain_Kp", bits(0.5f)},
    {"Current_Gain_Ki", bits(0.05f)},
    {"Current_Regulation_Kp", bits(0.8f)},
    {"Current_Regulation_Ki", bits(0.02f)},
    {"Current_Regulation_Kd", bits(0.0f)},
    {"SS_Regulation_Range", 20},
    {"SS_Regulation_Increments", 5},
    {"Motor_R", 850},
    {"Motor_L", 2400},
    {"Motor_R_Detected", 846},
    {"Motor_L_Detected", 2391},
    {"Motor_Stall_Max_Err_Angle", 90},
    {"Motor_Stall_Filter_Time", 10},
    {"Motor_Start_Delay", 0},
    {"Motor_Start_Delay_Pulses", 0},
    {"Motor_Stop_Trigger_Count", 1},
    {"Position_Window", 10},
    {"Position_Window_Time", 5},
    {"I2T_TMax_Peak_Current", 2000},
    {"I2T_Current_Limit", 1500},
    {"I2T_Peak_Current", 3000},
    {"Braking_Resistor_Value", 47},
    {"Braking_Resistor_Power", 50},
    {"Braking_Threshold_ON", 56},
    {"Braking_Threshold_OFF", 54},
    // Feedback
    {"Feedback_Kp", 2000},
    {"Feedback_Kv", 500},
    {"Feedback_Ki", 50},
    {"Feedback_Ka", 0},
    {"Feedback_Max_Displacement", 400},
    {"Feedback_Position_Error_Limit", 400},
    {"Feedback_Source_PPR", 4000},
    {"Feedback_Kffw_Acc", 100},
    {"Feedback_Kffw_Dec", 100},
    {"Feedback_Tolerance", 10},
    {"Feedback_Timeout", 100},
    {"Feedback_Iq_Min", 200},
    {"Feedback_Ki_Limit", 1000},
    {"Feedback_Kt", 100},
    {"Feedback_Boost_Current", 2000},
    {"Feedback_Current_Filter_Time", 2},
    {"Feedback_Tau_Torque", 2},
    {"Feedback_Switch_Kff", 1},
    {"Feedback_Kalfas", 10},
    {"Feedback_Calibration_Speed", 10},
    {"Feedback_Limit_Speed", 3000},
    {"Feedback_Calibration_Current", 1000},
    {"Feedback_Encoder_Filter_Time", 1},
    {"Feedback_Velocity_Error_Limit", 2000},
    {"Feedback_Over_Current", 3000},
    {"Feedback_TMax_Over_Current", 500},
    {"Max_Torque", 1000},
    {"Torque_Slope", 10000},
    // Electric gear
    {"Gear_Ratio_Motor_Revs", 1},
    {"Gear_Ratio_Shaft_Revs", 1},
    {"Motor_Gear_Ratio", bits(1.0f)},
    {"Motor_Gear_Kp", 100},
    {"Master_Encoder_Filter_Time", 1},
    {"Counters_Filter", 3},
    // Impact
    {"Impact_Max_Displacement", 200},
    {"Impact_Factor", bits(1.5f)},
    // I/O
    {"Analog_In[]", 12},
    {"Analog_In[]_K_Filter", 10},
    {"Analog_Inputs_K_Filter", 10},
    {"Analog_Speed_Min_Scale_mV", 0},
    {"Analog_Speed_Max_Scale_mV", 10000},
    {"Analog_Speed_Tolerance_0V", 50},
    {"Analog_Speed_Min_Scale_Hz", 0},
    {"Analog_Speed_Max_Scale_Hz", 10000},
    {"Start_Trigger_Input_Filter", 100},
    {"Stop_Trigger_Input_Filter", 100},
    {"Mot_Led_PWM", 50},
    {"Hall_Sensors_Sequence_Settings", 0x00153264},
    {"BISS_Encoder_Config", 0x00001A00},
    // Settings
    {"Drive_Watchdog_Time", 0},
    {"Master_Watchdog_Timeout", 0},
    {"Homing_Speed_Out", 500},
    {"Homing_Torque_Current_Limit", 800},
    // Misc
    {"Master_Register", 0x0001},  // the motor is enabled at power-on
};

// "Analog_In[1]_K_Filter" -> "Analog_In[]_K_Filter".
std::string withoutIndices(std::string_view name) {
  std::string out;
  // The flag is set on '[' and cleared on ']' before the digit test, so the brackets themselves
  // are always kept and only digits between them are dropped; digits outside brackets stay, e.g.
  // "Analog_In[12]" becomes "Analog_In[]".
  bool inBrackets = false;
  for (char c : name) {
    if (c == '[') inBrackets = true;
    if (c == ']') inBrackets = false;
    // The cast to unsigned char keeps std::isdigit defined for characters with the high bit set.
    if (inBrackets && std::isdigit(static_cast<unsigned char>(c)) != 0) continue;
    out += c;
  }
  return out;
}

}  // namespace

// A linear scan over the table; if two rows had the same name, the first one would win.
uint32_t objectFactoryValue(std::string_view name) {
  const std::string key = withoutIndices(name);
  for (const Default& entry : kDefaults) {
    if (key == entry.name) return entry.value;
  }
  // An unknown name falls to 0, the same value as an object whose factory value is 0, so a caller
  // cannot tell the two apart.
  return 0;
}

}  // namespace sim
