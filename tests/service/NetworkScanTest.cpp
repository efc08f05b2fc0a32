// The network scan and the device settings of a found drive, against simulated drives: on the
// serial line through the program's own termios code on a pseudo-terminal, whose rate the
// simulated drives follow as a UART would, and over Modbus TCP on loopback.
//
// Network safety: every address scan here probes a 127.0.0.x subnet, given explicitly, and
// the simulated drives listen on 127.0.0.x addresses at a port picked free at run time.
// Nothing is ever sent to the machine's real network.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "app/AppState.h"
#include "service/DeviceConfig.h"
#include "service/NetworkScan.h"
#include "shared/DriveCommands.h"
#include "sim/DriveLink.h"
#include "sim/Simulator.h"
#include "support/ProgramOnSimulator.h"
#include "support/ScriptedPrompter.h"

namespace tessar {
namespace {

using testing::ScriptedPrompter;

// Runs NetworkScan and DeviceConfig against a sim::Simulator: SerialScanTest talks to it on the
// pseudo-terminal that OpenProgramOn opens, and AddressScanTest talks to it over Modbus TCP at the
// simulator's port. Each fixture's start builds the simulator from a list of DriveSetup values,
// then sets up AppState, then creates a NetworkScan over that state. TearDown undoes this in
// reverse order: scan, link, state, simulator. ScanLog records what the hooks report during run,
// and each test checks statuses, found lines and progress after run returns. The configuration
// tests store settings through DeviceConfig, reset the drive through its command register, and
// then scan again. k57600 is the settings.baudIndex value that start uses by default.
constexpr int k57600 = 6;
// Carries the simulator's node-id and baud-index guard bytes into storeSerial; the refusal test
// replaces one or the other with zero to show the drive then rejects the write.
constexpr LinkGuards kGuards{sim::kNodeIdGuard, sim::kBaudIndexGuard};

// With baud left at 0, the drive answers at the link's own rate, as the 57.6K lines of the tests
// that omit it show; the 30 ms reset time is what the tests' 60 ms sleeps after a reset command
// wait out.
sim::DriveSetup Drive(int node, uint32_t baud = 0) {
  sim::DriveSetup drive;
  drive.node = node;
  drive.profile = sim::DriveProfileId::VarelloV2;  // WQF01 (02), with the Ethernet settings
  drive.baud = baud;
  drive.resetTime = std::chrono::milliseconds(30);
  return drive;
}

// A drive with only the serial settings: the Tessar profile as a PKR10.
sim::DriveSetup SerialDrive(int node, uint32_t baud = 0) {
  // Type 19 over the Tessar profile is what the found lines list as PKR10 (01).
  sim::DriveSetup drive = Drive(node, baud);
  drive.profile = sim::DriveProfileId::Tessar;
  drive.type = 19;
  return drive;
}

// What a scan told its window.
struct ScanLog {
  // In arrival order; in the current-rate mode the first status run reports is an empty string.
  std::vector<std::string> statuses;
  std::vector<std::string> lines;
  // Pairs of value and maximum; tests read the last pair to see whether the bar ended full.
  std::vector<std::pair<int, int>> progress;

