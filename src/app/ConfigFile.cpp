#include "app/ConfigFile.h"

#include <QString>
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "app/AppState.h"
#include "comm/SafeFileWrite.h"

namespace tessar {

namespace {

const QString kSystemMessage = QStringLiteral("System Message");

// Lines of a file, read through a buffer. A line keeps at most kConfigLineMax characters
// (the rest up to its line feed is skipped), loses one carriage return before its line feed,
// and ends at its first NUL byte, as a C string would.
class LineReader {
 public:
  explicit LineReader(std::FILE* file) : file_(file) {}

  // False at the end of the file. `ended` tells whether a line feed ended the line.
  bool next(std::string& line, bool& ended) {
    line.clear();
    ended = false;
    int c = get();
    if (c == EOF) return false;
    for (; c != EOF; c = get()) {
      if (c == '\n') {
        ended = true;
        break;
      }
      if (line.size() < static_cast<size_t>(kConfigLineMax)) line.push_back(static_cast<char>(c));
    }
    if (ended && !line.empty() && line.back() == '\r') line.pop_back();
    const size_t nul = line.find('\0');
    if (nul != std::string::npos) line.resize(nul);
    return true;
  }

 private:
  int get() {
    if (pos_ == size_) {
      size_ = std::fread(buffer_, 1, sizeof buffer_, file_);
      pos_ = 0;
      if (size_ == 0) return EOF;
    }
    return buffer_[pos_++];
  }

  std::FILE* file_;
  unsigned char buffer_[16384];
  size_t pos_ = 0;
  size_t size_ = 0;
};

// Reads the fields of a line one after the other, as "%x", "%f", "%d" and "%[^\n]" read
// them: leading blanks skipped, nothing when the field is missing or malformed. Numbers
// that do not fit stop at their limit instead of overflowing.
class FieldScanner {
 public:
  explicit FieldScanner(const std::string& line)
      : p_(line.data()), end_(line.data() + line.size()) {}

  // A hexadecimal number with an optional sign and "0x"; its magnitude stops at 0xFFFFFFFF.
  std::optional<int64_t> hex() {
    skipBlanks();
    const bool negative = sign();
    if (end_ - p_ >= 3 && p_[0] == '0' && (p_[1] == 'x' || p_[1] == 'X') && hexDigit(p_[2]) >= 0)
      p_ += 2;
    return digits(16, negative);
  }

  std::optional<int64_t> decimal() {
    skipBlanks();
    const bool negative = sign();
    return digits(10, negative);
  }

  // A decimal number, always with "." as the separator whatever the locale says.
  std::optional<float> real() {
    skipBlanks();
    if (p_ < end_ && *p_ == '+') ++p_;
    double value = 0;
    const auto [next, error] = std::from_chars(p_, end_, value);
    if (error == std::errc::invalid_argument) return std::nullopt;
    p_ = next;
    if (error == std::errc::result_out_of_range) return 0.0f;
    constexpr double kMax = std::numeric_limits<float>::max();
    if (value > kMax) return std::numeric_limits<float>::infinity();
    if (value < -kMax) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
  }

  // The rest of the line after the blanks; nothing when that is empty.
  std::optional<std::string> rest() {
    skipBlanks();
    if (p_ == end_) return std::nullopt;
    return std::string(p_, end_);
  }

 private:
  static bool blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
  static int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  void skipBlanks() {
    while (p_ < end_ && blank(*p_))
      ++p_;
  }
  bool sign() {
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) return *p_++ == '-';
    return false;
  }
  std::optional<int64_t> digits(int base, bool negative) {
    constexpr int64_t kLimit = 0xFFFFFFFF;
    int64_t value = 0;
    bool any = false;
    for (int d; p_ < end_ && (d = hexDigit(*p_)) >= 0 && d < base; ++p_) {
      any = true;
      value = std::min(value * base + d, kLimit);
    }
    if (!any) return std::nullopt;
    return negative ? -value : value;
  }

