/*
 * Maps each DirectObject to its register and word width for the kind of device, and runs the
 * window's read sequences and commands over those registers. Every read and write goes through
 * DirectRegisterOf, which picks the N682 or the drive register from the table below. The read
 * sequences collect values into a DirectReadout in read order. A required read that fails goes
 * through readInto, which clears ok so the sequence can stop; an optional read keeps a slot with
 * an empty value instead. Speeds are steps/s, shown in Hz or converted to RPM with a
 * steps-per-revolution figure taken from the step-angle code.
 */
#include "motion/DirectCommands.h"

#include <array>
#include <cmath>
#include <limits>

#include "app/AppState.h"
#include "comm/ModbusMaster.h"
#include "objects/ObjectTables.h"
#include "shared/DriveCommands.h"

namespace tessar {

namespace {

using D = DirectObject;

// clang-format off
constexpr DirectObjectInfo kObjects[] = {
    {D::MinCurrent, "Min_Current", 0x1010, 0x310C, 1, "MINCUR", false},
    {D::MaxCurrent, "Max_Current", 0x1011, 0x310D, 1, "MAXCUR", false},
    {D::BoostCurrent, "Boost_Current", 0x1012, 0x310E, 1, "BOOSTCUR", false},
    {D::NominalCurrent, "Nominal_Current", 0x1013, -1, 1, "NOMCUR", false},
    {D::CurrentActual, "Current_Actual_Value", 0x1008, 0x3104, 1, "CURRCUR", false},
    {D::Acceleration, "Profile_Acceleration", 0x1019, 0x3112, 1, "ACC", false},
    {D::Deceleration, "Profile_Deceleration", 0x101A, 0x3113, 1, "DEC", false},
    {D::StepAngle, "Motor_Step_Angle", 0x1026, 0x3114, 1, nullptr, false},
    {D::MotorSpr, "Motor_SPR", 0x1028, -1, 1, nullptr, false},
    {D::MinVelocity, "Min_Profile_Velocity", 0x1014, 0x310F, 1, "MINVEL", true},
    {D::MaxVelocity, "Max_Profile_Velocity", 0x1015, 0x3110, 2, "MAXVEL", true},
    {D::VelocityActual, "Velocity_Actual_Value", 0x1009, 0x310A, 2, "CURRVEL", true},
    {D::ProfileVelocity, "Profile_Velocity", 0x1017, 0x1017, 2, "PROFVEL", true},
    {D::Position, "Position_Actual_Value", 0x1000, 0x3100, 2, "CURRPOS", false},
    {D::WorkingSettings, "Drive_Working_Settings", 0x2202, 0x2202, 1, nullptr, false},
    {D::WorkingSettingsExt, "Drive_Working_Settings_Extended", 0x2203, 0x2203, 1, nullptr, false},
    {D::Counter0, "Counter_Config[0]", 0x2210, 0x3116, 1, nullptr, false},
    {D::Counter1, "Counter_Config[1]", 0x2211, -1, 1, nullptr, false},
    {D::Master, "Master_Register", 0x1203, 0x3115, 1, nullptr, false},
    {D::FdbPositionErrorLimit, "Feedback_Position_Error_Limit", 0x2808, 0x2808, 2, "FDB_POS_ERR_LIMIT", false},
    {D::FdbVelocityErrorLimit, "Feedback_Velocity_Error_Limit", 0x282E, 0x282E, 2, "FDB_VEL_ERR_LIMIT", false},
    {D::FdbCalibrationSpeed, "Feedback_Calibration_Speed", 0x2826, 0x2826, 1, "FDB_CALIB_SPEED", false},
    {D::FdbCalibrationCurrent, "Feedback_Calibration_Current", 0x282A, 0x282A, 1, "FDB_CALIB_CURRENT", false},
    {D::FdbLimitSpeed, "Feedback_Limit_Speed", 0x2828, 0x2828, 1, "FDB_LIMIT_SPEED", false},
    {D::FdbKiLimit, "Feedback_Ki_Limit", 0x2814, 0x2814, 1, "FDB_KI_LIMIT", false},
    {D::FdbIqMin, "Feedback_Iq_Min", 0x2813, 0x2813, 1, "FDB_IQ_MIN", false},
    {D::FdbBoostCurrent, "Feedback_Boost_Current", 0x2816, 0x2816, 1, "FDB_BOOST_CURRENT", false},
    {D::FdbEncoderFilterTime, "Feedback_Encoder_Filter_Time", 0x282C, 0x282C, 1, "FDB_ENCODER_FILTER_TIME", false},
    {D::FdbKp, "Feedback_Kp", 0x2800, 0x2800, 2, "FDB_KP", false},
    {D::FdbKv, "Feedback_Kv", 0x2802, 0x2802, 2, "FDB_KV", false},
    {D::FdbKi, "Feedback_Ki", 0x2804, 0x2804, 2, "FDB_KI", false},
    {D::FdbKffwAcc, "Feedback_Kffw_Acc", 0x280C, 0x280C, 2, "FDB_KFFW_ACC", false},
    {D::FdbKffwDec, "Feedback_Kffw_Dec", 0x280E, 0x280E, 2, "FDB_KFFW_DEC", false},
    {D::FdbKfbwAcc, "Feedback_Kfbw_Acc", 0x281C, 0x281C, 2, "FDB_KFBW_ACC", false},
    {D::FdbKfbwDec, "Feedback_Kfbw_Dec", 0x281E, 0x281E, 2, "FDB_KFBW_DEC", false},
    {D::FeedbackSettings, "Feedback_Settings", 0x2820, 0x2820, 1, nullptr, false},
    {D::I2tPeakCurrent, "I2T_Peak_Current", 0x290C, 0x290C, 1, "I2T_PEAK_CURRENT", false},
    {D::I2tTMaxPeakCurrent, "I2T_TMax_Peak_Current", 0x2902, 0x2902, 2, "I2T_TMAX_PEAK_CURRENT", false},
    {D::I2tCurrentLimit, "I2T_Current_Limit", 0x2908, 0x2908, 1, "I2T_CURRENT_LIMIT", false},
    {D::I2tCurrentActual, "I2T_Current_Actual", 0x2909, 0x2909, 1, "I2T_CURRENT_ACTUAL", false},
    {D::CommandPar1, "Direct_Command_Par1", drive::kDirectCommandPar1Register, drive::kN682DirectCommandPar1Register, 1, nullptr, false},
    {D::CommandPar2, "Direct_Command_Par2", drive::kDirectCommandPar2Register, drive::kN682DirectCommandPar2Register, 2, nullptr, false},
    {D::CommandCmd, "Direct_Command_CMD", drive::kDirectCommandRegister, drive::kN682DirectCommandRegister, 1, nullptr, false},
};

// StepTable hands non-Varello devices only the first kOtherDeviceStepRows rows, so those eight
// must stay the rows every device has, and Varello-only rows go after them. StepIndexOf returns
// positions in this order, so moving a row changes the index a drop-down gets.
constexpr StepRow kStepRows[] = {
    {"1  - 1/1", 1},       {"2  - 1/2", 2},         {"4  - 1/4", 4},     {"8  - 1/8", 8},
    {"16 - 1/16", 16},     {"32 - 1/32", 32},       {"64 - 1/64", 64},   {"128 - 1/128", 128},
    {"256 - 1/256", 256},  {"65535 - 1/65536", 65535}, {"5  - 1/5", 5},  {"10 - 1/10", 10},
    {"25 - 1/25", 25},     {"50 - 1/50", 50},       {"125 - 1/125", 125}, {"250 - 1/250", 250},
};
// clang-format on
constexpr size_t kOtherDeviceStepRows = 8;

// The feedback values in the order the drive programs always read them.
constexpr D kFeedbackOrder[] = {
    D::FdbPositionErrorLimit,
    D::FdbVelocityErrorLimit,
    D::FdbCalibrationSpeed,
    D::FdbCalibrationCurrent,
    D::FdbLimitSpeed,
    D::FdbKiLimit,
    D::FdbIqMin,
    D::FdbBoostCurrent,
    D::FdbKp,
    D::FdbKv,
    D::FdbKi,
    D::FdbEncoderFilterTime,
    D::FdbKffwAcc,
    D::FdbKffwDec,
    D::FdbKfbwAcc,
    D::FdbKfbwDec,
};

// A read that the caller must not lose (the first one ends the sequence on failure).
bool readInto(ModbusMaster& master, int node, DirectDeviceKind kind, D object, DirectReadout& out) {
  // On failure nothing is appended and ok drops, so the object is then absent (has() is false).
  // The ReadFeedback and ReadI2t entries differ: they keep a slot holding an empty value.
  const auto value = ReadDirectObject(master, node, kind, object);
  if (!value) {
    out.ok = false;
    return false;
  }
  out.values.emplace_back(object, value);
  return true;
}

// Other boards read no counters. N682 boards read only Counter0, because Counter1 has no N682
// register (-1). Drives read both. A failed Counter0 skips Counter1, and either failure leaves ok
// false for the caller to check.
void readCounters(ModbusMaster& master, int node, const DirectDevice& device, DirectReadout& out) {
  if (device.otherBoard()) return;
  if (!readInto(master, node, device.kind, D::Counter0, out)) return;
  if (!device.n682()) readInto(master, node, device.kind, D::Counter1, out);
}

}  // namespace

// The N682 flag is tested before the K7B one, so a link that reports both counts as N682; with
// neither flag the kind stays Drive. The varello and varelloV2 flags are set apart from the kind.
DirectDevice DirectDeviceOf(const AppState& app) {
  DirectDevice device;
  if (app.link.IsN682Board) {
    device.kind = DirectDeviceKind::N682Board;
  } else if (app.link.IsK7BBoard) {
    device.kind = DirectDeviceKind::OtherBoard;
  }
  device.varello = app.identity.DriveType >= 48 && app.identity.DriveType <= 127;
  device.varelloV2 = app.objects.CurrentTableIndex() == kTableVarelloV2;
  return device;
}

// Linear search. An enumerator with no row in kObjects gets the first row (Min_Current) instead,
// so each new DirectObject needs its own row here.
const DirectObjectInfo& DirectObjectInfoOf(DirectObject object) {
  for (const DirectObjectInfo& info : kObjects) {
    if (info.object == object) return info;
  }
  return kObjects[0];
}

// An N682 register of -1 passes through unchanged, so present() is false for it. ReadDirectObject
// then returns nothing and WriteDirectObject returns 1, with no traffic in either case.
// NominalCurrent on an N682 board is one such object.
DirectRegister DirectRegisterOf(DirectObject object, DirectDeviceKind kind) {
  const DirectObjectInfo& info = DirectObjectInfoOf(object);
  return {kind == DirectDeviceKind::N682Board ? info.n682Register : info.driveRegister, info.words};
}

// clang-format off
const std::vector<CommandType> kMoveTypes = {
    {"Free Forward", 0},          {"Free Backward", 1},          {"Steps Forward", 2},
    {"Steps Backward", 3},        {"Target", 4},                 {"Steps Absolute", 5},
    {"Homing Forward", 10},       {"Homing Backward", 11},       {"SYNC Free Forward", 20},
    {"SYNC Free Backward", 21},   {"SYNC Steps Forward", 22},    {"SYNC Steps Backward", 23},
    {"SYNC Target", 24},          {"SYNC Steps Absolute", 25},   {"Trigger Free Forward", 30},
    {"Trigger Free Backward", 31}, {"Trigger Steps Forward", 32}, {"Trigger Steps Backward", 33},
    {"Trigger Target", 34},       {"Trigger Steps Absolute", 35},
};
const std::vector<CommandType> kStopTypes = {
    {"No Ramp", 0},          {"With Ramp", 1},         {"With Steps", 2},
    {"SYNC No Ramp", 20},    {"SYNC With Ramp", 21},   {"SYNC With Steps", 22},
    {"Trigger No Ramp", 30}, {"Trigger With Ramp", 31}, {"Trigger With Steps", 32},
};
// clang-format on

int SendDirectCommand(ModbusMaster& master, int node, DirectDeviceKind kind, bool move,
                      uint16_t code, int32_t parameter) {
  // The command word is written only after both parameters succeed; any failure returns 1 and
  // writes nothing further. The last write's own result is passed through.
  if (WriteDirectObject(master, node, kind, D::CommandPar1, code) != 0) return 1;
  if (WriteDirectObject(master, node, kind, D::CommandPar2, parameter) != 0) return 1;
  return WriteDirectObject(master, node, kind, D::CommandCmd,
                           move ? drive::kDirectCommandMove : drive::kDirectCommandStop);
}

// The span views a static array, so it stays valid for as long as the program runs.
std::span<const StepRow> StepTable(bool varello) {
  return varello ? std::span<const StepRow>(kStepRows)
                 : std::span<const StepRow>(kStepRows, kOtherDeviceStepRows);
}

// For example, code 5 gives -1 when varello is false, because its row lies beyond the first eight.
int StepIndexOf(uint16_t code, bool varello) {
  const auto table = StepTable(varello);
  for (size_t i = 0; i < table.size(); ++i) {
    if (table[i].code == code) return static_cast<int>(i);
  }
  return -1;
}

// Code 8 gives 8 * 200 = 1600 (kDefaultStepsPerRevolution), and code 256 gives 51200. The largest
// other code, 65534, gives 13,106,800, which still fits in int32_t.
int32_t StepsPerRevolutionForCode(uint16_t code) {
  return code == 0 || code == 0xFFFF ? 65536 : int32_t{code} * 200;
}

// Only the low nibble counts: 0x23 gives item 3, and 0x07 or 0x0F gives -1.
int FeedbackTypeIndex(uint32_t settings) {
  const int type = static_cast<int>(settings & 0x0F);
  return type >= 7 ? -1 : type;
}

// RPM is hz / stepsPerRevolution * 60, with two decimals. A zero figure is treated as 1 so the
// division cannot fail. For example, 1600 Hz at 1600 steps/rev shows "60.00".
QString SpeedText(int32_t hz, bool rpm, int32_t stepsPerRevolution) {
  if (!rpm) return QString::number(hz);
  const double perRevolution = stepsPerRevolution == 0 ? 1 : stepsPerRevolution;
  return QString::number(static_cast<double>(hz) / perRevolution * 60.0, 'f', 2);
}

// One-word objects get an unsigned 16-bit field and two-word objects a signed 32-bit one, matching
// the widths WriteDirectObject sends.
NumberField DirectFieldOf(DirectObject object) {
  const DirectObjectInfo& info = DirectObjectInfoOf(object);
  return RegisterField(info.name, info.words,
                       info.words == 1 ? FieldSign::Unsigned : FieldSign::Signed);
}

namespace {

// Direct_Command_Par2 is a two-word object, so the field is signed 32-bit; only its name is
// changed, to the window's field label.
NumberField CommandParameterField(const char* name) {
  NumberField field = DirectFieldOf(D::CommandPar2);
  field.name = name;
  return field;
}

// An RPM bound with two decimals, cut toward zero so that the bound shown is itself taken.
QString RpmBound(int64_t hz, int32_t stepsPerRevolution) {
  // For example, hz 2147483647 at 1600 steps/rev is 80530636.7625 RPM, shown as "80530636.76".
  // Truncating toward zero keeps both a negative and a positive bound inside the range, so the
  // figure shown converts back to an accepted value.
  const double perRevolution = stepsPerRevolution == 0 ? 1 : stepsPerRevolution;
  const double rpm = std::trunc(static_cast<double>(hz) / perRevolution * 60.0 * 100.0) / 100.0;
  return QString::number(rpm, 'f', 2);
}

}  // namespace

NumberField MoveStepsField() {
  return CommandParameterField("Steps/Position");
}

NumberField StopStepsField() {
  return CommandParameterField("Steps");
}

bool StopTakesSteps(uint16_t code) {
  // "With Steps", and its SYNC (+20) and Trigger (+30) forms.
  return code == 2 || code == 22 || code == 32;
}

// In Hz the text is an integer of the field. Only the RPM path goes through the real-number parser
// and this conversion.
TypedNumber ParseSpeed(const QString& text, bool rpm, int32_t stepsPerRevolution,
                       const NumberField& field) {
  if (!rpm) return ParseTypedNumber(text.toStdString(), field);
  TypedNumber result;
  const TypedReal typed = ParseTypedReal(text.toStdString(), field.name);
  if (!typed) {
    result.message = typed.message;
    return result;
  }
  // Single precision throughout, and truncated, as the drives' own tools convert. A figure
  // beyond single precision is beyond every field.
  const bool fits = std::abs(*typed) <= std::numeric_limits<float>::max();
  // A magnitude beyond float's range is replaced by 0 only to avoid an undefined conversion;
  // because fits is false, it is still refused below.
  const float value = fits ? static_cast<float>(*typed) : 0.0f;
  // For example, 12.5 RPM at 200 steps/rev is about 41.67 steps/s. Truncation below then takes 41,
  // so a product that falls just under a whole number loses one step.
  const float hz = (value * (1.0f / 60.0f)) * static_cast<float>(stepsPerRevolution);
  const double whole = std::trunc(static_cast<double>(hz));
  // The isfinite test catches a product that overflows float even when the typed figure fit. The
  // range test uses the field's own bounds, so the message's RPM bounds come from the same limits.
  if (!fits || !std::isfinite(whole) || whole < static_cast<double>(field.lowest()) ||
      whole > static_cast<double>(field.highest())) {
    const QString trimmed = text.trimmed();
    result.message = QStringLiteral("%1: %2 RPM is out of range (%3..%4 RPM)!")
                         .arg(QString::fromStdString(field.name), trimmed,
                              RpmBound(field.lowest(), stepsPerRevolution),
                              RpmBound(field.highest(), stepsPerRevolution))
                         .toStdString();
    return result;
  }
  // The cast cannot overflow, because whole has already been checked against the field's range.
  result.value = static_cast<int64_t>(whole);
  return result;
}

TypedNumber ParseDirectValue(DirectObject object, const QString& text, bool rpm,
                             int32_t stepsPerRevolution) {
  const NumberField field = DirectFieldOf(object);
  // In the table only MinVelocity, MaxVelocity, VelocityActual and ProfileVelocity have the speed
  // flag; every other object is parsed as a plain integer, whatever the unit shown.
  if (DirectObjectInfoOf(object).speed) return ParseSpeed(text, rpm, stepsPerRevolution, field);
  return ParseTypedNumber(text.toStdString(), field);
}

// The field has no name, and any refusal becomes nullopt, which drops its message.
std::optional<int32_t> ParseTypedInteger(const QString& text) {
  NumberField field;
  field.bits = 32;
  field.sign = FieldSign::Signed;
  const TypedNumber typed = ParseTypedNumber(text.toStdString(), field);
  if (!typed) return std::nullopt;
  return static_cast<int32_t>(*typed);
}

QString NotANumberText(const QString& text) {
  return QString::fromStdString(NotANumberMessage(text.toStdString()));
}

// Returns the first match. The result is empty both when the object was never read and when its
// read failed; has() tells the two apart.
std::optional<int32_t> DirectReadout::value(DirectObject object) const {
  for (const auto& [which, value] : values) {
    if (which == object) return value;
  }
  return std::nullopt;
}

bool DirectReadout::has(DirectObject object) const {
  for (const auto& entry : values) {
    if (entry.first == object) return true;
  }
  return false;
}

// The master's result is used only after ReadNWords returns 0.
std::optional<int32_t> ReadDirectObject(ModbusMaster& master, int node, DirectDeviceKind kind,
                                        DirectObject object) {
  const DirectRegister reg = DirectRegisterOf(object, kind);
  if (!reg.present()) return std::nullopt;
  ReadResult result;
  if (master.ReadNWords(node, reg.reg, reg.words, result) != 0) return std::nullopt;
  return result.value;
}

int WriteDirectObject(ModbusMaster& master, int node, DirectDeviceKind kind, DirectObject object,
                      int32_t value) {
  const DirectRegister reg = DirectRegisterOf(object, kind);
  if (!reg.present()) return 1;
  // One-word objects send the low 16 bits. For example, -1 sends 0xFFFF, and 70000 (0x11170) sends
  // 0x1170.
  if (reg.words == 1) {
    const auto word = static_cast<uint16_t>(value & 0xFFFF);
    return master.WriteNWords(node, reg.reg, 1, &word);
  }
  // A signed value is sent as its 32-bit two's-complement pattern.
  const auto longValue = static_cast<uint32_t>(value);
  return master.WriteNWords(node, reg.reg, 2, &longValue);
}

BitsResult ChangeBits(ModbusMaster& master, int node, DirectDeviceKind kind, DirectObject object,
                      uint16_t mask, uint16_t bits) {
  const auto value = ReadDirectObject(master, node, kind, object);
  // A word built from a failed read would carry whatever the master last read elsewhere.
  if (!value) return BitsResult::ReadFailed;
  // Bits outside the mask keep the value just read. For example, value 0x0013 with mask 0x0010 and
  // bits 0 writes 0x0003, and anything above 16 bits is dropped.
  const auto word = static_cast<uint16_t>((*value & ~mask) | (bits & mask));
  if (WriteDirectObject(master, node, kind, object, word) != 0) return BitsResult::WriteFailed;
  return BitsResult::Done;
}

DirectReadout ReadGeneral(ModbusMaster& master, int node, const DirectDevice& device, bool offline,
                          int32_t& stepsPerRevolution, const std::function<void()>& yield) {
  // The order of reads below is the order of out.values, and any failed required read returns the
  // values gathered so far, with ok false.
  DirectReadout out;
  const auto kind = device.kind;
  const auto read = [&](D object) { return readInto(master, node, kind, object, out); };
  for (D object : {D::MinCurrent, D::MaxCurrent, D::BoostCurrent}) {
    if (!read(object)) return out;
  }
  // Nominal_Current is read only on Varello drives, so on other devices the readout has no entry
  // for it.
  if (device.varello && !read(D::NominalCurrent)) return out;
  if (!read(D::CurrentActual) || !read(D::Acceleration)) return out;
  // yield runs exactly once, between the first half of the reads and the second.
  if (yield) yield();
  if (!read(D::Deceleration) || !read(D::StepAngle)) return out;
  // The dereference is safe: StepAngle was just appended by a successful readInto, so its value is
  // present.
  stepsPerRevolution =
      StepsPerRevolutionForCode(static_cast<uint16_t>(*out.value(D::StepAngle) & 0xFFFF));
  // Motor_SPR is tried only on drives and is never added to the readout, so its failure sets no
  // error. A value of 0 stands for 65536.
  if (device.drive()) {
    // Drives that do not know the object keep the step angle's figure.
    if (const auto spr = ReadDirectObject(master, node, kind, D::MotorSpr))
      stepsPerRevolution = *spr == 0 ? 65536 : *spr;
  }
  if (!read(D::MinVelocity)) return out;
  // Set after the step angle and Motor_SPR have been read, so offline mode ends up with 1 however
  // the figure was derived, and speeds convert as if one step made a revolution.
  if (offline) stepsPerRevolution = 1;
  for (D object :
       {D::MaxVelocity, D::VelocityActual, D::ProfileVelocity, D::Position, D::WorkingSettings}) {
    if (!read(object)) return out;
  }
  // readCounters reports failure only through ok, which is why it is checked here before Master is
  // read.
  readCounters(master, node, device, out);
  if (!out.ok) return out;
  // A failed Master read sets ok false, but the readout is returned the same way either way.
  read(D::Master);
  return out;
}

DirectReadout ReadElectricGear(ModbusMaster& master, int node, const DirectDevice& device) {
  DirectReadout out;
  if (!readInto(master, node, device.kind, D::WorkingSettings, out)) return out;
  readCounters(master, node, device, out);
  return out;
}

// Only Drive_Working_Settings is required. After it succeeds, every one of the 16 feedback objects
// and Feedback_Settings gets a slot, empty where its read failed, so the readout always holds 18
// entries in this order.
DirectReadout ReadFeedback(ModbusMaster& master, int node, const DirectDevice& device) {
  DirectReadout out;
  if (!readInto(master, node, device.kind, D::WorkingSettings, out)) return out;
  for (D object : kFeedbackOrder)
    out.values.emplace_back(object, ReadDirectObject(master, node, device.kind, object));
  out.values.emplace_back(D::FeedbackSettings,
                          ReadDirectObject(master, node, device.kind, D::FeedbackSettings));
  return out;
}

// Same pattern: once Drive_Working_Settings_Extended is read, the four I2T objects always follow,
// each one empty if its own read failed.
DirectReadout ReadI2t(ModbusMaster& master, int node, const DirectDevice& device) {
  DirectReadout out;
  if (!readInto(master, node, device.kind, D::WorkingSettingsExt, out)) return out;
  for (D object :
       {D::I2tPeakCurrent, D::I2tTMaxPeakCurrent, D::I2tCurrentLimit, D::I2tCurrentActual}) {
    out.values.emplace_back(object, ReadDirectObject(master, node, device.kind, object));
  }
  return out;
}

}  // namespace tessar
