// The two editions of the application dictionary, generated at compile time.
//
// Each edition is a list of row names (rows 0..383; the user variables 384..639 follow a rule)
// and every name is looked up in one catalogue that gives its columns. Where a column comes
// from is written beside each catalogue line:
//
//   Objects    the drive object of that name in the drive object tables (src/objects): its
//              register, its words (size = 2 × words), float or integer (type 5 or 4; one
//              register is type 2), its group and its read-only and configuration kinds
//              (flags). Edition B follows the Varello V2 table where the object is there,
//              then V1, then the Tessar table; edition A's own rows follow the V1 table, then
//              the Tessar table. Objects that only the N682 board keeps in its relocated
//              0x31xx block are not taken from there: the kvPLC runs on Varello drives.
//              A line that names another object (`object`) takes that object's columns:
//              the dictionary's spelling differs (Direct_CMD_Par1 is Direct_Command_Par1).
//   Drive      a register that the drive family fixes outside the object tables: status
//              (0x4000/0x4001), identity (0x4098..0x40BE), the network settings (0x40B8,
//              0x40B9, 0x40C0..0x40C6), temperature and voltage (0x100C, 0x100B), the error
//              history (0x401F, 0x4020), the working parameters (0x4290), simulated inputs
//              (0x4013), the indexed gateway (0xFE00, 0xFE02), restore defaults (0x2302).
//   Used       a row the program uses by its position: register and size as it uses them.
//   Assigned   nothing fixes it and the program relies on nothing of it: assigned here, in
//              blocks of their own (the kvPLC runtime's 0x5800..0x59FF, labelling 0x3200,
//              print 0x3300, CANopen mapping 0x2C00, domains 0x4300, store buffer 0x4400).
//
// The other columns follow one rule for every row:
//   id        user variables their own (n, 128 + n); every other named row 256 + its row
//             number, outside the user variables' ids; unused rows kDictionaryNoId.
//   index     user variables 0x2100 + n and 0x2180 + n, subindex 0; every other named row
//             0x3000 + its row number, subindex 0; unused rows 0.
//   id2       0.
//   default   0, except the command rows, whose default is the one value they take: the
//             "save" and "load" signatures and the reset command 3200.
// Unused rows ("FREE", "Free" and the reserved row 215) have no register (0xFFFF), no size,
// no type and no group.
#include <algorithm>
#include <array>
#include <string_view>

#include "apps/dictionary/AppDictionary.h"

