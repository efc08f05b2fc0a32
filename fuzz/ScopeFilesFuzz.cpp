// The two files of the acquisition windows on any bytes: the acquisition data file and the
// chart configuration. A data file gives one point per whole record, exactly the record's
// numbers (a value that is not a number too), passes over the records whose time is not a
// number, and stops at the first series index out of range; the points it gave write a file
// that loads to the very same points. A
// chart configuration sets only the lines asked for, each with finite limits, leaves the
// others and everything after a wrong header alone, and saves to a text that loads back to
// the same text.
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "scope/ScopeFiles.h"

namespace {

namespace scope = tessar::scope;

bool SameBits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

bool SamePoint(const scope::DataPoint& a, const scope::DataPoint& b) {
  return a.series == b.series && SameBits(a.time, b.time) && SameBits(a.value, b.value);
}

scope::LoadStatus Load(const std::string& bytes, const char* magic, uint32_t seriesCount,
                       std::vector<scope::DataPoint>& points) {
  std::istringstream in(bytes);
  return scope::LoadDataFile(in, magic, seriesCount,
                             [&points](const scope::DataPoint& p) { points.push_back(p); });
}

void CheckDataFile(const std::string& bytes, bool cap) {
  const char* magic = cap ? scope::kCapDataMagic : scope::kFdbDataMagic;
  const uint32_t seriesCount = cap ? 8 : 10;
  std::vector<scope::DataPoint> points;
  const scope::LoadStatus status = Load(bytes, magic, seriesCount, points);

  const bool magicOk = bytes.size() >= scope::kMagicBytes &&
                       std::memcmp(bytes.data(), magic, scope::kMagicBytes) == 0;
  if (!magicOk) {
    FUZZ_CHECK(status == scope::LoadStatus::BadMagic);
    FUZZ_CHECK(points.empty());
    return;
  }
  const size_t records = (bytes.size() - scope::kMagicBytes) / scope::kDataRecordBytes;
  // The records, in order, against the points.
  size_t next = 0;
  bool bad = false;
  for (size_t i = 0; i < records && !bad; ++i) {
    const std::string record =
        bytes.substr(scope::kMagicBytes + i * scope::kDataRecordBytes, scope::kDataRecordBytes);
    uint32_t series = 0;
    double time = 0;
    std::memcpy(&series, record.data(), 4);
    std::memcpy(&time, record.data() + 8, 8);
    if (series >= seriesCount) {
      bad = true;
    } else if (std::isfinite(time)) {
      FUZZ_CHECK(next < points.size());
      FUZZ_CHECK(scope::EncodeDataRecord(points[next]).compare(0, 4, record, 0, 4) == 0);
      FUZZ_CHECK(scope::EncodeDataRecord(points[next]).compare(8, 16, record, 8, 16) == 0);
      ++next;
    }
  }
  FUZZ_CHECK(next == points.size());
  FUZZ_CHECK(status == (bad ? scope::LoadStatus::BadData : scope::LoadStatus::Ok));

  // What was loaded, written as the writer writes it.
  std::string written(magic, scope::kMagicBytes);
  for (const scope::DataPoint& p : points)
    written += scope::EncodeDataRecord(p);
  std::vector<scope::DataPoint> again;
  FUZZ_CHECK(Load(written, magic, seriesCount, again) == scope::LoadStatus::Ok);
  FUZZ_CHECK(again.size() == points.size());
  for (size_t i = 0; i < points.size(); ++i)
    FUZZ_CHECK(SamePoint(again[i], points[i]));
}

bool SameLine(const scope::LineConfig& a, const scope::LineConfig& b) {
  return a.active == b.active && a.axisVisible == b.axisVisible && a.stairs == b.stairs &&
         a.autoScale == b.autoScale && SameBits(a.min, b.min) && SameBits(a.max, b.max);
}

// Lines that no file gives.
std::vector<scope::LineConfig> Marked(size_t count) {
  std::vector<scope::LineConfig> lines(count);
  for (size_t i = 0; i < count; ++i) {
    lines[i] = {i % 2 == 0,
                i % 3 == 0,
                i % 5 == 0,
                i % 7 == 0,
                -0.25 - static_cast<double>(i),
                1e-9 * static_cast<double>(i)};
  }
  return lines;
}

void CheckChartConfig(const std::string& text, bool cap, size_t count, size_t present) {
  const char* header = cap ? scope::kCapConfigHeader : scope::kFdbConfigHeader;
  const std::vector<scope::LineConfig> before = Marked(present);
  std::vector<scope::LineConfig> lines = before;
  std::istringstream in(text);
  const scope::ConfigStatus status = scope::LoadChartConfig(in, header, count, lines);
  if (status != scope::ConfigStatus::Ok) {
    FUZZ_CHECK(status == scope::ConfigStatus::BadHeader);
    FUZZ_CHECK(lines.size() == before.size());
    for (size_t i = 0; i < lines.size(); ++i)
      FUZZ_CHECK(SameLine(lines[i], before[i]));
    return;
  }
  FUZZ_CHECK(lines.size() == std::max(present, count));
  for (size_t i = count; i < present; ++i)
    FUZZ_CHECK(SameLine(lines[i], before[i]));
  for (const scope::LineConfig& line : lines)
    FUZZ_CHECK(std::isfinite(line.min) && std::isfinite(line.max));

  // Saved and loaded again into lines that hold something else: the same text.
  const std::string saved = scope::FormatChartConfig(header, lines);
  std::vector<scope::LineConfig> reloaded = Marked(lines.size() + 1);
  reloaded.resize(lines.size());
  for (auto& line : reloaded)
    line.active = !line.active;
  std::istringstream savedIn(saved);
  FUZZ_CHECK(scope::LoadChartConfig(savedIn, header, lines.size(), reloaded) ==
             scope::ConfigStatus::Ok);
  FUZZ_CHECK(scope::FormatChartConfig(header, reloaded) == saved);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzInput input(data, size);
  const uint8_t choice = input.byte();
  const bool cap = (choice & 1) != 0;
  const bool chartConfig = (choice & 2) != 0;
  const size_t count = 1 + (choice >> 2) % 12;
  const size_t present = input.byte() % 16;
  const auto rest = input.rest();
  const std::string bytes(rest.begin(), rest.end());
  if (chartConfig) {
    CheckChartConfig(bytes, cap, count, present);
  } else {
    CheckDataFile(bytes, cap);
  }
  return 0;
}
