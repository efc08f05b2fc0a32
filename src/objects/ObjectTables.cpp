// The seven object tables, generated at compile time from one catalogue.
//
// The catalogue has one line per object, or per indexed family such as Analog_In[n]: its
// register (the family rule: index range, first register, registers per index), its words,
// its kind, the tables that hold it, and the exceptions where a table keeps the object
// elsewhere ("In({5}, Reg(0x3100))": table 5 has it at 0x3100). An object whose attributes
// differ between tables has one line per variant.
//
// Each table holds its rows group by group, in the group order of the object list; inside a
// group by ascending register, and where two objects share a register in catalogue order
// (in the Varello tables 0x1122 and 0x1123 are both an analog-speed setting and a B1
// polarity, and the analog-speed objects come first). The Variables group is the one
// exception: its order fixes the user-name slots, and table 0 keeps its sixteen float
// variables in front of its long ones.
#include "objects/ObjectTables.h"

#include <array>
#include <initializer_list>

namespace tessar {
namespace {

// A set of table indices.
struct Tables {
  // Bit k is set for table k, and a uint8_t holds all seven tables, so All is 0x7F.
  uint8_t mask = 0;
  constexpr Tables() = default;
  // {1, 2} sets bits 1 and 2, giving mask 0x06. An empty list leaves 0, a set that matches no
  // table.
  constexpr Tables(std::initializer_list<int> indices) {
    for (int k : indices)
      mask = static_cast<uint8_t>(mask | (1u << k));
  }
  // Tests bit k. The default mask of 0 makes an unused Exception match no table.
  constexpr bool has(int k) const { return (mask >> k) & 1u; }
};

constexpr Tables All{0, 1, 2, 3, 4, 5, 6};

// Where an object sits: one register, or the registers of the indices first..last of a
// family (base + step × n).
struct Placement {
  // Only an indexed placement expands the [n] of a name. A plain Reg has first = last = 0, so the
  // generation loop still emits exactly one row, at base.
  bool indexed = false;
  int first = 0;
  int last = 0;
  // The register of index n is base + step × n: Family(0, 1, 0x1120, 10) gives 0x1120 and 0x112A.
  int base = 0;
  int step = 0;
};

constexpr Placement Reg(int reg) {
  return {false, 0, 0, reg, 0};
}
// step defaults to 0. Each catalogue use of that default covers index 0 alone, as in Family(0, 0,
// 0x3116), so the step never multiplies a nonzero index.
constexpr Placement Family(int first, int last, int base, int step = 0) {
  return {true, first, last, base, step};
}

// Replaces a line's placement for the tables in its set. A line holds at most two of these.
struct Exception {
  Tables tables;
  Placement placement;
};

constexpr Exception In(Tables tables, Placement placement) {
  return {tables, placement};
}

struct Kind {
  bool isFloat = false;
  bool readOnly = false;
  bool config = false;
};

// The three flags are copied into each generated DriveObject. R is read-only, C configuration, FC
// float configuration, RC read-only configuration, and Plain has no flag set.
constexpr Kind Plain{};
constexpr Kind R{false, true, false};
constexpr Kind C{false, false, true};
constexpr Kind FC{true, false, true};
constexpr Kind RC{false, true, true};

struct CatalogueLine {
  const char* name;  // a family's name holds "[n]" where the index goes
  Placement placement;
  // The register count of each row: 1 and 2 are values, and 33 appears only in the sample arrays.
  int words;
  Kind kind;
  Tables tables;
  // Value-initialised, so a line without exceptions holds two empty ones that match no table.
  std::array<Exception, 2> exceptions{};