namespace tessar {
namespace {

// Tells where a catalogue line's register and kind come from, one of the four sources described at
// the top of the file. Each line records it as its sixth column, abbreviated O, D, U and A below.
// The rows built from a line take their columns from the line whatever source it names.
enum class From { Objects, Drive, Used, Assigned };

// A line's flags and whether its value is a float. isFloat makes TypeOf return type 5, unless the
// line gives an explicit type or is a byte block, which both take priority.
struct Kind {
  bool isFloat = false;
  int32_t flags = 0;
};

// Shorthands for the kind column: Plain has no flags, R is read-only, C is a configuration object
// and FC is a float configuration object. No shorthand combines read-only with configuration, so
// no row generated from the catalogue carries both flags.
constexpr Kind Plain{};
constexpr Kind R{false, kDictionaryReadOnly};
constexpr Kind C{false, kDictionaryConfig};
constexpr Kind FC{true, kDictionaryConfig};

// The defaults of Store_Parameters (row 10) and Restore_Parameters (row 11). They are kept in each
// row's defaultValue, and ResetValues makes them the working values of those two rows.
constexpr int32_t kSaveSignature = 0x65766173;  // s, a, v, e from the low byte up
constexpr int32_t kLoadSignature = 0x64616F6C;  // l, o, a, d
// The default of System_Reset (row 12). That row is one register wide, so the value has to fit in
// 16 bits, which it does.
constexpr int32_t kResetCommand = 3200;

// One catalogue entry: the columns a row takes from its name. The trailing members have defaults,
// so most entries give only name, register, words, kind, group and source. An entry that needs a
// block size or a type override must also spell out every column before it, as Buffer_Errors does
// with nullptr before its 64.
struct Line {
  const char* name;
  // The first holding register, copied unchanged into DictionaryRow::reg for every row that uses
  // this line.
  int reg;
  // NamedRow stores 2 × words as the row size, so 1 gives 2 bytes and 2 gives 4. Block lines put 0
  // here and their byte count in blockBytes.
  int words;  // registers; a byte block gives its size in bytes below
  Kind kind;
  int group;
  From from;
  // The object table's spelling, kept beside the dictionary's own. Rows are always matched by the
  // dictionary name in the first column, never by this one.
  const char* object = nullptr;  // the object table's name, where it differs
  // A nonzero value makes the row a byte block: its size becomes this many bytes and TypeOf
  // returns kDictionaryBlock. Buffer_Errors gives 64 bytes, so its words() is 32 registers.
  int blockBytes = 0;            // a byte block (type 6) of this many bytes
  // Overrides every other source of the type. Drive_Temperature_Actual_Value uses it to be signed
  // 16-bit, although one register would otherwise give type 2.
  int type = 0;                  // another type than the words give
  // Copied to DictionaryRow::defaultValue. Only the three command rows set it; every other line
  // keeps 0.
  int32_t defaultValue = 0;
};

// Group numbers for the catalogue's group column, matching the categories in AppDictionary.h.
// Group 6 has no shorthand because no catalogue line uses it; only the generated user-variable
// rows carry it.
constexpr int M = 0, FB = 1, EG = 2, IMP = 3, IO = 4, SET = 5, MISC = 7;
// The two groups the dictionary adds to the drive's eight: the runtime's own objects and the
// application objects.
constexpr int PLC = kDictionaryPlcGroup, APP = kDictionaryApplicationGroup;
// One-letter names for the source column, keeping each catalogue line on one row of the table.
constexpr From O = From::Objects, D = From::Drive, U = From::Used, A = From::Assigned;

// clang-format off
constexpr Line kCatalogue[] = {
    // name                               register words kind   group from
    {"Error_Register",                    0x1201, 1, R,     MISC, O},
    {"Drive_Voltage_Actual_Value",        0x100B, 1, R,     MISC, D},
    {"Drive_Temperature_Actual_Value",    0x100C, 1, R,     MISC, D, nullptr, 0, kDictionarySigned16},
    {"Dips",                              0x100D, 1, Plain, MISC, O},
    {"Drive_Inputs_Level",                0x2200, 1, C,     SET,  O},
    {"Drive_Working_Settings",            0x2202, 1, C,     SET,  O},
    {"Drive_Inputs_Settings",             0x2204, 2, C,     SET,  O, "Drive_Inputs_Setting"},
    {"Drive_Register",                    0x1202, 1, R,     SET,  O},
    {"Master_Register",                   0x1203, 1, Plain, MISC, O},
    {"Simulated_IO",                      0x4013, 1, Plain, IO,   D},
    {"Store_Parameters",                  0x2300, 2, Plain, MISC, U, nullptr, 0, 0, kSaveSignature},
    {"Restore_Parameters",                0x2302, 2, Plain, MISC, D, nullptr, 0, 0, kLoadSignature},
    {"System_Reset",                      0x4201, 1, Plain, MISC, U, nullptr, 0, 0, kResetCommand},
    {"Min_Current",                       0x1010, 1, C,     M,    O},
    {"Max_Current",                       0x1011, 1, C,     M,    O},
    {"Boost_Current",                     0x1012, 1, C,     M,    O},
    {"Freq_Full_Step",                    0x101C, 1, C,     M,    O},
    {"Current_Actual_Value",              0x1008, 1, R,     M,    O},
    {"Profile_Acceleration",              0x1019, 1, C,     M,    O},
    {"Profile_Deceleration",              0x101A, 1, C,     M,    O},
    {"Min_Profile_Velocity",              0x1014, 1, C,     M,    O},
    {"Max_Profile_Velocity",              0x1015, 2, C,     M,    O},
    {"Profile_Velocity",                  0x1017, 2, C,     M,    O},
    {"Velocity_Actual_Value",             0x1009, 2, R,     M,    O},
    {"Motor_Step_Angle",                  0x1026, 1, C,     M,    O},
    {"Motor_Poles",                       0x1027, 1, C,     M,    O},
    {"Position_Actual_Value",             0x1000, 2, Plain, M,    O},
    {"Motor_Gear_Type",                   0x1032, 1, C,     EG,   O},
    {"Motor_Gear_Kp",                     0x1033, 1, C,     EG,   O},
    {"Electric_Gear_Ext_Speed_Ref",       0x1034, 2, Plain, EG,   O},
    {"Counter_Config[0]",                 0x2210, 1, C,     EG,   O},
    {"Counter_Config[1]",                 0x2211, 1, C,     EG,   O},
    {"Gear_Ratio_Motor_Revs",             0x1022, 2, C,     EG,   O},
    {"Gear_Ratio_Shaft_Revs",             0x1024, 2, C,     EG,   O},
    {"B0_Digital_Inputs",                 0x1100, 1, Plain, IO,   O},
    {"B0_Digital_Outputs",                0x1101, 1, Plain, IO,   O},
    {"Analog_In[0]",                      0x1110, 1, R,     IO,   O},
    {"Analog_In[1]",                      0x1111, 1, R,     IO,   O},
    {"Encoder_Actual_Value[0]",           0x1002, 2, Plain, IO,   O},
    {"Encoder_Actual_Value[1]",           0x1004, 2, Plain, IO,   O},
    {"Encoder_Frequency[0]",              0x2214, 2, R,     IO,   O},
    {"Encoder_Frequency[1]",              0x2216, 2, R,     IO,   O},
    {"Homing_Offset[0]",                  0x2220, 2, C,     SET,  O},
    {"Homing_Offset[1]",                  0x2222, 2, C,     SET,  O},
    {"Homing_Overrun[0]",                 0x2224, 2, C,     SET,  O},
    {"Homing_Overrun[1]",                 0x2226, 2, C,     SET,  O},
    {"Nominal_Current",                   0x1013, 1, C,     M,    O},
    {"Start_Trigger_Input_Filter",        0x1150, 2, C,     IO,   O},
    {"Stop_Trigger_Input_Filter",         0x1152, 2, C,     IO,   O},
    {"Feedback_Settings",                 0x2820, 1, C,     FB,   O},
    {"Feedback_Status",                   0x2822, 1, R,     FB,   O},
    {"Feedback_Calibration_Phase",        0x2824, 1, R,     FB,   O},
    {"Feedback_Calibration_Speed",        0x2826, 1, C,     FB,   O},
    {"Feedback_Limit_Speed",              0x2828, 1, C,     FB,   O},
    {"Analog_In[0]_K_Filter",             0x1120, 1, C,     IO,   O},
    {"Impact_Actual_Displacement",        0x2244, 2, R,     IMP,  O},
    {"Impact_Factor",                     0x2246, 2, FC,    IMP,  O},
    {"Impact_Max_Displacement",           0x2242, 2, C,     IMP,  O},
    {"Drive_Watchdog_Time",               0x1204, 1, C,     SET,  O},
    {"Master_Watchdog_Timeout",           0x1205, 1, C,     SET,  O},
    {"Firmware_Motor_Supported",          0x40BF, 1, R,     MISC, A},
    {"Motor_Type",                        0x40BE, 1, Plain, MISC, D},
    {"Buffer_Errors",                     0x4020, 0, R,     MISC, D, nullptr, 64},
    {"Buffer_Errors_Clear",               0x401F, 1, Plain, MISC, D},
    {"Store_Data_Buffer",                 0x4400, 0, Plain, MISC, A, nullptr, 64},
    {"Store_Target_Address",              0x4420, 2, Plain, MISC, A},
    {"Store_Words_Num",                   0x4422, 1, Plain, MISC, A},
    {"Store_CMD_Reg",                     0x4423, 1, Plain, MISC, A},
    {"Store_Status_Reg",                  0x4424, 1, R,     MISC, A},
    {"Driver_Status_1",                   0x4000, 1, R,     MISC, D},
    {"Direct_CMD_Par1",                   0x4101, 1, Plain, MISC, O, "Direct_Command_Par1"},
    {"Direct_CMD_Par2",                   0x4102, 2, Plain, MISC, O, "Direct_Command_Par2"},
    {"Direct_CMD_Par3",                   0x4104, 1, Plain, MISC, O, "Direct_Command_Par3"},
    {"Direct_CMD_CMD",                    0x4105, 1, Plain, MISC, O, "Direct_Command_CMD"},
    {"Msg_Upload",                        0x4440, 0, R,     MISC, A, nullptr, 64},
    {"Firmware_Version",                  0x40BB, 1, R,     MISC, U},
    {"Firmware_Checksum",                 0x4098, 1, R,     MISC, D},
    {"Boot_Version",                      0x4099, 1, R,     MISC, D},
    {"Drive_Working_Settings_Extended",   0x2203, 1, C,     SET,  O},
    {"Feedback_Calibration_Current",      0x282A, 1, C,     FB,   O},
    {"Product_Code",                      0x40B4, 2, R,     MISC, D},
    {"Revision_Number",                   0x40B6, 2, R,     MISC, D},
    {"Serial_Number",                     0x40A2, 2, R,     MISC, D},
    {"Program_Exe",                       0x5822, 1, Plain, PLC,  A},
    {"kvPLC_Program_Block_Ptr",           0x5800, 1, Plain, PLC,  U},
    {"kvPLC_Program_Block",               0x5801, 0, Plain, PLC,  U, nullptr, 64},
    {"kvPLC_Emergency_Handler",           0x5823, 1, Plain, PLC,  A},
    {"kvPLC_Comment",                     0x5900, 0, Plain, PLC,  U, nullptr, 32},
    {"kvPLC_Program_Password",            0x5910, 2, Plain, PLC,  A},
    {"kvPLC_Program_Counter",             0x5980, 1, Plain, PLC,  U},
    {"kvPLC_Current_Context",             0x5981, 1, Plain, PLC,  U},
    {"kvPLC_Breakpoint_0",                0x5982, 1, Plain, PLC,  A},
    {"kvPLC_Breakpoint_1",                0x5983, 1, Plain, PLC,  A},
    {"kvPLC_Master_Register",             0x5984, 1, Plain, PLC,  U},
    {"kvPLC_Status_Register",             0x5985, 1, R,     PLC,  A},
    {"Motor_Start_Delay",                 0x223A, 2, C,     M,    O},
    {"Motor_Start_Delay_Pulses",          0x223C, 1, C,     M,    O},
    {"Motor_Stop_Trigger_Count",          0x2250, 1, C,     M,    O},
    {"Motor_R_Detected",                  0x2004, 2, R,     M,    O},
    {"Motor_L_Detected",                  0x2006, 2, R,     M,    O},
    {"Node_Id",                           0x40B8, 1, Plain, MISC, D},
    {"Baud_Rate",                         0x40B9, 1, Plain, MISC, D},
    {"Drive_Working_Cycle",               0x2206, 1, R,     SET,  O},
    {"Feedback_Performance_Samples",      0x2400, 0, Plain, kDictionaryNoGroup, O, "Feedback_Perf_Samples", 66},
    {"Homing_Status_Register",            0x2228, 1, R,     SET,  A},
    {"Drive_Register_Extended",           0x1206, 1, R,     SET,  O},
    {"B0_Digital_Inputs_Polarity",        0x112D, 1, C,     IO,   O},
    {"B0_Digital_Outputs_Polarity",       0x112E, 1, C,     IO,   O},
    {"Analog_Speed_Min_Scale_mV",         0x1121, 1, C,     IO,   O},
    {"Analog_Speed_Max_Scale_mV",         0x1122, 1, C,     IO,   O},
    {"Analog_Speed_Tolerance_0V",         0x1123, 1, C,     IO,   O},
    {"Analog_Speed_Min_Scale_Hz",         0x1124, 2, C,     IO,   O},
    {"Analog_Speed_Max_Scale_Hz",         0x1126, 2, C,     IO,   O},
    {"Domain_Conversion_Constant",        0x4300, 0, Plain, MISC, A, nullptr, 32},
    {"Domain_Diagnostic_Parameters",      0x4310, 0, R,     MISC, A, nullptr, 32},
    {"Domain_Pending_Par_Reg",            0x4320, 0, Plain, MISC, A, nullptr, 32},
    {"Domain_Working_Parameters",         0x4290, 0, R,     MISC, D, nullptr, 32},
    {"Domain_Diagnostic_Alarms",          0x4330, 0, R,     MISC, A, nullptr, 32},
    {"Domain_Calibration_Value",          0x4340, 0, Plain, MISC, A, nullptr, 32},
    {"Domain_Analog_Calibration",         0x4350, 0, Plain, MISC, A, nullptr, 32},
    {"Domain_Offset_ADC",                 0x4360, 0, Plain, MISC, A, nullptr, 32},
    {"Domain_EEPROM_SPI",                 0x4370, 0, Plain, MISC, A, nullptr, 32},
    {"Domain_SCI",                        0x4380, 0, Plain, MISC, A, nullptr, 32},
    {"Domain_New_Working_Parameters",     0x4390, 0, Plain, MISC, A, nullptr, 32},
    {"kvPLC_User_Settings",               0x5986, 1, Plain, PLC,  A},
    {"kvPLC_Emergency_Insert",            0x5987, 1, Plain, PLC,  A},
    {"kvPLC_Warning_Insert",              0x5988, 1, Plain, PLC,  A},
    {"kvPLC_Tasks_Current_Counter",       0x5989, 1, R,     PLC,  A},
    {"kvPLC_User_Free_Timer[0]",          0x598A, 2, Plain, PLC,  A},
    {"kvPLC_User_Free_Timer[1]",          0x598C, 2, Plain, PLC,  A},
    {"kvPLC_User_Free_Timer[2]",          0x598E, 2, Plain, PLC,  A},
    {"kvPLC_User_Free_Timer[3]",          0x5990, 2, Plain, PLC,  A},
    {"kvPLC_IPS",                         0x5992, 1, R,     PLC,  A},
    {"Tasks_Control",                     0x5993, 1, Plain, PLC,  A},
    {"Tasks_Status",                      0x5994, 1, R,     PLC,  A},
    {"Drive_Type",                        0x40BC, 1, R,     MISC, D},
    {"Drive_Configuration_Code",          0x40BD, 1, R,     MISC, D},
    {"B1_Digital_Inputs",                 0x1102, 1, Plain, IO,   O},
    {"B1_Digital_Outputs",                0x1103, 1, Plain, IO,   O},
    {"Analog_In[1]_K_Filter",             0x112A, 1, C,     IO,   O},
    {"Analog_In[0]_Type",                 0x1128, 1, R,     IO,   O},
    {"Analog_In[1]_Type",                 0x1129, 1, R,     IO,   O},
    {"B1_Digital_Inputs_Polarity",        0x1122, 1, C,     IO,   O},
    {"B1_Digital_Outputs_Polarity",       0x1123, 1, C,     IO,   O},
    {"Impact_Source",                     0x2248, 1, C,     IMP,  O},
    {"Motor_SYNC",                        0x2280, 1, Plain, MISC, O},
    {"B0_Digital_Inputs_Rising_Edge",     0x1104, 1, R,     IO,   A},
    {"B0_Digital_Inputs_Falling_Edge",    0x1105, 1, R,     IO,   A},
    {"B1_Digital_Inputs_Rising_Edge",     0x1106, 1, R,     IO,   A},
    {"B1_Digital_Inputs_Falling_Edge",    0x1107, 1, R,     IO,   A},
    {"Lab_G1_Pulley",                     0x3200, 2, C,     APP,  A},
    {"Lab_G2_Pulley",                     0x3202, 2, C,     APP,  A},
    {"Lab_Roll_Diameter",                 0x3204, 2, C,     APP,  A},
    {"Lab_Encoder_PPR",                   0x3206, 2, C,     APP,  A},
    {"Lab_Encoder_Development",           0x3208, 2, C,     APP,  A},
    {"Lab_Speed_Max_Scale",               0x320A, 2, C,     APP,  A},
    {"Lab_Working_Speed",                 0x320C, 2, C,     APP,  A},
    {"Lab_Manual_Speed",                  0x320E, 2, C,     APP,  A},
    {"Lab_Start_Delay",                   0x3210, 2, C,     APP,  A},
    {"Lab_Stop_Course",                   0x3212, 2, C,     APP,  A},
    {"Lab_Max_Label_Length",              0x3214, 2, C,     APP,  A},
    {"Lab_Electric_Gear_Conf",            0x3216, 1, C,     APP,  A},
    {"Lab_Gear_Ratio_Adj",                0x3218, 2, C,     APP,  A},
    {"Lab_Product_Step",                  0x321A, 2, C,     APP,  A},
    {"Lab_Enable",                        0x321C, 1, C,     APP,  A},
    {"Lab_Options",                       0x321E, 1, C,     APP,  A},
    {"Lab_Label_Length_Detected",         0x3220, 2, R,     APP,  A},
    {"Lab_Counter",                       0x3222, 2, Plain, APP,  A},
    {"RealTime_Modules_Enable",           0x2207, 1, Plain, SET,  U},
    {"Lab_Command",                       0x3224, 1, Plain, APP,  A},
    {"Lab_Alarm_Code",                    0x3226, 1, R,     APP,  A},
    {"Lab_Actual_Phase",                  0x3228, 1, R,     APP,  A},
    {"Lab_LabelEject_Start",              0x322A, 2, R,     APP,  A},
    {"Lab_LabelEject_End",                0x322C, 2, R,     APP,  A},
    {"Lab_Start_Acquired",                0x322E, 1, R,     APP,  A},
    {"Lab_Aknowledge",                    0x3230, 1, Plain, APP,  A},
    {"Lab_Label_Position",                0x3232, 2, R,     APP,  A},
    {"Lab_Actual_Speed",                  0x3234, 2, R,     APP,  A},
    {"Lab_Event",                         0x3236, 1, R,     APP,  A},
    {"Lab_InputBuffer_Products",          0x3238, 2, R,     APP,  A},
    {"Lab_Start_Delay_Time",              0x323A, 2, C,     APP,  A},
    {"Lab_Label_Buffer",                  0x3240, 0, R,     APP,  A, nullptr, 32},
    {"Lab_ML_Counter",                    0x3250, 2, Plain, APP,  A},
    {"Lab_Stop_Filter",                   0x3252, 2, C,     APP,  A},
    {"Lab_Product_Presence",              0x3254, 1, R,     APP,  A},
    {"Lab_ML_Step_Constant",              0x3256, 2, C,     APP,  A},
    {"Lab_ML_Step_Number",                0x3258, 1, C,     APP,  A},
    {"Lab_ML_Step_Variable_D1",           0x325A, 2, C,     APP,  A},
    {"Lab_ML_Step_Variable_D2",           0x325C, 2, C,     APP,  A},
    {"Lab_ML_Step_Variable_D3",           0x325E, 2, C,     APP,  A},
    {"Lab_ML_Step_Variable_D4",           0x3260, 2, C,     APP,  A},
    {"Lab_ML_Step_Variable_D5",           0x3262, 2, C,     APP,  A},
    {"Lab_ML_Step_Variable_D6",           0x3264, 2, C,     APP,  A},
    {"Lab_ML_Step_Variable_D7",           0x3266, 2, C,     APP,  A},
    {"Lab_ML_Step_Variable_D8",           0x323C, 2, C,     APP,  A},
    {"Lab_Max_Label_Length2",             0x323E, 2, C,     APP,  A},
    {"Analog_In[0]_Min_Scale_mV",         0x1130, 1, C,     IO,   A},
    {"Analog_In[0]_Max_Scale_mV",         0x1131, 1, C,     IO,   A},
    {"Analog_In[0]_Min_Scale_Out",        0x1132, 1, C,     IO,   A},
    {"Analog_In[0]_Max_Scale_Out",        0x1133, 1, C,     IO,   A},
    {"Analog_In[0]_Out",                  0x1134, 1, R,     IO,   A},
    {"Analog_In[1]_Min_Scale_mV",         0x1135, 1, C,     IO,   A},
    {"Analog_In[1]_Max_Scale_mV",         0x1136, 1, C,     IO,   A},
    {"Analog_In[1]_Min_Scale_Out",        0x1137, 1, C,     IO,   A},
    {"Analog_In[1]_Max_Scale_Out",        0x1138, 1, C,     IO,   A},
    {"Analog_In[1]_Out",                  0x1139, 1, R,     IO,   A},
    {"Position_Window",                   0x2810, 2, C,     M,    O},
    {"Analog_Out[0]",                     0x1112, 1, Plain, IO,   O},
    {"Analog_Out[1]",                     0x1113, 1, Plain, IO,   O},
    {"Motor_SPR",                         0x1028, 1, R,     M,    O},
    {"ClockOut_Prescaler",                0x2290, 1, C,     IO,   A},
    {"Serial_Interface_Parameters",       0x40C8, 2, C,     MISC, A},
    {"CAM_Max_Position",                  0x3269, 2, C,     APP,  U},
    {"CAM_Offset",                        0x326B, 1, C,     APP,  U},
    {"CAM_Position",                      0x326C, 1, R,     APP,  A},
    {"CAM_Checksum",                      0x326D, 1, C,     APP,  A},
    {"CAM_Options",                       0x326E, 1, C,     APP,  U},
    {"CAM_Internal_Encoder_PPR",          0x326F, 1, C,     APP,  U},
    {"CAM_Actual_Phase",                  0x3270, 1, R,     APP,  A},
    {"CAM_Alarm_Code",                    0x3271, 1, R,     APP,  A},
    {"CAM_Command",                       0x3272, 1, Plain, APP,  A},
    {"CAM_Master_Position",               0x3273, 2, R,     APP,  A},
    {"CAM_Ref_Position",                  0x3275, 2, R,     APP,  A},
    {"CAM_Ref_Position(n-1)",             0x3277, 2, R,     APP,  A},
    {"CAM_Virtual_Encoder_Frequency",     0x3279, 1, R,     APP,  A},
    {"CAM_Max_Profile_Velocity",          0x327A, 2, C,     APP,  U},
    {"CAM_Acceleration_Smoothing",        0x327C, 1, C,     APP,  U},
    {"Variable_Index",                    0xFE00, 1, Plain, MISC, D},
    {"Variable_Index_Value",              0xFE02, 2, Plain, MISC, D},
    {"RotoSwitches",                      0x100E, 1, Plain, MISC, O},
    {"Motor_Stop_Trigger_Min_Position",   0x2258, 2, C,     M,    A},
    {"Motor_Stop_Trigger_Max_Position",   0x225A, 2, C,     M,    A},
    {"Motor_Stop_Trigger_Options",        0x225C, 1, C,     M,    A},
    {"Counters_Filter",                   0x221F, 1, C,     EG,   O},
    {"Motor_R",                           0x2000, 2, C,     M,    O},
    {"Motor_L",                           0x2002, 2, C,     M,    O},
    {"Feedback_Kp",                       0x2800, 2, C,     FB,   O},
    {"Feedback_Kv",                       0x2802, 2, C,     FB,   O},
    {"Feedback_Ki",                       0x2804, 2, C,     FB,   O},
    {"Feedback_Ka",                       0x2806, 2, C,     FB,   O},
    {"Feedback_Position_Error_Limit",     0x2808, 2, C,     FB,   O},
    {"Feedback_Enc_PPR",                  0x280A, 2, C,     FB,   O, "Feedback_Source_PPR"},
    {"Feedback_Kffw_Acc",                 0x280C, 2, C,     FB,   O},
    {"Feedback_Kffw_Dec",                 0x280E, 2, C,     FB,   O},
    {"CANopen_TX_PDO_Command",            0x2C00, 1, Plain, MISC, A},
    {"CANopen_TX_PDO2_Data[0]",           0x2C02, 2, Plain, MISC, A},
    {"CANopen_TX_PDO2_Data[1]",           0x2C04, 2, Plain, MISC, A},
    {"CANopen_TX_PDO_SendData[0]",        0x2C06, 2, Plain, MISC, A},
    {"CANopen_TX_PDO_SendData[1]",        0x2C08, 2, Plain, MISC, A},
    {"CANopen_RX_PDO_Status",             0x2C0A, 1, R,     MISC, A},
    {"CANopen_RX_PDO1_Data[0]",           0x2C0C, 2, R,     MISC, A},
    {"CANopen_RX_PDO1_Data[1]",           0x2C0E, 2, R,     MISC, A},
    {"CANopen_RX_PDO2_Data[0]",           0x2C10, 2, R,     MISC, A},
    {"CANopen_RX_PDO2_Data[1]",           0x2C12, 2, R,     MISC, A},
    {"CANopen_RX_PDO3_Data[0]",           0x2C14, 2, R,     MISC, A},
    {"CANopen_RX_PDO3_Data[1]",           0x2C16, 2, R,     MISC, A},
    {"CANopen_TX_PDO1_EventTimer",        0x2C18, 1, C,     MISC, A},
    {"CANopen_TX_PDO2_EventTimer",        0x2C19, 1, C,     MISC, A},
    {"CANopen_Producer_HeartBeat_Time",   0x2C1A, 1, C,     MISC, A},
    {"CANopen_TX_PDO1_CobId",             0x2C1C, 2, C,     MISC, A},
    {"CANopen_TX_PDO2_CobId",             0x2C1E, 2, C,     MISC, A},
    {"CANopen_RX_PDO1_CobId",             0x2C20, 2, C,     MISC, A},
    {"CANopen_RX_PDO2_CobId",             0x2C22, 2, C,     MISC, A},
    {"Position_Window_Time",              0x2812, 1, C,     M,    O},
    {"Feedback_Iq_Min",                   0x2813, 1, C,     FB,   O},
    {"Feedback_Ki_Limit",                 0x2814, 1, C,     FB,   O},
    {"Feedback_Kt",                       0x2815, 1, C,     FB,   O},
    {"Feedback_Boost_Current",            0x2816, 1, C,     FB,   O},
    {"Feedback_Current_Filter_Time",      0x2817, 1, C,     FB,   O},
    {"Feedback_Switch_Kff",               0x2818, 1, C,     FB,   O},
    {"Feedback_Kalfas",                   0x2819, 1, C,     FB,   O},
    {"Feedback_Actual_Position_Error",    0x281A, 2, R,     FB,   O},
    {"Feedback_Kfbw_Acc",                 0x281C, 2, C,     FB,   O},
    {"Feedback_Kfbw_Dec",                 0x281E, 2, C,     FB,   O},
    {"Ethernet_Ip_Address",               0x40C0, 2, Plain, MISC, D},
    {"Ethernet_Ip_Netmask",               0x40C2, 2, Plain, MISC, D},
    {"Ethernet_Ip_Gateway",               0x40C4, 2, Plain, MISC, D},
    {"Hall_Sensors_Status",               0x2900, 1, R,     IO,   O},
    {"Hall_Sensors_Position",             0x2901, 1, R,     IO,   O},
    {"I2T_TMax_Peak_Current",             0x2902, 2, C,     M,    O},
    {"Feedback_Over_Current",             0x2904, 1, C,     FB,   O},
    {"Feedback_TMax_Over_Current",        0x2906, 2, C,     FB,   O},
    {"I2T_Current_Limit",                 0x2908, 1, R,     M,    O},
    {"I2T_Current_Actual",                0x2909, 1, R,     M,    O},
    {"Hall_Sensors_Sequence_Settings",    0x290A, 2, C,     IO,   O},
    {"I2T_Peak_Current",                  0x290C, 1, C,     M,    O},
    {"Ethernet_Ip_Connection_Timeout",    0x40C6, 1, Plain, MISC, D},
    {"BISS_Encoder_Actual_Value",         0x2A00, 2, R,     IO,   O},
    {"BISS_Encoder_Status",               0x2A02, 1, R,     IO,   O},
    {"BISS_Encoder_Config",               0x2A04, 2, C,     IO,   O},
    {"BISS_Encoder_RxErr",                0x2A06, 1, Plain, IO,   O},
    {"BISS_Encoder_Offset_Value",         0x2A08, 2, Plain, IO,   O},
    {"BISS_Encoder_Internal_Value",       0x2A0A, 2, R,     IO,   O},
    {"Feedback_Encoder_Filter_Time",      0x282C, 1, C,     FB,   O},
    {"Feedback_Velocity_Error_Limit",     0x282E, 2, C,     FB,   O},
    {"Feedback_Actual_Velocity_Error",    0x2830, 2, R,     FB,   O},
    {"Master_Encoder_Filter_Time",        0x1036, 1, C,     EG,   O},
    {"Homing_Speed_Out",                  0x222A, 2, C,     SET,  O},
    {"Homing_Torque_Current_Limit",       0x222C, 1, C,     SET,  O},
    {"Homing_Preset_Position",            0x222E, 2, C,     SET,  O},
    {"Motor_Stall_Max_Err_Angle",         0x2008, 1, C,     M,    O},
    {"Motor_Stall_Actual_Err_Angle",      0x2009, 1, R,     M,    O},
    {"Motor_Stall_Filter_Time",           0x200A, 1, C,     M,    O},
    {"Driver_Status_2",                   0x4001, 1, R,     MISC, D},
    {"BISS_Encoder_Frequency",            0x2A0C, 2, R,     IO,   O},
    {"Target_Torque",                     0x2B00, 1, C,     FB,   O},
    {"Max_Torque",                        0x2B01, 1, C,     FB,   O},
    {"Torque_Demand",                     0x2B02, 1, R,     FB,   O},
    {"Torque_Actual_Value",               0x2B03, 1, R,     FB,   O},
    {"Torque_Slope",                      0x2B04, 2, C,     FB,   O},
    {"Velocity_Demand_Value",             0x2B06, 2, R,     FB,   O},
    // Edition A's own rows: the older feedback objects of the V1 table and the Tessar
    // table's current-loop and stepper regulation, a print application in place of the
    // torque and feedback gains.
    {"Feedback_Actual_Displacement",      0x281A, 2, R,     FB,   O},
    {"Feedback_Kfbw",                     0x281C, 2, C,     FB,   O, "Feedback_Kfbw_Acc"},
    {"Feedback_Kffw",                     0x280C, 2, C,     FB,   O, "Feedback_Kffw_Acc"},
    {"Feedback_Max_Displacement",         0x2808, 2, C,     FB,   O},
    {"Feedback_Source_PPR",               0x280A, 2, C,     FB,   O},
    {"Feedback_SS_Kp",                    0x1182, 1, C,     FB,   A},
    {"Feedback_Timeout",                  0x2812, 1, C,     FB,   O},
    {"Feedback_Tolerance",                0x2810, 2, C,     FB,   O},
    {"Driver_Status",                     0x4000, 1, R,     MISC, D},
    {"Smoothing_Factor",                  0x1040, 1, C,     M,    A},
    {"Current_Gain_Kp",                   0x102C, 2, FC,    M,    O},
    {"Current_Gain_Ki",                   0x102E, 2, FC,    M,    O},
    {"Print_Options",                     0x3300, 1, C,     APP,  A},
    {"Print_Gear_Ratio_Adjust",           0x3302, 2, C,     APP,  A},
    {"Print_Offset",                      0x3304, 2, C,     APP,  A},
    {"Print_Nick_Distance",               0x3306, 2, C,     APP,  A},
    {"Print_Node",                        0x3308, 1, C,     APP,  A},
    {"Print_Status",                      0x330A, 1, R,     APP,  A},
    {"Print_Filter",                      0x330C, 1, C,     APP,  A},
    {"Print_Alarm_Code",                  0x330E, 1, R,     APP,  A},
    {"Print_Command",                     0x3310, 1, Plain, APP,  A},
    {"SS_Regulation_Range",               0x1180, 1, C,     M,    O},
    {"SS_Regulation_Increments",          0x1181, 1, C,     M,    O},
};

// Rows 0..383 of edition B; "FREE", "Free" and "" are unused rows.
constexpr std::array<const char*, kUserLongVarRow> kEditionB = [] {
  // Every slot starts as nullptr, and the loop below overwrites each one, so no row of the result
  // is left null.
  std::array<const char*, kUserLongVarRow> n{};
  // The named rows in position order: entry i becomes row i of edition B. Inserting or removing a
  // name therefore moves every row after it, including the positions that kUsedRows asserts.
  constexpr const char* first[] = {
      "Error_Register", "Drive_Voltage_Actual_Value", "Drive_Temperature_Actual_Value", "Dips",
      "Drive_Inputs_Level", "Drive_Working_Settings", "Drive_Inputs_Settings", "Drive_Register",
      "Master_Register", "Simulated_IO", "Store_Parameters", "Restore_Parameters",
      "System_Reset", "Min_Current", "Max_Current", "Boost_Current", "Freq_Full_Step",
      "Current_Actual_Value", "Profile_Acceleration", "Profile_Deceleration",
      "Min_Profile_Velocity", "Max_Profile_Velocity", "Profile_Velocity",
      "Velocity_Actual_Value", "Motor_Step_Angle", "Motor_Poles", "Lab_ML_Counter",
      "Position_Actual_Value", "Motor_Gear_Type", "Motor_Gear_Kp",
      "Electric_Gear_Ext_Speed_Ref", "Counter_Config[0]", "Counter_Config[1]",
      "Gear_Ratio_Motor_Revs", "Gear_Ratio_Shaft_Revs", "B0_Digital_Inputs",
      "B0_Digital_Outputs", "Analog_In[0]", "Analog_In[1]", "Encoder_Actual_Value[0]",
      "Encoder_Actual_Value[1]", "Encoder_Frequency[0]", "Encoder_Frequency[1]",
      "Homing_Offset[0]", "Homing_Offset[1]", "Homing_Overrun[0]", "Homing_Overrun[1]",
      "Nominal_Current", "Start_Trigger_Input_Filter", "Stop_Trigger_Input_Filter",
      "Feedback_Settings", "Feedback_Status", "Feedback_Calibration_Phase",
      "Feedback_Calibration_Speed", "Feedback_Limit_Speed", "Analog_In[0]_K_Filter",
      "Impact_Actual_Displacement", "Impact_Factor", "Impact_Max_Displacement",
      "Drive_Watchdog_Time", "Master_Watchdog_Timeout", "Firmware_Motor_Supported",
      "Motor_Type", "Buffer_Errors", "Buffer_Errors_Clear", "Store_Data_Buffer",
      "Store_Target_Address", "Store_Words_Num", "Store_CMD_Reg", "Store_Status_Reg",
      "Driver_Status_1", "Direct_CMD_Par1", "Direct_CMD_Par2", "Direct_CMD_Par3",
      "Direct_CMD_CMD", "Msg_Upload", "Firmware_Version", "Firmware_Checksum", "Boot_Version",
      "Drive_Working_Settings_Extended", "Feedback_Calibration_Current", "Product_Code",
      "Revision_Number", "Serial_Number", "Program_Exe", "kvPLC_Program_Block_Ptr",
      "kvPLC_Program_Block", "kvPLC_Emergency_Handler", "kvPLC_Comment",
      "kvPLC_Program_Password", "kvPLC_Program_Counter", "kvPLC_Current_Context",
      "kvPLC_Breakpoint_0", "kvPLC_Breakpoint_1", "kvPLC_Master_Register",
      "kvPLC_Status_Register", "Motor_Start_Delay", "Motor_Start_Delay_Pulses",
      "Motor_Stop_Trigger_Count", "Motor_R_Detected", "Motor_L_Detected", "Free", "Node_Id",
      "Baud_Rate", "Drive_Working_Cycle", "Feedback_Performance_Samples",
      "Homing_Status_Register", "Drive_Register_Extended", "B0_Digital_Inputs_Polarity",
      "B0_Digital_Outputs_Polarity", "Analog_Speed_Min_Scale_mV", "Analog_Speed_Max_Scale_mV",
      "Analog_Speed_Tolerance_0V", "Analog_Speed_Min_Scale_Hz", "Analog_Speed_Max_Scale_Hz",
      "Domain_Conversion_Constant", "Domain_Diagnostic_Parameters", "Domain_Pending_Par_Reg",
      "Domain_Working_Parameters", "Domain_Diagnostic_Alarms", "Domain_Calibration_Value",
      "Domain_Analog_Calibration", "Domain_Offset_ADC", "Domain_EEPROM_SPI", "Domain_SCI",
      "kvPLC_User_Settings", "kvPLC_Emergency_Insert", "kvPLC_Warning_Insert",
      "kvPLC_Tasks_Current_Counter", "kvPLC_User_Free_Timer[0]", "kvPLC_User_Free_Timer[1]",
      "kvPLC_User_Free_Timer[2]", "kvPLC_User_Free_Timer[3]", "Drive_Type",
      "Drive_Configuration_Code", "B1_Digital_Inputs", "B1_Digital_Outputs",
      "Analog_In[1]_K_Filter", "Analog_In[0]_Type", "Analog_In[1]_Type",
      "B1_Digital_Inputs_Polarity", "B1_Digital_Outputs_Polarity", "Impact_Source",
      "Motor_SYNC", "B0_Digital_Inputs_Rising_Edge", "B0_Digital_Inputs_Falling_Edge",
      "kvPLC_IPS", "B1_Digital_Inputs_Rising_Edge", "B1_Digital_Inputs_Falling_Edge", "FREE",
      "Lab_G1_Pulley", "Lab_G2_Pulley", "Lab_Roll_Diameter", "Lab_Encoder_PPR",
      "Lab_Encoder_Development", "Lab_Speed_Max_Scale", "Lab_Working_Speed", "Lab_Manual_Speed",
      "Lab_Start_Delay", "Lab_Stop_Course", "Lab_Max_Label_Length", "Lab_Electric_Gear_Conf",
      "Lab_Gear_Ratio_Adj", "Lab_Product_Step", "Lab_Enable", "Lab_Options",
      "Lab_Label_Length_Detected", "Lab_Counter", "RealTime_Modules_Enable", "Lab_Command",
      "Lab_Alarm_Code", "Lab_Actual_Phase", "Lab_LabelEject_Start", "Lab_LabelEject_End",
      "Lab_Start_Acquired", "Lab_Aknowledge", "Lab_Label_Position", "Lab_Actual_Speed",
      "Lab_Event", "Lab_InputBuffer_Products", "Analog_In[0]_Min_Scale_mV",
      "Analog_In[0]_Max_Scale_mV", "Analog_In[0]_Min_Scale_Out", "Analog_In[0]_Max_Scale_Out",
      "Analog_In[0]_Out", "Analog_In[1]_Min_Scale_mV", "Analog_In[1]_Max_Scale_mV",
      "Analog_In[1]_Min_Scale_Out", "Analog_In[1]_Max_Scale_Out", "Analog_In[1]_Out",
      "Lab_Start_Delay_Time", "Lab_Label_Buffer", "Position_Window", "Analog_Out[0]",
      "Analog_Out[1]", "Motor_SPR", "ClockOut_Prescaler", "Serial_Interface_Parameters", "FREE",
      "FREE", "CAM_Max_Position", "CAM_Offset", "CAM_Position", "CAM_Checksum", "CAM_Options",
      "CAM_Internal_Encoder_PPR", "CAM_Actual_Phase", "CAM_Alarm_Code", "CAM_Command",
      "CAM_Master_Position", "CAM_Ref_Position", "CAM_Ref_Position(n-1)",
      "CAM_Virtual_Encoder_Frequency", "CAM_Max_Profile_Velocity",
      "CAM_Acceleration_Smoothing", "", "Variable_Index", "Variable_Index_Value",
      "RotoSwitches", "Motor_Stop_Trigger_Min_Position", "Motor_Stop_Trigger_Max_Position",
      "Motor_Stop_Trigger_Options", "Lab_Stop_Filter", "Lab_Product_Presence",
      "Counters_Filter", "Tasks_Control", "Tasks_Status", "Motor_R", "Motor_L", "Feedback_Kp",
      "Feedback_Kv", "Feedback_Ki", "Feedback_Ka", "Feedback_Position_Error_Limit",
      "Feedback_Enc_PPR", "Feedback_Kffw_Acc", "Lab_ML_Step_Constant", "Lab_ML_Step_Number",
      "Lab_ML_Step_Variable_D1", "Lab_ML_Step_Variable_D2", "Lab_ML_Step_Variable_D3",
      "Lab_ML_Step_Variable_D4", "Lab_ML_Step_Variable_D5", "Lab_ML_Step_Variable_D6",
      "Lab_ML_Step_Variable_D7", "Lab_ML_Step_Variable_D8", "Feedback_Kffw_Dec",
      "CANopen_TX_PDO_Command", "CANopen_TX_PDO2_Data[0]", "CANopen_TX_PDO2_Data[1]",
      "CANopen_TX_PDO_SendData[0]", "CANopen_TX_PDO_SendData[1]", "CANopen_RX_PDO_Status",
      "CANopen_RX_PDO1_Data[0]", "CANopen_RX_PDO1_Data[1]", "CANopen_RX_PDO2_Data[0]",
      "CANopen_RX_PDO2_Data[1]", "CANopen_RX_PDO3_Data[0]", "CANopen_RX_PDO3_Data[1]",
      "CANopen_TX_PDO1_EventTimer", "CANopen_TX_PDO2_EventTimer",
      "CANopen_Producer_HeartBeat_Time", "Position_Window_Time", "Feedback_Iq_Min",
      "Feedback_Ki_Limit", "Feedback_Kt", "Feedback_Boost_Current",
      "Feedback_Current_Filter_Time", "Feedback_Switch_Kff", "Feedback_Kalfas",
      "Feedback_Actual_Position_Error", "Feedback_Kfbw_Acc", "Feedback_Kfbw_Dec",
      "CANopen_TX_PDO1_CobId", "CANopen_TX_PDO2_CobId", "CANopen_RX_PDO1_CobId",
      "CANopen_RX_PDO2_CobId", "Ethernet_Ip_Address", "Ethernet_Ip_Netmask",
      "Ethernet_Ip_Gateway", "Hall_Sensors_Status", "Hall_Sensors_Position",
      "I2T_TMax_Peak_Current", "Feedback_Over_Current", "Feedback_TMax_Over_Current",
      "I2T_Current_Limit", "I2T_Current_Actual", "Hall_Sensors_Sequence_Settings",
      "Lab_Max_Label_Length2", "I2T_Peak_Current", "Ethernet_Ip_Connection_Timeout",
      "BISS_Encoder_Actual_Value", "BISS_Encoder_Status", "BISS_Encoder_Config",
      "BISS_Encoder_RxErr", "BISS_Encoder_Offset_Value", "BISS_Encoder_Internal_Value",
      "Feedback_Encoder_Filter_Time", "Feedback_Velocity_Error_Limit",
      "Feedback_Actual_Velocity_Error", "Master_Encoder_Filter_Time", "Homing_Speed_Out",
      "Homing_Torque_Current_Limit", "Homing_Preset_Position", "Motor_Stall_Max_Err_Angle",
      "Motor_Stall_Actual_Err_Angle", "Motor_Stall_Filter_Time", "Driver_Status_2",
      "BISS_Encoder_Frequency", "Target_Torque", "Max_Torque", "Torque_Demand",
      "Torque_Actual_Value", "Torque_Slope", "Velocity_Demand_Value",
  };
  // Pins the count at 315, so rows 0..314 are named and 315..383 are free. kEditionAFreeTo is 314,
  // the last of these named rows, and it would no longer match if this list grew or shrank.
  static_assert(std::size(first) == 315);
  // Fills the whole 384-row block: the listed names first, then "FREE" for rows 315..383, which
  // GenerateRows turns into unused rows.
  for (size_t i = 0; i < n.size(); ++i)
    n[i] = i < std::size(first) ? first[i] : "FREE";
  return n;
}();

// An edition A row that takes a different name from the same row of edition B. The new name must
// either have a catalogue line or be one of the unused spellings.
struct Rename {
  int row;
  const char* name;
};

// Where edition A differs from edition B in rows 0..383.
constexpr Rename kEditionARenames[] = {
    {47, "Feedback_Actual_Displacement"}, {48, "Feedback_Kfbw"},
    {49, "Feedback_Kffw"},                {50, "Feedback_Kp"},
    {51, "Feedback_Kv"},                  {52, "Feedback_Max_Displacement"},
    {53, "Feedback_Source_PPR"},          {54, "Feedback_SS_Kp"},
    {61, "Feedback_Timeout"},             {62, "Feedback_Tolerance"},
    {70, "Driver_Status"},                {80, "Free"},
    {99, "Free"},                         {100, "Free"},
    {192, "Smoothing_Factor"},            {198, "Current_Gain_Kp"},
    {199, "Current_Gain_Ki"},             {227, "Print_Options"},
    {228, "Print_Gear_Ratio_Adjust"},     {229, "Print_Offset"},
    {230, "Print_Nick_Distance"},         {231, "Print_Node"},
    {232, "Print_Status"},                {233, "Print_Filter"},
    {234, "Print_Alarm_Code"},            {235, "Print_Command"},
    {246, "Domain_New_Working_Parameters"}, {262, "SS_Regulation_Range"},
    {263, "SS_Regulation_Increments"},
};
// clang-format on
constexpr int kEditionAFreeFrom = 264;  // rows 264..314 are free in edition A too
// Together with kEditionAFreeFrom, the inclusive range that edition A blanks: 51 rows, 264..314,
// which are the last named rows of edition B.
constexpr int kEditionAFreeTo = 314;
// Edition A gives group 6 only to User_Float_Var[0..15]. The other 112 float variables get
// kDictionaryNoGroup, so a group-6 lookup by id finds float ids 128..143 and no higher.
constexpr int kEditionAFloatUserVariables = 16;  // float variables with group 6 in edition A

// True for the three spellings of an unused row: the empty name, "FREE" and "Free". Any other
// name, including another capitalisation of these, counts as named and must have a catalogue line.
constexpr bool IsUnused(std::string_view name) {
  return name.empty() || name == "FREE" || name == "Free";
}

// A linear search of the catalogue with exact, case-sensitive comparison. The first line with that
// name wins, and nullptr means there is no line. It is called once per named row of each edition
// while the tables are built at compile time.
constexpr const Line* FindLine(std::string_view name) {
  for (const Line& line : kCatalogue)
    if (name == line.name) return &line;
  return nullptr;
}

// Room for each generated name plus its terminator. CopyName rejects a name of 40 characters or
// more, so at least one zero byte always ends the buffer.
constexpr int kNameSize = 40;

// A generated row with its name stored inline. The row's name pointer stays null here; PublishRows
// later points it at this buffer, once kGenerated exists and the buffer's address is a constant.
struct GeneratedRow {
  DictionaryRow row{};
  char name[kNameSize]{};
};

// Copies the characters without a terminator. The zero that ends the string is the one the target
// already holds from the value-initialisation of the generated rows.
constexpr void CopyName(std::string_view from, char (&to)[kNameSize]) {
  // Reaching a throw during constant evaluation stops the evaluation. An over-long name therefore
  // fails the build instead of producing a truncated row.
  if (from.size() >= kNameSize) throw "row name too long";
  for (size_t i = 0; i < from.size(); ++i)
    to[i] = from[i];
}

// Writes the prefix, '[', n in decimal and ']' into a zero-filled buffer. For example,
// "User_Long_Var" and 12 give "User_Long_Var[12]". The longest result, "User_Float_Var[127]", is
// 19 characters, well within kNameSize.
constexpr void UserVariableName(const char* prefix, int n, char (&to)[kNameSize]) {
  std::string_view p(prefix);
  size_t o = 0;
  for (char c : p)
    to[o++] = c;
  to[o++] = '[';
  // Room for four decimal digits, more than the three that any n below 128 needs.
  char digits[4]{};
  int d = 0;
  // A do-while, so that n = 0 still writes one digit and gives "[0]" rather than "[]".
  do {
    digits[d++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  // The digits were collected lowest first, so copying them back from the end reverses them: 12,
  // gathered as '2' then '1', is written "12".
  while (d > 0)
    to[o++] = digits[--d];
  // No terminator is written here; the buffer was zero-filled, so the byte after ']' is already
  // zero.
  to[o++] = ']';
}

// Picks the row type in a fixed priority: an explicit type, then a byte block, then a float, then
// the width. Drive_Temperature_Actual_Value gives 3, Buffer_Errors 6, Impact_Factor 5,
// Position_Actual_Value (two words) 4 and Dips (one word) 2.
constexpr int32_t TypeOf(const Line& line) {
  if (line.type != 0) return line.type;
  if (line.blockBytes != 0) return kDictionaryBlock;
  if (line.kind.isFloat) return kDictionaryFloat32;
  // Blocks were handled above, so every catalogue line reaching this point has words of 1 or 2.
  // One register is unsigned 16-bit, and two are a 32-bit integer.
  return line.words == 1 ? kDictionaryUnsigned16 : kDictionaryInteger32;
}

// Builds the row for a catalogue line at a given position. The id and index come from the
// position, not from the line. Row 10 (Store_Parameters, 0x2300, two words) gets id 266, index
// 0x300A, size 4, type 4 and the save signature as its default. Feedback_Kp sits at row 50 in
// edition A and at a later row in edition B, so its id differs between the editions. The name
// stays null for PublishRows to fill.
constexpr DictionaryRow NamedRow(int row, const Line& line) {
  return {.name = nullptr,
          .group = line.group,
          .id = 256 + row,
          .id2 = 0,
          .index = 0x3000 + row,
          .subindex = 0,
          .reg = line.reg,
          .size = line.blockBytes != 0 ? line.blockBytes : 2 * line.words,
          .type = TypeOf(line),
          .flags = line.kind.flags,
          .defaultValue = line.defaultValue,
          .value = 0};
}

// Unused rows and the end row: no register, no size, no group.
constexpr DictionaryRow EmptyRow(int32_t id) {
  // Register 0xFFFF and size 0 make words() 0, the unused row that WriteRow and ReadRow refuse.
  // The caller picks the id: kDictionaryNoId for unused rows and kDictionaryEndId for the end row.
  return {.name = nullptr,
          .group = kDictionaryNoGroup,
          .id = id,
          .id2 = 0,
          .index = 0,
          .subindex = 0,
          .reg = 0xFFFF,
          .size = 0,
          .type = 0,
          .flags = 0,
          .defaultValue = 0,
          .value = 0};
}

// User variable n of either kind.
constexpr DictionaryRow UserVariableRow(bool isFloat, int n, int32_t group) {
  // Integer variable n takes id n, index 0x2100 + n and register 2n. A float variable adds 128 to
  // the id, uses index 0x2180 + n and starts at register 0x100. Each spans two registers, so n = 5
  // occupies 10..11 as an integer and 0x10A..0x10B as a float. The integers end at 0xFF and the
  // floats at 0x1FF, so the two ranges never overlap. Every one is a 4-byte configuration row.
  return {.name = nullptr,
          .group = group,
          .id = (isFloat ? 128 : 0) + n,
          .id2 = 0,
          .index = (isFloat ? 0x2180 : 0x2100) + n,
          .subindex = 0,
          .reg = (isFloat ? 0x100 : 0) + 2 * n,
          .size = 4,
          .type = isFloat ? kDictionaryFloat32 : kDictionaryInteger32,
          .flags = kDictionaryConfig,
          .defaultValue = 0,
          .value = 0};
}

// Every catalogue line names a row of one of the editions.
constexpr bool EveryLineIsARow() {
  // A compile-time check that no catalogue line is stray: each line's name must appear in edition
  // B's list or among edition A's renames. The reverse check, that every named row has a line, is
  // done by GenerateRows itself.
  for (const Line& line : kCatalogue) {
    const std::string_view name = line.name;
    bool found = false;
    for (const char* b : kEditionB)
      found = found || name == b;
    for (const Rename& rename : kEditionARenames)
      found = found || name == rename.name;
    if (!found) return false;
  }
  return true;
}
// Fails the build if a catalogue line names no row in either edition.
static_assert(EveryLineIsARow());

// Builds an edition's 641 rows at compile time: rows 0..383 from the name lists and the catalogue,
// rows 384..639 from the user-variable rule, and the end row at 640. An unknown name throws, so
// the build fails rather than emit a half-filled table.
template <DictionaryEdition Edition>
constexpr auto GenerateRows() {
  // Value-initialised, so every name buffer starts zero-filled. CopyName and UserVariableName rely
  // on this for the terminator.
  std::array<GeneratedRow, kDictionaryRows + 1> rows{};
  for (int r = 0; r < kUserLongVarRow; ++r) {
    // Each row starts from edition B's name; edition A then changes it in the two steps below.
    std::string_view name = kEditionB[static_cast<size_t>(r)];
    if (Edition == DictionaryEdition::A) {
      // First, rows 264..314 are blanked. The renames are applied afterwards and would win over
      // this, though none of them falls in that range.
      if (r >= kEditionAFreeFrom && r <= kEditionAFreeTo) name = "FREE";
      // A later rename for the same row would win, but the list holds one entry per row.
      for (const Rename& rename : kEditionARenames)
        if (rename.row == r) name = rename.name;
    }
    GeneratedRow& g = rows[static_cast<size_t>(r)];
    // The name is stored for unused rows too, so an unused row still reads as "FREE", "Free" or
    // the empty name.
    CopyName(name, g.name);
    // Unused rows take no catalogue line and all share the id kDictionaryNoId, so the id alone
    // cannot tell them apart.
    if (IsUnused(name)) {
      g.row = EmptyRow(kDictionaryNoId);
      continue;
    }
    const Line* line = FindLine(name);
    // Reaching this during constant evaluation fails the build, for example when a name in the
    // lists above is misspelled.
    if (line == nullptr) throw "a named row without a catalogue line";
    g.row = NamedRow(r, *line);
  }
  // Each pass fills one integer and one float variable with the same n, at rows 384 + n and 512 +
  // n.
  for (int n = 0; n < kUserVariables; ++n) {
    GeneratedRow& integer = rows[static_cast<size_t>(kUserLongVarRow + n)];
    UserVariableName("User_Long_Var", n, integer.name);
    integer.row = UserVariableRow(false, n, kDictionaryUserGroup);
    GeneratedRow& real = rows[static_cast<size_t>(kUserFloatVarRow + n)];
    UserVariableName("User_Float_Var", n, real.name);
    // Edition B puts all 128 float variables in group 6; edition A only those with n below 16.
    const bool grouped = Edition == DictionaryEdition::B || n < kEditionAFloatUserVariables;
    real.row = UserVariableRow(true, n, grouped ? kDictionaryUserGroup : kDictionaryNoGroup);
  }
  // Row 640 closes the table with id kDictionaryEndId, where every lookup stops. Its name buffer
  // stays zero, so its name reads as empty.
  rows[kDictionaryRows].row = EmptyRow(kDictionaryEndId);
  return rows;
}

// One generated table per edition. It is a constexpr variable with static storage, so its name
// buffers have fixed addresses that the published rows can point to.
template <DictionaryEdition Edition>
inline constexpr auto kGenerated = GenerateRows<Edition>();

// Copies the generated rows into plain DictionaryRow values and points each name at the matching
// buffer in kGenerated. The published rows and their names therefore last for the whole program.
template <DictionaryEdition Edition>
constexpr auto PublishRows() {
  std::array<DictionaryRow, kDictionaryRows + 1> rows{};
  for (size_t i = 0; i < rows.size(); ++i) {
    rows[i] = kGenerated<Edition>[i].row;
    rows[i].name = kGenerated<Edition>[i].name;
  }
  return rows;
}

// The constant tables that DictionaryTable hands out. Every value field in them is 0; the working
// values are kept by each AppDictionary.
template <DictionaryEdition Edition>
inline constexpr auto kRows = PublishRows<Edition>();

// The rows the program uses by their position.
struct UsedRow {
  // A row that the rest of the program addresses by its position, with the name, register and byte
  // size it expects to find there.
  int row;
  std::string_view name;
  int reg;
  int size;
};
// The same positions as DictionaryRowIndex in AppDictionary.h. Sizes are in bytes: 2 is one
// register, 4 is two, and 64 and 32 are the two byte blocks.
constexpr UsedRow kUsedRows[] = {
    {8, "Master_Register", 0x1203, 2},
    {10, "Store_Parameters", 0x2300, 4},
    {12, "System_Reset", 0x4201, 2},
    {76, "Firmware_Version", 0x40BB, 2},
    {85, "kvPLC_Program_Block_Ptr", 0x5800, 2},
    {86, "kvPLC_Program_Block", 0x5801, 64},
    {88, "kvPLC_Comment", 0x5900, 32},
    {90, "kvPLC_Program_Counter", 0x5980, 2},
    {91, "kvPLC_Current_Context", 0x5981, 2},
    {94, "kvPLC_Master_Register", 0x5984, 2},
    {107, "Drive_Register_Extended", 0x1206, 2},
    {168, "RealTime_Modules_Enable", 0x2207, 2},
    {200, "CAM_Max_Position", 0x3269, 4},
    {201, "CAM_Offset", 0x326B, 2},
    {204, "CAM_Options", 0x326E, 2},
    {205, "CAM_Internal_Encoder_PPR", 0x326F, 2},
    {213, "CAM_Max_Profile_Velocity", 0x327A, 4},
    {214, "CAM_Acceleration_Smoothing", 0x327C, 2},
};

// True when every position in kUsedRows holds the expected name, register and size in this
// edition. Edition A's renames and blanked range must leave these rows untouched for it to hold.
template <DictionaryEdition Edition>
constexpr bool UsedRowsHold() {
  for (const UsedRow& used : kUsedRows) {
    const DictionaryRow& row = kRows<Edition>[static_cast<size_t>(used.row)];
    // row.name is never null here, because PublishRows gave every row a name buffer. Wrapping it
    // in a string_view compares the text, not the pointer.
    if (std::string_view(row.name) != used.name || row.reg != used.reg || row.size != used.size)
      return false;
  }
  return true;
}
// Fails the build if a change to the name lists or to the catalogue moves or alters a row used by
// position, in either edition.
static_assert(UsedRowsHold<DictionaryEdition::A>());
static_assert(UsedRowsHold<DictionaryEdition::B>());

}  // namespace

// Returns the static table of an edition; any value other than A gives edition B. The span has the
// fixed extent 641, end row included, and stays valid for the whole program.
std::span<const DictionaryRow, kDictionaryRows + 1> DictionaryTable(DictionaryEdition edition) {
  return edition == DictionaryEdition::A ? std::span(kRows<DictionaryEdition::A>)
                                         : std::span(kRows<DictionaryEdition::B>);
}

}  // namespace tessar
