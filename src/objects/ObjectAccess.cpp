/*
 * Moves drive-object values between an ObjectValue and a drive's registers through the Modbus
 * master, one row per call. The row's width picks the register count, and its float flag decides
 * whether the 32 bits are taken as a float. DownloadMarkedObjects passes each marked row to
 * WriteObjectRow and then writes the store command.
 */
#include "objects/ObjectAccess.h"

#include <algorithm>
#include <bit>

#include "comm/ModbusMaster.h"
#include "shared/DriveCommands.h"

namespace tessar {

int ReadObjectRow(ModbusMaster& master, int node, const DriveObject& row, ObjectValue& out) {
  if (row.words < 1 || row.words > 2) return 1;
  ReadResult result;
  if (master.ReadNWords(node, row.reg, row.words, result) != 0) return 1;
  if (row.isFloat) {
    // The bits are reinterpreted, not converted: a read of 0x3F800000 gives 1.0f.
    out.fvalue = std::bit_cast<float>(static_cast<uint32_t>(result.value));
  } else {
    out.value = result.value;  // one register 0..65535, two a signed 32-bit value
  }
  return 0;
}

int WriteObjectRow(ModbusMaster& master, int node, const DriveObject& row,
                   const ObjectValue& value) {
  if (row.words == 1) {
    const uint16_t word = static_cast<uint16_t>(value.value);
    return master.WriteNWords(node, row.reg, 1, &word);
  }
  if (row.words == 2) {
    const uint32_t bits =
        row.isFloat ? std::bit_cast<uint32_t>(value.fvalue) : static_cast<uint32_t>(value.value);
    return master.WriteNWords(node, row.reg, 2, &bits);
  }
  return 1;
}

int DownloadMarkedObjects(ModbusMaster& master, const ObjectModel& objects, int node) {
  int result = 0;
  const int rows = std::min(objects.rowCount(), kMaxObjectRows);
  for (int i = 0; i < rows; ++i) {
    const ObjectValue value = objects.objectValue(i);
    const DriveObject& row = objects.row(i);
    if (!value.mark || row.words > 2) continue;
    if (WriteObjectRow(master, node, row, value) != 0) result = 1;
  }
  // The store command is written after the loop whether or not any row failed, and a failure of
  // the store write also makes the result 1.
  const uint32_t store = drive::kStoreSignature;
  if (master.WriteNWords(node, drive::kStoreRegister, 2, &store) != 0) result = 1;
  return result;
}

std::string FixDecimalComma(std::string text) {
  const size_t comma = text.find(',');
  if (comma != std::string::npos) text[comma] = '.';
  return text;
}

}  // namespace tessar
