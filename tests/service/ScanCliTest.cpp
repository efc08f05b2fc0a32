// tessar-cli scan, set-node, set-baud and set-ip against simulated drives: on a pseudo-terminal
// whose rate the drives follow, and over Modbus TCP on loopback addresses only (the address
// scans here are given a 127.0.0.x subnet explicitly).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/TessarCli.h"
#include "sim/DriveLink.h"
#include "sim/Simulator.h"
#include "support/TempDir.h"

namespace tessar {
namespace {

namespace fs = std::filesystem;

struct CliRun {
  int status;
  std::string out;
  std::string err;
};

// Runs the command line in-process with the arguments exactly as given, so each test supplies the
// subcommand and the link options itself.
CliRun RunCli(std::vector<std::string> args) {
  std::ostringstream out;
  std::ostringstream err;
  const int status = RunTessarCli(args, out, err);
  return {status, out.str(), err.str()};
}

// A VarelloV2 drive. A baud of 0 and an empty host are handed to the simulator as they are; the
// address-scan test gives each drive its own loopback host.
sim::DriveSetup Drive(int node, uint32_t baud = 0, const char* host = "") {
  sim::DriveSetup drive;
  drive.node = node;
  drive.profile = sim::DriveProfileId::VarelloV2;
  drive.baud = baud;
  drive.tcpHost = host;
  return drive;
}

class ScanCli : public ::testing::Test {
 protected:
  // The earlier value of XDG_CONFIG_HOME is saved, so TearDown can restore it, or unset the
  // variable if it was not set before.
  void SetUp() override {
    dir = testing::MakeTestDir("tessar-scan-cli");
    // The guard bytes live in the program's settings, in a folder of this test's own.
    const char* old = std::getenv("XDG_CONFIG_HOME");
    if (old != nullptr) oldConfig = old;
    ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  }
  // Stops the simulator and restores the environment before the test directory with the settings
  // file is removed.
  void TearDown() override {
    if (simulator) simulator->stop();
    if (oldConfig) {
      ::setenv("XDG_CONFIG_HOME", oldConfig->c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
    fs::remove_all(dir);
  }
  // With rtu false the simulator serves Modbus TCP instead of the pseudo-terminal. ASSERT_TRUE
  // here only leaves this helper, which is why callers wrap start in ASSERT_NO_FATAL_FAILURE.
  void start(std::vector<sim::DriveSetup> drives, bool rtu = true) {
    sim::SimulatorOptions options;
    options.rtu = rtu;
    options.drives = std::move(drives);
    simulator = std::make_unique<sim::Simulator>(options);
    std::string error;
    ASSERT_TRUE(simulator->start(&error)) << error;
  }
  std::vector<std::string> serial(std::vector<std::string> args) {
    args.insert(args.end(),
                {"--port", simulator->ptyPath(), "--baud", "57600", "--timeout", "200"});
    return args;
  }
  // Writes the [DriveGuards] section into KORA/tessar-monitor.ini under the test's config folder,
  // where the command line looks for its guard values.
  void writeGuards() {
    fs::create_directories(dir / "KORA");
    std::ofstream(dir / "KORA" / "tessar-monitor.ini")
        << "[DriveGuards]\nNodeId=0xA5\nBaudRate=195\n";
  }

  fs::path dir;
  std::optional<std::string> oldConfig;
  std::unique_ptr<sim::Simulator> simulator;
};

// The drive waits in its boot loader at 19200 while the command runs at 57600. Only --all-bauds
// finds it, and its line ends in "boot". The second scan covers nodes 1 to 4 at one rate only, so
// nothing is found: status 1, no output, and the message on the error stream.
TEST_F(ScanCli, ASerialScanPrintsRateNodeModelAndTheBootLoaderFlag) {
  sim::DriveSetup boot = Drive(6, 19200);
  boot.boot = true;
  ASSERT_NO_FATAL_FAILURE(start({boot}));
  CliRun r = RunCli(serial({"scan", "--from", "1", "--to", "8", "--all-bauds"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "19200 6 WQF01 (02) boot\n");

  r = RunCli(serial({"scan", "--from", "1", "--to", "4"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "tessar-cli: No device found!\n");
}

// The drives are set up at .9 and then .5 but are listed in address order. A scan without
// --subnet, or with a four-part subnet, is refused with status 2.
TEST_F(ScanCli, AnAddressScanPrintsTheDrivesOfALoopbackSubnetInAddressOrder) {
  ASSERT_NO_FATAL_FAILURE(
      start({Drive(9, 0, "127.0.0.9"), Drive(5, 0, "127.0.0.5")}, /*rtu=*/false));
  const std::string tcp = "127.0.0.5:" + std::to_string(simulator->tcpPort());
  CliRun r = RunCli({"scan", "--tcp", tcp, "--subnet", "127.0.0"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "127.0.0.5 1 WQF01 (02)\n127.0.0.9 1 WQF01 (02)\n");
  EXPECT_EQ(RunCli({"scan", "--tcp", tcp}).status, 2);
  EXPECT_EQ(RunCli({"scan", "--tcp", tcp, "--subnet", "127.0.0.1"}).status, 2);
}

// Without a settings file, set-node fails with status 1 and stores no node id. With a group- and
// world-readable file it succeeds with a warning; once the file is owner-only, the error stream is
// empty. The drive is still addressed as node 4 after set-node. set-baud 9600 is refused with
// status 2, and 19200 is stored as baud index 3.
TEST_F(ScanCli, SettingsAreWrittenWithTheGuardBytesOfTheSettingsFileOnly) {
  sim::DriveSetup pkr10 = Drive(4);
  pkr10.profile = sim::DriveProfileId::Tessar;
  pkr10.type = 19;
  ASSERT_NO_FATAL_FAILURE(start({pkr10}));
  CliRun r = RunCli(serial({"set-node", "--node", "4", "12"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("guard bytes are not set"), std::string::npos) << r.err;
  EXPECT_EQ(simulator->drive(4)->nvImage().registers.count(sim::kNodeIdRegister), 0u);

  // A settings file that others can read still works, with a warning.
  writeGuards();
  const fs::path ini = dir / "KORA" / "tessar-monitor.ini";
  fs::permissions(ini, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                           fs::perms::others_read);
  r = RunCli(serial({"set-node", "--node", "4", "12"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "tessar-cli: warning: The settings file " + ini.string() +
                       " holds access codes and guard values, and other users of this computer "
                       "can read it. Only its owner should be able to (chmod 600 " +
                       ini.string() + ").\n");
  EXPECT_EQ(RunCli(serial({"set-baud", "--node", "4", "9600"})).status, 2);
  fs::permissions(ini, fs::perms::owner_read | fs::perms::owner_write);
  r = RunCli(serial({"set-baud", "--node", "4", "19200"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const sim::NvImage image = simulator->drive(4)->nvImage();
  EXPECT_EQ(image.registers.at(sim::kNodeIdRegister), 12);
  EXPECT_EQ(image.registers.at(sim::kBaudIndexRegister), 3);
}

TEST_F(ScanCli, AnAddressOctetOutOfRangeIsRefusedAndNothingIsWritten) {
  ASSERT_NO_FATAL_FAILURE(start({Drive(1)}));
  // In turn: an octet over 255, three parts, a non-digit and five parts, each refused with status
  // 2.
  for (const char* address : {"10.0.0.300", "10.0.0", "10.0.0.x", "10.0.0.1.2"}) {
    const CliRun r = RunCli(serial(
        {"set-ip", "--address", address, "--netmask", "255.255.255.0", "--gateway", "10.0.0.1"}));
    EXPECT_EQ(r.status, 2) << address;
  }
  // No refused address reached the drive's stored image.
  EXPECT_EQ(simulator->drive(1)->nvImage().registers.count(sim::kIpAddressRegister), 0u);
  const CliRun r = RunCli(serial({"set-ip", "--address", "10.0.0.30", "--netmask", "255.255.255.0",
                                  "--gateway", "10.0.0.1", "--conn-timeout", "20"}));
  EXPECT_EQ(r.status, 0) << r.err;
  const sim::NvImage image = simulator->drive(1)->nvImage();
  EXPECT_EQ(image.registers.at(sim::kIpAddressRegister), 0x0A00);
  EXPECT_EQ(image.registers.at(sim::kIpAddressRegister + 1), 0x001E);
  EXPECT_EQ(image.registers.at(sim::kConnectionTimeoutRegister), 20);
}

}  // namespace
}  // namespace tessar
