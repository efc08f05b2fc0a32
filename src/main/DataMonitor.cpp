/*
 * Formats polled watch values as text and turns value-editor text into the bits to write.
 * ParseTypedValue reads a float object's text as a real number unless the text carries a
 * hexadecimal mark, and reads any other text as a whole number sized to the row's registers.
 * WriteWatchValue then sends those bits as one or two registers, according to the row's word
 * count.
 */
#include "main/DataMonitor.h"

#include <bit>
#include <cstdio>
#include <limits>
#include <string_view>

#include "comm/ModbusMaster.h"
#include "objects/FieldRefusal.h"
#include "objects/TypedNumber.h"

namespace tessar {

std::string FloatText(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.5g", static_cast<double>(value));
  return text;
}

std::string WatchValueText(const DriveObject& row, int32_t value) {
  // A float object's 32 bits are reinterpreted as the float, not converted from the integer.
  if (row.isFloat) return " = " + FloatText(std::bit_cast<float>(value));
  char text[48];
  std::snprintf(text, sizeof text, " = %d (%XH)", value, static_cast<uint32_t>(value));
  return text;
}

namespace {

// Looks only at the marks, after trimming blanks: a final H or h, or a leading 0x. "FFH" counts,
// and so does a bare "0x"; checking the digits is left to the number parser.
bool IsHexadecimal(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  const size_t last = text.find_last_not_of(" \t\r\n");
  if (first == std::string_view::npos) return false;
  const char end = text[last];
  return end == 'H' || end == 'h' ||
         (last - first >= 1 && text[first] == '0' &&
          (text[first + 1] == 'x' || text[first + 1] == 'X'));
}

}  // namespace

TypedValue ParseTypedValue(const std::string& text, const DriveObject& row,
                           const std::string& name) {
  TypedValue result;
  if (row.isFloat && !IsHexadecimal(text)) {
    const float largest = std::numeric_limits<float>::max();
    const TypedReal real = ParseTypedReal(text, name, -largest, largest);
    if (real) {
      result.bits = std::bit_cast<uint32_t>(static_cast<float>(*real));
    } else {
      result.message = FieldRefusal(name, real.message);
    }
    return result;
  }
  // A float object's hexadecimal is its 32 bits; an integer object's value may read either
  // way, as the raw registers do.
  const TypedNumber number =
      ParseTypedNumber(text, RegisterField(name, row.isFloat ? 2 : row.words,
                                           row.isFloat ? FieldSign::Unsigned : FieldSign::Either));
  if (number) {
    // One register holds the number's 16 bits, as the poll will show them.
    result.bits = row.words == 1 && !row.isFloat ? static_cast<uint16_t>(*number)
                                                 : static_cast<uint32_t>(*number);
  } else {
    result.message = FieldRefusal(name, number.message);
  }
  return result;
}

int WriteWatchValue(ModbusMaster& master, int node, const DriveObject& row, uint32_t bits) {
  if (row.words == 1) {
    const uint16_t word = static_cast<uint16_t>(bits);
    return master.WriteNWords(node, row.reg, 1, &word);
  }
  if (row.words == 2) return master.WriteNWords(node, row.reg, 2, &bits);
  // More than two words writes nothing and returns 1.
  return 1;  // a sample array is not one value
}

int WatchColumnCount(int widthPixels) {
  // 399 pixels gives 1 column, 400 gives 2, 800 gives 3.
  const int quotient = widthPixels / 400;
  return quotient == 0 ? 1 : quotient + 1;
}

}  // namespace tessar
