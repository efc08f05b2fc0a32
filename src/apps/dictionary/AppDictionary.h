// The application dictionary of a drive that runs a kvPLC application: one row per
// application object (its name, register, size, group and variable id) and one working value
// per row. It comes in two editions with the same row positions; the one to use is chosen by
// whoever holds an AppDictionary (the PLC-project window always uses edition B).
//
// Rows 0..639 of each edition are followed by an end row whose id is kDictionaryEndId; every
// lookup stops there. Rows 384..511 are the integer user variables User_Long_Var[n] (id n,
// register 2n), rows 512..639 the float ones User_Float_Var[n] (id 128 + n, register
// 0x100 + 2n). The rows the program uses by their position are named below.
//
// The tables are constant data built at compile time; the working values belong to each
// AppDictionary, one set per edition. Rows are read and written through the Modbus master,
// with the width of each row: one register carries the low 16 bits of a 32-bit value, two
// registers the whole 32-bit value, more registers a block of bytes in wire order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tessar {

class ModbusMaster;

enum class DictionaryEdition : int { A = 0, B = 1 };

// One row, in the field order of the drive's own table.
struct DictionaryRow {
  const char* name;  // "" for the reserved row and the end row
  int32_t group;     // category 0..9, 6 = user variable; kDictionaryNoGroup = none
  int32_t id;        // variable id (user variables 0..255), see the table source
  int32_t id2;       // a second number of the object: not used here
  int32_t index;     // object index (16-bit, CANopen-style)
  int32_t subindex;  // object subindex
  int32_t reg;       // first holding register
  int32_t size;      // bytes: 2, 4, or the length of a byte block (0 on unused rows)
  int32_t type;      // DictionaryType
  int32_t flags;     // kDictionaryReadOnly | kDictionaryConfig
  int32_t defaultValue;
  int32_t value;  // always 0 in the constant tables; AppDictionary keeps the working values

  // Registers the row spans: (size + 1) / 2.
  constexpr int words() const { return (size + 1) / 2; }
};

enum DictionaryType : int32_t {
  kDictionaryByte = 1,
  kDictionaryUnsigned16 = 2,
  kDictionarySigned16 = 3,
  kDictionaryInteger32 = 4,
  kDictionaryFloat32 = 5,
  kDictionaryBlock = 6,
};

// Categories: 0..7 are those of the drive object tables (Motor, Feedback, Electric Gear,
// Impact, I/O, Settings, Variables, Misc); the dictionary adds the kvPLC runtime's own
// objects and the application objects (labelling, cam, print).
inline constexpr int32_t kDictionaryUserGroup = 6;
inline constexpr int32_t kDictionaryPlcGroup = 8;
inline constexpr int32_t kDictionaryApplicationGroup = 9;
inline constexpr int32_t kDictionaryNoGroup = 0xFFFF;

inline constexpr int32_t kDictionaryReadOnly = 0x1;
inline constexpr int32_t kDictionaryConfig = 0x2;

inline constexpr int kDictionaryRows = 640;  // rows before the end row
inline constexpr int32_t kDictionaryEndId = 0xFFFF;
inline constexpr int32_t kDictionaryNotFound = 0xFFFF;  // result of the name and id lookups
inline constexpr int32_t kDictionaryNoId = 6514;        // the id of a row that has none
inline constexpr int kUserLongVarRow = 384;             // User_Long_Var[0]
inline constexpr int kUserFloatVarRow = 512;            // User_Float_Var[0]
inline constexpr int kUserVariables = 128;              // of each kind

// The rows used by their position, the same in both editions.
enum DictionaryRowIndex : int {
  kRowMasterRegister = 8,
  kRowStoreParameters = 10,
  kRowSystemReset = 12,
  kRowFirmwareVersion = 76,
  kRowProgramBlockPtr = 85,
  kRowProgramBlock = 86,
  kRowPlcComment = 88,
  kRowProgramCounter = 90,
  kRowCurrentContext = 91,
  kRowPlcMasterRegister = 94,
  kRowDriveRegisterExtended = 107,
  kRowRealTimeModulesEnable = 168,
  kRowCamMaxPosition = 200,
  kRowCamOffset = 201,
  kRowCamOptions = 204,
  kRowCamInternalEncoderPpr = 205,
  kRowCamMaxProfileVelocity = 213,
  kRowCamAccelerationSmoothing = 214,
};

// The constant table of an edition: kDictionaryRows rows and the end row.
std::span<const DictionaryRow, kDictionaryRows + 1> DictionaryTable(DictionaryEdition edition);

class AppDictionary {
 public:
  explicit AppDictionary(DictionaryEdition edition = DictionaryEdition::B);

  DictionaryEdition edition() const { return edition_; }
  // Makes another edition current; each edition keeps its own working values.
  void setEdition(DictionaryEdition edition) { edition_ = edition; }

  // The current edition's rows with their working values, the end row last.
  std::span<const DictionaryRow, kDictionaryRows + 1> rows() const;
  const DictionaryRow& row(int row) const;

  // The first row with that register, or -1.
  int FindRegister(int reg) const;
  // The id of the first row whose name is exactly `name` (case-sensitive), or
  // kDictionaryNotFound.
  int32_t FindName(std::string_view name) const;
  // The first row of group 6 with that id, or kDictionaryNotFound.
  int32_t FindUserVariable(int32_t id) const;

  // A row's working value (a 32-bit integer, or the bits of a float); rows outside 0..639
  // read 0 and ignore writes.
  int32_t value(int row) const;
  void setValue(int row, int32_t value);
  // Every row's working value becomes its default.
  void ResetValues();

  // Writes a row: `data` is the 32-bit value (little-endian) for a row of one or two
  // registers, of which one register takes the low 16 bits; the row's bytes in wire order
  // for a longer row. 0 = success, 1 = failure (as the master reports it). A row outside the
  // table, an unused row, or data shorter than the row fails without an exchange.
  int WriteRow(ModbusMaster& master, int node, int row, std::span<const uint8_t> data) const;
  int WriteRow(ModbusMaster& master, int node, int row, uint32_t value) const;
  // Reads a row into `dest`: one register puts the low 16 bits into the first two bytes
  // (little-endian) and leaves the rest as it was; two registers put the 32-bit value
  // (little-endian); a longer row copies its bytes in wire order. The same refusals as
  // WriteRow, and a destination shorter than what the row puts there.
  int ReadRow(ModbusMaster& master, int node, int row, std::span<uint8_t> dest) const;
  int ReadRow(ModbusMaster& master, int node, int row, uint32_t& value) const;
  // The same with the row's working value as data or destination; a block row does not fit
  // a working value and fails without an exchange.
  int WriteRowValue(ModbusMaster& master, int node, int row) const;
  int ReadRowValue(ModbusMaster& master, int node, int row);

 private:
  using Values = std::array<DictionaryRow, kDictionaryRows + 1>;
  Values& current() { return tables_[static_cast<int>(edition_)]; }
  const Values& current() const { return tables_[static_cast<int>(edition_)]; }

  DictionaryEdition edition_;
  std::array<Values, 2> tables_;
};

}  // namespace tessar
