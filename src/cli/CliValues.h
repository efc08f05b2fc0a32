// Numbers as technicians type them, read by the program's one reader of typed numbers:
// registers are hexadecimal ("1000", "0x1000", "1000H"), values decimal unless they end in H
// (or start with 0x). The whole text is the number, within its field's range, or it is
// refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "objects/TypedNumber.h"

namespace tessar {

// A 16-bit register address; nothing when the text is not one.
std::optional<int> ParseRegister(const std::string& text);
// A value within [minimum, maximum] that fits 32 bits; nothing when the text is not a number
// or is outside.
std::optional<int64_t> ParseValue(const std::string& text, int64_t minimum, int64_t maximum);

// A plain decimal number within [minimum, maximum] (node ids, counts): no other base.
std::optional<int64_t> ParseDecimal(const std::string& text, int64_t minimum, int64_t maximum);

// The value of `text` for `field`, or the message that refuses it, naming the field.
TypedNumber ParseFieldValue(const std::string& text, const NumberField& field);

// `value` in `digits` hexadecimal digits with the H suffix: "04D2H".
std::string HexText(uint32_t value, int digits);

}  // namespace tessar
