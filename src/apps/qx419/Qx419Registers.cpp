/*
 * Holds the QX419 field tables and the conversions between register values, text and Q24 gains.
 * The four tables are the parameters, the Hall page, the commands and the status, each in the
 * order the group operations walk them. The wire functions swap the halves of two-register values.
 * Qx419Text and Qx419Real turn values into text, and ParseQx419Field turns typed text back into a
 * register value through the TypedNumber parsers, with limits chosen by the field's format.
 */
#include "apps/qx419/Qx419Registers.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "objects/FieldRefusal.h"
#include "objects/TypedNumber.h"

namespace tessar {

namespace {

using F = Qx419Format;

// clang-format off
constexpr Qx419Field kParameters[] = {
    {"ConfigFlags:",           "Edit1",  "H",         2,   1, F::Hex,      0,   "Control"},
    {"ControlMode:",           "Edit2",  "H",         3,   1, F::Hex,      4,   "Control"},
    {"MotorParm.UrV:",         "Edit3",  "0.1 Vac",   11,  1, F::Unsigned, 8,   "Motor"},
    {"MotorParm.IrA:",         "Edit4",  "0.1 A",     12,  1, F::Unsigned, 12,  "Motor"},
    {"FollowingErrLimitRPM:",  "Edit51", "0.001 RPM", 52,  2, F::Signed32, 184, "Motor"},
    {"MotorParm.IpA:",         "Edit5",  "0.1 A",     13,  1, F::Unsigned, 16,  "Motor"},
    {"MotorParm.SrRPM:",       "Edit6",  "RPM",       15,  1, F::Unsigned, 20,  "Motor"},
    {"MotorParm.SmaxRPM:",     "Edit7",  "RPM",       16,  1, F::Unsigned, 24,  "Motor"},
    {"MotorParm.PolesNum:",    "Edit8",  "",          17,  1, F::Unsigned, 28,  "Motor"},
    {"PhaseGenMux:",           "Edit9",  "",          35,  1, F::Unsigned, 40,  "Motor"},
    {"Accel:",                 "Edit10", "0.01 S",    50,  1, F::Unsigned, 44,  "Motor"},
    {"Decel:",                 "Edit11", "0.01 S",    51,  1, F::Unsigned, 48,  "Motor"},
    {"Encoder.PulsesRev:",     "Edit12", "",          20,  1, F::Unsigned, 32,  "Encoder"},
    {"PickUp.PulsesRev",       "Edit13", "",          23,  1, F::Unsigned, 36,  "Encoder"},
    {"puspd.Kp:",              "Edit18", "Q24",       70,  2, F::Gain,     56,  "Gain", "Button10"},
    {"puspd.Ki:",              "Edit17", "Q24",       72,  2, F::Gain,     64,  "Gain", "Button11"},
    {"puspd.Kd:",              "Edit16", "Q24",       74,  2, F::Gain,     72,  "Gain", "Button12"},
    {"puspd.Kc:",              "Edit15", "Q24",       76,  2, F::Gain,     80,  "Gain", "Button13"},
    {"spd.Kp:",                "Edit14", "Q24",       81,  2, F::Gain,     88,  "Gain", "Button14"},
    {"spd.Ki:",                "Edit19", "Q24",       83,  2, F::Gain,     96,  "Gain", "Button15"},
    {"spd.Kd:",                "Edit20", "Q24",       85,  2, F::Gain,     104, "Gain", "Button16"},
    {"spd.Kc:",                "Edit21", "Q24",       87,  2, F::Gain,     112, "Gain", "Button17"},
    {"iq.Kp:",                 "Edit22", "Q24",       90,  2, F::Gain,     120, "Gain", "Button18"},
    {"iq.Ki:",                 "Edit23", "Q24",       92,  2, F::Gain,     128, "Gain", "Button19"},
    {"iq.Kc:",                 "Edit24", "Q24",       96,  2, F::Gain,     136, "Gain", "Button20"},
    {"id.Kp:",                 "Edit25", "Q24",       98,  2, F::Gain,     144, "Gain", "Button21"},
    {"id.Ki:",                 "Edit26", "Q24",       100, 2, F::Gain,     152, "Gain", "Button22"},
    {"id.Kc:",                 "Edit27", "Q24",       104, 2, F::Gain,     160, "Gain", "Button23"},
    {"ModbusAddr:",            "Edit28", "",          110, 1, F::Unsigned, 168, "Communications"},
    {"ModbusBaudRate:",        "Edit29", "",          111, 1, F::Unsigned, 172, "Communications"},
    {"CanbusAddr:",            "Edit30", "",          112, 1, F::Unsigned, 176, "Communications"},
    {"CanbusBaudRate:",        "Edit31", "",          113, 1, F::Unsigned, 180, "Communications"},
};

// Two-register rows step by two from register 130; one-register rows then follow one by one from
// 154 up to 169.
constexpr Qx419Field kHall[] = {
    {"StartTable[0]", "HES_ST0", "", 130, 2, F::Signed32}, {"StartTable[1]", "HES_ST1", "", 132, 2, F::Signed32},
    {"StartTable[2]", "HES_ST2", "", 134, 2, F::Signed32}, {"StartTable[3]", "HES_ST3", "", 136, 2, F::Signed32},
    {"StartTable[4]", "HES_ST4", "", 138, 2, F::Signed32}, {"StartTable[5]", "HES_ST5", "", 140, 2, F::Signed32},
    {"ComTable[0]",   "HES_CT0", "", 142, 2, F::Signed32}, {"ComTable[1]",   "HES_CT1", "", 144, 2, F::Signed32},
    {"ComTable[2]",   "HES_CT2", "", 146, 2, F::Signed32}, {"ComTable[3]",   "HES_CT3", "", 148, 2, F::Signed32},
    {"ComTable[4]",   "HES_CT4", "", 150, 2, F::Signed32}, {"ComTable[5]",   "HES_CT5", "", 152, 2, F::Signed32},
    {"PosSeq[0]", "HES_PS0", "", 154, 1, F::Unsigned}, {"PosSeq[1]", "HES_PS1", "", 155, 1, F::Unsigned},
    {"PosSeq[2]", "HES_PS2", "", 156, 1, F::Unsigned}, {"PosSeq[3]", "HES_PS3", "", 157, 1, F::Unsigned},
    {"PosSeq[4]", "HES_PS4", "", 158, 1, F::Unsigned}, {"PosSeq[5]", "HES_PS5", "", 159, 1, F::Unsigned},
    {"PosSeq[6]", "HES_PS6", "", 160, 1, F::Unsigned}, {"PosSeq[7]", "HES_PS7", "", 161, 1, F::Unsigned},
    {"NegSeq[0]", "HES_NS0", "", 162, 1, F::Unsigned}, {"NegSeq[1]", "HES_NS1", "", 163, 1, F::Unsigned},
    {"NegSeq[2]", "HES_NS2", "", 164, 1, F::Unsigned}, {"NegSeq[3]", "HES_NS3", "", 165, 1, F::Unsigned},
    {"NegSeq[4]", "HES_NS4", "", 166, 1, F::Unsigned}, {"NegSeq[5]", "HES_NS5", "", 167, 1, F::Unsigned},
    {"NegSeq[6]", "HES_NS6", "", 168, 1, F::Unsigned}, {"NegSeq[7]", "HES_NS7", "", 169, 1, F::Unsigned},
};

// The -1 puts these fields outside the .Cfg419 record, so fits rejects them.
constexpr Qx419Field kCommands[] = {
    {"ref_motorRPM:",   "Edit32", "0.001 RPM", 500, 2, F::Signed32, -1, "", "Button8"},
    {"ref_pickupHz",    "Edit33", "0.001 Hz",  502, 2, F::Signed32, -1, "", "Button9"},
    {"CommandWord:",    "Edit35", "H",         506, 1, F::Hex,      -1, "", "Button6"},
    {"CalibrationBit:", "Edit34", "H",         550, 1, F::Hex,      -1, "", "Button7"},
};

// Registers from 2000 upward; Qx419Device only reads these, it never writes them.
constexpr Qx419Field kStatus[] = {
    {"HWLimitVoltage:", "Edit36", "0.1 Vdc",   2000, 1, F::Unsigned},
    {"HWNomCurrent:",   "Edit37", "0.1 A",     2001, 1, F::Unsigned},
    {"HWMaxCurrent:",   "Edit38", "0.1 A",     2002, 1, F::Unsigned},
    {"HWInput:",        "Edit39", "",          2003, 1, F::Unsigned},
    {"dcbusV:",         "Edit40", "0.1 Vdc",   2004, 1, F::Unsigned},
    {"motorV:",         "Edit41", "0.1 Vac",   2005, 1, F::Signed16},
    {"motorA:",         "Edit49", "0.1 A",     2006, 1, F::Signed16},
    {"motorHz:",        "Edit48", "0.1 Hz",    2007, 1, F::Signed16},
    {"motorRPM:",       "Edit47", "0.001 RPM", 2008, 2, F::Signed32},
    {"pickupHz:",       "Edit46", "0.001 Hz",  2010, 2, F::Signed32},
    {"t_powerC:",       "Edit45", "0.1 \xC2\xB0", 2013, 1, F::Unsigned},
    {"t_motorC:",       "Edit42", "0.1 \xC2\xB0", 2014, 1, F::Unsigned},
    {"StatusWord:",     "Edit43", "H",         2015, 1, F::Hex},
    {"Alarms:",         "Edit44", "H",         2052, 1, F::Hex},
    {"Warnings:",       "Edit50", "H",         2053, 1, F::Hex},
};
// clang-format on

std::string trimmed(const std::string& text) {
  // Strips spaces and tabs from both ends; an all-blank text gives an empty string.
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// Hex becomes one unsigned register, Unsigned one register of either sign, and Signed16 one signed
// register. Signed32, Gain and any other value reach the final return, which gives two signed
// registers.
NumberField numberField(const Qx419Field& field) {
  const std::string name = Qx419FieldName(field);
  switch (field.format) {
    case F::Hex:
    case F::Unsigned:
      return RegisterField(name, 1,
                           field.format == F::Hex ? FieldSign::Unsigned : FieldSign::Either);
    case F::Signed16:
      return RegisterField(name, 1, FieldSign::Signed);
    case F::Signed32:
    case F::Gain:
      break;
  }
  return RegisterField(name, 2, FieldSign::Signed);
}

}  // namespace

std::span<const Qx419Field> Qx419Parameters() {
  return kParameters;
}
std::span<const Qx419Field> Qx419HallFields() {
  return kHall;
}
std::span<const Qx419Field> Qx419Commands() {
  return kCommands;
}
std::span<const Qx419Field> Qx419Status() {
  return kStatus;
}

const Qx419Field* FindQx419Field(const std::string& control) {
  // Searches the parameters, Hall, commands and status in that order and returns the first match.
  // The pointer is into a static table, so it stays valid for the whole run; nullptr means no
  // match.
  for (const auto table : {Qx419Parameters(), Qx419HallFields(), Qx419Commands(), Qx419Status()}) {
    for (const Qx419Field& field : table)
      if (control == field.control) return &field;
  }
  return nullptr;
}

std::string Qx419FieldName(const Qx419Field& field) {
  std::string name = field.label;
  // Drops one trailing colon: "MotorParm.UrV:" gives "MotorParm.UrV", while "PickUp.PulsesRev" is
  // unchanged.
  if (!name.empty() && name.back() == ':') name.pop_back();
  return name;
}

int32_t Qx419FromWire(const Qx419Field& field, int32_t rxValue) {
  // One register keeps the low 16 bits, giving 0 to 65535. Two registers swap halves, e.g.
  // 0x00010002 becomes 0x00020001. The same swap in Qx419ToWire undoes this one.
  if (field.words == 1) return rxValue & 0xFFFF;
  const auto raw = static_cast<uint32_t>(rxValue);
  return static_cast<int32_t>(raw << 16 | raw >> 16);
}

uint32_t Qx419ToWire(const Qx419Field& field, int32_t value) {
  const auto raw = static_cast<uint32_t>(value);
  if (field.words == 1) return raw & 0xFFFF;
  return raw << 16 | raw >> 16;
}

double Q24ToGain(int32_t q24) {
  return q24 / kQ24One;
}

int32_t GainToQ24(double gain) {
  // The truncation goes toward zero, so a gain between two Q24 steps loses the fraction in either
  // sign.
  return static_cast<int32_t>(std::trunc(gain * kQ24One));
}

std::string Qx419Real(double value, char decimalPoint) {
  char text[40];
  // Seven significant digits: 1.23456789 gives "1.234568" and 0.00000001 gives "1e-08".
  std::snprintf(text, sizeof text, "%.7g", value);
  std::string result = text;
  // snprintf follows the C locale, which the program leaves at "C": its point is a point.
  if (decimalPoint != '.') {
    const size_t point = result.find('.');
    if (point != std::string::npos) result[point] = decimalPoint;
  }
  return result;
}

std::string Qx419Text(const Qx419Field& field, int32_t value, char decimalPoint) {
  char text[24];
  switch (field.format) {
    case F::Hex:
      // Example: 0xFFFF shows as "FFFF" in Hex, "65535" in Unsigned and "-1" in Signed16.
      std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(value & 0xFFFF));
      break;
    case F::Unsigned:
      std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(value & 0xFFFF));
      break;
    case F::Signed16:
      std::snprintf(text, sizeof text, "%d", static_cast<int>(static_cast<int16_t>(value)));
      break;
    case F::Signed32:
      std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
      break;
    case F::Gain:
      return Qx419Real(Q24ToGain(value), decimalPoint);
  }
  return text;
}

