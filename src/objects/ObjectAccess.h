// Reading and writing drive objects through the Modbus master, and the comma rule that the
// windows share for typed real numbers.
//
// Widths: a one-register object is 0..65535; a two-register object a signed 32-bit value,
// first register high; a float object's 32 bits are a single-precision number. Rows of more
// than two registers (the sample arrays) are never read or written as a value.
#pragma once

#include <string>

#include "objects/ObjectModel.h"

namespace tessar {

class ModbusMaster;

// 0 with the value in `out` (value for integer rows, fvalue for float rows; mark untouched),
// or 1 when the read fails or the row is longer than two registers.
int ReadObjectRow(ModbusMaster& master, int node, const DriveObject& row, ObjectValue& out);
// Writes `value` (or the bits of `fvalue` for a float row) at the row's width: 0 or 1. A row
// longer than two registers is refused with 1 and nothing goes on the line.
int WriteObjectRow(ModbusMaster& master, int node, const DriveObject& row,
                   const ObjectValue& value);

// Writes every marked row of the current table in table order, then the store command. A
// failing row does not stop the loop; the result is 1 when any write failed. Marked rows
// of more than two registers are skipped.
int DownloadMarkedObjects(ModbusMaster& master, const ObjectModel& objects, int node);

// The text with its first "," replaced by ".", so that both decimal separators are read.
std::string FixDecimalComma(std::string text);

}  // namespace tessar
