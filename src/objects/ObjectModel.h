// The object model of one run: the current object table, the configuration value of each of
// its rows (ObjectValues) and the user names of its Variables-group objects (UserVarNames).
// The configuration file, the configuration window and the watch list share it through
// AppState.
//
// Every index and slot a caller passes is checked: nothing is ever written beyond the
// current table's rows (at most kMaxObjectRows) or beyond the 256 name slots.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "objects/ObjectTables.h"

namespace tessar {

inline constexpr int kMaxObjectRows = 1024;
inline constexpr int kUserVarSlots = 256;
// A user name keeps at most this many characters.
inline constexpr int kUserVarNameMax = 32;

struct ObjectValue {
  bool mark = false;    // written by a configuration download
  int32_t value = 0;    // integer objects
  float fvalue = 0.0f;  // float objects
};

// The table that identification picks for a drive: a K7B board gets the ZRB table (type 2)
// or the K7B GP table, an N682 board its own table, anything that is not a Varello drive
// the Tessar table, and a Varello drive the V2 table once its firmware word passes 0x1FF.
int AutomaticTableChoice(bool isK7BBoard, bool isN682Board, int driveType, int firmwareWord);

class ObjectModel {
 public:
  ObjectModel();

  // Makes table k current (any k outside 0..6 selects table 0). What the technician set up
  // survives the change as far as the new table can hold it: a row's value and mark move to
  // the row with the same register (the n-th row of a register that several rows share to
  // the n-th such row of the new table), and a row whose register the new table lacks is
  // dropped. A value that changes between float and integer keeps its 32 bits. User names
  // keep their slot; slots beyond the new table's Variables rows are dropped.
  void SelectObjectTable(int k);
  int CurrentTableIndex() const { return tableIndex_; }
  const ObjectTable& table() const { return *table_; }
  int rowCount() const { return table_->rowCount; }
  // Row `index`, or the end row for any index outside the table.
  const DriveObject& row(int index) const;

  // The first row with that register, or -1.
  int FindObject(int reg) const;
  // The first row with that register, or the index of the end row (the table's length).
  int FindObjectOrEnd(int reg) const;
  // A named Variables-group row shows its user name; any other row its own name. An index
  // outside the table gives "".
  std::string ObjectDisplayName(int index) const;
  bool TableHasFeedbackGroup() const;
  bool IsVarelloTable() const {
    return tableIndex_ == kTableVarelloV1 || tableIndex_ == kTableVarelloV2;
  }
  bool IsVarelloV2Table() const { return tableIndex_ == kTableVarelloV2; }

  // ObjectValues. Reading an index outside the table gives an empty value; setting one
  // changes nothing and returns false.
  ObjectValue objectValue(int index) const;
  bool setObjectValue(int index, const ObjectValue& value);
  void clearObjectValues();

  // UserVarNames. Slot k belongs to the k-th Variables-group row of the current table.
  int variablesRowCount() const { return variablesRows_; }
  // The name slot of a row, or -1 when the row is not a Variables-group row.
  int userVarSlot(int index) const;
  std::string userVarName(int slot) const;
  // Keeps the first kUserVarNameMax characters. A slot outside the table's Variables rows
  // changes nothing and returns false.
  bool setUserVarName(int slot, std::string_view name);
  void clearUserVarNames();

 private:
  void carryValuesFrom(const ObjectTable& old,
                       const std::array<ObjectValue, kMaxObjectRows>& values);

  int tableIndex_ = 0;
  const ObjectTable* table_ = nullptr;
  int variablesRows_ = 0;
  std::array<int16_t, kMaxObjectRows> slotOfRow_{};
  std::array<ObjectValue, kMaxObjectRows> values_{};
  std::array<std::array<char, kUserVarNameMax + 1>, kUserVarSlots> names_{};
};

}  // namespace tessar
