// tessar-cli acquire against a simulated Varello drive over a real pseudo-terminal: the data
// file and the CSV it records, a read failure that keeps what was recorded, and its usage
// errors.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "AcquisitionFixture.h"
#include "cli/TessarCli.h"

namespace tessar::testing {
namespace {

using namespace std::chrono_literals;

std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class AcquireCliTest : public AcquisitionFixture {
 protected:
  int run(std::vector<std::string> tail) {
    // A reply that does not come ends a recording at once, so the time-out is one a loaded
    // machine cannot miss by accident.
    std::vector<std::string> args = {"--port", simulator->ptyPath(), "--baud",
                                     "115200", "--timeout",          "1000"};
    args.insert(args.end(), tail.begin(), tail.end());
    out.str("");
    err.str("");
    return RunTessarCli(args, out, err);
  }
  std::ostringstream out, err;
};

// Checks the data file record by record: ten records per sample, series 0..9, one time each,
// times 4 ms apart or a multiple of it, the following error the positions' difference.
size_t checkDataFile(const std::string& bytes) {
  if (bytes.size() < 14) {
    ADD_FAILURE() << "no magic line";
    return 0;
  }
  EXPECT_EQ(bytes.substr(0, 14), "FDB_TUNE V1.0\n");
  EXPECT_EQ((bytes.size() - 14) % 240, 0u);
  const size_t samples = (bytes.size() - 14) / 240;
  double previous = -4;
  for (size_t k = 0; k < samples; ++k) {
    double time0 = 0;
    double values[10];
    for (uint32_t s = 0; s < 10; ++s) {
      const char* r = bytes.data() + 14 + 24 * (10 * k + s);
      uint32_t series = 0;
      double time = 0;
      std::memcpy(&series, r, 4);
      std::memcpy(&time, r + 8, 8);
      std::memcpy(&values[s], r + 16, 8);
      EXPECT_EQ(series, s) << "sample " << k;
      if (s == 0) time0 = time;
      EXPECT_EQ(time, time0) << "sample " << k;
    }
    EXPECT_GT(time0, previous);
    EXPECT_EQ(std::fmod(time0, 4.0), 0.0);
    EXPECT_EQ(values[8], values[6] - values[7]);
    previous = time0;
    if (::testing::Test::HasFailure()) break;
  }
  return samples;
}

TEST_F(AcquireCliTest, RecordsTheDataFileAndCsv) {
  ASSERT_NO_FATAL_FAILURE(start(std::nullopt, false));
  const auto data = dir / "run.fdbsm";
  ASSERT_EQ(run({"acquire", "--seconds", "1", "--node", "3", "--out", data.string()}), 0)
      << err.str();
  const size_t samples = checkDataFile(readAll(data));
  // The reads begin some 420 ms after the start, as the window's do: about 145 samples on an
  // idle machine (how many is the benchmark's business, not a test's).
  EXPECT_GT(samples, 0u);
  EXPECT_NE(out.str().find(std::to_string(samples) + " samples"), std::string::npos) << out.str();

  const auto csv = dir / "run.csv";
  ASSERT_EQ(run({"acquire", "--seconds", "0.5", "--node", "3", "--out", csv.string()}), 0)
      << err.str();
  std::istringstream lines(readAll(csv));
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line.rfind("Time (ms),RefSpeed,RealSpeed,", 0), 0u);
  std::getline(lines, line);
  EXPECT_EQ(line.rfind("0,", 0), 0u);
  EXPECT_EQ(std::count(line.begin(), line.end(), ','), 10);
}

TEST_F(AcquireCliTest, ReadFailureExitsWithOneAndKeepsTheRecording) {
  ASSERT_NO_FATAL_FAILURE(start(std::nullopt, false));
  const auto data = dir / "cut.fdbsm";
  // The drive falls silent once the file holds 20 samples, however slowly the machine runs.
  std::thread silence([this, data] {
    const auto limit = std::chrono::steady_clock::now() + 15s;
    const auto size = [&data] {
      std::error_code error;
      const auto bytes = std::filesystem::file_size(data, error);
      return error ? 0 : bytes;
    };
    while (std::chrono::steady_clock::now() < limit && size() < 14 + 240 * 20)
      std::this_thread::sleep_for(10ms);
    silenceDrive();
  });
  const int status =
      run({"--single", "acquire", "--seconds", "20", "--node", "3", "--out", data.string()});
  silence.join();
  EXPECT_EQ(status, 1);
  EXPECT_NE(err.str().find("unable to read data from drive"), std::string::npos) << err.str();
  EXPECT_GT(checkDataFile(readAll(data)), 20u);
}

TEST_F(AcquireCliTest, FileThatCannotBeWrittenExitsWithOne) {
  ASSERT_NO_FATAL_FAILURE(start(std::nullopt, false));
  const auto full = dir / "full.fdbsm";
  std::filesystem::create_symlink("/dev/full", full);
  EXPECT_EQ(run({"acquire", "--seconds", "0.8", "--node", "3", "--out", full.string()}), 1);
  EXPECT_NE(err.str().find("writing " + full.string() + " failed"), std::string::npos) << err.str();
}

TEST_F(AcquireCliTest, UsageErrors) {
  ASSERT_NO_FATAL_FAILURE(start(std::nullopt, false));
  EXPECT_EQ(run({"acquire", "--seconds", "1", "--out", (dir / "x").string(), "--node", "300"}), 2);
  std::ostringstream o, e;
  EXPECT_EQ(RunTessarCli({"--port", simulator->ptyPath(), "--baud", "57600", "acquire", "--seconds",
                          "1", "--hi-speed", "--out", (dir / "x").string()},
                         o, e),
            2);
  EXPECT_NE(e.str().find("--baud 115200"), std::string::npos);
  EXPECT_EQ(run({"acquire", "--seconds", "1", "--node", "3", "--out",
                 (dir / "no-folder" / "x.fdbsm").string()}),
            1);
}

}  // namespace
}  // namespace tessar::testing
