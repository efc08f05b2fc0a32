/*
 * Keeps the current object table, one ObjectValue per row and up to 256 user names.
 * SelectObjectTable snapshots the old table and values, renumbers the name slots of the Variables
 * rows and clears the values. It then lets carryValuesFrom match old rows to new ones by register,
 * with Carried converting between float and integer rows. Each accessor bounds its index by the
 * smaller of the table length and kMaxObjectRows.
 */
#include "objects/ObjectModel.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <vector>

namespace tessar {

int AutomaticTableChoice(bool isK7BBoard, bool isN682Board, int driveType, int firmwareWord) {
  if (isK7BBoard) return driveType == 2 ? kTableZrb : kTableK7bGp;
  if (isN682Board) return kTableN682K7bCustom;
  // A drive type outside 0x30..0x7F inclusive, such as 0x2F or 0x80, gets the Tessar table. Inside
  // that range, a firmware word of 0x200 picks V2 and 0x1FF still picks V1.
  if (driveType < 0x30 || driveType > 0x7F) return kTableTessar;
  return firmwareWord > 0x1FF ? kTableVarelloV2 : kTableVarelloV1;
}

namespace {

// A value moving to a row of the other kind keeps its 32 bits, so that nothing is rounded
// away and moving back gives the very same value.
ObjectValue Carried(const ObjectValue& old, const DriveObject& from, const DriveObject& to) {
  ObjectValue moved = old;
  moved.mark = old.mark && to.words <= 2;  // a sample array is never downloaded
  // For rows of the same kind, value and fvalue travel unchanged. Otherwise the source field's
  // bits fill both fields: 1.0f moving to an integer row becomes 0x3F800000 (1065353216), and
  // moving back gives 1.0f again.
  if (from.isFloat == to.isFloat) return moved;
  const uint32_t bits =
      from.isFloat ? std::bit_cast<uint32_t>(old.fvalue) : static_cast<uint32_t>(old.value);
  moved.value = std::bit_cast<int32_t>(bits);
  moved.fvalue = std::bit_cast<float>(bits);
  return moved;
}

}  // namespace

ObjectModel::ObjectModel() {
  SelectObjectTable(kTableTessar);
}

void ObjectModel::SelectObjectTable(int k) {
  const int index = k >= 0 && k < kObjectTableCount ? k : kTableTessar;
  // table_ is null only during construction, so the first call always builds. Selecting the
  // current table again returns before anything is cleared.
  if (table_ != nullptr && index == tableIndex_) return;
  const ObjectTable* old = table_;
  // The copy is taken before clearObjectValues wipes values_, because carryValuesFrom reads the
  // old values from it.
  const auto oldValues = values_;
  tableIndex_ = index;
  table_ = &BuiltInObjectTable(tableIndex_);
  variablesRows_ = 0;
  slotOfRow_.fill(-1);
  const int rows = std::min(table_->rowCount, kMaxObjectRows);
  // Slots go to Variables rows in table order. Past 256 such rows, the remaining rows keep -1 and
  // cannot be named.
  for (int i = 0; i < rows; ++i) {
    if (table_->rows[i].group == kGroupVariables && variablesRows_ < kUserVarSlots)
      slotOfRow_[i] = static_cast<int16_t>(variablesRows_++);
  }
  clearObjectValues();
  // carryValuesFrom reads table_, so it must run after table_ points at the new table.
  if (old != nullptr) carryValuesFrom(*old, oldValues);
  for (int slot = variablesRows_; slot < kUserVarSlots; ++slot)
    names_[slot].fill('\0');
}

void ObjectModel::carryValuesFrom(const ObjectTable& old,
                                  const std::array<ObjectValue, kMaxObjectRows>& values) {
  // The rows of the old table by register, in table order.
  std::map<int, std::vector<int>> oldRows;
  const int oldCount = std::min(old.rowCount, kMaxObjectRows);
  for (int i = 0; i < oldCount; ++i)
    oldRows[old.rows[i].reg].push_back(i);

  // taken counts how many new rows of each register have been served, so the n-th new row of a
  // register gets the n-th old row. New rows beyond the old count keep their cleared value.
  std::map<int, size_t> taken;
  const int rows = std::min(table_->rowCount, kMaxObjectRows);
  for (int i = 0; i < rows; ++i) {
    const DriveObject& row = table_->rows[i];
    const auto found = oldRows.find(row.reg);
    if (found == oldRows.end()) continue;
    const size_t nth = taken[row.reg]++;
    if (nth >= found->second.size()) continue;
    const int from = found->second[nth];
    values_[i] = Carried(values[from], old.rows[from], row);
  }
}

const DriveObject& ObjectModel::row(int index) const {
  return index >= 0 && index < table_->rowCount ? table_->rows[index]
                                                : table_->rows[table_->rowCount];
}

int ObjectModel::FindObject(int reg) const {
  const int index = FindObjectOrEnd(reg);
  return index < table_->rowCount ? index : -1;
}

int ObjectModel::FindObjectOrEnd(int reg) const {
  int index = 0;
  while (table_->rows[index].reg != kEndRegister && table_->rows[index].reg != reg)
    ++index;
  return index;
}

std::string ObjectModel::ObjectDisplayName(int index) const {
  if (index < 0 || index >= table_->rowCount) return {};
  const int slot = userVarSlot(index);
  if (slot >= 0 && names_[slot][0] != '\0') return names_[slot].data();
  return table_->rows[index].name;
}

bool ObjectModel::TableHasFeedbackGroup() const {
  const auto rows = table_->objects();
  return std::any_of(rows.begin(), rows.end(),
                     [](const DriveObject& row) { return row.group == kGroupFeedback; });
}

ObjectValue ObjectModel::objectValue(int index) const {
  if (index < 0 || index >= std::min(table_->rowCount, kMaxObjectRows)) return {};
  return values_[index];
}

bool ObjectModel::setObjectValue(int index, const ObjectValue& value) {
  if (index < 0 || index >= std::min(table_->rowCount, kMaxObjectRows)) return false;
  values_[index] = value;
  return true;
}

void ObjectModel::clearObjectValues() {
  values_.fill(ObjectValue{});
}

int ObjectModel::userVarSlot(int index) const {
  if (index < 0 || index >= std::min(table_->rowCount, kMaxObjectRows)) return -1;
  return slotOfRow_[index];
}

std::string ObjectModel::userVarName(int slot) const {
  if (slot < 0 || slot >= variablesRows_) return {};
  return names_[slot].data();
}

bool ObjectModel::setUserVarName(int slot, std::string_view name) {
  if (slot < 0 || slot >= variablesRows_) return false;
  // Each names_ entry holds kUserVarNameMax + 1 chars, so the last char stays '\0' after
  // truncation. A 40-character name keeps only its first 32.
  const size_t length = std::min(name.size(), static_cast<size_t>(kUserVarNameMax));
  names_[slot].fill('\0');
  std::memcpy(names_[slot].data(), name.data(), length);
  return true;
}

void ObjectModel::clearUserVarNames() {
  for (auto& name : names_)
    name.fill('\0');
}

}  // namespace tessar