  // The first exception whose set holds the table wins; otherwise the line's own placement is
  // used. Encoder_Actual_Value[n] gives tables 3 and 6 one row at 0x1002, table 5 one row at
  // 0x3102, and the other tables two rows at 0x1002 and 0x1004.
  constexpr Placement placementIn(int table) const {
    for (const Exception& e : exceptions)
      if (e.tables.has(table)) return e.placement;
    return placement;
  }
};

// clang-format off
//  object                              register                 words kind  tables  exceptions
constexpr CatalogueLine kMotor[] = {
    {"Position_Actual_Value",           Reg(0x1000),             2, Plain, All, {In({5}, Reg(0x3100))}},
    {"Current_Actual_Value",            Reg(0x1008),             1, R,     All, {In({5}, Reg(0x3104))}},
    {"Velocity_Actual_Value",           Reg(0x1009),             2, R,     All, {In({5}, Reg(0x310A))}},
    {"Min_Current",                     Reg(0x1010),             1, C,     All, {In({5}, Reg(0x310C))}},
    {"Max_Current",                     Reg(0x1011),             1, C,     All, {In({5}, Reg(0x310D))}},
    {"Boost_Current",                   Reg(0x1012),             1, C,     All, {In({5}, Reg(0x310E))}},
    {"Nominal_Current",                 Reg(0x1013),             1, C,     {1, 2}},
    {"Min_Profile_Velocity",            Reg(0x1014),             1, C,     All, {In({5}, Reg(0x310F))}},
    {"Max_Profile_Velocity",            Reg(0x1015),             2, C,     All, {In({5}, Reg(0x3110))}},
    {"Profile_Velocity",                Reg(0x1017),             2, C,     All},
    {"Profile_Acceleration",            Reg(0x1019),             1, C,     All, {In({5}, Reg(0x3112))}},
    {"Profile_Deceleration",            Reg(0x101A),             1, C,     All, {In({5}, Reg(0x3113))}},
    {"Freq_Full_Step",                  Reg(0x101C),             1, C,     {0}},
    {"AUTO_Min_Position",               Reg(0x101D),             2, C,     {1, 2}},
    {"AUTO_Max_Position",               Reg(0x101F),             2, C,     {1, 2}},
    {"AUTO_Inv_Boost",                  Reg(0x1021),             1, C,     {1, 2}},
    {"Motor_Step_Angle",                Reg(0x1026),             1, C,     All, {In({5}, Reg(0x3114))}},
    {"Motor_Pole_Pairs",                Reg(0x1027),             1, C,     {1, 2}},
    {"Motor_Poles",                     Reg(0x1027),             1, C,     {0, 4}},
    {"Motor_SPR",                       Reg(0x1028),             1, R,     {1, 2}},
    {"Time_RWC",                        Reg(0x1029),             1, C,     {0, 1, 2, 4}},
    {"Current_Gain_Kp",                 Reg(0x102C),             2, FC,    {0}},
    {"Current_Gain_Ki",                 Reg(0x102E),             2, FC,    {0}},
    {"Current_Regulation_Kp",           Reg(0x1036),             2, FC,    {6}},
    {"Current_Regulation_Ki",           Reg(0x1038),             2, FC,    {6}},
    {"Current_Regulation_Kd",           Reg(0x103A),             2, FC,    {6}},
    {"SS_Regulation_Range",             Reg(0x1180),             1, C,     {0}},
    {"SS_Regulation_Increments",        Reg(0x1181),             1, C,     {0}},
    {"Motor_R",                         Reg(0x2000),             2, C,     {1, 2}},
    {"Motor_L",                         Reg(0x2002),             2, C,     {1, 2}},
    {"Motor_R_Detected",                Reg(0x2004),             2, R,     {1, 2}},
    {"Motor_L_Detected",                Reg(0x2006),             2, R,     {1, 2}},
    {"Motor_Stall_Max_Err_Angle",       Reg(0x2008),             1, C,     {2}},
    {"Motor_Stall_Actual_Err_Angle",    Reg(0x2009),             1, R,     {2}},
    {"Motor_Stall_Filter_Time",         Reg(0x200A),             1, C,     {2}},
    {"Motor_Start_Delay",               Reg(0x223A),             2, C,     {0, 1, 2, 4}},
    {"Motor_Start_Delay_Pulses",        Reg(0x223C),             1, C,     {0, 1, 2, 4}},
    {"Motor_Stop_Trigger_Count",        Reg(0x2250),             1, C,     {0, 1, 2, 4}},
    {"Motor_Stop_Trigger_Enc_Pos[0]",   Reg(0x2256),             2, R,     {1, 2}},
    {"Position_Window",                 Reg(0x2810),             2, C,     {2}},
    {"Position_Window_Time",            Reg(0x2812),             1, C,     {2}},
    {"I2T_TMax_Peak_Current",           Reg(0x2902),             2, C,     {2}},
    {"I2T_Current_Limit",               Reg(0x2908),             1, R,     {2}},
    {"I2T_Current_Actual",              Reg(0x2909),             1, R,     {2}},
    {"I2T_Peak_Current",                Reg(0x290C),             1, C,     {2}},
    {"Braking_Resistor_Value",          Reg(0x2B80),             1, C,     {2}},
    {"Braking_Resistor_Power",          Reg(0x2B81),             1, C,     {2}},
    {"Braking_Threshold_ON",            Reg(0x2B82),             1, C,     {2}},
    {"Braking_Threshold_OFF",           Reg(0x2B83),             1, C,     {2}},
};

// Every line here lists table 1, table 2 or both, so only the two Varello tables get Feedback
// rows. Registers such as 0x2808 and 0x281A hold a different object in each of those tables. On a
// table change a value follows the register, and so moves from one object to the other.
constexpr CatalogueLine kFeedback[] = {
    {"Feedback_Kp",                     Reg(0x2800),             2, C,     {1, 2}},
    {"Feedback_Kv",                     Reg(0x2802),             2, C,     {1, 2}},
    {"Feedback_Ki",                     Reg(0x2804),             2, C,     {1, 2}},
    {"Feedback_Ka",                     Reg(0x2806),             2, C,     {1}},
    {"Feedback_Max_Displacement",       Reg(0x2808),             2, C,     {1}},
    {"Feedback_Position_Error_Limit",   Reg(0x2808),             2, C,     {2}},
    {"Feedback_Source_PPR",             Reg(0x280A),             2, C,     {1, 2}},
    {"Feedback_Kffw_Acc",               Reg(0x280C),             2, C,     {1, 2}},
    {"Feedback_Kffw_Dec",               Reg(0x280E),             2, C,     {1, 2}},
    {"Feedback_Tolerance",              Reg(0x2810),             2, C,     {1}},
    {"Feedback_Timeout",                Reg(0x2812),             1, C,     {1}},
    {"Feedback_Iq_Min",                 Reg(0x2813),             1, C,     {1, 2}},
    {"Feedback_Ki_Limit",               Reg(0x2814),             1, C,     {1, 2}},
    {"Feedback_Kt",                     Reg(0x2815),             1, C,     {1, 2}},
    {"Feedback_Boost_Current",          Reg(0x2816),             1, C,     {1, 2}},
    {"Feedback_Current_Filter_Time",    Reg(0x2817),             1, C,     {2}},
    {"Feedback_Tau_Torque",             Reg(0x2817),             1, C,     {1}},
    {"Feedback_Switch_Kff",             Reg(0x2818),             1, C,     {1, 2}},
    {"Feedback_Kalfas",                 Reg(0x2819),             1, C,     {1, 2}},
    {"Feedback_Actual_Displacement",    Reg(0x281A),             2, R,     {1}},
    {"Feedback_Actual_Position_Error",  Reg(0x281A),             2, R,     {2}},
    {"Feedback_Kfbw_Acc",               Reg(0x281C),             2, C,     {1, 2}},
    {"Feedback_Kfbw_Dec",               Reg(0x281E),             2, C,     {1, 2}},
    {"Feedback_Settings",               Reg(0x2820),             1, C,     {2}},
    {"Feedback_Status",                 Reg(0x2822),             1, R,     {2}},
    {"Feedback_Calibration_Phase",      Reg(0x2824),             1, R,     {2}},
    {"Feedback_Calibration_Speed",      Reg(0x2826),             1, C,     {2}},
    {"Feedback_Limit_Speed",            Reg(0x2828),             1, C,     {2}},
    {"Feedback_Calibration_Current",    Reg(0x282A),             1, C,     {2}},
    {"Feedback_Encoder_Filter_Time",    Reg(0x282C),             1, C,     {2}},
    {"Feedback_Velocity_Error_Limit",   Reg(0x282E),             2, C,     {2}},
    {"Feedback_Actual_Velocity_Error",  Reg(0x2830),             2, R,     {2}},
    {"Feedback_Over_Current",           Reg(0x2904),             1, C,     {2}},
    {"Feedback_TMax_Over_Current",      Reg(0x2906),             2, C,     {2}},
    {"Target_Torque",                   Reg(0x2B00),             1, C,     {2}},
    {"Max_Torque",                      Reg(0x2B01),             1, C,     {2}},
    {"Torque_Demand",                   Reg(0x2B02),             1, R,     {2}},
    {"Torque_Actual_Value",             Reg(0x2B03),             1, R,     {2}},
    {"Torque_Slope",                    Reg(0x2B04),             2, C,     {2}},
    {"Velocity_Demand_Value",           Reg(0x2B06),             2, R,     {2}},
};

// Counter_Config[n] expands to two rows at 0x2210 and 0x2211 in tables 0, 1, 2 and 4, but to a
// single Counter_Config[0] at 0x3116 in table 5.
constexpr CatalogueLine kElectricGear[] = {
    {"Gear_Ratio_Motor_Revs",           Reg(0x1022),             2, C,     {0, 1, 2, 4}},
    {"Gear_Ratio_Shaft_Revs",           Reg(0x1024),             2, C,     {0, 1, 2, 4}},
    {"Motor_Gear_Ratio",                Reg(0x1030),             2, FC,    {0, 1, 2, 4}},
    {"Motor_Gear_Type",                 Reg(0x1032),             1, C,     {0, 1, 2, 4}},
    {"Motor_Gear_Kp",                   Reg(0x1033),             1, C,     {0, 1, 2, 4}},
    {"Electric_Gear_Ext_Speed_Ref",     Reg(0x1034),             2, Plain, {0, 1, 2, 4}},
    {"Master_Encoder_Filter_Time",      Reg(0x1036),             1, C,     {1, 2}},
    {"Counter_Config[n]",               Family(0, 1, 0x2210, 1), 1, C,     {0, 1, 2, 4, 5},
         {In({5}, Family(0, 0, 0x3116))}},
    {"Counters_Filter",                 Reg(0x221F),             1, C,     {0, 1, 2}},
};

// No impact object appears in tables 3, 5 or 6.
constexpr CatalogueLine kImpact[] = {
    {"Impact_Max_Displacement",         Reg(0x2242),             2, C,     {0, 1, 2, 4}},
    {"Impact_Actual_Displacement",      Reg(0x2244),             2, R,     {0, 1, 2, 4}},
    {"Impact_Factor",                   Reg(0x2246),             2, FC,    {0, 1, 2, 4}},
    {"Impact_Source",                   Reg(0x2248),             1, C,     {0, 1, 2}},
};

// Tables 0–2 have the two-row family Analog_In[n]_K_Filter, while tables 3–5 have one
// Analog_Inputs_K_Filter at the same 0x1120. On a change between them, the value carries by
// register to the family's index-0 row.
constexpr CatalogueLine kInputsOutputs[] = {
    {"Encoder_Actual_Value[n]",         Family(0, 1, 0x1002, 2), 2, Plain, All,
         {In({3, 6}, Family(0, 0, 0x1002)), In({5}, Family(0, 0, 0x3102))}},
    {"B0_Digital_Inputs",               Reg(0x1100),             1, Plain, All, {In({5}, Reg(0x3107))}},
    {"B0_Digital_Outputs",              Reg(0x1101),             1, Plain, {0, 1, 2, 3, 4, 5}},
    {"B1_Digital_Inputs",               Reg(0x1102),             1, Plain, {0, 1, 2}},
    {"B1_Digital_Outputs",              Reg(0x1103),             1, Plain, {0, 1, 2}},
    {"Analog_In[n]",                    Family(0, 1, 0x1110, 1), 1, R,     All,
         {In({3, 5, 6}, Family(0, 0, 0x1110))}},
    {"Analog_Out[n]",                   Family(0, 1, 0x1112, 1), 1, Plain, {0, 1, 2}},
    {"Analog_In[n]_K_Filter",           Family(0, 1, 0x1120, 10), 1, C,     {0, 1, 2}},
    {"Analog_Inputs_K_Filter",          Reg(0x1120),             1, C,     {3, 4, 5}},
    {"Analog_Speed_Min_Scale_mV",       Reg(0x1121),             1, C,     {0, 1, 2, 4}},
    {"Analog_Speed_Max_Scale_mV",       Reg(0x1122),             1, C,     {0, 1, 2, 4}},
    {"B1_Digital_Inputs_Polarity",      Reg(0x1122),             1, C,     {1, 2}},
    {"Analog_Speed_Tolerance_0V",       Reg(0x1123),             1, C,     {0, 1, 2, 4}},
    {"B1_Digital_Outputs_Polarity",     Reg(0x1123),             1, C,     {1, 2}},
    {"Analog_Speed_Min_Scale_Hz",       Reg(0x1124),             2, C,     {0, 1, 2, 4}},
    {"Analog_Speed_Max_Scale_Hz",       Reg(0x1126),             2, C,     {0, 1, 2, 4}},
    {"Analog_In[n]_Type",               Family(0, 1, 0x1128, 1), 1, R,     {0, 1, 2}},
    {"B0_Digital_Inputs_Polarity",      Reg(0x112D),             1, C,     {1, 2}},
    {"B0_Digital_Outputs_Polarity",     Reg(0x112E),             1, C,     {1, 2}},
    {"Start_Trigger_Input_Filter",      Reg(0x1150),             2, C,     {1, 2}},
    {"Stop_Trigger_Input_Filter",       Reg(0x1152),             2, C,     {1, 2}},
    {"Mot_Led_PWM",                     Reg(0x2212),             1, C,     {4, 5}},
    {"Sensor_State",                    Reg(0x2213),             1, C,     {4, 5}},
    {"Encoder_Frequency[n]",            Family(0, 1, 0x2214, 2), 2, R,     {0, 1, 2, 4}},
    {"Hall_Sensors_Status",             Reg(0x2900),             1, R,     {2}},
    {"Hall_Sensors_Position",           Reg(0x2901),             1, R,     {2}},
    {"Hall_Sensors_Sequence_Settings",  Reg(0x290A),             2, C,     {2}},
    {"BISS_Encoder_Actual_Value",       Reg(0x2A00),             2, R,     {1, 2}},
    {"BISS_Encoder_Status",             Reg(0x2A02),             1, R,     {1, 2}},
    {"BISS_Encoder_Config",             Reg(0x2A04),             2, C,     {1, 2}},
    {"BISS_Encoder_RxErr",              Reg(0x2A06),             1, Plain, {1, 2}},
    {"BISS_Encoder_Offset_Value",       Reg(0x2A08),             2, Plain, {1, 2}},
    {"BISS_Encoder_Internal_Value",     Reg(0x2A0A),             2, R,     {1, 2}},
    {"BISS_Encoder_Frequency",          Reg(0x2A0C),             2, R,     {1, 2}},
};

// Drive_Working_Cycle has two lines because its kind differs: read-only in tables 0–2, read-only
// configuration in table 4. Homing_Offset[n] and Homing_Overrun[n] each give two two-word rows, at
// 0x2220/0x2222 and 0x2224/0x2226.
constexpr CatalogueLine kSettings[] = {
    {"Drive_Register",                  Reg(0x1202),             1, R,     {0, 1, 2, 4}},
    {"Drive_Watchdog_Time",             Reg(0x1204),             1, C,     {0, 1, 2, 4}},
    {"Master_Watchdog_Timeout",         Reg(0x1205),             1, C,     {0, 1, 2, 4}},
    {"Drive_Register_Extended",         Reg(0x1206),             1, R,     {1, 2}},
    {"Drive_Inputs_Level",              Reg(0x2200),             1, C,     {0, 1, 2, 3, 4, 5}},
    {"Drive_Working_Settings",          Reg(0x2202),             1, C,     All},
    {"Drive_Working_Settings_Extended", Reg(0x2203),             1, C,     {0, 1, 2}},
    {"Drive_Inputs_Setting",            Reg(0x2204),             2, C,     {0, 1, 2, 3, 4, 5}},
    {"Drive_Working_Cycle",             Reg(0x2206),             1, R,     {0, 1, 2}},
    {"Drive_Working_Cycle",             Reg(0x2206),             1, RC,    {4}},
    {"Homing_Offset[n]",                Family(0, 1, 0x2220, 2), 2, C,     {0, 1, 2, 4}},
    {"Homing_Overrun[n]",               Family(0, 1, 0x2224, 2), 2, C,     {0, 1, 2, 4}},
    {"Homing_Speed_Out",                Reg(0x222A),             2, C,     {2}},
    {"Homing_Torque_Current_Limit",     Reg(0x222C),             1, C,     {2}},
    {"Homing_Preset_Position",          Reg(0x222E),             2, C,     {2}},
};

// Table 0 gets 48 long and 16 float variables (64 rows), and tables 1 and 2 get 128 of each (256,
// exactly kUserVarSlots). Tables 3–5 get the 48 longs and table 6 sixteen longs. Longs sit at
// 0x0000 + 2n and floats at 0x0100 + 2n.
constexpr CatalogueLine kVariables[] = {
    {"User_Long_Var[n]",                Family(0, 47, 0x0000, 2),  2, C,  All,
         {In({1, 2}, Family(0, 127, 0x0000, 2)), In({6}, Family(0, 15, 0x0000, 2))}},
    {"User_Float_Var[n]",               Family(0, 127, 0x0100, 2), 2, FC, {0, 1, 2},
         {In({0}, Family(0, 15, 0x0100, 2))}},
};

// Dips and RotoSwitches belong to table 2 alone, and the drive voltage, temperature and firmware
// rows to table 5 alone.
constexpr CatalogueLine kMisc[] = {
    {"Dips",                            Reg(0x100D),             1, Plain, {2}},
    {"RotoSwitches",                    Reg(0x100E),             1, Plain, {2}},
    {"Error_Code",                      Reg(0x1200),             1, Plain, {0, 1, 2, 4}},
    {"Error_Register",                  Reg(0x1201),             1, R,     {0, 1, 2, 4}},
    {"Master_Register",                 Reg(0x1203),             1, Plain, All, {In({5}, Reg(0x3115))}},
    {"Motor_SYNC",                      Reg(0x2280),             1, Plain, {0, 1, 2, 4}},
    {"Drive_Voltage_Actual_Value",      Reg(0x3105),             1, R,     {5}},
    {"Drive_Temperature_Actual_Value",  Reg(0x3106),             1, R,     {5}},
    {"Drive_Firmware_Version",          Reg(0x3109),             1, R,     {5}},
    {"Direct_Command_Par1",             Reg(0x4101),             1, Plain, {0, 1, 2}},
    {"Direct_Command_Par2",             Reg(0x4102),             2, Plain, {0, 1, 2}},
    {"Direct_Command_Par3",             Reg(0x4104),             1, Plain, {0, 1, 2}},
    {"Direct_Command_CMD",              Reg(0x4105),             1, Plain, {0, 1, 2}},
};

// These rows are thirty-three words each, so they are never read or written as a value, and
// Carried drops the mark of any value carried to them.
constexpr CatalogueLine kHidden[] = {
    {"Feedback_Perf_Samples",           Reg(0x2400),             33, Plain, {1, 2}},
    {"Capping_Perf_Samples",            Reg(0x2440),             33, Plain, {1, 2}},
};
// clang-format on

struct Section {
  // Pairs a catalogue array with the group its rows get. kCatalogue's order is the order in which
  // rows are generated.
  ObjectGroup group;
  const CatalogueLine* lines;
  int count;
};

// N is deduced from the array, so a line added to a catalogue array is counted without editing its
// Section.
template <size_t N>
constexpr Section Group(ObjectGroup group, const CatalogueLine (&lines)[N]) {
  return {group, lines, static_cast<int>(N)};
}

// In the group order of the object list.
constexpr std::array<Section, 9> kCatalogue = {
    Group(kGroupMotor, kMotor),
    Group(kGroupFeedback, kFeedback),
    Group(kGroupElectricGear, kElectricGear),
    Group(kGroupImpact, kImpact),
    Group(kGroupIO, kInputsOutputs),
    Group(kGroupSettings, kSettings),
    Group(kGroupVariables, kVariables),
    Group(kGroupMisc, kMisc),
    Group(kGroupHidden, kHidden),
};

// Indexed by table, so the order must match the indices used in the Tables sets and in
// MakeTable<0..6>.
constexpr const char* kListTexts[kObjectTableCount] = {
    "N6XX Tessar Drives", "N6XX-N9XX Varello Drives V1.xx", "N6XX-N9XX Varello Drives V2.xx",
    "N6XX K7B GP Boards", "N715 K7B Custom Boards",         "N682 K7B Custom Boards",
    "N6XX ZRB Boards",
};

// Must count exactly the rows GenerateRows emits, because it sizes that array. An indexed
// placement gives last - first + 1 rows and any other placement one row, so table 5 counts one
// Encoder_Actual_Value row, not two.
constexpr int RowCount(int table) {
  int count = 0;
  for (const Section& section : kCatalogue)
    for (int i = 0; i < section.count; ++i) {
      const CatalogueLine& line = section.lines[i];
      if (!line.tables.has(table)) continue;
      const Placement p = line.placementIn(table);
      count += p.indexed ? p.last - p.first + 1 : 1;
    }
  return count;
}

// A row with its own name storage; the published rows point into it.
struct GeneratedRow {
  // name is the storage that the published row's name pointer refers to. row.name itself stays
  // nullptr here.
  DriveObject row{};
  char name[kObjectNameSize]{};
  // The group as an int, used as the first sort key.
  int sortGroup = 0;
};

// Copies pattern into out, replacing "[n]" by the decimal index when indexed is set.
// "Analog_In[n]_K_Filter" with index 1 gives "Analog_In[1]_K_Filter", while a plain name such as
// "Motor_Stop_Trigger_Enc_Pos[0]" is copied as it stands.
constexpr void ExpandName(const char* pattern, int index, bool indexed,
                          char (&out)[kObjectNameSize]) {
  int o = 0;
  auto put = [&](char c) {
    // A throw reached during constant evaluation stops compilation. A name that would not fit
    // kObjectNameSize with its terminator therefore fails the build instead of being cut.
    if (o >= kObjectNameSize - 1) throw "object name too long";
    out[o++] = c;
  };
  for (const char* p = pattern; *p; ++p) {
    if (indexed && p[0] == '[' && p[1] == 'n' && p[2] == ']') {
      put('[');
      char digits[4]{};
      int d = 0;
      // Digits are gathered least significant first and then put in reverse: 127 collects 7, 2, 1
      // and writes "127". The do-while makes index 0 still write one digit.
      do {
        digits[d++] = static_cast<char>('0' + index % 10);
        index /= 10;
      } while (index > 0);
      while (d > 0)
        put(digits[--d]);
      put(']');
      // Skips "n]" so that the loop's ++p moves past the pattern.
      p += 2;
    } else {
      put(*p);
    }
  }
  out[o] = '\0';
}

// The position of a row's kind inside its group: only the Variables group of table 0 uses it,
// to keep the float variables in front of the long ones.
constexpr int VariablesRank(int table, const DriveObject& row) {
  // Without this rank, table 0's floats at 0x0100 and up would sort after its longs at
  // 0x0000..0x005E. Ranking the longs 1 puts the floats first, which gives them user-name slots
  // 0..15.
  return table == kTableTessar && row.group == kGroupVariables && !row.isFloat ? 1 : 0;
}

template <int Table>
constexpr auto GenerateRows() {
  // The size is RowCount(Table), evaluated at compile time once for each table.
  std::array<GeneratedRow, RowCount(Table)> rows{};
  size_t n = 0;
  for (const Section& section : kCatalogue)
    for (int i = 0; i < section.count; ++i) {
      const CatalogueLine& line = section.lines[i];
      if (!line.tables.has(Table)) continue;
      const Placement p = line.placementIn(Table);
      for (int index = p.first; index <= p.last; ++index) {
        // n runs over the catalogue in section and line order, so rows that tie on every sort key
        // reach the sort in catalogue order.
        GeneratedRow& g = rows[n++];
        // The fields in order are register, words, float, read-only, configuration, group and
        // name. PublishRows fills in the name pointer later.
        g.row = {p.base + p.step * index,
                 line.words,
                 line.kind.isFloat,
                 line.kind.readOnly,
                 line.kind.config,
                 section.group,
                 nullptr};
        // index is the family index written into the name. For a plain Reg it is 0, and it is not
        // written because indexed is false.
        ExpandName(line.name, index, p.indexed, g.name);
        g.sortGroup = section.group;
      }
    }
  // A stable insertion sort: rows that share a register keep their catalogue order.
  auto before = [](const GeneratedRow& a, const GeneratedRow& b) {
    // Groups sort by their ObjectGroup value, so kCatalogue's section order matters only for rows
    // that tie on all keys.
    if (a.sortGroup != b.sortGroup) return a.sortGroup < b.sortGroup;
    const int ra = VariablesRank(Table, a.row), rb = VariablesRank(Table, b.row);
    if (ra != rb) return ra < rb;
    return a.row.reg < b.row.reg;
  };
  // A row moves back only while it is strictly before its neighbour. Rows equal on all three keys
  // therefore keep their catalogue order, such as the analog-speed and B1 polarity rows sharing
  // 0x1122 in tables 1 and 2.
  for (size_t i = 1; i < rows.size(); ++i)
    for (size_t j = i; j > 0 && before(rows[j], rows[j - 1]); --j) {
      GeneratedRow t = rows[j];
      rows[j] = rows[j - 1];
      rows[j - 1] = t;
    }
  return rows;
}

// A variable template keeps each table's rows in static storage, so the name pointers set in
// PublishRows stay valid for the whole run.
template <int Table>
inline constexpr auto kGenerated = GenerateRows<Table>();

template <int Table>
constexpr auto PublishRows() {
  constexpr size_t n = kGenerated<Table>.size();
  // One slot more than the rows, for the end row that stops scans such as FindObjectOrEnd.
  std::array<DriveObject, n + 1> rows{};
  for (size_t i = 0; i < n; ++i) {
    rows[i] = kGenerated<Table>[i].row;
    rows[i].name = kGenerated<Table>[i].name;
  }
  // The end row has register kEndRegister, zero words and an empty name. ObjectModel::row returns
  // it for any index outside the table.
  rows[n] = {kEndRegister, 0, false, false, false, 0, ""};
  return rows;
}

template <int Table>
inline constexpr auto kRows = PublishRows<Table>();

template <int Table>
constexpr ObjectTable MakeTable() {
  // rowCount excludes the end row, so rows[rowCount] is always that end row.
  return {kListTexts[Table], kRows<Table>.data(), static_cast<int>(kRows<Table>.size()) - 1};
}

// Index k holds table k, matching the bits used in the Tables sets.
constexpr ObjectTable kTables[kObjectTableCount] = {
    MakeTable<0>(), MakeTable<1>(), MakeTable<2>(), MakeTable<3>(),
    MakeTable<4>(), MakeTable<5>(), MakeTable<6>(),
};

// The tables' lengths as the drives' register maps give them.
static_assert(kTables[0].rowCount == 140);
// Any catalogue edit that changes a table's length, such as a new line or a changed family range,
// fails here until the count is updated. Table 1's Variables alone supply 256 of its 374 rows.
static_assert(kTables[1].rowCount == 374);
static_assert(kTables[2].rowCount == 409);
static_assert(kTables[3].rowCount == 69);
static_assert(kTables[4].rowCount == 107);
static_assert(kTables[5].rowCount == 75);
static_assert(kTables[6].rowCount == 36);
// The configuration routines handle at most 1024 rows per table.
static_assert(kTables[2].rowCount <= 1024);

}  // namespace

const ObjectTable& BuiltInObjectTable(int k) {
  // Any index outside 0..kObjectTableCount-1, negative ones included, gives table 0.
  return kTables[k >= 0 && k < kObjectTableCount ? k : 0];
}

}  // namespace tessar
