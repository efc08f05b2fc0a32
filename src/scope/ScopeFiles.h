// The two files of the acquisition windows, byte for byte as the tool has always written
// them; each window gives its own magic line and number of lines.
//
// Data file: a 14-byte magic line, then one 24-byte record per point of one line, in the
// order the points were added: series index (uint32), 4 reserved bytes (0), time in ms
// (double), value (double), all little-endian. No count, no trailer.
//
// Chart configuration: a header line, then per line "active axisVisible stairs autoScale
// min max" ("%d %d %d %d %f %f"). Text lines end with CR LF as the tool writes them; a
// line that ends with a bare LF is read as well.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace tessar::scope {

inline constexpr size_t kMagicBytes = 14;
inline constexpr size_t kDataRecordBytes = 24;
inline constexpr const char* kFdbDataMagic = "FDB_TUNE V1.0\n";
inline constexpr const char* kCapDataMagic = "CAP_TUNE V1.0\n";
inline constexpr const char* kFdbConfigHeader = "FDB_TUNE CHART CONFIG V1.0\n";
inline constexpr const char* kCapConfigHeader = "CAP_TUNE CHART CONFIG V1.0\n";

struct DataPoint {
  uint32_t series = 0;
  double time = 0;
  double value = 0;
};

// The 24 bytes of one point.
std::string EncodeDataRecord(const DataPoint& point);

// Writes an acquisition's data file as the points come, with its (always empty) companion
// file "<name>.err" beside it, which older tools expect to find.
class DataFileWriter {
 public:
  DataFileWriter() = default;
  ~DataFileWriter() { close(); }
  DataFileWriter(const DataFileWriter&) = delete;
  DataFileWriter& operator=(const DataFileWriter&) = delete;

  // Creates (or truncates) both files and writes the magic line; false, with nothing left
  // open, when either cannot be created.
  bool open(const std::string& path, const char* magic);
  bool isOpen() const { return data_ != nullptr; }
  // Appends one point. After a write failed nothing more is written: the file keeps what
  // reached the disk before, with no record out of place after it.
  void append(const DataPoint& point);
  // A write failed (a full disk): the file is incomplete. Known within a few kilobytes of the
  // failure, while the recording goes on, or at the latest when the file is closed.
  bool failed() const { return failed_; }
  // False when a write failed somewhere.
  bool close();

 private:
  std::FILE* data_ = nullptr;
  std::FILE* companion_ = nullptr;
  bool failed_ = false;
};

enum class LoadStatus {
  Ok,          // every whole record read (a short tail is ignored)
  OpenFailed,  // the file cannot be read
  BadMagic,    // not this window's file
  BadData,     // a record with a series index out of range; the points before it were
               // delivered
};

// Reads a data file, handing each point to `add`. A value that is not a number (or infinite)
// is handed on as it stands: it is what the drive sent, recorded as it came, and the chart
// draws it as a gap. A record whose time is not a number has no place on the chart and is
// passed over.
LoadStatus LoadDataFile(const std::string& path, const char* magic, uint32_t seriesCount,
                        const std::function<void(const DataPoint&)>& add);
// The same on an open stream (OpenFailed is then never the answer).
LoadStatus LoadDataFile(std::istream& in, const char* magic, uint32_t seriesCount,
                        const std::function<void(const DataPoint&)>& add);

struct LineConfig {
  bool active = true;
  bool axisVisible = true;
  bool stairs = false;
  bool autoScale = false;
  double min = 0;
  double max = 0;
};

// The file's text for these lines.
std::string FormatChartConfig(const char* header, const std::vector<LineConfig>& lines);
bool SaveChartConfig(const std::string& path, const char* header,
                     const std::vector<LineConfig>& lines);

enum class ConfigStatus { Ok, OpenFailed, BadHeader };
// Reads `count` lines of settings. A line that is missing or does not scan keeps the
// settings it had in `lines` (which holds the present ones on entry).
ConfigStatus LoadChartConfig(const std::string& path, const char* header, size_t count,
                             std::vector<LineConfig>& lines);
ConfigStatus LoadChartConfig(std::istream& in, const char* header, size_t count,
                             std::vector<LineConfig>& lines);

// CSV of an acquisition: the time in ms first, then one column per line; a line without a
// point at that time leaves its column empty. Numbers use a full stop.
std::string CsvHeader(const std::vector<std::string>& titles);
std::string CsvRow(double time, const std::vector<std::optional<double>>& values);

}  // namespace tessar::scope
