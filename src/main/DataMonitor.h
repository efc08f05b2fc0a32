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

// A value typed into the value editor, as the 32 bits to write. Text ending in "H" is
// hexadecimal; text with a decimal point, a comma or an "E" is a float (its bits are written
// whatever the object); anything else is a decimal integer, turned into a float for a float
// object. Nothing for an empty text or one that is not such a number ("abc", "12X", "GH"):
// a typing error must never reach the drive as 0.
std::optional<uint32_t> ParseTypedValue(const std::string& text, bool isFloatObject);

// The message for a typed text that is not a number.
inline constexpr const char* kNotANumberMessage =
    "\"%1\" is not a number. Type a decimal number, a number with a decimal point, or a "
    "hexadecimal number ending in H.";

// Writes the 32 bits of a typed value to the object of `row` at `node`: a one-register
// object takes the low 16 bits. 0 or 1 as the master reports.
int WriteWatchValue(ModbusMaster& master, int node, const DriveObject& row, uint32_t bits);

// Columns of the watch box for its width in pixels: one below 400 pixels, then width / 400 + 1.
int WatchColumnCount(int widthPixels);

}  // namespace tessar
