/*
 * Holds copies of the dictionary tables of editions A and B, works on the current edition's copy,
 * and moves a row's value between that copy and a drive through the Modbus master. Each table has
 * kDictionaryRows rows plus one more: row() returns that extra row for an index out of range, and
 * the searches stop at the first row whose id is kDictionaryEndId. Transfers return 0 on success
 * and 1 on a refusal or a failed request. Byte buffers hold rows of one or two registers as a
 * 32-bit number, low byte first, and longer rows as their raw register bytes.
 */
#include "apps/dictionary/AppDictionary.h"

#include <algorithm>
#include <cstring>

#include "comm/ModbusMaster.h"

namespace tessar {
namespace {

bool InTable(int row) {
  return row >= 0 && row < kDictionaryRows;
}

// Bytes that a row's data or destination must hold: a 32-bit value for one or two
// registers, the row's registers otherwise.
size_t DataBytes(const DictionaryRow& row) {
  const int words = row.words();
  // A one-register row still needs 4 bytes for a write, since WriteRow packs all four; a
  // three-register row needs 6.
  return words <= 2 ? 4 : static_cast<size_t>(2 * words);
}

bool Transferable(int row, const DictionaryRow& entry) {
  // Rows of zero registers, or of more than one write request can carry, are never transferred.
  return InTable(row) && entry.words() > 0 && entry.words() <= kMaxWriteWords;
}

}  // namespace

AppDictionary::AppDictionary(DictionaryEdition edition) : edition_(edition) {
  for (DictionaryEdition e : {DictionaryEdition::A, DictionaryEdition::B}) {
    const auto table = DictionaryTable(e);
    std::copy(table.begin(), table.end(), tables_[static_cast<int>(e)].begin());
  }
}

std::span<const DictionaryRow, kDictionaryRows + 1> AppDictionary::rows() const {
  return current();
}

const DictionaryRow& AppDictionary::row(int row) const {
  // An index out of range reads the extra row after the table, so the reference is always valid.
  return current()[static_cast<size_t>(InTable(row) ? row : kDictionaryRows)];
}

int AppDictionary::FindRegister(int reg) const {
  const Values& rows = current();
  for (int r = 0; rows[static_cast<size_t>(r)].id != kDictionaryEndId; ++r)
    if (rows[static_cast<size_t>(r)].reg == reg) return r;
  return -1;
}

int32_t AppDictionary::FindName(std::string_view name) const {
  for (const DictionaryRow& r : current()) {
    if (r.id == kDictionaryEndId) break;
    if (name == r.name) return r.id;
  }
  return kDictionaryNotFound;
}

int32_t AppDictionary::FindUserVariable(int32_t id) const {
  const Values& rows = current();
  for (int r = 0; rows[static_cast<size_t>(r)].id != kDictionaryEndId; ++r) {
    const DictionaryRow& entry = rows[static_cast<size_t>(r)];
    if (entry.group == kDictionaryUserGroup && entry.id == id) return r;
  }
  return kDictionaryNotFound;
}

int32_t AppDictionary::value(int row) const {
  return InTable(row) ? current()[static_cast<size_t>(row)].value : 0;
}

void AppDictionary::setValue(int row, int32_t value) {
  if (InTable(row)) current()[static_cast<size_t>(row)].value = value;
}

void AppDictionary::ResetValues() {
  for (DictionaryRow& r : current())
    r.value = r.defaultValue;
}

int AppDictionary::WriteRow(ModbusMaster& master, int node, int row,
                            std::span<const uint8_t> data) const {
  const DictionaryRow& entry = this->row(row);
  if (!Transferable(row, entry) || data.size() < DataBytes(entry)) return 1;
  const int words = entry.words();
  if (words > 2) return master.WriteNWords(node, entry.reg, words, data.data());
  uint32_t value = 0;
  // Bytes 0x34 0x12 0x00 0x00 give 0x1234; a one-register row then writes only the low 16 bits.
  for (int i = 3; i >= 0; --i)
    value = value << 8 | data[static_cast<size_t>(i)];
  if (words == 2) return master.WriteNWords(node, entry.reg, 2, &value);
  const auto low = static_cast<uint16_t>(value & 0xFFFF);
  return master.WriteNWords(node, entry.reg, 1, &low);
}

int AppDictionary::WriteRow(ModbusMaster& master, int node, int row, uint32_t value) const {
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  return WriteRow(master, node, row, bytes);
}

int AppDictionary::ReadRow(ModbusMaster& master, int node, int row, std::span<uint8_t> dest) const {
  const DictionaryRow& entry = this->row(row);
  const int words = entry.words();
  if (!Transferable(row, entry) || words > kMaxReadWords) return 1;
  // One register fills only two bytes, so two are enough; two registers need four.
  if (dest.size() < (words == 1 ? 2 : DataBytes(entry))) return 1;
  ReadResult result;
  if (master.ReadNWords(node, entry.reg, words, result) != 0) return 1;
  if (words > 2) {
    std::memcpy(dest.data(), result.bytes.data(), static_cast<size_t>(2 * words));
    return 0;
  }
  // For one register only bytes 0 and 1 are set, so dest[2] and dest[3] keep what they held.
  const auto value = static_cast<uint32_t>(result.value);
  const int bytes = words == 1 ? 2 : 4;
  for (int i = 0; i < bytes; ++i)
    dest[static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
  return 0;
}

int AppDictionary::ReadRow(ModbusMaster& master, int node, int row, uint32_t& value) const {
  // The bytes start as the caller's value, so a one-register read keeps its upper half: 0xABCD0000
  // read as 0x1234 becomes 0xABCD1234.
  uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                      static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  // A row longer than two registers cannot fit in 32 bits and is refused before any request.
  if (this->row(row).words() > 2) return 1;
  if (ReadRow(master, node, row, bytes) != 0) return 1;
  value = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
          uint32_t{bytes[3]} << 24;
  return 0;
}

int AppDictionary::WriteRowValue(ModbusMaster& master, int node, int row) const {
  if (this->row(row).words() > 2) return 1;
  return WriteRow(master, node, row, static_cast<uint32_t>(value(row)));
}

int AppDictionary::ReadRowValue(ModbusMaster& master, int node, int row) {
  if (!InTable(row)) return 1;
  // Passing the stored value in keeps its upper 16 bits for a one-register row.
  auto value = static_cast<uint32_t>(this->value(row));
  if (ReadRow(master, node, row, value) != 0) return 1;
  setValue(row, static_cast<int32_t>(value));
  return 0;
}

}  // namespace tessar
