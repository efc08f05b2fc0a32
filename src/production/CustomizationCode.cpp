/*
 * Parses and checks a typed customization code. The length picks a board code or a 13-character
 * code, the first letter must be A..Z, and fixed 1-based character ranges are read as hexadecimal
 * or decimal numbers into a CustomizationCode. Field cuts out a range, ReadDigits turns it into a
 * number, and Read joins the two and, when asked, writes the reason for a failure into `why`.
 */
#include "production/CustomizationCode.h"

#include <algorithm>
#include <cctype>

namespace tessar::production {

namespace {

// Characters `first`..`last` (1-based, inclusive) of `text`, cut at its end.
std::string_view Field(std::string_view text, size_t first, size_t last) {
  // A field that starts past the end, such as characters 11..14 of a 9-character code, is empty
  // and so fails as not a number.
  if (first > text.size()) return {};
  return text.substr(first - 1, std::min(last, text.size()) - first + 1);
}

// Only digits of the base are accepted, and hex letters may be either case. An empty field is
// refused, so every field that is read holds at least one digit.
std::optional<int> ReadDigits(std::string_view digits, int base) {
  if (digits.empty()) return std::nullopt;
  int value = 0;
  for (const char c : digits) {
    const auto byte = static_cast<unsigned char>(c);
    int digit = 0;
    if (std::isdigit(byte) != 0) {
      digit = c - '0';
    } else if (base == 16 && std::isxdigit(byte) != 0) {
      digit = std::tolower(byte) - 'a' + 10;
    } else {
      return std::nullopt;
    }
    // Digits are taken left to right, so "4a" in base 16 gives 4 × 16 + 10 = 74.
    value = value * base + digit;
  }
  return value;
}

bool Read(std::string_view text, size_t first, size_t last, int base, const char* name, int& out,
          std::string* why) {
  const std::optional<int> value = ReadDigits(Field(text, first, last), base);
  if (!value) {
    if (why != nullptr)
      *why = std::string(name) + " (characters " + std::to_string(first) + ".." +
             std::to_string(std::min(last, text.size())) + ") is not " +
             (base == 16 ? "hexadecimal" : "decimal");
    return false;
  }
  out = *value;
  return true;
}

}  // namespace

std::optional<CustomizationCode> ParseCustomizationCode(std::string_view text, std::string* why) {
  if (text.size() != 13 && text.size() != 9) {
    if (why != nullptr) *why = "the code has " + std::to_string(text.size()) + " characters";
    return std::nullopt;
  }
  CustomizationCode code;
  code.text = std::string(text);
  if (text[0] < 'A' || text[0] > 'Z') {
    if (why != nullptr) *why = "the first character is not a letter A..Z";
    return std::nullopt;
  }
  code.family = text[0];
  // The length decides first, so a 9-character code starting "K7" is still a Board.
  code.kind = text.size() == 9            ? CodeKind::Board
              : text.substr(0, 2) == "K7" ? CodeKind::K7B
                                          : CodeKind::Drive;
  if (!Read(text, 4, 6, 16, "the configuration code", code.configuration, why) ||
      !Read(text, 7, 8, 16, "the major version", code.major, why) ||
      !Read(text, 9, 10, 16, "the minor version", code.minor, why))
    return std::nullopt;
  // Board codes read nothing past the minor version; of the 13-character codes, only K7B reads its
  // tail as hexadecimal.
  if (code.kind == CodeKind::K7B &&
      !Read(text, 11, 14, 16, "the boot version", code.bootVersion, why))
    return std::nullopt;
  if (code.kind == CodeKind::Drive && !Read(text, 11, 14, 10, "the setup code", code.setup, why))
    return std::nullopt;
  return code;
}

}  // namespace tessar::production
