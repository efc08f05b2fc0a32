#include "config/ConfigLines.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "objects/ObjectAccess.h"

namespace tessar {

namespace {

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
  if (v == 0) return "0";
  // The exponent of the value once rounded to 5 digits decides the notation: 99999.7 is
  // 1.0000E+05, not 100000.
  char scientific[32];
  std::snprintf(scientific, sizeof scientific, "%.4E", v);
  const char* e = std::strchr(scientific, 'E');
  const int exponent = std::atoi(e + 1);
  const double rounded = std::strtod(scientific, nullptr);
  std::string text;
  if (std::fabs(rounded) < 0.00001 || exponent >= 5) {
    std::string mantissa(scientific, static_cast<size_t>(e - scientific));
    stripTrailingZeros(mantissa);
    char exp[16];
    std::snprintf(exp, sizeof exp, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    text = mantissa + exp;
  } else {
    char fixed[48];
    std::snprintf(fixed, sizeof fixed, "%.*f", std::max(0, 4 - exponent), v);
    text = fixed;
    stripTrailingZeros(text);
  }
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
  std::snprintf(head, sizeof head, "%04X  %-28s = ", static_cast<unsigned>(row.reg & 0xFFFF),
                objects.ObjectDisplayName(index).c_str());
  std::string line = head;
  if (row.isFloat) return line + FormatConfigFloat(value.fvalue, point);
  char number[48];
  std::snprintf(number, sizeof number, "%" PRId32 " (%" PRIX32 "H)", value.value,
                static_cast<uint32_t>(value.value));
  return line + number;
}

int ConfigLineRegister(const std::string& line) {
  int reg = 0;
  const char* end = line.data() + line.size();
  const auto [ptr, ec] = std::from_chars(line.data(), end, reg, 16);
  if (ec != std::errc() || ptr == line.data()) return -1;
  return reg;
}

std::string ConfigEditDefault(const DriveObject& row, const ObjectValue& value, char point) {
  return ConfigValueText(row, value, point);
}

void ApplyConfigEdit(const DriveObject& row, ObjectValue& value, const std::string& typed) {
  std::string text = typed;
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  text = FixDecimalComma(text);
  // Blanks before a number are skipped, as the drive programs always read them.
  const size_t start = text.find_first_not_of(" \t");
  const std::string number = start == std::string::npos ? std::string() : text.substr(start);
  const char* begin = number.c_str();
  char* end = nullptr;
  bool integer = false;
  if (!text.empty() && text.back() == 'H') {
    const long long parsed = std::strtoll(begin, &end, 16);
    if (end == begin) return;
    value.value = static_cast<int32_t>(static_cast<uint32_t>(parsed));
    integer = true;
  } else if (text.find_first_of(".,E") != std::string::npos) {
    // Read locale-free, so that "1.5" is 1.5 whatever the system's separator; "1E" is 1.
    float parsed = 0;
    const char* first = begin;
    if (*first == '+') ++first;
    const auto [ptr, ec] = std::from_chars(first, begin + number.size(), parsed);
    if (ec != std::errc() || ptr == first) return;
    value.fvalue = parsed;
    if (!row.isFloat) {
      const double truncated = std::trunc(static_cast<double>(parsed));
      value.value = truncated >= static_cast<double>(INT32_MAX)   ? INT32_MAX
                    : truncated <= static_cast<double>(INT32_MIN) ? INT32_MIN
                                                                  : static_cast<int32_t>(truncated);
    }
  } else {
    const long long parsed = std::strtoll(begin, &end, 10);
    if (end == begin) return;
    value.value = static_cast<int32_t>(std::clamp<long long>(parsed, INT32_MIN, INT32_MAX));
    integer = true;
  }
  if (integer && row.isFloat) value.fvalue = static_cast<float>(value.value);
}

std::string FailedObjectLine(const DriveObject& row) {
  char text[80];
  std::snprintf(text, sizeof text, "%04X %s\r\n", static_cast<unsigned>(row.reg & 0xFFFF),
                row.name);
  return text;
}

}  // namespace tessar