  const char* p_;
  const char* end_;
};

// The register at the start of a watch-list line ("1017 Profile_Velocity = 250"), or -1.
int LeadingRegister(const std::string& line) {
  FieldScanner scanner(line);
  const auto reg = scanner.hex();
  return reg && *reg >= 0 && *reg < kEndRegister ? static_cast<int>(*reg) : -1;
}

// One object line, with the defaults of a field that is missing: no register, value 0,
// float 0, marked, no name. A field that cannot be read ends the line there.
struct ObjectLine {
  int64_t reg = kEndRegister;
  int32_t value = 0;
  float fvalue = 0.0f;
  bool mark = true;
  std::string name;
};

ObjectLine ParseObjectLine(const std::string& text) {
  ObjectLine line;
  FieldScanner scanner(text);
  const auto reg = scanner.hex();
  if (!reg) return line;
  line.reg = *reg;
  const auto value = scanner.hex();
  if (!value) return line;
  line.value = static_cast<int32_t>(static_cast<uint32_t>(*value & 0xFFFFFFFF));
  const auto fvalue = scanner.real();
  if (!fvalue) return line;
  line.fvalue = *fvalue;
  const auto mark = scanner.decimal();
  if (!mark) return line;
  line.mark = *mark != 0;
  if (auto name = scanner.rest()) line.name = std::move(*name);
  return line;
}

// The rows that a file's object lines can fill: those of the current table, at most
// kMaxObjectRows.
int LoadableRows(const ObjectModel& objects) {
  return std::min(objects.rowCount(), kMaxObjectRows);
}

// The rows that the object lines of one file fill, found by register: a line goes to the first
// row of its register that no earlier line of the file has filled, or, when all are filled,
// to the last of them. A saved file has a line per row: looking each one up through the whole
// table would take the square of the rows.
class RowsByRegister {
 public:
  explicit RowsByRegister(const ObjectModel& objects) {
    const int rows = LoadableRows(objects);
    entries_.reserve(static_cast<size_t>(rows));
    for (int i = 0; i < rows; ++i)
      entries_.push_back({objects.row(i).reg, i});
    // Rows of one register stay in table order.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const Entry& a, const Entry& b) { return a.reg < b.reg; });
    filled_.assign(entries_.size(), 0);
  }

  // The row for a line of register `reg`, or -1 when the table lacks it.
  int take(int64_t reg) {
    if (reg < 0 || reg >= kEndRegister) return -1;
    const auto [first, last] =
        std::equal_range(entries_.begin(), entries_.end(), Entry{static_cast<int32_t>(reg), 0},
                         [](const Entry& a, const Entry& b) { return a.reg < b.reg; });
    if (first == last) return -1;
    const auto begin = static_cast<size_t>(first - entries_.begin());
    const auto count = static_cast<size_t>(last - first);
    // The filled rows of a register are always its first ones: a count says which.
    size_t& filled = filled_[begin];
    const size_t pick = std::min(filled, count - 1);
    if (filled < count) ++filled;
    return entries_[begin + pick].row;
  }

 private:
  struct Entry {
    int32_t reg;
    int row;
  };
  std::vector<Entry> entries_;
  std::vector<size_t> filled_;  // at the first entry of each register
};

void AppendLine(std::string& text, const std::string& line) {
  text += line;
  text += "\r\n";
}

}  // namespace

