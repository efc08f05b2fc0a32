// tessar-cli acquire --capping and capping start|stop|status against a simulated capper over a
// real pseudo-terminal.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "AcquisitionFixture.h"
#include "cli/TessarCli.h"

namespace tessar::testing {
namespace {

// Reads the whole file in binary mode, so the record bytes come back exactly as written; a file
// that cannot be opened gives an empty string.
std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Runs the command-line tool in-process against the fixture's capping drive.
class CappingCliTest : public AcquisitionFixture {
 protected:
  void SetUp() override {
    AcquisitionFixture::SetUp();
    // Must be set here, before any start(), since start() reads it to give the drive the capping
    // program instead of the oscillating one.
    capping = true;
  }
  int run(std::vector<std::string> tail) {
    // Every command gets the simulator's port, 115200 baud and a 100 timeout, with the test's own
    // arguments after these.
    std::vector<std::string> args = {"--port", simulator->ptyPath(), "--baud",
                                     "115200", "--timeout",          "100"};
    args.insert(args.end(), tail.begin(), tail.end());
    // Emptying both streams first means out and err hold only this run's output.
    out.str("");
    err.str("");
    return RunTessarCli(args, out, err);
  }
  std::ostringstream out, err;
};

TEST_F(CappingCliTest, CycleStartStopAndStatus) {
  // The false leaves the port unopened by the program, so the command-line tool can open it.
  ASSERT_NO_FATAL_FAILURE(start(std::nullopt, false));
  ASSERT_EQ(run({"capping", "status", "--node", "3"}), 0) << err.str();
  EXPECT_NE(out.str().find("Start_Stop_Cycle: 0\n"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("Kt: 0.4\n"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("Capper Cycle Phase: 0\n"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("Analog_In0_Out: 7200 0.1 rpm\n"), std::string::npos) << out.str();

  ASSERT_EQ(run({"capping", "start", "--node", "3"}), 0) << err.str();
  EXPECT_EQ(drive().cappingPhase(), 1);
  ASSERT_EQ(run({"capping", "status", "--node", "3"}), 0) << err.str();
  EXPECT_NE(out.str().find("Start_Stop_Cycle: 1\n"), std::string::npos) << out.str();
  ASSERT_EQ(run({"capping", "stop", "--node", "3"}), 0) << err.str();
  EXPECT_EQ(drive().cappingPhase(), 0);

  EXPECT_EQ(run({"capping", "status", "--node", "0"}), 2);
  // A node that does not answer exits with 1, unlike the 2 given for node 0.
  EXPECT_EQ(run({"capping", "status", "--node", "7"}), 1);  // nobody there
  EXPECT_NE(err.str().find("cannot read the capping debug values"), std::string::npos);
}

// Eight records per record of the drive, series 0..7, 2 ms apart; CSV with eight columns.
TEST_F(CappingCliTest, RecordsTheCappingDataFileAndCsv) {
  ASSERT_NO_FATAL_FAILURE(start(std::nullopt, false));
  ASSERT_EQ(run({"capping", "start", "--node", "3"}), 0) << err.str();
  const auto data = dir / "cycle.capsm";
  ASSERT_EQ(
      run({"acquire", "--capping", "--seconds", "0.6", "--node", "3", "--out", data.string()}), 0)
      << err.str();
  const std::string bytes = readAll(data);
  ASSERT_GT(bytes.size(), 14u);
  EXPECT_EQ(bytes.substr(0, 14), "CAP_TUNE V1.0\n");
  // The file is a 14-byte header followed by 24-byte records, eight for each drive record. For
  // example, 14 + 8 * 24 * 60 = 11534 bytes gives 60 records.
  ASSERT_EQ((bytes.size() - 14) % (8 * 24), 0u);
  const size_t records = (bytes.size() - 14) / (8 * 24);
  EXPECT_GT(records, 50u);
  for (size_t k = 0; k < records; ++k) {
    for (uint32_t s = 0; s < 8; ++s) {
      uint32_t series = 0;
      double time = 0;
      // memcpy reads the series (4 bytes at offset 0) and the time (a double at offset 8) without
      // relying on alignment inside the string.
      std::memcpy(&series, bytes.data() + 14 + 24 * (8 * k + s), 4);
      std::memcpy(&time, bytes.data() + 14 + 24 * (8 * k + s) + 8, 8);
      ASSERT_EQ(series, s) << k;
      // Record k's time is 2k ms. Exact equality holds because these small integers are exact in a
      // double.
      ASSERT_EQ(time, 2.0 * static_cast<double>(k)) << k;
    }
  }
  EXPECT_TRUE(std::filesystem::exists(dir / "cycle.capsm.err"));
  EXPECT_NE(out.str().find(std::to_string(records) + " records"), std::string::npos) << out.str();

  const auto csv = dir / "cycle.csv";
  ASSERT_EQ(run({"acquire", "--capping", "--seconds", "0.3", "--node", "3", "--out", csv.string()}),
            0)
      << err.str();
  std::istringstream lines(readAll(csv));
  std::string line;
  std::getline(lines, line);
  // getline strips only the '\n', so the '\r' of each CRLF line stays in the compared text.
  EXPECT_EQ(line,
            "Time (ms),RefSpeed,RealSpeed,RefCurrent,RealCurrent,Cap_Phase,Cap_Free,"
            "RefPosition,RealPosition\r");
  std::getline(lines, line);
  EXPECT_EQ(line.rfind("0,", 0), 0u);
  // Eight commas mean nine columns: the time and the eight series.
  EXPECT_EQ(std::count(line.begin(), line.end(), ','), 8);

  EXPECT_EQ(run({"acquire", "--capping", "--hi-speed", "--seconds", "1", "--out",
                 (dir / "x.capsm").string()}),
            2);
}

}  // namespace
}  // namespace tessar::testing