  // The lambdas capture this, so the ScanLog must outlive the run call that uses these hooks;
  // found's first argument is ignored.
  ScanHooks hooks() {
    ScanHooks hooks;
    hooks.status = [this](const std::string& text) { statuses.push_back(text); };
    hooks.progress = [this](int value, int maximum) { progress.emplace_back(value, maximum); };
    hooks.found = [this](int, const std::string& line) { lines.push_back(line); };
    return hooks;
  }
  bool saw(const std::string& status) const {
    return std::find(statuses.begin(), statuses.end(), status) != statuses.end();
  }
  // Substring match, used to prove that no status at all mentioned a given rate.
  bool sawPart(const std::string& part) const {
    return std::any_of(statuses.begin(), statuses.end(),
                       [&](const std::string& s) { return s.find(part) != std::string::npos; });
  }
};

class SerialScanTest : public ::testing::Test {
 protected:
  // ASSERTs here return only from start, so callers wrap it in ASSERT_NO_FATAL_FAILURE. The link
  // is closed and reopened so the new baud index and 300 ms first-byte time-outs, set in both
  // settings and link, take effect; expectLinkRestored checks for these same values later.
  void start(std::vector<sim::DriveSetup> drives, int baudIndex = k57600) {
    sim::SimulatorOptions options;
    options.drives = std::move(drives);
    simulator = std::make_unique<sim::Simulator>(options);
    std::string error;
    ASSERT_TRUE(simulator->start(&error)) << error;
    ASSERT_NO_FATAL_FAILURE(testing::OpenProgramOn(simulator->ptyPath(), state, prompter));
    state->master.CloseLink();
    state->settings.baudIndex = baudIndex;
    state->settings.firstByteTimeoutMs = 300;
    state->link.FirstByteTimeoutMs = 300;
    ASSERT_EQ(state->master.OpenLink(), 0);
    scan = std::make_unique<NetworkScan>(*state);
  }
  // The scan goes first because it holds a reference to state, and the simulator stops last so the
  // link never loses its far end while open.
  void TearDown() override {
    scan.reset();
    if (state) state->master.CloseLink();
    state.reset();
    if (simulator) simulator->stop();
  }
  // The link is as the scan found it: rate, time-outs, one attempt per request off, open.
  void expectLinkRestored(int baudIndex) {
    EXPECT_EQ(state->settings.baudIndex, baudIndex);
    EXPECT_EQ(state->link.FirstByteTimeoutMs, 300);
    EXPECT_FALSE(state->link.SingleAttempt);
    EXPECT_TRUE(state->link.LinkOpen);
  }

