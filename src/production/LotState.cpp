/*
 * Converts a lot's state to and from its fixed 8248-byte file image, and handles the two lot files
 * and the report and delivery texts built around it. LotStateBytes writes the fields in file order
 * with PutInt and PutText, and ParseLotState reads them back in the same order with GetInt and
 * GetText before checking the counters, so the two must change together. LoadLotFiles,
 * SaveLotFiles and RemoveLotFiles work on the report and the state file as a pair in one folder.
 */
#include "production/LotState.h"

#include <QLocale>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "comm/SafeFileWrite.h"

namespace tessar::production {

namespace fs = std::filesystem;

namespace {

// Appends the value's four bytes lowest first, so −1 becomes FF FF FF FF and 258 becomes 02 01 00
// 00.
void PutInt(std::string& out, int32_t value) {
  const auto bits = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i)
    out += static_cast<char>((bits >> (8 * i)) & 0xFF);
}

// Reads back what PutInt wrote. The loop starts at the highest byte and shifts each lower one in,
// so bytes 02 01 00 00 give 258. The caller must have checked that at + 4 fits in `bytes`.
int32_t GetInt(const std::string& bytes, size_t at) {
  uint32_t bits = 0;
  for (int i = 3; i >= 0; --i)
    bits = bits << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
  return static_cast<int32_t>(bits);
}

// Fills exactly `field` bytes: the text up to its first zero byte, cut to field − 1, then zeros. A
// 40-character serial in a 32-byte field keeps 31 characters and one zero, and an empty text gives
// 32 zeros.
void PutText(std::string& out, const std::string& text, size_t field) {
  const size_t length = std::min(std::strlen(text.c_str()), field - 1);
  out.append(text, 0, length);
  out.append(field - length, '\0');
}

// Returns the text from `at` up to its first zero byte, which must lie inside the field. With
// field 32, a zero at offset 31 is the last one allowed, and a field with no zero in its 32 bytes
// is refused.
std::optional<std::string> GetText(const std::string& bytes, size_t at, size_t field) {
  const size_t end = bytes.find('\0', at);
  if (end == std::string::npos || end >= at + field) return std::nullopt;
  return bytes.substr(at, end - at);
}

// Reading stops at end of file. Only a stream that cannot be opened or reports bad() gives
// nothing, so an empty file gives an empty string.
std::optional<std::string> ReadWhole(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return std::nullopt;
  return bytes;
}

}  // namespace

// Only the positions already filled are compared: with position 4, the serials at indexes 0 to 2.
// The bound on kLotMaxSystems keeps a position of 257 inside the array.
bool LotState::holds(const std::string& serial) const {
  for (int i = 1; i < position && i <= kLotMaxSystems; ++i)
    if (serials[static_cast<size_t>(i - 1)] == serial) return true;
  return false;
}

// Every PutText fills its field exactly, so the result is always kLotFileBytes long. All 256
// serial fields are written, whether they are used or not.
std::string LotStateBytes(const LotState& lot) {
  std::string out;
  out.reserve(kLotFileBytes);
  PutInt(out, lot.remaining);
  PutInt(out, lot.position);
  PutText(out, lot.code, kLotCodeBytes);
  for (const std::string& serial : lot.serials)
    PutText(out, serial, kLotSerialBytes);
  PutText(out, lot.name, kLotNameBytes);
  return out;
}

std::optional<LotState> ParseLotState(const std::string& bytes, std::string* why) {
  // `refuse` stores the reason when one is asked for and returns an empty optional, so each check
  // below fits on one line.
  const auto refuse = [why](std::string text) {
    if (why != nullptr) *why = std::move(text);
    return std::nullopt;
  };
  if (bytes.size() != kLotFileBytes)
    return refuse("it has " + std::to_string(bytes.size()) + " bytes, not " +
                  std::to_string(kLotFileBytes));
  LotState lot;
  lot.remaining = GetInt(bytes, 0);
  lot.position = GetInt(bytes, 4);
  if (lot.position < 1) return refuse("its next position is below 1");
  if (lot.remaining < 0) return refuse("its count of systems still to do is negative");
  // The sum is widened to 64 bits so that a huge count cannot overflow it. Position 200 with 57
  // still to do gives 256 and passes; with 58 it gives 257 and is refused.
  if (static_cast<int64_t>(lot.position) - 1 + lot.remaining > kLotMaxSystems)
    return refuse("it holds more than 256 systems");
  size_t at = 8;
  const auto code = GetText(bytes, at, kLotCodeBytes);
  if (!code) return refuse("its lot code has no end");
  lot.code = *code;
  at += kLotCodeBytes;
  // All 256 fields are read and checked, including those past the next position.
  for (std::string& serial : lot.serials) {
    const auto text = GetText(bytes, at, kLotSerialBytes);
    if (!text) return refuse("a serial number has no end");
    serial = *text;
    at += kLotSerialBytes;
  }
  const auto name = GetText(bytes, at, kLotNameBytes);
  if (!name) return refuse("its lot name has no end");
  lot.name = *name;
  return lot;
}

