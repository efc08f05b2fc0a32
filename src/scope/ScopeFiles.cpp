#include "scope/ScopeFiles.h"

#include <bit>
#include <clocale>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>

#include "comm/SafeFileWrite.h"

namespace tessar::scope {

static_assert(std::endian::native == std::endian::little, "the files are little-endian");

std::string EncodeDataRecord(const DataPoint& point) {
  std::string bytes(kDataRecordBytes, '\0');
  std::memcpy(bytes.data(), &point.series, 4);
  std::memcpy(bytes.data() + 8, &point.time, 8);
  std::memcpy(bytes.data() + 16, &point.value, 8);
  return bytes;
}

bool DataFileWriter::open(const std::string& path, const char* magic) {
  close();
  failed_ = false;
  data_ = std::fopen(path.c_str(), "wb");
  companion_ = std::fopen((path + ".err").c_str(), "wb");
  if (data_ == nullptr || companion_ == nullptr) {
    if (data_ != nullptr) std::fclose(data_);
    if (companion_ != nullptr) std::fclose(companion_);
    data_ = companion_ = nullptr;
    return false;
  }
  if (std::fwrite(magic, 1, kMagicBytes, data_) != kMagicBytes) failed_ = true;
  return true;
}

void DataFileWriter::append(const DataPoint& point) {
  // Records written after a failed one would sit where the lost ones belong.
  if (data_ == nullptr || failed_) return;
  const std::string bytes = EncodeDataRecord(point);
  if (std::fwrite(bytes.data(), 1, bytes.size(), data_) != bytes.size()) failed_ = true;
}

bool DataFileWriter::close() {
  bool ok = !failed_;
  if (data_ != nullptr && std::fclose(data_) != 0) ok = false;
  if (companion_ != nullptr) std::fclose(companion_);
  data_ = companion_ = nullptr;
  failed_ = false;
  return ok;
}

LoadStatus LoadDataFile(const std::string& path, const char* magic, uint32_t seriesCount,
                        const std::function<void(const DataPoint&)>& add) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return LoadStatus::OpenFailed;
  return LoadDataFile(in, magic, seriesCount, add);
}

LoadStatus LoadDataFile(std::istream& in, const char* magic, uint32_t seriesCount,
                        const std::function<void(const DataPoint&)>& add) {
  char head[kMagicBytes];
  if (!in.read(head, kMagicBytes) || std::memcmp(head, magic, kMagicBytes) != 0)
    return LoadStatus::BadMagic;
  char record[kDataRecordBytes];
  // A tail shorter than a record (a recording cut off mid-write) is left out.
  while (in.read(record, kDataRecordBytes)) {
    DataPoint point;
    std::memcpy(&point.series, record, 4);
    std::memcpy(&point.time, record + 8, 8);
    std::memcpy(&point.value, record + 16, 8);
    if (point.series >= seriesCount) return LoadStatus::BadData;
    if (!std::isfinite(point.time)) continue;
    add(point);
  }
  return LoadStatus::Ok;
}

namespace {

// The numbers are written with a full stop whatever the user's locale says.
class CNumericLocale {
 public:
  CNumericLocale() : locale_(newlocale(LC_NUMERIC_MASK, "C", nullptr)) {
    if (locale_ != nullptr) old_ = uselocale(locale_);
  }
  ~CNumericLocale() {
    if (locale_ != nullptr) {
      uselocale(old_);
      freelocale(locale_);
    }
  }
  CNumericLocale(const CNumericLocale&) = delete;
  CNumericLocale& operator=(const CNumericLocale&) = delete;

 private:
  locale_t locale_;
  locale_t old_ = nullptr;
};

// Drops the line end (CR LF or LF).
std::string chomp(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    line.pop_back();
  return line;
}

}  // namespace

std::string FormatChartConfig(const char* header, const std::vector<LineConfig>& lines) {
  CNumericLocale c;
  std::string text = chomp(header) + "\r\n";
  for (const LineConfig& l : lines) {
    // "%f" writes every digit before the point: up to 309 of them for a wide axis.
    const auto format = [&l](char* buffer, size_t size) {
      return std::snprintf(buffer, size, "%d %d %d %d %f %f\r\n", l.active ? 1 : 0,
                           l.axisVisible ? 1 : 0, l.stairs ? 1 : 0, l.autoScale ? 1 : 0, l.min,
                           l.max);
    };
    const int length = format(nullptr, 0);
    if (length <= 0) continue;
    std::string line(static_cast<size_t>(length) + 1, '\0');
    format(line.data(), line.size());
    line.resize(static_cast<size_t>(length));
    text += line;
  }
  return text;
}

bool SaveChartConfig(const std::string& path, const char* header,
                     const std::vector<LineConfig>& lines) {
  return SafeWriteFile(path, FormatChartConfig(header, lines));
}

ConfigStatus LoadChartConfig(const std::string& path, const char* header, size_t count,
                             std::vector<LineConfig>& lines) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return ConfigStatus::OpenFailed;
  return LoadChartConfig(in, header, count, lines);
}

ConfigStatus LoadChartConfig(std::istream& in, const char* header, size_t count,
                             std::vector<LineConfig>& lines) {
  std::string line;
  if (!std::getline(in, line) || chomp(line) != chomp(header)) return ConfigStatus::BadHeader;
  CNumericLocale c;
  lines.resize(std::max(lines.size(), count));
  for (size_t i = 0; i < count && std::getline(in, line); ++i) {
    // The whole line: the limits of a wide axis are written with every digit ("%f"), and a
    // line of two such numbers runs well past the 100 characters of the older tools, whose
    // files are read the same either way.
    line = chomp(line);
    int active = 0, axis = 0, stairs = 0, autoScale = 0;
    // Doubles, not the single-precision floats of older tools: a file saved and loaded again
    // then gives back exactly the text it was saved with.
    double min = 0, max = 0;
    if (std::sscanf(line.c_str(), "%d %d %d %d %lf %lf", &active, &axis, &stairs, &autoScale, &min,
                    &max) != 6 ||
        !std::isfinite(min) || !std::isfinite(max)) {
      continue;
    }
    lines[i] = LineConfig{active != 0, axis != 0, stairs != 0, autoScale != 0, min, max};
  }
  return ConfigStatus::Ok;
}

namespace {

std::string csvNumber(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.10g", value);
  return buffer;
}

std::string csvText(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

std::string CsvHeader(const std::vector<std::string>& titles) {
  std::string line = "Time (ms)";
  for (const std::string& title : titles) {
    line += ',';
    line += csvText(title);
  }
  return line + "\r\n";
}

std::string CsvRow(double time, const std::vector<std::optional<double>>& values) {
  CNumericLocale c;
  std::string line = csvNumber(time);
  for (const auto& value : values) {
    line += ',';
    if (value) line += csvNumber(*value);
  }
  return line + "\r\n";
}

}  // namespace tessar::scope
