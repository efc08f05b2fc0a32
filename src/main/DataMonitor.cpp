#include "main/DataMonitor.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "objects/ObjectAccess.h"

namespace tessar {

std::string FloatText(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.5g", static_cast<double>(value));
  return text;
}

std::string WatchValueText(const DriveObject& row, int32_t value) {
  if (row.isFloat) return " = " + FloatText(std::bit_cast<float>(value));
  char text[48];
  std::snprintf(text, sizeof text, " = %d (%XH)", value, static_cast<uint32_t>(value));
  return text;
}

std::optional<uint32_t> ParseTypedValue(const std::string& typed, bool isFloatObject) {
  if (typed.empty()) return std::nullopt;
  std::string text = typed;
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  text = FixDecimalComma(text);

  if (text.back() == 'H') {
    // The leading hexadecimal digits; no digits give 0.
    const unsigned long long value = std::strtoull(text.c_str(), nullptr, 16);
    return static_cast<uint32_t>(std::min<unsigned long long>(value, UINT32_MAX));
  }
  if (text.find_first_of(".,E") != std::string::npos) {
    const float value = std::strtof(text.c_str(), nullptr);
    return std::bit_cast<uint32_t>(value);
  }
  const int32_t value = ParseDecimalLong(text);
  if (isFloatObject) return std::bit_cast<uint32_t>(static_cast<float>(value));
  return static_cast<uint32_t>(value);
}

int WatchColumnCount(int widthPixels) {
  const int quotient = widthPixels / 400;
  return quotient == 0 ? 1 : quotient + 1;
}

}  // namespace tessar
