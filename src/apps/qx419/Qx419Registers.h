// The registers of the QX419 motor controller as its service window moves them: the
// parameter pages, the Hall-sensor tables, the command and the status registers, with how each
// value travels on the wire, how it is shown and how a typed text becomes one.
//
// A two-register value lies low word first on the QX419 (the lower address holds the low 16
// bits), the opposite of the master's high-word-first reading, so it is word-swapped after
// every read and before every write. Gains are Q24 fixed point: value = integer / 2^24.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tessar {

enum class Qx419Format {
  Hex,       // one register, 4 upper-case hexadecimal digits
  Unsigned,  // one register, 0..65535
  Signed16,  // one register read as a signed 16-bit number
  Signed32,  // two registers, signed
  Gain,      // two registers, Q24
};

struct Qx419Field {
  const char* label;    // as the window shows it: "ConfigFlags:"
  const char* control;  // the entry field: "Edit1"
  const char* unit;     // "0.1 A", "H", or empty
  int reg;              // the register it is read from ("Read")
  int words;            // 1 or 2
  Qx419Format format;
  int fileOffset = -1;              // where the configuration file keeps it (-1: nowhere)
  const char* page = "";            // the parameter page it is on
  const char* setButton = nullptr;  // its own "Set" button, where it has one
};

inline constexpr double kQ24One = 16777216.0;
// Parameter values are written to the register this much above the one they are read from.
inline constexpr int kQx419WriteOffset = 1000;
inline constexpr int kQx419FileSize = 192;
// The status word, and its bit that says the controller runs on an external oscillator.
inline constexpr int kQx419StatusWordRegister = 2015;
inline constexpr int kQx419ExtOscillatorBit = 1 << 10;

// The parameters in the order Read All reads them (and Write All writes them).
std::span<const Qx419Field> Qx419Parameters();
// The Hall-sensor tables (read-only), in the order they are read.
std::span<const Qx419Field> Qx419HallFields();
std::span<const Qx419Field> Qx419Commands();
std::span<const Qx419Field> Qx419Status();
// The field with the entry control `control`, in any of the tables; nullptr when none.
const Qx419Field* FindQx419Field(const std::string& control);

// The field's name for messages: its label without the colon.
std::string Qx419FieldName(const Qx419Field& field);

// The value as the master reads it (one register: 0..65535; two: first × 65536 + second)
// turned into the QX419's value, and back into what the master writes.
int32_t Qx419FromWire(const Qx419Field& field, int32_t rxValue);
uint32_t Qx419ToWire(const Qx419Field& field, int32_t value);

// A gain's integer as the real value it stands for, and a real gain as its integer
// (truncated toward zero). GainToQ24 expects a value that fits (see ParseQx419Field).
double Q24ToGain(int32_t q24);
int32_t GainToQ24(double gain);

// General format with 7 significant digits and `decimalPoint` for the point.
std::string Qx419Real(double value, char decimalPoint = '.');

// The text a field shows for a value read from the QX419.
std::string Qx419Text(const Qx419Field& field, int32_t value, char decimalPoint = '.');
// The label beside a gain: its integer in parentheses, "(8388608)".
std::string Qx419GainIntegerText(int32_t q24);
// The label beside a Hall angle: integer × 360 / 2^24 degrees, in parentheses.
std::string Qx419DegreesText(int32_t angle, char decimalPoint = '.');

// A typed text read for a field: the value to write (a gain's Q24 integer), a gain's real
// value, or the message that refuses it, naming the field.
struct Qx419Entry {
  std::optional<int32_t> value;
  double gain = 0.0;  // a gain's value as typed
  std::string message;

  explicit operator bool() const { return value.has_value(); }
};
Qx419Entry ParseQx419Field(const Qx419Field& field, const std::string& text);

// A gain's text with its first comma turned into a point, as Write All puts it back.
std::string NormaliseGainText(const std::string& text);

}  // namespace tessar
