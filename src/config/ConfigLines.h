// The object pages of the configuration window without their widgets: the text of a list
// line, and what a typed value does to an object's configuration value.
#pragma once

#include <string>

#include "objects/ObjectModel.h"

namespace tessar {

// A float in the general format of the lists: at most 5 significant digits, no trailing
// zeros, fixed notation unless the value is below 0.00001 or needs more than 5 digits before
// the point ("1.2346E+05"). `point` is the decimal separator to show.
std::string FormatConfigFloat(float value, char point = '.');

// "1017  Profile_Velocity             = 1000 (3E8H)": the register, the display name padded
// to 28 characters, and the value (float rows in the general format, other rows in decimal
// and in hexadecimal). An index outside the table gives "".
std::string ConfigLineText(const ObjectModel& objects, int index, char point = '.');

// The register at the start of a list line, or -1.
int ConfigLineRegister(const std::string& line);

// The text the value editor starts with: the float in the lists' format, or the decimal value.
std::string ConfigEditDefault(const DriveObject& row, const ObjectValue& value, char point = '.');

// Reads a typed value into `value` as the editor does: "1AH" is hexadecimal, a text with a
// point, a comma or an E a floating-point number (an integer row takes it truncated toward
// zero), anything else a decimal integer; an integer typed for a float row also sets its
// float. A text that does not parse leaves the field it was meant for as it was. The mark is
// not touched.
void ApplyConfigEdit(const DriveObject& row, ObjectValue& value, const std::string& text);

// The line of a failed object in the transfer warnings: "1017 Profile_Velocity\r\n".
std::string FailedObjectLine(const DriveObject& row);

// The value as the lists show it, without the hexadecimal part for integer rows: for the
// compare view and tessar-cli.
std::string ConfigValueText(const DriveObject& row, const ObjectValue& value, char point = '.');

}  // namespace tessar
