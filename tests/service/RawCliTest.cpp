// tessar-cli raw against a simulated drive at node 1 on a pseudo-terminal: the bytes of one
// exchange, the value, the exit statuses, and one attempt even for a silent node.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/TessarCli.h"
#include "sim/Simulator.h"
#include "support/TempDir.h"

namespace tessar {
namespace {

// Exit status and the captured output and error text of one in-process run of the command line.
struct CliRun {
  int status;
  std::string out;
  std::string err;
};

class RawCli : public ::testing::Test {
 protected:
  // One simulated drive of the VarelloV2 profile at node 1; if the simulator fails to start, the
  // test stops with its error text.
  void SetUp() override {
    sim::DriveSetup drive;
    drive.node = 1;
    drive.profile = sim::DriveProfileId::VarelloV2;
    sim::SimulatorOptions options;
    options.drives = {drive};
    simulator = std::make_unique<sim::Simulator>(options);
    std::string error;
    ASSERT_TRUE(simulator->start(&error)) << error;
  }
  void TearDown() override { simulator->stop(); }

  // Puts the "raw" subcommand first and appends the pseudo-terminal port, 57600 baud and a 200 ms
  // timeout, so each case lists only node, function code, register and value. Output goes to
  // string streams, not to the process's own streams.
  CliRun run(std::vector<std::string> args) {
    args.insert(args.begin(), "raw");
    args.insert(args.end(),
                {"--port", simulator->ptyPath(), "--baud", "57600", "--timeout", "200"});
    std::ostringstream out;
    std::ostringstream err;
    const int status = RunTessarCli(args, out, err);
    return {status, out.str(), err.str()};
  }
  // Reads one register straight from the simulated drive, not through the command line, so the
  // tests check what a write left behind. A non-zero result from readRegisters fails the
  // expectation and 0 is returned.
  uint16_t reg(int address) {
    uint16_t value = 0;
    EXPECT_EQ(simulator->drive(1)->readRegisters(static_cast<uint16_t>(address), 1, &value), 0);
    return value;
  }

  std::unique_ptr<sim::Simulator> simulator;
};

TEST_F(RawCli, ReadPrintsBothFramesAndTheValue) {
  // High word first: 0x0001 and 0x86A0 together are 0x186A0, which is 100000, the value the third
  // line must show.
  const uint16_t words[2] = {0x0001, 0x86A0};
  ASSERT_EQ(simulator->drive(1)->writeRegisters(0x1017, 2, words), 0);
  // The register is given in hex without a prefix, and a read without --words asks for two
  // registers, as the count 00 02 in the request shows.
  const CliRun r = run({"--node", "1", "--fc", "3", "--reg", "1017"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::string tx, rx, value;
  std::getline(lines, tx);
  std::getline(lines, rx);
  std::getline(lines, value);
  EXPECT_EQ(tx.substr(0, 21), "TX: 01 03 10 17 00 02");
  // "TX:" plus eight bytes of three characters each (" XX"): the six shown and two more, which in
  // a Modbus RTU frame are its CRC.
  EXPECT_EQ(tx.size(), 3 + 8 * 3u);
  EXPECT_EQ(rx.substr(0, 24), "RX: 01 03 04 00 01 86 A0");
  // Nine bytes: node, function code, byte count 04, the four data bytes and two more.
  EXPECT_EQ(rx.size(), 3 + 9 * 3u);
  EXPECT_EQ(value, "100000 (186A0H)");
}

TEST_F(RawCli, WritesAndTheirExitStatuses) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* said;  // in the output (status 0) or the message
  };
  // Order matters. The node-0 broadcast is the last write to 0x1019, and the write of 70000 is the
  // last to 0x1017, which the checks after the loop read. Status 0 is success, 1 a refusal or
  // silence, and 2 a refused command line; "1A" without its H suffix is refused.
  const Case cases[] = {
      {{"--node", "1", "--fc", "6", "--reg", "1019", "1AH"}, 0, "26 (1AH)"},
      {{"--node", "1", "--fc", "16", "--reg", "1017", "70000"}, 0, "70000 (11170H)"},
      {{"--node", "1", "--fc", "16", "--words", "1", "--reg", "1019", "0x2A"}, 0, "42 (2AH)"},
      {{"--node", "0", "--fc", "6", "--reg", "1019", "9"}, 0, "RX:\n9 (9H)"},
      {{"--node", "1", "--fc", "3", "--reg", "0F00", "--words", "1"},
       1,
       "Exception 02: Illegal data address"},
      {{"--node", "1", "--fc", "6", "--reg", "4000", "1"}, 1, "Exception 03: Illegal data value"},
      {{"--node", "9", "--fc", "3", "--reg", "4000"}, 1, "No reply from node 9"},
      {{"--node", "1", "--fc", "6", "--reg", "1019", "1A"}, 2, "1A"},
      {{"--node", "1", "--fc", "6", "--reg", "1019"}, 2, "a write takes a VALUE"},
      {{"--node", "1", "--fc", "6", "--words", "2", "--reg", "1019", "1"}, 2, "one register"},
      {{"--node", "1", "--fc", "4", "--reg", "1019"}, 2, "--fc must be 3, 6 or 16"},
      {{"--node", "1", "--fc", "3", "--reg", "1019", "5"}, 2, "takes no VALUE"},
      {{"--node", "1", "--fc", "3", "--reg", "10000"}, 2, "bad register"},
  };
  for (const Case& c : cases) {
    const CliRun r = run(c.args);
    SCOPED_TRACE(r.out + r.err);
    EXPECT_EQ(r.status, c.status);
    // For status 0 the expected text is sought in the output, otherwise in the error text.
    EXPECT_NE((c.status == 0 ? r.out : r.err).find(c.said), std::string::npos);
  }
  EXPECT_EQ(reg(0x1019), 9);  // the broadcast reached the drive
  EXPECT_EQ(reg(0x1017), 1);  // 70000 = 11170H, high word first
  // Low word of 70000: 70000 - 65536 = 4464, which is 0x1170.
  EXPECT_EQ(reg(0x1018), 70000 - 65536);
}

// Node 9 does not exist, so the request times out. The communication log written with --log must
// hold exactly one request line, which shows that a silent node gets no second attempt.
TEST_F(RawCli, ASilentNodeIsAskedOnce) {
  const auto dir = testing::MakeTestDir("tessar-raw-cli");
  const std::string log = (dir / "comm.log").string();
  const CliRun r = run({"--node", "9", "--fc", "3", "--reg", "4000", "--log", log});
  EXPECT_EQ(r.status, 1);
  std::ifstream in(log);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t requests = 0;
  // The next search starts one past the last match, so each logged request is counted once.
  for (size_t at = text.find("] TX:"); at != std::string::npos; at = text.find("] TX:", at + 1))
    ++requests;
  EXPECT_EQ(requests, 1u);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tessar