  std::unique_ptr<sim::Simulator> simulator;
  std::unique_ptr<AppState> state;
  // Filled in by OpenProgramOn and not owned by the fixture.
  ScriptedPrompter* prompter = nullptr;
  std::unique_ptr<NetworkScan> scan;
};

// A drive at 19200 across nodes 1..8 with all rates. The faster positions 0..2 are swept fully,
// the sweep at position 3 (19.2K) is finished, and the scan stops there. The bar still ends full
// at 64/64.
TEST_F(SerialScanTest, AllRatesFindADriveAt19200AfterSweepingTheFasterRatesAndStopThere) {
  ASSERT_NO_FATAL_FAILURE(start({Drive(5, 19200)}));
  ScanLog log;
  ScanParameters parameters;
  parameters.startNode = 1;
  parameters.endNode = 8;
  parameters.stopFirst = false;
  parameters.currentBaudOnly = false;
  ASSERT_EQ(scan->run(parameters, log.hooks()), 1);

  EXPECT_EQ(log.lines, std::vector<std::string>{"Baud:  at 19.2K  Id: 005 : WQF01 (02)"});
  const FoundDevice& device = scan->devices()[0];
  EXPECT_EQ(device.node, 5);
  EXPECT_EQ(device.baudPos, 3);
  EXPECT_TRUE(device.configurable);
  EXPECT_TRUE(device.netOptions);
  // Positions 0..2 swept whole, the sweep at 19.2K completed, nothing below it tried.
  EXPECT_TRUE(log.saw("Searching for node: 8 at 38.4K"));
  EXPECT_TRUE(log.saw("Searching for node: 8 at 19.2K"));
  EXPECT_FALSE(log.sawPart(" at 9.6K"));
  EXPECT_EQ(log.statuses.back(), kDevicesFound);
  EXPECT_EQ(log.progress.back(), std::make_pair(64, 64));
  expectLinkRestored(k57600);
  // And the line really runs at 57600 again: a drive that only speaks 19200 is silent.
  EXPECT_NE(state->master.ReadNWords(5, 0x40BC, 1), 0);
}

// One NetworkScan runs twice here, so each run must start with an empty device list. In the
// current-rate mode a device's baudPos is kCurrentBaudPosition rather than a table position.
TEST_F(SerialScanTest, StopAfterFirstDetectionEndsAtTheFirstDriveWithTheBarFull) {
  ASSERT_NO_FATAL_FAILURE(start({Drive(3), SerialDrive(6)}));
  for (const bool stopFirst : {true, false}) {
    SCOPED_TRACE(stopFirst);
    ScanLog log;
    ScanParameters parameters;
    parameters.endNode = 10;
    parameters.stopFirst = stopFirst;
    scan->run(parameters, log.hooks());
    if (stopFirst) {
      EXPECT_EQ(log.lines, std::vector<std::string>{"Baud:  at 57.6K  Id: 003 : WQF01 (02)"});
      EXPECT_FALSE(log.saw("Searching for node: 4"));
    } else {
      EXPECT_EQ(log.lines, (std::vector<std::string>{"Baud:  at 57.6K  Id: 003 : WQF01 (02)",
                                                     "Baud:  at 57.6K  Id: 006 : PKR10 (01)"}));
      EXPECT_EQ(scan->devices()[1].baudPos, kCurrentBaudPosition);
    }
    EXPECT_EQ(log.progress.back(), std::make_pair(10, 10));
    expectLinkRestored(k57600);
  }
}

// The boot-loader drive is still configurable and takes its name from its profile.
TEST_F(SerialScanTest, ADriveInItsBootLoaderIsListedWithoutItsProductCode) {
  sim::DriveSetup boot = Drive(2);
  boot.boot = true;
  ASSERT_NO_FATAL_FAILURE(start({boot}));
  ScanLog log;
  ScanParameters parameters;
  parameters.endNode = 3;
  parameters.stopFirst = false;
  ASSERT_EQ(scan->run(parameters, log.hooks()), 1);
  const FoundDevice& device = scan->devices()[0];
  EXPECT_EQ(device.node, 2);
  EXPECT_TRUE(device.inBoot);
  EXPECT_TRUE(device.configurable);
  EXPECT_EQ(std::string(device.name), "WQF01 (02)");
}

// With start 6 above end 2, only node 6 is probed. In the current-rate mode the searching status
// carries no " at" rate text, unlike the all-rates statuses of the first test.
TEST_F(SerialScanTest, AStartingNodeAboveTheEndingNodeIsProbedOnce) {
  ASSERT_NO_FATAL_FAILURE(start({Drive(2), Drive(6)}));
  ScanLog log;
  ScanParameters parameters;
  parameters.startNode = 6;
  parameters.endNode = 2;
  parameters.stopFirst = false;
  ASSERT_EQ(scan->run(parameters, log.hooks()), 1);
  EXPECT_EQ(scan->devices()[0].node, 6);
  EXPECT_EQ(log.statuses, (std::vector<std::string>{"", "Searching for node: 6", kDevicesFound}));
}

// Index 8 lies beyond the scan's rate table. The scan then uses the first position's 50 ms
// time-out and its "115.2k" text, and afterwards puts index 8 back.
TEST_F(SerialScanTest, ARateOutsideTheTableScansWithTheFirstPositionsTimeoutAndText) {
  ASSERT_NO_FATAL_FAILURE(start({Drive(1)}, 8));  // 230400
  ScanLog log;
  bool timeoutSeen = false;
  ScanHooks hooks = log.hooks();
  // Overwritten at every idle call, so it holds the time-out seen by the last probe.
  hooks.idle = [&] { timeoutSeen = state->link.FirstByteTimeoutMs == 50; };
  ScanParameters parameters;
  parameters.endNode = 2;
  parameters.stopFirst = false;
  ASSERT_EQ(scan->run(parameters, hooks), 1);
  EXPECT_TRUE(timeoutSeen);
  EXPECT_EQ(log.lines, std::vector<std::string>{"Baud:  at 115.2k  Id: 001 : WQF01 (02)"});
  expectLinkRestored(8);
}

// Both type-52 drives are listed as YLB00 (02), but only product code 0x0812 makes one
// configurable with network options.
TEST_F(SerialScanTest, TheYlb00IsConfigurableWithTheEthernetProductCodeOnly) {
  sim::DriveSetup ethernet = Drive(1);
  ethernet.type = 52;
  ethernet.productCode = 0x0812;
  sim::DriveSetup plain = Drive(2);
  plain.type = 52;
  plain.productCode = 0x0112;
  ASSERT_NO_FATAL_FAILURE(start({ethernet, plain}));
  ScanLog log;
  ScanParameters parameters;
  parameters.endNode = 2;
  parameters.stopFirst = false;
  ASSERT_EQ(scan->run(parameters, log.hooks()), 2);
  EXPECT_STREQ(scan->devices()[0].name, "YLB00 (02)");
  EXPECT_TRUE(scan->devices()[0].configurable);
  EXPECT_TRUE(scan->devices()[0].netOptions);
  EXPECT_FALSE(scan->devices()[1].configurable);
  EXPECT_FALSE(scan->devices()[1].netOptions);
}

// Idle is called while probes wait. Aborting at the third call lets the probe already under way
// finish, so the status before last names it. The drive at node 9, 19200 is never reached, so run
// returns 0 and ends with kNoDeviceFound.
TEST_F(SerialScanTest, AbortEndsTheScanAfterTheProbeUnderWayAndRestoresTheLink) {
  ASSERT_NO_FATAL_FAILURE(start({Drive(9, 19200)}));
  ScanLog log;
  ScanHooks hooks = log.hooks();
  int probes = 0;
  hooks.idle = [&] {
    if (++probes == 3) scan->abort();
  };
  ScanParameters parameters;
  parameters.currentBaudOnly = false;
  EXPECT_EQ(scan->run(parameters, hooks), 0);
  EXPECT_EQ(log.statuses[log.statuses.size() - 2], "Searching for node: 4 at 115.2k");
  EXPECT_EQ(log.statuses.back(), kNoDeviceFound);
  EXPECT_FALSE(scan->running());
  expectLinkRestored(k57600);
}

TEST_F(SerialScanTest, ANewNodeIdCountsFromTheDrivesResetAndTheScanFindsItThere) {
  ASSERT_NO_FATAL_FAILURE(start({SerialDrive(4)}));
  ScanParameters parameters;
  parameters.endNode = 12;
  parameters.stopFirst = false;
  ScanLog before;
  ASSERT_EQ(scan->run(parameters, before.hooks()), 1);

  // Opened on the device the scan found, so DeviceConfig uses the node and rate recorded there.
  DeviceConfig config(*state);
  const DeviceReading reading = config.open(scan->devices()[0]);
  ASSERT_TRUE(reading.errors.empty());
  EXPECT_EQ(reading.nodeId, 4);
  // This 1 is the drive's own baud numbering, not the settings index k57600 (6).
  EXPECT_EQ(reading.baudIndex, 1);  // 57.6K
  // A nullopt result means both values were stored.
  EXPECT_EQ(config.storeSerial({11, 1}, kGuards), std::nullopt);
  config.close();
  // Still at the old node until the reset.
  ASSERT_EQ(state->master.ReadNWords(4, 0x40BC, 1), 0);
  const uint16_t reset = drive::kCommandResetDrive;
  ASSERT_EQ(state->master.WriteNWords(4, drive::kCommandRegister, 1, &reset), 0);
  // Twice the 30 ms reset time that Drive sets, so the drive is back before the scan.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));

  ScanLog after;
  ASSERT_EQ(scan->run(parameters, after.hooks()), 1);
  EXPECT_EQ(after.lines, std::vector<std::string>{"Baud:  at 57.6K  Id: 011 : PKR10 (01)"});
}

// A FoundDevice is built by hand, so no scan is needed. Each refusal is checked in turn: a zero
// node guard, a zero baud guard, node id 0, and baud index 4.
TEST_F(SerialScanTest, SettingsWritesWithoutTheGuardBytesOrOutOfRangeAreRefused) {
  ASSERT_NO_FATAL_FAILURE(start({SerialDrive(4)}));
  FoundDevice device;
  device.node = 4;
  device.baudPos = kCurrentBaudPosition;
  DeviceConfig config(*state);
  config.open(device);
  EXPECT_EQ(config.storeSerial({7, 1}, LinkGuards{0x00, sim::kBaudIndexGuard}), kStoreNodeFailed);
  EXPECT_EQ(config.storeSerial({7, 1}, LinkGuards{sim::kNodeIdGuard, 0x00}), kStoreBaudFailed);
  EXPECT_EQ(config.storeSerial({0, 1}, kGuards), kBadNodeId);
  EXPECT_EQ(config.storeSerial({7, 4}, kGuards), kBadBaudRate);
  // The node id of the second case went through before its baud rate was refused.
  ASSERT_EQ(state->master.ReadNWords(4, kNodeIdRegister, 1), 0);
  // RxValue holds the word from the last single-register read.
  EXPECT_EQ(state->link.RxValue, 7);
  ASSERT_EQ(state->master.ReadNWords(4, kBaudRateRegister, 1), 0);
  EXPECT_EQ(state->link.RxValue, 1);
}

TEST_F(SerialScanTest, ANewRateCountsFromTheResetAndTheDriveIsFoundAtIt) {
  ASSERT_NO_FATAL_FAILURE(start({SerialDrive(3, 57600)}));
  FoundDevice device;
  device.node = 3;
  device.baudPos = kCurrentBaudPosition;
  DeviceConfig config(*state);
  config.open(device);
  // The later scan reports baudPos 3 for this drive. Here the drive's index 3 and the scan's
  // position 3 both mean 19.2K.
  ASSERT_EQ(config.storeSerial({3, 3}, kGuards), std::nullopt);  // 19.2K
  const uint16_t reset = drive::kCommandResetDrive;
  ASSERT_EQ(state->master.WriteNWords(3, drive::kCommandRegister, 1, &reset), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  ScanLog log;
  ScanParameters parameters;
  parameters.endNode = 4;
  parameters.currentBaudOnly = false;
  ASSERT_EQ(scan->run(parameters, log.hooks()), 1);
  EXPECT_EQ(scan->devices()[0].baudPos, 3);
}

// ---- over Modbus TCP, on loopback only ----

class AddressScanTest : public ::testing::Test {
 protected:
  // The serial side is turned off, and AppState owns its own ScriptedPrompter. The link is not
  // opened here; each test opens it only if it needs it, and the abort test checks that a scan
  // leaves a closed link closed.
  void start(std::vector<sim::DriveSetup> drives) {
    sim::SimulatorOptions options;
    options.rtu = false;
    options.drives = std::move(drives);
    simulator = std::make_unique<sim::Simulator>(options);
    std::string error;
    ASSERT_TRUE(simulator->start(&error)) << error;
    auto owned = std::make_unique<ScriptedPrompter>();
    state = std::make_unique<AppState>(std::move(owned));
    SetDefaultCommSettings(state->settings);
    state->settings.channel = static_cast<uint8_t>(Channel::ModbusTcp);
    // Bounded by the buffer size, so an overlong host would be cut short rather than overrun.
    std::snprintf(state->settings.ipAddress, sizeof state->settings.ipAddress, "127.0.0.5");
    state->settings.tcpPort = simulator->tcpPort();
    // Scales the program's delays to zero so a sweep of 256 addresses runs fast.
    state->delays.setScale(0);
    scan = std::make_unique<NetworkScan>(*state);
  }
  void TearDown() override {
    scan.reset();
    if (state) state->master.CloseLink();
    state.reset();
    if (simulator) simulator->stop();
  }
  // The drive listens on that loopback host at the simulator's shared TCP port.
  static sim::DriveSetup At(int node, const char* host) {
    sim::DriveSetup drive = Drive(node);
    drive.tcpHost = host;
    return drive;
  }

  std::unique_ptr<sim::Simulator> simulator;
  std::unique_ptr<AppState> state;
  std::unique_ptr<NetworkScan> scan;
};

// The drives are given with .9 first, but they come back in address order. Over TCP a found
// device's node is 1, not the drive's own node. The bar ends at 256, one step per address from 0
// to 255.
TEST_F(AddressScanTest, ALoopbackSubnetScanFindsTheDrivesInAddressOrder) {
  sim::DriveSetup boot = At(9, "127.0.0.9");
  boot.boot = true;
  ASSERT_NO_FATAL_FAILURE(start({boot, At(5, "127.0.0.5")}));
  ASSERT_EQ(state->master.OpenLink(), 0);
  ScanLog log;
  ScanParameters parameters;
  parameters.stopFirst = false;
  parameters.subnet = "127.0.0";
  ASSERT_EQ(scan->run(parameters, log.hooks()), 2);
  EXPECT_EQ(log.lines,
            (std::vector<std::string>{"127.0.0.5 : WQF01 (02)", "127.0.0.9 : WQF01 (02)"}));
  EXPECT_EQ(scan->devices()[0].node, 1);
  EXPECT_EQ(scan->devices()[0].address, "127.0.0.5");
  EXPECT_FALSE(scan->devices()[0].inBoot);
  EXPECT_TRUE(scan->devices()[1].inBoot);
  EXPECT_EQ(log.progress.back(), std::make_pair(256, 256));
  EXPECT_EQ(log.statuses.back(), kDevicesFound);
  // The link's connection is back.
  EXPECT_TRUE(state->link.LinkOpen);
  EXPECT_EQ(state->master.ReadNWords(1, 0x40BC, 1), 0);
}

// Aborting at the very first idle call ends the sweep long before the drive at .200; fewer than
// 200 progress reports prove it.
TEST_F(AddressScanTest, AbortStopsTheAddressScanAtOnce) {
  ASSERT_NO_FATAL_FAILURE(start({At(5, "127.0.0.200")}));
  ScanLog log;
  ScanHooks hooks = log.hooks();
  hooks.idle = [&] { scan->abort(); };
  ScanParameters parameters;
  parameters.stopFirst = false;
  parameters.subnet = "127.0.0";
  EXPECT_EQ(scan->run(parameters, hooks), 0);
  EXPECT_LT(log.progress.size(), 200u);
  EXPECT_EQ(log.statuses.back(), kNoDeviceFound);
  EXPECT_FALSE(state->link.LinkOpen);  // it was not open before either
}

TEST_F(AddressScanTest, AFoundEthernetDriveIsConfiguredAtItsAddress) {
  ASSERT_NO_FATAL_FAILURE(start({At(5, "127.0.0.5"), At(9, "127.0.0.9")}));
  ScanLog log;
  ScanParameters parameters;
  parameters.stopFirst = false;
  parameters.subnet = "127.0.0";
  ASSERT_EQ(scan->run(parameters, log.hooks()), 2);
  DeviceConfig config(*state);
  const DeviceReading reading = config.open(scan->devices()[1]);
  ASSERT_TRUE(reading.errors.empty());
  EXPECT_EQ(reading.address, 0x7F000009u);
  EXPECT_EQ(reading.timeout, 0);
  DeviceNetworkSettings settings{0xC0A80A05, 0xFFFF0000, 0xC0A80A01, 30};
  ASSERT_EQ(config.storeNetwork(settings), std::nullopt);
  config.close();
  EXPECT_STREQ(state->settings.ipAddress, "127.0.0.5");  // the settings keep their host
  sim::DriveModel& drive = *simulator->drive(9);
  const sim::NvImage image = drive.nvImage();
  EXPECT_EQ(image.registers.at(sim::kIpAddressRegister), 0xC0A8);
  EXPECT_EQ(image.registers.at(sim::kIpAddressRegister + 1), 0x0A05);
  EXPECT_EQ(image.registers.at(sim::kConnectionTimeoutRegister), 30);
  EXPECT_EQ(simulator->drive(5)->nvImage().registers.count(sim::kIpAddressRegister), 0u);
}

TEST(ScanTexts, SubnetsAndOctetsAreCheckedWholly) {
  std::array<uint8_t, 3> octets{};
  EXPECT_TRUE(ParseScanSubnet("127.0.0", &octets));
  EXPECT_EQ(octets, (std::array<uint8_t, 3>{127, 0, 0}));
  for (const char* bad : {"", "127.0", "127.0.0.1", "256.0.0", "1..2", "a.b.c", "1.2.-3", "1.2.3 "})
    EXPECT_FALSE(ParseScanSubnet(bad, &octets)) << bad;
  EXPECT_EQ(ParseAddress({"90", "0", "0", "254"}), 0x5A0000FEu);
  for (const std::array<std::string, 4>& bad : {std::array<std::string, 4>{"300", "0", "0", "1"},
                                                {"1", "", "0", "1"},
                                                {"1", "x", "0", "1"},
                                                {"1", "-1", "0", "1"},
                                                {"1", "0012", "0", "1"}}) {
    EXPECT_EQ(ParseAddress(bad), std::nullopt) << bad[0] << "." << bad[1];
  }
  EXPECT_EQ(ParseTimeout("65535"), 65535);
  EXPECT_EQ(ParseTimeout("65536"), std::nullopt);
  EXPECT_EQ(ParseTimeout("1e3"), std::nullopt);
}

}  // namespace
}  // namespace tessar