std::string Qx419GainIntegerText(int32_t q24) {
  char text[16];
  // The raw Q24 integer in parentheses, e.g. "(-5)".
  std::snprintf(text, sizeof text, "(%d)", static_cast<int>(q24));
  return text;
}

std::string Qx419DegreesText(int32_t angle, char decimalPoint) {
  std::string text = "(";
  // The value is a fraction of a turn in Q24, so half of kQ24One shows as "(180)".
  text += Qx419Real(angle * 360.0 / kQ24One, decimalPoint);
  text += ')';
  return text;
}

std::string NormaliseGainText(const std::string& text) {
  std::string normal = text;
  const size_t comma = normal.find(',');
  // Only the first comma becomes a point: "1,5" gives "1.5".
  if (comma != std::string::npos) normal[comma] = '.';
  return normal;
}

// Gains are parsed as reals, range-checked and kept both as the real gain and as Q24. Other
// formats are trimmed, hex-marked and parsed within numberField's limits. A refusal fills only the
// message.
Qx419Entry ParseQx419Field(const Qx419Field& field, const std::string& text) {
  Qx419Entry entry;
  const std::string name = Qx419FieldName(field);
  if (field.format == F::Gain) {
    const TypedReal real = ParseTypedReal(text, name);
    if (!real) {
      entry.message = FieldRefusal(name, real.message);
      return entry;
    }
    // The integer must fit 32 signed bits: -128 <= gain < 128.
    if (*real < -128.0 || *real * kQ24One >= 2147483648.0) {
      entry.message = name + ": " + trimmed(text) +
                      " is out of range (a gain is at least -128 and less than 128)!";
      return entry;
    }
    entry.gain = *real;
    entry.value = GainToQ24(*real);
    return entry;
  }
  std::string typed = trimmed(text);
  // A hexadecimal field holds its digits alone ("00FF"); the reader wants them marked.
  if (field.format == F::Hex && !typed.empty()) {
    // "00FF" becomes "00FFH", while "0x1F" and "1Fh" stay as typed.
    const bool marked =
        typed.back() == 'h' || typed.back() == 'H' ||
        (typed.size() > 1 && typed[0] == '0' && (typed[1] == 'x' || typed[1] == 'X'));
    if (!marked) typed += 'H';
  }
  const TypedNumber number = ParseTypedNumber(typed, numberField(field));
  if (!number) {
    // The message shows what was typed, not the marked text.
    std::string message = number.message;
    const std::string shown = trimmed(text);
    if (typed != shown) {
      // Only the first occurrence is replaced; e.g. "00FGH" in the message becomes "00FG".
      const size_t at = message.find(typed);
      if (at != std::string::npos)
        message = message.substr(0, at) + shown + message.substr(at + typed.size());
    }
    entry.message = FieldRefusal(name, message);
    return entry;
  }
  // ParseTypedNumber has checked the range for numberField's width and sign, so the value fits 32
  // bits.
  entry.value = static_cast<int32_t>(*number);
  return entry;
}

}  // namespace tessar
