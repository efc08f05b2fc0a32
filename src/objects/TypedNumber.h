// The one reader of numbers that a technician types, in every window and in tessar-cli: the
// whole text is a number that fits its field, or it is refused with a message saying why.
// Nothing is read up to the first stray character ("1O00" is not 1), and nothing is cut to
// the field's width (70000 is not 4464 in a 16-bit field).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tessar {

// How the drive reads the bits of a field.
enum class FieldSign {
  Signed,    // two's complement: a 16-bit field takes -32768..32767
  Unsigned,  // 0..65535 for 16 bits
  Either,    // a raw register: both readings are accepted, -32768..65535 for 16 bits
};

// The field a number goes to: its name (for the message), its width in bits (1..32) and its
// sign. A narrower range than the width gives (a count, a percentage) goes in minimum/maximum.
struct NumberField {
  std::string name;
  int bits = 16;
  FieldSign sign = FieldSign::Either;
  std::optional<int64_t> minimum;
  std::optional<int64_t> maximum;

  int64_t lowest() const;
  int64_t highest() const;
};

// A field of one register (words = 1) or two (words = 2).
NumberField RegisterField(std::string name, int words, FieldSign sign = FieldSign::Either);

// The outcome of reading a typed number: the value, or the message to show.
struct TypedNumber {
  std::optional<int64_t> value;
  std::string message;

  explicit operator bool() const { return value.has_value(); }
  int64_t operator*() const { return *value; }
};

// Reads the whole text as an integer for `field`. Blanks around it are no part of it. Decimal
// with an optional sign; hexadecimal as digits ending in H or h, or after 0x: the field's bit
// pattern, so it must fit the field's width, and a signed field reads it as two's complement
// ("FFFFH" is -1 in a signed 16-bit field). Anything else, or a value outside the field's
// range, is refused with a message naming the text or the field and its range.
TypedNumber ParseTypedNumber(const std::string& text, const NumberField& field);

// The outcome of reading a typed real number.
struct TypedReal {
  std::optional<double> value;
  std::string message;

  explicit operator bool() const { return value.has_value(); }
  double operator*() const { return *value; }
};

// Reads the whole text as a finite real number (a decimal comma is read as a point), within
// [minimum, maximum] when they are given; `name` names the field in the message.
TypedReal ParseTypedReal(const std::string& text, const std::string& name,
                         std::optional<double> minimum = std::nullopt,
                         std::optional<double> maximum = std::nullopt);

// The message for a text that is not a number at all.
std::string NotANumberMessage(const std::string& text);

// The message for a number outside its field's range.
std::string OutOfRangeMessage(const std::string& text, const std::string& name, int64_t lowest,
                              int64_t highest);

}  // namespace tessar
