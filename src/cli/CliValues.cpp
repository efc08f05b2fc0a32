#include "cli/CliValues.h"

#include <cctype>

namespace tessar {

namespace {

// Digits of `text` in `base`; nothing on an empty text, a stray character or an overflow.
std::optional<uint64_t> parseDigits(const std::string& text, int base) {
  if (text.empty() || text.size() > 20) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && std::isxdigit(static_cast<unsigned char>(c))) {
      digit = std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
    } else {
      return std::nullopt;
    }
    if (value > (UINT64_MAX - static_cast<uint64_t>(digit)) / static_cast<uint64_t>(base)) {
      return std::nullopt;
    }
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
  }
  return value;
}

std::optional<uint64_t> parseHex(std::string text) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text = text.substr(2);
  } else if (!text.empty() && (text.back() == 'H' || text.back() == 'h')) {
    text.pop_back();
  }
  return parseDigits(text, 16);
}

}  // namespace

std::optional<int> ParseRegister(const std::string& text) {
  const auto value = parseHex(text);
  if (!value || *value > 0xFFFF) return std::nullopt;
  return static_cast<int>(*value);
}

std::optional<int64_t> ParseValue(const std::string& text, int64_t minimum, int64_t maximum) {
  std::optional<int64_t> value;
  const bool hex = (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) ||
                   (!text.empty() && (text.back() == 'H' || text.back() == 'h'));
  if (hex) {
    const auto digits = parseHex(text);
    if (digits && *digits <= static_cast<uint64_t>(INT64_MAX))
      value = static_cast<int64_t>(*digits);
  } else if (!text.empty() && text[0] == '-') {
    const auto digits = parseDigits(text.substr(1), 10);
    if (digits && *digits <= static_cast<uint64_t>(INT64_MAX))
      value = -static_cast<int64_t>(*digits);
  } else {
    const auto digits = parseDigits(text, 10);
    if (digits && *digits <= static_cast<uint64_t>(INT64_MAX))
      value = static_cast<int64_t>(*digits);
  }
  if (!value || *value < minimum || *value > maximum) return std::nullopt;
  return value;
}

std::optional<int64_t> ParseDecimal(const std::string& text, int64_t minimum, int64_t maximum) {
  const bool negative = !text.empty() && text[0] == '-';
  const auto digits = parseDigits(negative ? text.substr(1) : text, 10);
  if (!digits || *digits > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
  const int64_t value = negative ? -static_cast<int64_t>(*digits) : static_cast<int64_t>(*digits);
  if (value < minimum || value > maximum) return std::nullopt;
  return value;
}

}  // namespace tessar
