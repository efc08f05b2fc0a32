// A drive's own communication settings: the rate its UART runs at (read from the line's
// settings as the client set them), and the node id and rate written to it, which count
// from its next reset and outlive the simulator with --state.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "LibmodbusClient.h"
#include "shared/DriveCommands.h"
#include "sim/DriveLink.h"
#include "sim/DriveProfile.h"
#include "sim/Simulator.h"

namespace sim {
namespace {

using namespace sim::testing;
namespace fs = std::filesystem;

ModbusContext openAt(const std::string& device, int baud, int node) {
  ModbusContext ctx = connected(modbus_new_rtu(device.c_str(), baud, 'N', 8, 1), node);
  if (ctx) setTimeouts(ctx.get(), milliseconds(150));
  return ctx;
}

// Whether the drive at `node` answers a read of its type register at `baud`.
bool answersAt(const std::string& device, int baud, int node) {
  ModbusContext ctx = openAt(device, baud, node);
  uint16_t value = 0;
  return ctx && modbus_read_registers(ctx.get(), 0x40BC, 1, &value) == 1;
}

DriveSetup Drive(int node, uint32_t baud) {
  DriveSetup setup;
  setup.node = node;
  setup.profile = DriveProfileId::Tessar;
  setup.baud = baud;
  setup.resetTime = std::chrono::milliseconds(20);
  return setup;
}

TEST(DriveLineRate, ADriveAnswersOnlyAtItsOwnRateAndARunTimeSwitchLastsUntilItsReset) {
  SimulatorOptions options;
  options.drives = {Drive(2, 19200), Drive(3, 0)};
  Simulator simulator(options);
  std::string error;
  ASSERT_TRUE(simulator.start(&error)) << error;
  const std::string pty = simulator.ptyPath();
  EXPECT_FALSE(answersAt(pty, 115200, 2));
  EXPECT_TRUE(answersAt(pty, 19200, 2));
  // A drive set up without a rate understands the line at any.
  EXPECT_TRUE(answersAt(pty, 115200, 3));
  EXPECT_TRUE(answersAt(pty, 9600, 3));

  // A high-speed mode switches the UART at once ...
  simulator.drive(2)->setLineBaud(460800);
  EXPECT_FALSE(answersAt(pty, 19200, 2));
  EXPECT_TRUE(answersAt(pty, 460800, 2));
  // ... and a reset brings the drive back to the rate it keeps.
  ModbusContext ctx = openAt(pty, 460800, 2);
  ASSERT_TRUE(ctx);
  ASSERT_EQ(modbus_write_register(ctx.get(), tessar::drive::kCommandRegister,
                                  tessar::drive::kCommandResetDrive),
            1);
  ctx.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  EXPECT_TRUE(answersAt(pty, 19200, 2));
  simulator.stop();
}

TEST(DriveLinkSettings, NodeIdAndRateCountFromTheResetAndOutliveTheSimulator) {
  const fs::path state =
      fs::temp_directory_path() / ("tessar-drive-link-" + std::to_string(::getpid()) + ".state");
  fs::remove(state);
  SimulatorOptions options;
  options.drives = {Drive(4, 57600)};
  options.stateFile = state.string();
  {
    Simulator simulator(options);
    std::string error;
    ASSERT_TRUE(simulator.start(&error)) << error;
    ModbusContext ctx = openAt(simulator.ptyPath(), 57600, 4);
    ASSERT_TRUE(ctx);
    // Without its guard byte, or out of range, a write is refused.
    EXPECT_EQ(modbus_write_register(ctx.get(), kNodeIdRegister, 9), -1);
    EXPECT_EQ(modbus_write_register(ctx.get(), kNodeIdRegister, kNodeIdGuard << 8 | 0), -1);
    EXPECT_EQ(modbus_write_register(ctx.get(), kBaudIndexRegister, kNodeIdGuard << 8 | 3), -1);
    ASSERT_EQ(modbus_write_register(ctx.get(), kNodeIdRegister, kNodeIdGuard << 8 | 9), 1);
    ASSERT_EQ(modbus_write_register(ctx.get(), kBaudIndexRegister, kBaudIndexGuard << 8 | 3), 1);
    uint16_t value = 0;
    ASSERT_EQ(modbus_read_registers(ctx.get(), kNodeIdRegister, 1, &value), 1);
    EXPECT_EQ(value, 9);  // the guard byte is not kept
    // Still node 4 at 57600 until the drive is reset.
    EXPECT_TRUE(answersAt(simulator.ptyPath(), 57600, 4));
    simulator.stop();
  }
  Simulator again(options);
  std::string error;
  ASSERT_TRUE(again.start(&error)) << error;
  EXPECT_FALSE(answersAt(again.ptyPath(), 57600, 4));
  EXPECT_FALSE(answersAt(again.ptyPath(), 19200, 4));
  EXPECT_TRUE(answersAt(again.ptyPath(), 19200, 9));
  again.stop();
  fs::remove(state);
}

TEST(DriveLinkSettings, DrivesOfTheirOwnAddressesAnswerThereWhateverTheUnitId) {
  DriveSetup a = Drive(5, 0);
  a.profile = DriveProfileId::VarelloV2;
  a.tcpHost = "127.0.0.5";
  DriveSetup b = Drive(9, 0);
  b.profile = DriveProfileId::VarelloV2;
  b.tcpHost = "127.0.0.9";
  SimulatorOptions options;
  options.rtu = false;
  options.drives = {a, b};
  Simulator simulator(options);
  std::string error;
  ASSERT_TRUE(simulator.start(&error)) << error;
  const uint16_t port = simulator.tcpPort();
  EXPECT_EQ(simulator.driveEndpoints(),
            (std::vector<std::string>{"127.0.0.5:" + std::to_string(port),
                                      "127.0.0.9:" + std::to_string(port)}));
  for (const char* host : {"127.0.0.5", "127.0.0.9"}) {
    SCOPED_TRACE(host);
    ModbusContext ctx = connected(modbus_new_tcp(host, port), 1);
    ASSERT_TRUE(ctx);
    uint16_t address[2] = {};
    ASSERT_EQ(modbus_read_registers(ctx.get(), kIpAddressRegister, 2, address), 2);
    const uint32_t ip = uint32_t{address[0]} << 16 | address[1];
    EXPECT_EQ(ip & 0xFF, std::string(host) == "127.0.0.5" ? 5u : 9u);
  }
  simulator.stop();
}

TEST(DriveSetups, TakeTheirRateAddressAndProductCode) {
  std::string error;
  const auto setup = parseDriveSetup(
      "node=5,profile=varello-v2,baud=19200,tcp=127.0.0.5:1502,product=0x812", &error);
  ASSERT_TRUE(setup) << error;
  EXPECT_EQ(setup->baud, 19200u);
  EXPECT_EQ(setup->tcpHost, "127.0.0.5");
  EXPECT_EQ(setup->tcpPort, 1502);
  EXPECT_EQ(setup->productCode, 0x0812);
  EXPECT_EQ(parseDriveSetup("node=5,profile=tessar,tcp=127.0.0.7", nullptr)->tcpPort, 0);
  for (const char* bad :
       {"node=5,profile=tessar,tcp=localhost", "node=5,profile=tessar,tcp=127.0.0.5:70000",
        "node=5,profile=tessar,tcp=:502", "node=5,profile=tessar,baud=12",
        "node=5,profile=tessar,product=0x10000"}) {
    EXPECT_FALSE(parseDriveSetup(bad, nullptr)) << bad;
  }
}

}  // namespace
}  // namespace sim
