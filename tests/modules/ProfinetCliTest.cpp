// tessar-cli profinet against a simulated Varello drive on a pseudo-terminal: what show prints,
// what set-ip and set-mac store, and the exit statuses of what they refuse.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/TessarCli.h"
#include "shared/ProfinetRegisters.h"
#include "sim/Simulator.h"

namespace tessar {
namespace {

namespace pn = profinet;

// Fixture with one Varello V2 drive at node 2 on the simulator's pseudo-terminal; each test runs
// the CLI in-process against it.
class ProfinetCli : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::DriveSetup drive;
    drive.node = 2;
    drive.profile = sim::DriveProfileId::VarelloV2;
    sim::SimulatorOptions options;
    options.drives = {drive};
    // The simulator takes its time from now, so simulated time moves only when the test changes
    // that member.
    options.clock = [this] { return now; };
    simulator = std::make_unique<sim::Simulator>(options);
    std::string error;
    ASSERT_TRUE(simulator->start(&error)) << error;
  }
  void TearDown() override { simulator->stop(); }

  struct Run {
    int status;
    std::string out;
    std::string err;
  };
  // Runs "profinet" with the given arguments plus the simulator's port and a 200 ms timeout, and
  // captures the status and both streams.
  Run run(std::vector<std::string> args) {
    args.insert(args.begin(), "profinet");
    args.insert(args.end(), {"--port", simulator->ptyPath(), "--timeout", "200"});
    std::ostringstream out, err;
    const int status = RunTessarCli(args, out, err);
    return {status, out.str(), err.str()};
  }
  // Reads one register straight from the simulated drive, bypassing the CLI, to see what was
  // actually stored.
  uint16_t reg(int address) {
    uint16_t value = 0;
    EXPECT_EQ(simulator->drive(2)->readRegisters(static_cast<uint16_t>(address), 1, &value), 0);
    return value;
  }

  sim::DriveModel::Clock::time_point now = sim::DriveModel::Clock::now();
  std::unique_ptr<sim::Simulator> simulator;
};

TEST_F(ProfinetCli, ShowPrintsWhatTheInterfaceReports) {
  const Run r = run({"show", "--node", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Firmware: V01 r03\nProduct Code: 0A31\nIP Address: 192.168.0.10\n"
            "MAC Address: 00-55-11-22-33-44\nStatus: 0000H\nUpdate Time: -1 ms\n");
  // No drive answers at node 7: status 1, nothing on standard output, and the failure on standard
  // error.
  const Run absent = run({"show", "--node", "7"});
  EXPECT_EQ(absent.status, 1);
  EXPECT_EQ(absent.out, "");
  EXPECT_NE(absent.err.find("Unable to read data!"), std::string::npos);
}

TEST_F(ProfinetCli, StoresAndRefusals) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* said;
  };
  // Status 2 is for arguments refused before anything is sent, including a missing --yes; status 1
  // is for a store that fails on the wire, here at the absent node 7. IP bytes are numbered from
  // the right, so the empty third part of "10.0..1" is byte 1. "a-b-c-d-e-f" passes parsing with
  // single digits, so its failure comes from the store.
  const Case cases[] = {
      {{"set-ip", "10.0.300.1", "--yes"}, 2, "300"},
      {{"set-ip", "10.0.0", "--yes"}, 2, "A.B.C.D"},
      {{"set-ip", "10.0..1", "--yes"}, 2, "byte 1"},
      {{"set-ip", "10.0.0.1"}, 2, "Give --yes"},
      {{"set-mac", "00-11-22-33-44-GG", "--yes"}, 2, "not a hexadecimal byte"},
      {{"set-mac", "00-11-22-33-44", "--yes"}, 2, "XX-XX-XX-XX-XX-XX"},
      {{"set-mac", "00-11-22-33-44-55"}, 2, "Give --yes"},
      {{"set-ip", "10.0.0.1", "--yes", "--node", "7"}, 1, "Unable to store new IP Address!"},
      {{"set-mac", "a-b-c-d-e-f", "--yes", "--node", "7"}, 1, "Unable to store new MAC Address!"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    // Cases without their own --node go to the drive at node 2.
    if (std::find(args.begin(), args.end(), "--node") == args.end())
      args.insert(args.end(), {"--node", "2"});
    const Run r = run(args);
    SCOPED_TRACE(r.err);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.said), std::string::npos);
  }
  // Nothing of the refused ones reached the drive.
  EXPECT_EQ(reg(pn::kIpRegister), 0xC0A8);
  EXPECT_EQ(reg(pn::kMacRegister), 0x3344);

  Run r = run({"set-ip", "10.1.2.254", "--yes", "--node", "2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "New configuration stored succesfully!\n");
  EXPECT_EQ(reg(pn::kIpRegister), 0x0A01);
  EXPECT_EQ(reg(pn::kIpRegister + 1), 0x02FE);
  r = run({"set-mac", "02-1a-2B-3c-4D-5e", "--yes", "--node", "2"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Hex digits are taken in either case, and the MAC goes out last bytes first: 4D-5E at
  // kMacRegister, 2B-3C at +1, 02-1A at +2.
  EXPECT_EQ(reg(pn::kMacRegister), 0x4D5E);
  EXPECT_EQ(reg(pn::kMacRegister + 1), 0x2B3C);
  EXPECT_EQ(reg(pn::kMacRegister + 2), 0x021A);
}

}  // namespace
}  // namespace tessar
