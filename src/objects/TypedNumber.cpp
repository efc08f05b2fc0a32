/*
 * Reads numbers a technician types and refuses anything that is not wholly a number fitting its
 * field, returning the value or a message instead. Both parsers trim blanks around the text first,
 * then read digits strictly, so a stray character or an overflow refuses the text rather than
 * ending the number. NumberField::lowest and highest merge the range that the bit width gives with
 * the optional minimum and maximum; ParseTypedNumber checks against them and quotes them in its
 * message. ParseTypedReal scans the characters itself before from_chars reads the value, and
 * checks optional real bounds.
 */
#include "objects/TypedNumber.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace tessar {

namespace {

// Blanks are space, tab, CR and LF. For example, "  12\n" gives "12". An all-blank text gives an
// empty view, which the parsers then refuse as not a number.
std::string_view trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// The digits of `text` in `base`; nothing on an empty text, a stray character, or a value
// beyond 64 bits.
std::optional<uint64_t> digitsOf(std::string_view text, int base) {
  // A lone "H" arrives here as an empty text, so it is refused as not a number.
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    int digit = 0;
    // Decimal digits come first for both bases. Letters count only in base 16, where A-F and a-f
    // become 10..15; any other character refuses the whole text.
    if (std::isdigit(u)) {
      digit = c - '0';
    } else if (base == 16 && std::isxdigit(u)) {
      digit = std::toupper(u) - 'A' + 10;
    } else {
      return std::nullopt;
    }
    // This is value*base+digit <= UINT64_MAX rearranged so that it cannot overflow itself. Any
    // text longer than 64 bits is refused, never wrapped.
    if (value > (UINT64_MAX - static_cast<uint64_t>(digit)) / static_cast<uint64_t>(base))
      return std::nullopt;
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
  }
  return value;
}

int clampedBits(int bits) {
  // Clamping keeps the shifts in lowest() and highest() defined. A field with bits 0 acts as 1
  // bit, and one with bits 40 acts as 32.
  return bits < 1 ? 1 : (bits > 32 ? 32 : bits);
}

}  // namespace

int64_t NumberField::lowest() const {
  const int width = clampedBits(bits);
  // Signed and Either fields reach down to -2^(width-1), for example -32768 at 16 bits; Unsigned
  // fields start at 0.
  const int64_t widthLowest = sign == FieldSign::Unsigned ? 0 : -(int64_t{1} << (width - 1));
  // A minimum can only narrow the range. With minimum -100000 on a 16-bit signed field the result
  // is still -32768.
  return minimum && *minimum > widthLowest ? *minimum : widthLowest;
}

int64_t NumberField::highest() const {
  const int width = clampedBits(bits);
  const int64_t widthHighest =
      sign == FieldSign::Signed ? (int64_t{1} << (width - 1)) - 1 : (int64_t{1} << width) - 1;
  return maximum && *maximum < widthHighest ? *maximum : widthHighest;
}

NumberField RegisterField(std::string name, int words, FieldSign sign) {
  NumberField field;
  field.name = std::move(name);
  // Two or more words give 32 bits, so a 33-word array also gets 32; one word, or any smaller
  // count, gives 16.
  field.bits = words >= 2 ? 32 : 16;
  field.sign = sign;
  return field;
}

std::string NotANumberMessage(const std::string& text) {
  return "\"" + text + "\" is not a valid number!";
}

std::string OutOfRangeMessage(const std::string& text, const std::string& name, int64_t lowest,
                              int64_t highest) {
  // With an empty name the message reads, for example, "The value: 70000 is out of range
  // (-32768..65535)!".
  std::string message = name.empty() ? std::string("The value") : name;
  message += ": " + text + " is out of range (" + std::to_string(lowest) + ".." +
             std::to_string(highest) + ")!";
  return message;
}