// The error_code form of exists returns false on an error, so a folder that cannot be checked
// counts as having no lot.
bool LotFilesExist(const fs::path& folder) {
  std::error_code error;
  return fs::exists(folder / kLotReportFile, error) && fs::exists(folder / kLotStateFile, error);
}

// Both files are read before either is checked. A read failure gives one message for both files,
// while a parse failure is prefixed with the state file's path.
std::optional<LotFiles> LoadLotFiles(const fs::path& folder, std::string* why) {
  const auto report = ReadWhole(folder / kLotReportFile);
  const auto state = ReadWhole(folder / kLotStateFile);
  if (!report || !state) {
    if (why != nullptr) *why = "the lot files cannot be read";
    return std::nullopt;
  }
  std::string reason;
  auto lot = ParseLotState(*state, &reason);
  if (!lot) {
    if (why != nullptr) *why = (folder / kLotStateFile).string() + ": " + reason;
    return std::nullopt;
  }
  return LotFiles{*report, std::move(*lot)};
}

// The report is written first, and && skips the state file when the report could not be written.
// `why` is passed to both writes.
bool SaveLotFiles(const fs::path& folder, const LotFiles& files, std::string* why) {
  return SafeWriteFile((folder / kLotReportFile).string(), files.report, why) &&
         SafeWriteFile((folder / kLotStateFile).string(), LotStateBytes(files.state), why);
}

// The error_code overloads keep a missing file from throwing, and the second removal runs whatever
// came of the first.
void RemoveLotFiles(const fs::path& folder) {
  std::error_code error;
  fs::remove(folder / kLotReportFile, error);
  fs::remove(folder / kLotStateFile, error);
}

std::string LotReportHeading(const std::string& lotName, int systems, const QDate& date,
                             const std::string& operatorName) {
  // The day is written in the system locale's short date format, so the heading differs between
  // machines with different locales.
  const std::string day = QLocale::system().toString(date, QLocale::ShortFormat).toStdString();
  return " \n \nLot Name: " + lotName + "  Lot Systems #: " + std::to_string(systems) +
         "  Date: " + day + "  Operator: " + operatorName + "\n \n \n";
}

std::string LotReportLine(int position, const std::string& serial, const std::string& code,
                          const std::string& firmwareName) {
  return std::to_string(position) + " : " + serial + " : Customized : " + code + " : " +
         firmwareName + "\n";
}

// Each name is the two-digit year counted from 2000, then month, day and sequence, each
// zero-padded. The first free one of sequences 0 to 99 is taken. A path whose existence cannot be
// checked counts as free, because exists returns false on an error.
std::optional<std::string> NextDeliveryLotName(const fs::path& folder, const QDate& date) {
  std::error_code error;
  if (!fs::is_directory(folder, error)) return std::nullopt;
  // 100 lots a day is more than a line makes; the sequence stops there rather than growing
  // the name.
  for (int sequence = 0; sequence < 100; ++sequence) {
    char name[32];
    std::snprintf(name, sizeof name, "%02d%02d%02d%02d", date.year() - 2000, date.month(),
                  date.day(), sequence);
    if (!fs::exists(folder / (std::string(name) + ".txt"), error)) return std::string(name);
  }
  return std::nullopt;
}

// Writes one serial per line, each followed by a newline. A lot still at position 1 gives an empty
// text.
std::string DeliveryLotText(const LotState& lot) {
  std::string text;
  for (int i = 1; i < lot.position && i <= kLotMaxSystems; ++i)
    text += lot.serials[static_cast<size_t>(i - 1)] + "\n";
  return text;
}

}  // namespace tessar::production
