// The texts of the data monitor: watch-list values, the values a technician types into the
// value editor, and the widths of the watch box.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "objects/ObjectTables.h"

namespace tessar {

class ModbusMaster;

// " = 1000 (3E8H)" for an integer object (a one-register value is 0..65535, a two-register
// one signed), " = 12.5" for a float object (5 significant digits).
std::string WatchValueText(const DriveObject& row, int32_t value);
// Float objects in general format with 5 significant digits ("12.5", "1e+06").
std::string FloatText(float value);

// A value typed into the value editor: the 32 bits to write, or the message that refuses it.
struct TypedValue {
  std::optional<uint32_t> bits;
  std::string message;
};

// Reads a value typed into the value editor for the object of `row`, called `name` in the
// message. An integer object takes a whole number that its registers hold (decimal, or
// hexadecimal ending in H or after 0x; one register -32768..65535, two -2147483648..4294967295).
// A float object takes a real number, a decimal comma too, written as a float; hexadecimal
// gives its bits as they are. Blanks around the number are no part of it. Anything else is
// refused with a message naming the object: a typing error or a value the object cannot hold
// never reaches the drive as some other number.
TypedValue ParseTypedValue(const std::string& text, const DriveObject& row,
                           const std::string& name);

// Writes the 32 bits of a typed value to the object of `row` at `node`: a one-register
// object takes the low 16 bits. 0 or 1 as the master reports.
int WriteWatchValue(ModbusMaster& master, int node, const DriveObject& row, uint32_t bits);

// Columns of the watch box for its width in pixels: one below 400 pixels, then width / 400 + 1.
int WatchColumnCount(int widthPixels);

}  // namespace tessar
