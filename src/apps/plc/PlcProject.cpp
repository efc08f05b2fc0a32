/*
 * Keeps a loaded PLC project: the user variables found in the application dictionary, the
 * project's name, notes and path, and the variables' values. Load rebuilds the variable list from
 * the dictionary, then fills descriptions, global parameters and the watch list from a project
 * file. The working and mechanical lists derived from the descriptions drive cell parsing, reading
 * from and writing to the drive, and saving or opening an application file of name/value lines.
 * SendToDrive, TakeCells and OpenApplication parse every cell before any value is written.
 */
#include "apps/plc/PlcProject.h"

#include <bit>
#include <cfloat>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

#include "app/WatchList.h"
#include "apps/plc/PlcText.h"
#include "comm/ModbusMaster.h"
#include "objects/ObjectModel.h"
#include "objects/TypedNumber.h"
#include "shared/DriveCommands.h"

namespace tessar::plc {

namespace {

// The drive keeps the name as 16 UTF-16 characters, which is 32 bytes.
constexpr int kStoredNameChars = 16;
// The monitor's variables: User_Long_Var[127], [126], [124], [125].
constexpr int kCurrentPositionRegister = 254;
constexpr int kTargetPositionRegister = 252;
constexpr int kCurrentSpeedRegister = 248;
constexpr int kTargetSpeedRegister = 250;

// Reads the register's bits as an IEEE float: 0x3FC00000 gives 1.5.
float AsFloat(int32_t bits) {
  return std::bit_cast<float>(bits);
}

std::string Printf(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Replaces the file as a whole: a failed write leaves the old one.
bool WriteReplacing(const std::filesystem::path& path, const std::string& text) {
  // The new text goes first to the path plus ".tmp". The block closes the stream before the
  // rename, and a failed rename removes the temporary so that only the old file stays.
  std::filesystem::path temporary = path;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << text;
    out.flush();
    if (!out) {
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      return false;
    }
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  if (error) std::filesystem::remove(temporary, error);
  return !error;
}

}  // namespace

PlcProject::PlcProject() {
  // The list is built from the dictionary's current edition; Load builds it again after switching
  // to edition B.
  rebuildVariables();
}

// Variable k is the k-th user-group row in dictionary order, up to the end row or kDictionaryRows.
// That index is what the other methods and objects.setUserVarName use.
void PlcProject::rebuildVariables() {
  variables_.clear();
  const auto rows = dictionary_.rows();
  for (int r = 0; r < kDictionaryRows; ++r) {
    const DictionaryRow& row = rows[static_cast<size_t>(r)];
    if (row.id == kDictionaryEndId) break;
    if (row.group == kDictionaryUserGroup) variables_.push_back({row.id, r, {}});
  }
}

std::string PlcProject::Load(const std::filesystem::path& path, ObjectModel& objects,
                             WatchList& watch) {
  // The edition is switched before the file is read, so it stays B even when the file is refused
  // and nothing else changes.
  dictionary_.setEdition(DictionaryEdition::B);
  ProjectFileResult file = ReadProjectFile(path);
  if (!file) return file.error;
  ProjectFileContent& content = *file.content;

  rebuildVariables();
  dictionary_.ResetValues();
  for (const ProjectFileContent::Description& d : content.descriptions) {
    // A description goes to the first variable with its id; its name in the object model is cut to
    // 32 Latin-1 characters.
    for (size_t k = 0; k < variables_.size(); ++k) {
      if (variables_[k].id != d.id) continue;
      variables_[k].description = d.text;
      objects.setUserVarName(static_cast<int>(k), ToLatin1(d.text).substr(0, 32));
      break;
    }
  }
  for (const ProjectFileContent::GlobalParameter& g : content.globals) {
    const int row = dictionary_.FindRegister(static_cast<int>(g.reg));
    if (row >= 0) dictionary_.setValue(row, static_cast<int32_t>(g.value));
  }
  watch.clear();
  for (uint32_t row : content.debugRows) {
    // Out-of-range rows are skipped, and once the watch list is full every remaining row is
    // skipped too. Rows whose register has no object are dropped.
    if (row >= static_cast<uint32_t>(kDictionaryRows) || watch.full()) continue;
    const int index = objects.FindObject(dictionary_.row(static_cast<int>(row)).reg);
    if (index < 0) continue;
    watch.append(WatchList::NewLine(objects, index));
  }
  watch.rebuild(objects);

  // The path, name and notes change only when the file was read.
  path_ = path;
  name_ = std::move(content.name);
  notes_ = std::move(content.notes);
  return {};
}

// For dir/Pump.ext this gives Pump; the first line of an application file must match it.
std::string PlcProject::fileName() const {
  return path_.stem().string();
}

std::string PlcProject::name() const {
  return ToUtf8(name_);
}

std::vector<std::string> PlcProject::notesUtf8() const {
  std::vector<std::string> lines;
  for (const std::u16string& note : notes_)
    lines.push_back(ToUtf8(note));
  return lines;
}

std::filesystem::path PlcProject::picturePath() const {
  // Same folder and stem with the extension replaced: dir/Pump.ext becomes dir/Pump.jpg.
  return std::filesystem::path(path_).replace_extension(".jpg");
}

std::filesystem::path PlcProject::compiledPath() const {
  return std::filesystem::path(path_).replace_extension(".tsplcobj");
}

// Only the leading run of described variables counts: descriptions on 0, 1 and 3 give {0, 1}.
std::vector<int> PlcProject::workingRows() const {
  std::vector<int> rows;
  for (size_t k = 0; k < variables_.size() && !variables_[k].description.empty(); ++k)
    rows.push_back(static_cast<int>(k));
  return rows;
}

// Integer variables are passed over, and the first float without a description ends the list. A
// described float can therefore be in both this list and workingRows.
std::vector<int> PlcProject::mechanicalRows() const {
  std::vector<int> rows;
  for (size_t k = 0; k < variables_.size(); ++k) {
    if (!variables_[k].isFloat()) continue;
    if (variables_[k].description.empty()) break;
    rows.push_back(static_cast<int>(k));
  }
  return rows;
}

std::string PlcProject::variableName(int variable) const {
  return dictionary_.row(variables_.at(static_cast<size_t>(variable)).row).name;
}

std::string PlcProject::workingText(int variable) const {
  const UserVariable& v = variables_.at(static_cast<size_t>(variable));
  const int32_t bits = dictionary_.value(v.row);
  // Floats use the shortest text that reads back to the same float; "NAN" comes only when to_chars
  // reports an error.
  if (!v.isFloat()) return std::to_string(bits);
  char text[32];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, AsFloat(bits));
  return ec == std::errc{} ? std::string(text, end) : std::string("NAN");
}

std::string PlcProject::mechanicalText(int variable) const {
  const UserVariable& v = variables_.at(static_cast<size_t>(variable));
  // Four decimals: 1.5 shows as 1.5000.
  return Printf("%.4f", AsFloat(dictionary_.value(v.row)));
}

CellValue PlcProject::ParseCell(int variable, const std::string& text) const {
  const UserVariable& v = variables_.at(static_cast<size_t>(variable));
  std::string typed = text;
  // Only the first comma becomes a point, so "1,5" reads as 1.5 while "1,000,5" keeps its second
  // comma.
  if (const size_t comma = typed.find(','); comma != std::string::npos) typed[comma] = '.';
  const std::string name = variableName(variable);
  CellValue cell;
  if (v.isFloat()) {
    // Floats within ±FLT_MAX are narrowed to float and stored as their bits; integers are parsed
    // as a signed register field.
    const TypedReal real = ParseTypedReal(typed, name, -FLT_MAX, FLT_MAX);
    if (real)
      cell.bits = std::bit_cast<int32_t>(static_cast<float>(*real));
    else
      cell.message = "Value of " + name + ": " + real.message;
  } else {
    const TypedNumber number = ParseTypedNumber(typed, RegisterField(name, 2, FieldSign::Signed));
    if (number)
      cell.bits = static_cast<int32_t>(*number);
    else
      cell.message = "Value of " + name + ": " + number.message;
  }
  return cell;
}

int PlcProject::ReadStoredName(ModbusMaster& master, int node) {
  std::array<uint8_t, 2 * kStoredNameChars> bytes{};
  // A failed read returns 1 and keeps the previous stored name.
  if (dictionary_.ReadRow(master, node, kRowPlcComment, bytes) != 0) return 1;
  storedName_.clear();
  for (int i = 0; i < kStoredNameChars; ++i) {
    // Each character is two little-endian bytes, and the first zero ends the name: the bytes
    // 'P',0,'1',0,0,0 give u"P1".
    const auto c = static_cast<char16_t>(bytes[static_cast<size_t>(2 * i)] |
                                         bytes[static_cast<size_t>(2 * i + 1)] << 8);
    if (c == 0) break;
    storedName_ += c;
  }
  return 0;
}

std::string PlcProject::StoredNameMismatch() const {
  // An empty string means the names match exactly, case included.
  if (storedName_ == name_) return {};
  return "The Project stored in the drive is not same currently loaded!\nProject Stored: " +
         ToUtf8(storedName_);
}

PlcProject::GetResult PlcProject::GetFromDrive(ModbusMaster& master, int node) const {
  GetResult result;
  // Working variables are read first, then mechanical ones. The first failed read ends the call
  // with the values read so far and kReadVariablesFailed.
  for (const bool mechanical : {false, true}) {
    for (int k : mechanical ? mechanicalRows() : workingRows()) {
      const UserVariable& v = variables_[static_cast<size_t>(k)];
      uint32_t value = 0;
      if (dictionary_.ReadRow(master, node, v.row, value) != 0) {
        result.error = kReadVariablesFailed;
        return result;
      }
      const auto bits = static_cast<int32_t>(value);
      if (mechanical)
        result.mechanical.push_back(Printf("%.4f", AsFloat(bits)));
      else
        result.working.push_back(v.isFloat() ? Printf("%f", AsFloat(bits)) : std::to_string(bits));
    }
  }
  return result;
}

std::optional<std::vector<int32_t>> PlcProject::parseCells(const std::vector<int>& rows,
                                                           const std::vector<std::string>& texts,
                                                           std::string& message) const {
  std::vector<int32_t> values;
  // Pairs run to the end of the shorter list, so extra texts are ignored and missing ones give
  // fewer values. The message returned is that of the first bad cell.
  for (size_t i = 0; i < rows.size() && i < texts.size(); ++i) {
    const CellValue cell = ParseCell(rows[i], texts[i]);
    if (!cell.bits) {
      message = cell.message;
      return std::nullopt;
    }
    values.push_back(*cell.bits);
  }
  return values;
}

std::string PlcProject::SendToDrive(ModbusMaster& master, int node,
                                    const std::vector<std::string>& working,
                                    const std::vector<std::string>& mechanical) {
  // Both lists are parsed before any write, so a bad cell sends nothing. A failed write stops
  // there, with the earlier variables already written.
  std::string message;
  const std::vector<int> workingVars = workingRows();
  const std::vector<int> mechanicalVars = mechanicalRows();
  const auto first = parseCells(workingVars, working, message);
  if (!first) return message;
  const auto second = parseCells(mechanicalVars, mechanical, message);
  if (!second) return message;
  for (const bool mech : {false, true}) {
    const std::vector<int>& vars = mech ? mechanicalVars : workingVars;
    const std::vector<int32_t>& values = mech ? *second : *first;
    for (size_t i = 0; i < values.size(); ++i) {
      const UserVariable& v = variables_[static_cast<size_t>(vars[i])];
      if (dictionary_.WriteRow(master, node, v.row, static_cast<uint32_t>(values[i])) != 0)
        return kWriteVariablesFailed;
    }
  }
  return {};
}

int PlcProject::StoreInNvram(ModbusMaster& master, int node) {
  // Written straight through the master as two words at the store register, not through the
  // dictionary; the result is the master's code.
  uint32_t signature = drive::kStoreSignature;
  return master.WriteNWords(node, drive::kStoreRegister, 2, &signature);
}

std::optional<MonitorValues> PlcProject::ReadMonitor(ModbusMaster& master, int node) {
  MonitorValues values;
  const std::pair<int, int32_t*> reads[] = {{kCurrentPositionRegister, &values.currentPosition},
                                            {kTargetPositionRegister, &values.targetPosition},
                                            {kCurrentSpeedRegister, &values.currentSpeed},
                                            {kTargetSpeedRegister, &values.targetSpeed}};
  // Each value is two words. The four reads run in order, and any failure discards all of them.
  for (const auto& [reg, into] : reads) {
    ReadResult result;
    if (master.ReadNWords(node, reg, 2, result) != 0) return std::nullopt;
    *into = result.value;
  }
  return values;
}

// Works like SendToDrive but sets only the dictionary's values; nothing is set unless every cell
// parses.
std::string PlcProject::TakeCells(const std::vector<std::string>& working,
                                  const std::vector<std::string>& mechanical) {
  std::string message;
  const std::vector<int> workingVars = workingRows();
  const std::vector<int> mechanicalVars = mechanicalRows();
  const auto first = parseCells(workingVars, working, message);
  if (!first) return message;
  const auto second = parseCells(mechanicalVars, mechanical, message);
  if (!second) return message;
  for (size_t i = 0; i < first->size(); ++i)
    dictionary_.setValue(variables_[static_cast<size_t>(workingVars[i])].row, (*first)[i]);
  for (size_t i = 0; i < second->size(); ++i)
    dictionary_.setValue(variables_[static_cast<size_t>(mechanicalVars[i])].row, (*second)[i]);
  return {};
}

std::string PlcProject::SaveApplication(const std::filesystem::path& path) const {
  // The first line is the project's file name, then one "name value" line per variable. Working
  // variables are written in their own type and mechanical ones always as %f floats, so a
  // described float appears twice.
  std::string text = fileName() + "\n";
  const auto line = [&](int k, bool asFloat) {
    const UserVariable& v = variables_[static_cast<size_t>(k)];
    const int32_t bits = dictionary_.value(v.row);
    text += variableName(k) + " " + (asFloat ? Printf("%f", AsFloat(bits)) : std::to_string(bits)) +
            "\n";
  };
  for (int k : workingRows())
    line(k, variables_[static_cast<size_t>(k)].isFloat());
  for (int k : mechanicalRows())
    line(k, true);
  // Written through WriteReplacing, so a failure keeps the previous file.
  if (!WriteReplacing(path, text)) return kAppSaveFailed;
  return {};
}

std::string PlcProject::OpenApplication(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return kAppLoadFailed;
  std::string first;
  // An empty file counts as incompatible.
  if (!std::getline(in, first)) return kAppIncompatible;
  // The first line (at most 99 characters) without its last character names the project.
  if (first.size() > 98) first.resize(98);
  if (!first.empty() && first.back() == '\r') first.pop_back();
  // A file whose first line names another project is refused before any value is read.
  if (first != fileName()) return kAppIncompatible;

  std::vector<std::pair<int, int32_t>> values;  // dictionary row, value
  std::string line;
  // Lines that lack two words, name no dictionary entry or name no user variable are skipped.
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string name;
    std::string number;
    if (!(words >> name >> number)) continue;
    const int32_t id = dictionary_.FindName(name);
    if (id == kDictionaryNotFound) continue;
    int variable = -1;
    // There is no break, so the last variable with that id wins.
    for (size_t k = 0; k < variables_.size(); ++k)
      if (variables_[k].id == id) variable = static_cast<int>(k);
    if (variable < 0) continue;
    const CellValue cell = ParseCell(variable, number);
    // Values are gathered first, so a bad number aborts with nothing applied; its message follows
    // kAppLoadFailed.
    if (!cell.bits) return std::string(kAppLoadFailed) + "\n" + cell.message;
    values.emplace_back(variables_[static_cast<size_t>(variable)].row, *cell.bits);
  }
  // When a variable appears on several lines, the later value is set last and stays.
  for (const auto& [row, value] : values)
    dictionary_.setValue(row, value);
  return {};
}

}  // namespace tessar::plc
