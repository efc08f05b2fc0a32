// The acquisition engine's rules without a drive: the sample block, the time and loss rules,
// the ring between the two threads, the two file formats and the memory watch.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>
#include <vector>

#include "scope/MemoryWatch.h"
#include "scope/SampleBlock.h"
#include "scope/SampleClock.h"
#include "scope/SampleRing.h"
#include "scope/ScopeFiles.h"
#include "support/TempDir.h"

namespace tessar::scope {
namespace {

using tessar::testing::MakeTestDir;

std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void writeAll(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(SampleBlockTest, CountIsCappedAtTheFourRecordsTheBlockHolds) {
  struct Case {
    uint16_t count;
    int taken;
  };
  for (const Case c : {Case{0, 0}, Case{1, 1}, Case{4, 4}, Case{5, 4}, Case{0xFFFF, 4}}) {
    uint8_t block[kBlockBytes] = {};
    block[112] = static_cast<uint8_t>(c.count & 0xFF);
    block[113] = static_cast<uint8_t>(c.count >> 8);
    EXPECT_EQ(RecordsInBlock(block), c.taken) << "count " << c.count;
  }
}

TEST(SampleBlockTest, RecordDecodesWithTheScalingOfEachLine) {
  SampleFields f;
  f.refSpeed = -1234.5f;
  f.realSpeed = 987.25f;
  f.refCurrent = 65000;  // unsigned: never negative
  f.realCurrent = 1500;
  f.busVoltage = 312;
  f.stallError = -31415;  // 0.01 Rad
  f.refPosition = -2'000'000'000;
  f.realPosition = 2'000'000'000;  // the difference wraps in 32 bits, as the drive's does
  f.speedError = -123;             // 0.1 RPM
  f.counter = 0xBEEF;
  const RawRecord raw = EncodeRecord(f);
  // Field offsets as the drive lays them out, low byte first.
  EXPECT_EQ(raw[8], 65000 & 0xFF);
  EXPECT_EQ(raw[9], 65000 >> 8);
  EXPECT_EQ(raw[26], 0xEF);
  EXPECT_EQ(raw[27], 0xBE);
  const SampleValues v = DecodeRecord(raw.data());
  EXPECT_DOUBLE_EQ(v.values[0], -1234.5);
  EXPECT_DOUBLE_EQ(v.values[1], 987.25);
  EXPECT_DOUBLE_EQ(v.values[2], 65000);
  EXPECT_DOUBLE_EQ(v.values[3], 1500);
  EXPECT_DOUBLE_EQ(v.values[4], 312);
  EXPECT_NEAR(v.values[5], -314.15, 1e-9);
  EXPECT_DOUBLE_EQ(v.values[6], -2'000'000'000);
  EXPECT_DOUBLE_EQ(v.values[7], 2'000'000'000);
  EXPECT_DOUBLE_EQ(v.values[8], static_cast<int32_t>(uint32_t(-2'000'000'000) - 2'000'000'000u));
  EXPECT_NEAR(v.values[9], -12.3, 1e-9);
  EXPECT_EQ(v.counter, 0xBEEF);
}

// Counters in, times and lost samples out.
struct ClockCase {
  const char* name;
  uint16_t kept;  // counter left by an earlier acquisition
  std::vector<uint16_t> counters;
  std::vector<int32_t> times;
  int64_t lost;
};

class SampleClockTest : public ::testing::TestWithParam<ClockCase> {};

TEST_P(SampleClockTest, TimesAndLosses) {
  const ClockCase& c = GetParam();
  SampleClock clock;
  clock.take(c.kept);  // the earlier acquisition
  clock.restart();
  clock.resetLost();
  std::vector<int32_t> times;
  for (uint16_t counter : c.counters)
    times.push_back(clock.take(counter));
  EXPECT_EQ(times, c.times);
  EXPECT_EQ(clock.lost(), c.lost);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, SampleClockTest,
    ::testing::Values(ClockCase{"steady", 0, {1, 2, 3, 4}, {0, 4, 8, 12}, 0},
                      ClockCase{"wrap", 0, {65534, 65535, 0, 1}, {0, 4, 8, 12}, 0},
                      // A jump by 3 is 12 ms, of which two samples never came.
                      ClockCase{"jump", 0, {10, 13, 14}, {0, 12, 16}, 2},
                      ClockCase{"jumpAcrossWrap", 0, {65534, 2}, {0, 16}, 3},
                      // The first sample is at 0 ms whatever its counter, and is not compared with
                      // what an earlier acquisition left: no warning about samples nobody expected.
                      ClockCase{"firstFarAboveKept", 100, {5000, 5001}, {0, 4}, 0},
                      ClockCase{"firstBelowKept", 5000, {100, 101}, {0, 4}, 0},
                      ClockCase{"firstAfterProgramStart", 0, {40000}, {0}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SampleRingTest, HoldsAtMost1023AndAStoppedWaitGivesUp) {
  SampleRing<int> ring;
  int stored = 0;
  while (!ring.full())
    ASSERT_TRUE(ring.push(stored++, [] { return true; }));
  EXPECT_EQ(stored, 1023);
  EXPECT_EQ(ring.pending(), 1023u);
  // Full, and the acquisition is over: the push returns instead of waiting for ever.
  EXPECT_FALSE(ring.push(-1, [] { return false; }));
  int first = -1;
  ASSERT_TRUE(ring.pop(first));
  EXPECT_EQ(first, 0);
  EXPECT_TRUE(ring.push(1023, [] { return true; }));
}

TEST(SampleRingTest, SlowReaderLosesNothingAndKeepsTheOrder) {
  auto ring = std::make_unique<SampleRing<uint32_t>>();
  constexpr uint32_t kCount = 20000;
  std::atomic<bool> producerWaited{false};
  std::thread producer([&] {
    for (uint32_t i = 0; i < kCount; ++i) {
      if (ring->full()) producerWaited = true;
      ring->push(i, [] { return true; });
    }
  });
  std::vector<uint32_t> got;
  while (got.size() < kCount) {
    uint32_t v = 0;
    // The reader lags behind, so the ring fills up and the writer has to wait.
    if (got.size() % 2000 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (ring->pop(v)) got.push_back(v);
  }
  producer.join();
  EXPECT_TRUE(producerWaited);
  for (uint32_t i = 0; i < kCount; ++i)
    ASSERT_EQ(got[i], i);
}

class ScopeFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { dir = MakeTestDir("tessar-scope-files"); }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
};

TEST_F(ScopeFilesTest, DataFileBytesAndRoundTrip) {
  const auto path = dir / "run.fdbsm";
  const std::vector<DataPoint> points = {{0, 0.0, -1500.5}, {9, 4.0, 1e-3}, {7, 8.0, 655360}};
  DataFileWriter writer;
  ASSERT_TRUE(writer.open(path.string(), kFdbDataMagic));
  for (const DataPoint& p : points)
    writer.append(p);
  ASSERT_TRUE(writer.close());

  // The companion file is there, and empty.
  ASSERT_TRUE(std::filesystem::exists(dir / "run.fdbsm.err"));
  EXPECT_EQ(std::filesystem::file_size(dir / "run.fdbsm.err"), 0u);

  std::string expected = "FDB_TUNE V1.0\n";
  for (const DataPoint& p : points) {
    char record[24] = {};
    record[0] = static_cast<char>(p.series);  // uint32 little-endian, then 4 reserved zeros
    std::memcpy(record + 8, &p.time, 8);
    std::memcpy(record + 16, &p.value, 8);
    expected.append(record, 24);
  }
  EXPECT_EQ(readAll(path), expected);

  std::vector<DataPoint> back;
  EXPECT_EQ(LoadDataFile(path.string(), kFdbDataMagic, 10,
                         [&](const DataPoint& p) { back.push_back(p); }),
            LoadStatus::Ok);
  ASSERT_EQ(back.size(), points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    EXPECT_EQ(back[i].series, points[i].series);
    EXPECT_EQ(back[i].time, points[i].time);
    EXPECT_EQ(back[i].value, points[i].value);
  }
}

TEST_F(ScopeFilesTest, DataFileLoadCases) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const std::string good = EncodeDataRecord({3, 12.0, 42.0});
  const std::string badSeries = EncodeDataRecord({10, 16.0, 1.0});
  struct Case {
    const char* name;
    std::string bytes;
    LoadStatus status;
    std::vector<double> values;  // of the points delivered, in order
  };
  const std::string magic = kFdbDataMagic;
  const Case cases[] = {
      {"onlyMagic", magic, LoadStatus::Ok, {}},
      {"partialTail", magic + good + good + good.substr(0, 23), LoadStatus::Ok, {42, 42}},
      {"shortMagic", magic.substr(0, 10), LoadStatus::BadMagic, {}},
      {"otherWindowsFile", std::string(kCapDataMagic) + good, LoadStatus::BadMagic, {}},
      // The points before the bad record stay.
      {"seriesOutOfRange", magic + good + badSeries + good, LoadStatus::BadData, {42}},
      // What a drive sends that is not a number is recorded as it came, and loads as it is:
      // the chart shows it as a gap.
      {"notANumber",
       magic + good + EncodeDataRecord({1, 20.0, kNaN}) + EncodeDataRecord({0, 20.0, kInf}) +
           EncodeDataRecord({1, 24.0, -kInf}) + good,
       LoadStatus::Ok,
       {42, kNaN, kInf, -kInf, 42}},
      // A point without a time has no place on the chart: it is passed over.
      {"timeNotANumber",
       magic + good + EncodeDataRecord({1, kNaN, 1.0}) + good,
       LoadStatus::Ok,
       {42, 42}},
  };
  for (const Case& c : cases) {
    const auto path = dir / (std::string(c.name) + ".fdbsm");
    writeAll(path, c.bytes);
    std::vector<double> values;
    EXPECT_EQ(LoadDataFile(path.string(), kFdbDataMagic, 10,
                           [&](const DataPoint& p) { values.push_back(p.value); }),
              c.status)
        << c.name;
    ASSERT_EQ(values.size(), c.values.size()) << c.name;
    for (size_t i = 0; i < values.size(); ++i) {
      // Bit for bit, so that a NaN compares too.
      EXPECT_EQ(std::memcmp(&values[i], &c.values[i], sizeof(double)), 0)
          << c.name << " point " << i << ": " << values[i];
    }
  }
  EXPECT_EQ(LoadDataFile((dir / "missing").string(), kFdbDataMagic, 10, [](const DataPoint&) {}),
            LoadStatus::OpenFailed);
}

TEST_F(ScopeFilesTest, DataFileThatCannotBeCreatedLeavesNothingOpen) {
  DataFileWriter writer;
  EXPECT_FALSE(writer.open((dir / "no-such-folder" / "x.fdbsm").string(), kFdbDataMagic));
  EXPECT_FALSE(writer.isOpen());
}

// A disk that fills up while recording: the writer says so while the recording still runs
// (not only when the file is closed), and writes nothing after the failure, so that what
// reached the disk is never followed by records out of place.
TEST_F(ScopeFilesTest, DataFileOnAFullDiskFailsEarlyAndStaysFailed) {
  const auto path = dir / "full.fdbsm";
  std::filesystem::create_symlink("/dev/full", path);
  DataFileWriter writer;
  ASSERT_TRUE(writer.open(path.string(), kFdbDataMagic));
  EXPECT_FALSE(writer.failed());
  // A second of samples at most (250 samples of ten points).
  int appended = 0;
  for (; !writer.failed() && appended < 2500; ++appended)
    writer.append({static_cast<uint32_t>(appended % 10), appended / 10 * 4.0, 1.0});
  EXPECT_TRUE(writer.failed()) << appended << " points appended without a failure";
  EXPECT_TRUE(writer.isOpen());
  EXPECT_FALSE(writer.close());
  EXPECT_FALSE(writer.isOpen());

  // The same writer takes a good file afterwards.
  ASSERT_TRUE(writer.open((dir / "good.fdbsm").string(), kFdbDataMagic));
  writer.append({0, 0.0, 1.0});
  EXPECT_FALSE(writer.failed());
  EXPECT_TRUE(writer.close());
  EXPECT_EQ(std::filesystem::file_size(dir / "good.fdbsm"), 14u + 24u);
}

TEST_F(ScopeFilesTest, ChartConfigTextAndRoundTrip) {
  std::vector<LineConfig> lines = {{true, true, false, false, -1500, 1500},
                                   {false, false, true, true, -327.68, 327.67}};
  EXPECT_EQ(FormatChartConfig(kFdbConfigHeader, lines),
            "FDB_TUNE CHART CONFIG V1.0\r\n"
            "1 1 0 0 -1500.000000 1500.000000\r\n"
            "0 0 1 1 -327.680000 327.670000\r\n");
  const auto path = dir / "chart.fdbcfg";
  ASSERT_TRUE(SaveChartConfig(path.string(), kFdbConfigHeader, lines));
  std::vector<LineConfig> back(2);
  ASSERT_EQ(LoadChartConfig(path.string(), kFdbConfigHeader, 2, back), ConfigStatus::Ok);
  EXPECT_EQ(FormatChartConfig(kFdbConfigHeader, back), readAll(path));

  // A file written with bare line feeds reads the same.
  writeAll(dir / "lf.fdbcfg", "FDB_TUNE CHART CONFIG V1.0\n1 0 1 0 5.5 6.5\n");
  std::vector<LineConfig> lf(2);
  lf[1].max = 77;
  ASSERT_EQ(LoadChartConfig((dir / "lf.fdbcfg").string(), kFdbConfigHeader, 2, lf),
            ConfigStatus::Ok);
  EXPECT_TRUE(lf[0].active);
  EXPECT_FALSE(lf[0].axisVisible);
  EXPECT_TRUE(lf[0].stairs);
  EXPECT_DOUBLE_EQ(lf[0].min, 5.5);
  EXPECT_DOUBLE_EQ(lf[0].max, 6.5);
  EXPECT_DOUBLE_EQ(lf[1].max, 77);  // no line for it: unchanged

  writeAll(dir / "cap.capcfg", FormatChartConfig(kCapConfigHeader, lines));
  std::vector<LineConfig> untouched(2);
  EXPECT_EQ(LoadChartConfig((dir / "cap.capcfg").string(), kFdbConfigHeader, 2, untouched),
            ConfigStatus::BadHeader);
  EXPECT_EQ(LoadChartConfig((dir / "none").string(), kFdbConfigHeader, 2, untouched),
            ConfigStatus::OpenFailed);
}

TEST_F(ScopeFilesTest, WideAxisLimitsLoadBackAsSaved) {
  // "%f" writes every digit of a large limit: such a line runs past 100 characters.
  const std::vector<LineConfig> lines = {{true, false, true, false, -1e300, 1e300},
                                         {false, true, false, true, 1e30, -3.4e38}};
  const auto path = dir / "wide.fdbcfg";
  ASSERT_TRUE(SaveChartConfig(path.string(), kFdbConfigHeader, lines));
  const std::string text = readAll(path);
  // Every line whole, with its line end: none is cut short or runs into the next.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
  char wideLine[700];
  std::snprintf(wideLine, sizeof wideLine, "1 0 1 0 %f %f\r\n", -1e300, 1e300);
  EXPECT_NE(text.find(wideLine), std::string::npos);
  std::vector<LineConfig> back(2);
  ASSERT_EQ(LoadChartConfig(path.string(), kFdbConfigHeader, 2, back), ConfigStatus::Ok);
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(back[i].active, lines[i].active) << i;
    EXPECT_EQ(back[i].stairs, lines[i].stairs) << i;
    EXPECT_EQ(back[i].min, lines[i].min) << i;
    EXPECT_EQ(back[i].max, lines[i].max) << i;
  }
  EXPECT_EQ(FormatChartConfig(kFdbConfigHeader, back), readAll(path));
}

TEST_F(ScopeFilesTest, FreeMemoryFromMeminfo) {
  writeAll(dir / "meminfo", "MemTotal:  1000 kB\nMemFree:  100 kB\nMemAvailable:  250 kB\n");
  EXPECT_EQ(FreeMemoryPercent((dir / "meminfo").string()), 25);
  writeAll(dir / "broken", "MemTotal:  0 kB\n");
  EXPECT_FALSE(FreeMemoryPercent((dir / "broken").string()).has_value());
  EXPECT_TRUE(FreeMemoryPercent().has_value());
}

}  // namespace
}  // namespace tessar::scope
