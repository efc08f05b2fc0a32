/*
 * Turns an object's configuration value into the text of the lists and turns typed text back into
 * that value. FormatConfigFloat gives the five-significant-digit notation that ConfigValueText,
 * ConfigLineText and the editor default share. ConfigRowField gives the register width and sign
 * that FitsConfigRow, ConfigRangeMessage and ApplyConfigEdit all check against. ApplyConfigEdit
 * sorts the text into hexadecimal, real or decimal and parses it with the TypedNumber helpers. It
 * writes into the ObjectValue only when parsing succeeds, and asStored keeps one-register values
 * as their unsigned 16 bits.
 */
#include "config/ConfigLines.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace tessar {

namespace {

// Only a text with a decimal point is trimmed, so "100" keeps its zeros, while "1.2500" becomes
// "1.25" and "2.0000" becomes "2".
void stripTrailingZeros(std::string& digits) {
  if (digits.find('.') == std::string::npos) return;
  while (!digits.empty() && digits.back() == '0')
    digits.pop_back();
  if (!digits.empty() && digits.back() == '.') digits.pop_back();
}

}  // namespace

std::string FormatConfigFloat(float value, char point) {
  const double v = value;
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
  // Zero must return here: "%.4E" gives a rounded value of 0, which would take the scientific
  // branch below and print "0E+00".
  if (v == 0) return "0";
  // The exponent of the value once rounded to 5 digits decides the notation: 99999.7 is
  // 1.0000E+05, not 100000.
  char scientific[32];
  std::snprintf(scientific, sizeof scientific, "%.4E", v);
  const char* e = std::strchr(scientific, 'E');
  // atoi reads the signed exponent after the 'E', so "1.2346E+05" gives 5 and "1.0000E-06" gives
  // -6.
  const int exponent = std::atoi(e + 1);
  const double rounded = std::strtod(scientific, nullptr);
  std::string text;
  // For example, 123456 has exponent 5 and prints "1.2346E+05", and 0.000001 rounds below 0.00001
  // and prints "1E-06".
  if (std::fabs(rounded) < 0.00001 || exponent >= 5) {
    std::string mantissa(scientific, static_cast<size_t>(e - scientific));
    stripTrailingZeros(mantissa);
    char exp[16];
    // The exponent always gets a sign and at least two digits, so 5 becomes "E+05".
    std::snprintf(exp, sizeof exp, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    text = mantissa + exp;
  } else {
    char fixed[48];
    // Printing 4 minus the exponent decimals keeps five significant digits: 12.3456 has exponent 1
    // and gives "12.346", and 99999.0 has exponent 4 and gives "99999" with no point.
    std::snprintf(fixed, sizeof fixed, "%.*f", std::max(0, 4 - exponent), v);
    text = fixed;
    stripTrailingZeros(text);
  }
  // The separator is swapped last, so it applies to the mantissa of the scientific form as well as
  // to the fixed form.
  std::replace(text.begin(), text.end(), '.', point);
  return text;
}

std::string ConfigValueText(const DriveObject& row, const ObjectValue& value, char point) {
  if (row.isFloat) return FormatConfigFloat(value.fvalue, point);
  return std::to_string(value.value);
}

std::string ConfigLineText(const ObjectModel& objects, int index, char point) {
  if (index < 0 || index >= objects.rowCount()) return {};
  const DriveObject& row = objects.row(index);
  const ObjectValue value = objects.objectValue(index);
  char head[96];
  // The register is masked to 16 bits and printed as four hex digits, and the name is left-aligned
  // in 28 columns.
  std::snprintf(head, sizeof head, "%04X  %-28s = ", static_cast<unsigned>(row.reg & 0xFFFF),
                objects.ObjectDisplayName(index).c_str());
  std::string line = head;
  if (row.isFloat) return line + FormatConfigFloat(value.fvalue, point);
  char number[48];
  // The same 32 bits print as signed decimal and as unsigned hexadecimal, so -1 shows as "-1
  // (FFFFFFFFH)".
  std::snprintf(number, sizeof number, "%" PRId32 " (%" PRIX32 "H)", value.value,
                static_cast<uint32_t>(value.value));
  return line + number;
}

int ConfigLineRegister(const std::string& line) {
  int reg = 0;
  const char* end = line.data() + line.size();
  // Hex digits are read from the very start of the line and reading stops at the first space after
  // the register. A line that starts with anything else, or whose number overflows an int, gives
  // -1.
  const auto [ptr, ec] = std::from_chars(line.data(), end, reg, 16);
  if (ec != std::errc() || ptr == line.data()) return -1;
  return reg;
}

std::string ConfigEditDefault(const DriveObject& row, const ObjectValue& value, char point) {
  return ConfigValueText(row, value, point);
}

NumberField ConfigRowField(const DriveObject& row, const std::string& name) {
  return RegisterField(name, row.words >= 2 ? 2 : 1,
                       row.words >= 2 ? FieldSign::Signed : FieldSign::Either);
}

bool FitsConfigRow(const DriveObject& row, int32_t value) {
  if (row.isFloat) return true;
  const NumberField field = ConfigRowField(row, row.name);
  return value >= field.lowest() && value <= field.highest();
}

std::string ConfigRangeMessage(const DriveObject& row, const std::string& name, int32_t value) {
  const NumberField field = ConfigRowField(row, name);
  return OutOfRangeMessage(std::to_string(value), name, field.lowest(), field.highest());
}

namespace {

// Blanks are trimmed first. The "last > first + 1" test needs a digit after "0x", so "0x" alone is
// not hexadecimal, and an all-blank text never is.
bool hexadecimalText(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  const size_t last = text.find_last_not_of(" \t");
  if (first == std::string::npos) return false;
  const char end = text[last];
  return end == 'H' || end == 'h' ||
         (last > first + 1 && text[first] == '0' &&
          (text[first + 1] == 'x' || text[first + 1] == 'X'));
}

// "1EH" also contains an 'E', which is why each caller tests hexadecimalText before this.
bool realText(const std::string& text) {
  return text.find_first_of(".,eE") != std::string::npos;
}

// The value a one-register row holds for what was typed: the register's 16 bits as a read
// gives them, so that the window, a verify and a comparison all see the same number.
int32_t asStored(const DriveObject& row, int64_t value) {
  // A typed -1 is stored as 65535, the value a read of that register returns.
  if (row.words == 1) return static_cast<int32_t>(value & 0xFFFF);
  return static_cast<int32_t>(value);
}

}  // namespace

std::string ApplyConfigEdit(const DriveObject& row, ObjectValue& value, const std::string& text,
                            const std::string& name) {
  if (row.isFloat) {
    if (hexadecimalText(text)) {
      const TypedNumber number = ParseTypedNumber(text, RegisterField(name, 2, FieldSign::Signed));
      if (!number) return number.message;
      value.value = static_cast<int32_t>(*number);
      // The float gets the integer's numeric value, so "1AH" sets fvalue to 26.
      value.fvalue = static_cast<float>(value.value);
      return {};
    }
    const float largest = std::numeric_limits<float>::max();
    const TypedReal real = ParseTypedReal(text, name, -largest, largest);
    if (!real) return real.message;
    value.fvalue = static_cast<float>(*real);
    // A plain integer also sets the integer field. If it does not fit a signed 32-bit field, the
    // float is still taken and the integer field keeps its old value.
    if (!realText(text)) {
      const TypedNumber number = ParseTypedNumber(text, RegisterField(name, 2, FieldSign::Signed));
      if (number) value.value = static_cast<int32_t>(*number);
    }
    return {};
  }

  const NumberField field = ConfigRowField(row, name);
  if (hexadecimalText(text) || !realText(text)) {
    const TypedNumber number = ParseTypedNumber(text, field);
    if (!number) return number.message;
    value.value = asStored(row, *number);
    return {};
  }
  // A real number for an integer object: its whole part, as the drive programs always took it.
  const TypedReal real = ParseTypedReal(text, name);
  if (!real) return real.message;
  // Truncation is toward zero: "-2.7" gives -2. The range is checked on the whole part only, so
  // 65535.9 is accepted for a one-register row as 65535.
  const double whole = std::trunc(*real);
  if (whole < static_cast<double>(field.lowest()) || whole > static_cast<double>(field.highest())) {
    // The refusal quotes the typed text without its surrounding blanks. The text cannot be all
    // blank here, because the real number parsed.
    const size_t first = text.find_first_not_of(" \t");
    const size_t last = text.find_last_not_of(" \t");
    return OutOfRangeMessage(text.substr(first, last - first + 1), name, field.lowest(),
                             field.highest());
  }
  value.value = asStored(row, static_cast<int64_t>(whole));
  // The float keeps the untruncated real, while the integer keeps its whole part.
  value.fvalue = static_cast<float>(*real);
  return {};
}

std::string FailedObjectLine(const DriveObject& row) {
  char text[80];
  // This uses the raw row name, not the display name. The CRLF ending lets these lines be appended
  // one after another into a warning text.
  std::snprintf(text, sizeof text, "%04X %s\r\n", static_cast<unsigned>(row.reg & 0xFFFF),
                row.name);
  return text;
}

}  // namespace tessar
