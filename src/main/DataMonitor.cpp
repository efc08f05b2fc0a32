#include "main/DataMonitor.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "comm/ModbusMaster.h"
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

namespace {

bool AllOf(std::string_view text, int (*test)(int)) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [test](unsigned char c) { return test(c) != 0; });
}

}  // namespace

std::optional<uint32_t> ParseTypedValue(const std::string& typed, bool isFloatObject) {
  std::string text = typed;
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  // Blanks around the number are no part of it.
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::nullopt;
  text = FixDecimalComma(text.substr(first, text.find_last_not_of(" \t") - first + 1));

  if (text.back() == 'H') {
    const std::string_view digits(text.data(), text.size() - 1);
    if (!AllOf(digits, isxdigit)) return std::nullopt;
    const unsigned long long value = std::strtoull(text.c_str(), nullptr, 16);
    return static_cast<uint32_t>(std::min<unsigned long long>(value, UINT32_MAX));
  }
  if (text.find_first_of(".,E") != std::string::npos) {
    char* end = nullptr;
    const float value = std::strtof(text.c_str(), &end);
    if (end != text.c_str() + text.size() || text.find_first_of("0123456789") == std::string::npos)
      return std::nullopt;
    return std::bit_cast<uint32_t>(value);
  }
  const std::string_view digits =
      text.front() == '-' || text.front() == '+' ? std::string_view(text).substr(1) : text;
  if (!AllOf(digits, isdigit)) return std::nullopt;
  const int32_t value = ParseDecimalLong(text);
  if (isFloatObject) return std::bit_cast<uint32_t>(static_cast<float>(value));
  return static_cast<uint32_t>(value);
}

int WriteWatchValue(ModbusMaster& master, int node, const DriveObject& row, uint32_t bits) {
  if (row.words == 1) {
    const uint16_t word = static_cast<uint16_t>(bits);
    return master.WriteNWords(node, row.reg, 1, &word);
  }
  if (row.words == 2) return master.WriteNWords(node, row.reg, 2, &bits);
  return 1;  // a sample array is not one value
}

int WatchColumnCount(int widthPixels) {
  const int quotient = widthPixels / 400;
  return quotient == 0 ? 1 : quotient + 1;
}

}  // namespace tessar