std::string ConfigurationFileText(const WatchList& watchList, const ObjectModel& objects) {
  std::string text;
  AppendLine(text, kConfigMagic);
  char field[64];
  for (const std::string& line : watchList.lines()) {
    const int reg = LeadingRegister(line);
    if (reg < 0) continue;
    std::snprintf(field, sizeof field, "%x", static_cast<unsigned>(reg));
    AppendLine(text, field);
  }
  AppendLine(text, kConfigObjectsLine);

  const int rows = LoadableRows(objects);
  for (int i = 0; i < rows; ++i) {
    const DriveObject& row = objects.row(i);
    const ObjectValue value = objects.objectValue(i);
    std::string line;
    std::snprintf(field, sizeof field, "%04x %04x ", static_cast<unsigned>(row.reg),
                  static_cast<uint32_t>(value.value));
    line += field;
    // "%f" of the C locale: the program's locale may use a decimal comma.
    const auto end = std::to_chars(field, field + sizeof field - 1,
                                   static_cast<double>(value.fvalue), std::chars_format::fixed, 6);
    line.append(field, end.ec == std::errc() ? end.ptr : field);
    line += value.mark ? " 1" : " 0";
    if (row.group == kGroupVariables) {
      std::string name = objects.userVarName(objects.userVarSlot(i));
      std::replace(name.begin(), name.end(), '\n', ' ');
      line += ' ';
      line += name;
    }
    AppendLine(text, line);
  }
  return text;
}

bool LoadConfiguration(std::FILE* file, WatchList& watchList, ObjectModel& objects, int* leftOut) {
  LineReader reader(file);
  std::string line;
  bool ended = false;
  if (!reader.next(line, ended) || !ended || line != kConfigMagic) return false;

  // The watch list, up to the objects line.
  watchList.clear();
  int notFitting = 0;
  while (reader.next(line, ended) && line != kConfigObjectsLine) {
    const int reg = LeadingRegister(line);
    const int index = reg >= 0 ? objects.FindObject(reg) : -1;
    if (index < 0) continue;
    if (watchList.full()) {
      ++notFitting;
    } else {
      watchList.append(WatchList::NewLine(objects, index));
    }
  }
  if (leftOut != nullptr) *leftOut = notFitting;
  watchList.rebuild(objects);

  // The object values.
  objects.clearObjectValues();
  RowsByRegister rows(objects);
  int nameSlot = 0;
  while (reader.next(line, ended)) {
    const ObjectLine parsed = ParseObjectLine(line);
    const int index = rows.take(parsed.reg);
    if (index < 0) continue;
    const DriveObject& row = objects.row(index);
    if (row.group == kGroupVariables && nameSlot < objects.variablesRowCount()) {
      if (!parsed.name.empty()) objects.setUserVarName(nameSlot, parsed.name);
      ++nameSlot;
    }
    objects.setObjectValue(index, {parsed.mark && row.words <= 2, parsed.value, parsed.fvalue});
  }

  watchList.renameAll(objects);
  return true;
}

bool WriteConfigurationFile(AppState& app, const std::string& path) {
  if (SafeWriteFile(path, ConfigurationFileText(app.watchList, app.objects))) return true;
  app.prompter().message(kSystemMessage, QStringLiteral("Error Saving Configuration File!"),
                         PromptIcon::Error);
  return false;
}

QString WatchListLeftOutText(int leftOut) {
  return QStringLiteral("The watch list is full: at most %1 objects can be monitored. %2")
      .arg(kMaxWatchEntries)
      .arg(leftOut == 1 ? QStringLiteral("1 line of the file was left out.")
                        : QStringLiteral("%1 lines of the file were left out.").arg(leftOut));
}

bool ReadConfigurationFile(AppState& app, const std::string& path, int* leftOut) {
  if (leftOut != nullptr) *leftOut = 0;
  // A file that another program is still writing may be locked for a moment.
  constexpr int kRetries = 30;
  constexpr int kRetryMs = 100;
  std::FILE* file = nullptr;
  for (int attempt = 0; (file = std::fopen(path.c_str(), "rb")) == nullptr; ++attempt) {
    if (attempt == kRetries) {
      app.prompter().message(kSystemMessage, QStringLiteral("Error Loading Configuration File!"),
                             PromptIcon::Error);
      return false;
    }
    app.delays.wait(kRetryMs);
  }
  const bool loaded = LoadConfiguration(file, app.watchList, app.objects, leftOut);
  std::fclose(file);
  if (!loaded) {
    app.prompter().message(kSystemMessage, QStringLiteral("Not Recognized Configuration File!"),
                           PromptIcon::Error);
  }
  return loaded;
}

}  // namespace tessar
