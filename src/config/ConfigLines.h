// The object pages of the configuration window without their widgets: the text of a list
// line, and what a typed value does to an object's configuration value.
#pragma once

#include <string>

#include "objects/ObjectModel.h"
#include "objects/TypedNumber.h"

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

// The field of a row's integer value: a one-register object is a raw 16-bit register (typed
// as 0..65535, or as -32768..-1 for the same bits), a two-register object a signed 32-bit
// value. `name` names the field in a refusal.
NumberField ConfigRowField(const DriveObject& row, const std::string& name);
// Whether a value fits the row's registers, so that it reaches the drive as it is; a float
// row's integer value is never sent, so any fits.
bool FitsConfigRow(const DriveObject& row, int32_t value);
// The refusal of a value that does not fit the row: "Name: 70000 is out of range (..)!".
std::string ConfigRangeMessage(const DriveObject& row, const std::string& name, int32_t value);

// Reads a typed value into `value` as the editor does, the whole text or nothing: "1AH" (or
// 0x1A) is hexadecimal, the bit pattern of the row's registers; a text with a point, a comma
// or an exponent a real number (an integer row takes it truncated toward zero); anything
// else a decimal integer. An integer typed for a float row also sets its float; a
// one-register row keeps what a read of the register would give (0..65535). The mark is not
// touched. Gives "" when the value was taken, or the message that refuses the text (a text
// that is not a number, a number outside the row's range): then nothing changed.
std::string ApplyConfigEdit(const DriveObject& row, ObjectValue& value, const std::string& text,
                            const std::string& name);

// The line of a failed object in the transfer warnings: "1017 Profile_Velocity\r\n".
std::string FailedObjectLine(const DriveObject& row);

// The value as the lists show it, without the hexadecimal part for integer rows: for the
// compare view and tessar-cli.
std::string ConfigValueText(const DriveObject& row, const ObjectValue& value, char point = '.');

}  // namespace tessar
