/*
 * Wraps the shared ParseTypedNumber reader for command-line text. Registers are forced to
 * hexadecimal, ranged values accept any base the reader takes, and decimal-only values are
 * pre-screened to digits. Every function returns just the value, or nothing, except
 * ParseFieldValue, which keeps the refusal message and adds the field's name to it.
 */
#include "cli/CliValues.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>

#include "objects/FieldRefusal.h"

namespace tessar {

namespace {

// A field of at most 32 bits, read either way (a raw register), within [minimum, maximum].
NumberField RangeField(int64_t minimum, int64_t maximum) {
  NumberField field;
  field.bits = 32;
  field.sign = FieldSign::Either;
  field.minimum = minimum;
  field.maximum = maximum;
  return field;
}

bool EndsInH(const std::string& text) {
  return !text.empty() && (text.back() == 'H' || text.back() == 'h');
}

bool StartsWith0x(const std::string& text) {
  return text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

}  // namespace

std::optional<int> ParseRegister(const std::string& text) {
  // A register is hexadecimal even without its H.
  const std::string typed = EndsInH(text) || StartsWith0x(text) ? text : text + "H";
  NumberField field;
  field.bits = 16;
  field.sign = FieldSign::Unsigned;
  // An unsigned 16-bit field limits the result to 0..FFFFH.
  const TypedNumber reg = ParseTypedNumber(typed, field);
  if (!reg) return std::nullopt;
  return static_cast<int>(*reg);
}

std::optional<int64_t> ParseValue(const std::string& text, int64_t minimum, int64_t maximum) {
  // Only the value is kept; the reader's refusal message is dropped.
  return ParseTypedNumber(text, RangeField(minimum, maximum)).value;
}

std::optional<int64_t> ParseDecimal(const std::string& text, int64_t minimum, int64_t maximum) {
  // Only digits after the sign: the reader would take hexadecimal too.
  const size_t first = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  const bool decimal =
      text.size() > first && std::all_of(text.begin() + first, text.end(),
                                         [](unsigned char c) { return std::isdigit(c) != 0; });
  if (!decimal) return std::nullopt;
  return ParseTypedNumber(text, RangeField(minimum, maximum)).value;
}

TypedNumber ParseFieldValue(const std::string& text, const NumberField& field) {
  TypedNumber typed = ParseTypedNumber(text, field);
  // Only a refused value gets its message rewritten to name the field.
  if (!typed) typed.message = FieldRefusal(field.name, typed.message);
  return typed;
}

std::string HexText(uint32_t value, int digits) {
  char text[16];
  // Upper-case digits, zero-padded to at least `digits` wide, then H: 1234 with 4 digits gives
  // "04D2H".
  std::snprintf(text, sizeof text, "%0*" PRIX32 "H", digits, value);
  return text;
}

}  // namespace tessar