TypedNumber ParseTypedNumber(const std::string& typed, const NumberField& field) {
  TypedNumber result;
  const std::string_view text = trimmed(typed);
  // Messages quote the trimmed text, so the surrounding blanks never show in them.
  const std::string shown(text);
  const int width = clampedBits(field.bits);

  const bool hexSuffix = !text.empty() && (text.back() == 'H' || text.back() == 'h');
  // The prefix form needs more than two characters, so "0x" alone falls through to decimal and is
  // refused at the x.
  const bool hexPrefix = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  if (hexSuffix || hexPrefix) {
    const auto digits = digitsOf(hexPrefix ? text.substr(2) : text.substr(0, text.size() - 1), 16);
    if (!digits) {
      result.message = NotANumberMessage(shown);
      return result;
    }
    // The pattern must fit the width. "10000H" in a 16-bit field leaves 1 after the shift, so it
    // is out of range before any signed reading.
    if (*digits >> width != 0) {
      result.message = OutOfRangeMessage(shown, field.name, field.lowest(), field.highest());
      return result;
    }
    int64_t value = static_cast<int64_t>(*digits);
    // A signed field reads the pattern as two's complement.
    if (field.sign == FieldSign::Signed && (*digits >> (width - 1)) != 0)
      value -= int64_t{1} << width;
    // This check runs after the two's complement reading and applies any minimum or maximum.
    // "FFFFH" gives -1 in a signed 16-bit field, and 65535 in an Either or Unsigned one.
    if (value < field.lowest() || value > field.highest()) {
      result.message = OutOfRangeMessage(shown, field.name, field.lowest(), field.highest());
      return result;
    }
    result.value = value;
    return result;
  }

  const bool negative = !text.empty() && text[0] == '-';
  const bool sign = !text.empty() && (text[0] == '-' || text[0] == '+');
  // A leading '+' is stripped like '-', and only '-' negates. "-" alone leaves an empty text and
  // is not a number; "+-5" fails on the second sign.
  const auto digits = digitsOf(sign ? text.substr(1) : text, 10);
  if (!digits) {
    result.message = NotANumberMessage(shown);
    return result;
  }
  // Anything beyond 2^40 is out of every field's range; keep it from overflowing.
  const bool huge = *digits > (uint64_t{1} << 40);
  // A huge value becomes 0 only as a placeholder, since the huge flag already refuses it. 2^40 is
  // beyond any 32-bit field limit, so no valid value is lost, and the cast and negation stay
  // within int64.
  const int64_t value =
      huge ? 0 : (negative ? -static_cast<int64_t>(*digits) : static_cast<int64_t>(*digits));
  if (huge || value < field.lowest() || value > field.highest()) {
    result.message = OutOfRangeMessage(shown, field.name, field.lowest(), field.highest());
    return result;
  }
  result.value = value;
  return result;
}

TypedReal ParseTypedReal(const std::string& typed, const std::string& name,
                         std::optional<double> minimum, std::optional<double> maximum) {
  TypedReal result;
  // Only the first comma becomes a point. "1,5" reads as 1.5, while "1,5,2" keeps a comma, which
  // the scan below refuses.
  std::string text(trimmed(typed));
  const std::string shown = text;
  const size_t comma = text.find(',');
  if (comma != std::string::npos) text[comma] = '.';
  // Digits, one point, an optional sign and exponent: nothing strtod would take beyond that
  // (no "inf", "nan" or hexadecimal floats).
  bool digit = false;
  // The text passes only if it holds at least one digit and no character outside digits, point,
  // signs and e/E. "." alone or "1/2" never reaches from_chars.
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isdigit(u)) {
      digit = true;
    } else if (c != '.' && c != '-' && c != '+' && c != 'e' && c != 'E') {
      digit = false;
      break;
    }
  }
  // from_chars, not strtod: the program's locale may read a comma, not a point.
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // from_chars takes no leading '+', so it is skipped here to let "+2.5" read as 2.5.
  if (first != last && *first == '+') ++first;
  double value = 0.0;
  // A text that failed the scan gets an invalid_argument result here, so all rejections share the
  // single check below.
  const auto [end, error] = digit ? std::from_chars(first, last, value)
                                  : std::from_chars_result{first, std::errc::invalid_argument};
  // end != last refuses trailing text, for example "1.5.2", which reads 1.5 and then stops. The
  // isfinite test refuses any infinite result.
  if (!digit || error != std::errc() || end != last || !std::isfinite(value)) {
    result.message = NotANumberMessage(shown);
    return result;
  }
  // Either bound may be absent. The range is shown only when both are given, for example "
  // (0..100)" from %g.
  if ((minimum && value < *minimum) || (maximum && value > *maximum)) {
    std::string message = name.empty() ? std::string("The value") : name;
    message += ": " + shown + " is out of range";
    if (minimum && maximum) {
      char range[96];
      std::snprintf(range, sizeof range, " (%g..%g)", *minimum, *maximum);
      message += range;
    }
    result.message = message + "!";
    return result;
  }
  result.value = value;
  return result;
}

}  // namespace tessar
