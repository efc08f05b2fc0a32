// tessar-sim as a user runs it: a child process, its announcement lines, signals.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "LibmodbusClient.h"
#include "support/SimProcess.h"

// POSIX leaves the declaration of environ to the program.
extern char** environ;

namespace sim {
namespace {

using namespace sim::testing;
using tessar::testing::SimProcess;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// What follows `prefix` in `line`, or nothing when the line does not start so.
std::optional<std::string> after(const std::optional<std::string>& line,
                                 const std::string& prefix) {
  // rfind with position 0 only matches at the start, so this is a starts-with test; a missing line
  // also gives nothing.
  if (!line || line->rfind(prefix, 0) != 0) return std::nullopt;
  return line->substr(prefix.size());
}

class TessarSim : public ::testing::Test {
 protected:
  void SetUp() override {
    // Named after the process id so that concurrent runs do not share a directory.
    dir = fs::temp_directory_path() / ("tessar-sim-process-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // A file that is not a state file, for the last refused-option case.
    std::ofstream(dir / "not-a-state") << "this is not a state file\n";
  }
  void TearDown() override {
    // The error_code overload keeps a failed cleanup from throwing out of TearDown.
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }

  fs::path dir;
};

TEST_F(TessarSim, AnnouncesWhereItListensServesAndStopsCleanly) {
  const fs::path link = dir / "ttySIM";
  SimProcess process;
  ASSERT_TRUE(
      process.start({"--pty", link.string(), "--tcp", "0", "--node", "5", "--node", "1", "--set",
                     "1000H=0x1234,7", "--exception", "2", "--exception-count", "1"}));

  const auto rtu = after(process.readLine(), "RTU slave on /dev/");
  ASSERT_TRUE(rtu);
  // The announced name lacks "/dev/", so that prefix is added back and the name is cut at the
  // first space.
  const std::string device = "/dev/" + rtu->substr(0, rtu->find(' '));
  // The announcement lacks the 5 characters of "/dev/", so it is offset by device.size() - 5. For
  // "pts/3 (linked at X)", the device "/dev/pts/3" has size 10, and offset 5 leaves " (linked at
  // X)".
  EXPECT_EQ(rtu->substr(device.size() - 5), " (linked at " + link.string() + ")");
  EXPECT_EQ(fs::read_symlink(link), device);

  const auto tcp = after(process.readLine(), "TCP server on 127.0.0.1:");
  ASSERT_TRUE(tcp);
  ASSERT_FALSE(tcp->empty());
  ASSERT_EQ(tcp->find_first_not_of("0123456789"), std::string::npos) << *tcp;
  const auto port = static_cast<uint16_t>(std::stoi(*tcp));
  EXPECT_NE(port, 0);
  // The nodes are announced in ascending order, whatever order they were given in.
  EXPECT_EQ(process.readLine(), "Nodes: 1,5");

  // The first request gets the exception asked for; then the preset registers.
  auto overTcp = openTcp(port, 5);
  ASSERT_TRUE(overTcp) << modbus_strerror(errno);
  uint16_t values[2] = {};
  EXPECT_EQ(modbus_read_registers(overTcp.get(), 0x1000, 2, values), -1);
  // The one exception asked for is spent on this first request; EMBXILADD is exception 2.
  EXPECT_EQ(errno, EMBXILADD);
  ASSERT_EQ(modbus_read_registers(overTcp.get(), 0x1000, 2, values), 2) << modbus_strerror(errno);
  EXPECT_EQ(values[0], 0x1234);
  EXPECT_EQ(values[1], 7);

  auto overRtu = openRtu(link.string(), 1);
  ASSERT_TRUE(overRtu) << modbus_strerror(errno);
  values[0] = values[1] = 0;
  // Over RTU, the same preset registers are served, with no exception left.
  ASSERT_EQ(modbus_read_registers(overRtu.get(), 0x1000, 2, values), 2) << modbus_strerror(errno);
  EXPECT_EQ(values[0], 0x1234);
  EXPECT_EQ(values[1], 7);
  // The clients are closed before the signal, so the process stops with no open clients.
  overRtu.reset();
  overTcp.reset();

  process.signal(SIGTERM);
  EXPECT_EQ(process.waitExit(), 0);
  // A clean stop removes the link it made.
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(link)));
}

TEST_F(TessarSim, WithoutChannelsMakesAnUnlinkedPtyAndStopsOnInterrupt) {
  SimProcess process;
  ASSERT_TRUE(process.start({}));
  const auto device = after(process.readLine(), "RTU slave on ");
  ASSERT_TRUE(device);
  // With no link there is no " (linked at …)" part, so the device name has no space.
  EXPECT_EQ(device->find(' '), std::string::npos) << *device;
  // With no --node, the only node is 1.
  EXPECT_EQ(process.readLine(), "Nodes: 1");

  auto client = openRtu(*device, 1);
  ASSERT_TRUE(client) << modbus_strerror(errno);
  uint16_t value = 1;
  EXPECT_EQ(modbus_read_registers(client.get(), 0x0000, 1, &value), 1) << modbus_strerror(errno);
  // Registers that were never set read as 0.
  EXPECT_EQ(value, 0);
  client.reset();

  process.signal(SIGINT);
  EXPECT_EQ(process.waitExit(), 0);
}

TEST_F(TessarSim, ServesDrivesAndKeepsTheirMemoryInTheStateFile) {
  const fs::path link = dir / "ttyDRIVES";
  const std::string state = (dir / "drives.state").string();
  const std::vector<std::string> args = {
      "--pty",   link.string(),           "--state", state,
      "--drive", "node=5,profile=tessar", "--drive", "node=1,profile=varello-v2,type=0x41"};
  uint16_t values[2] = {};
  {
    SimProcess process;
    ASSERT_TRUE(process.start(args));
    ASSERT_TRUE(after(process.readLine(), "RTU slave on "));
    EXPECT_EQ(process.readLine(), "Nodes: 1,5");
    EXPECT_EQ(process.readLine(), "Node 5: tessar drive");
    EXPECT_EQ(process.readLine(), "Node 1: varello-v2 drive");

    auto client = openRtu(link.string(), 1);
    ASSERT_TRUE(client) << modbus_strerror(errno);
    ASSERT_EQ(modbus_read_registers(client.get(), 0x40BC, 1, values), 1) << modbus_strerror(errno);
    EXPECT_EQ(values[0], 0x4102);
    modbus_set_slave(client.get(), 5);
    ASSERT_EQ(modbus_read_registers(client.get(), 0x40BC, 1, values), 1) << modbus_strerror(errno);
    EXPECT_EQ(values[0], 0x1201);
    const uint16_t velocity[2] = {0, 4321};
    // The two-register value is written high word first, so the low word carries 4321.
    ASSERT_EQ(modbus_write_registers(client.get(), 0x1017, 2, velocity), 2);
    const uint16_t save[2] = {0x6576, 0x6173};
    setTimeouts(client.get(), milliseconds(3000));  // the store takes its time
    // Writing this pair to 0x2300 makes the drive store its memory, which can take longer than the
    // default time-out.
    ASSERT_EQ(modbus_write_registers(client.get(), 0x2300, 2, save), 2) << modbus_strerror(errno);
    client.reset();
    process.signal(SIGTERM);
    EXPECT_EQ(process.waitExit(), 0);
  }
  ASSERT_TRUE(fs::exists(state));

  SimProcess again;
  ASSERT_TRUE(again.start(args));
  ASSERT_TRUE(after(again.readLine(), "RTU slave on "));
  auto client = openRtu(link.string(), 5);
  ASSERT_TRUE(client) << modbus_strerror(errno);
  ASSERT_EQ(modbus_read_registers(client.get(), 0x1017, 2, values), 2) << modbus_strerror(errno);
  // The value came back from the state file after the restart.
  EXPECT_EQ(values[1], 4321);
  client.reset();
  again.signal(SIGINT);
  EXPECT_EQ(again.waitExit(), 0);
}

TEST_F(TessarSim, MakesAFirmwareFileAndSaysTheChecksumTheDriveWillReport) {
  const fs::path file = dir / "drive.qfw";
  SimProcess process;
  ASSERT_TRUE(process.start({"--make-firmware", file.string(), "--firmware-type", "51",
                             "--firmware-size", "1000", "--seed", "7"}));
  const auto line = process.readLine();
  EXPECT_EQ(process.waitExit(), 0);
  std::ifstream in(file, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  // The file is 8 bytes longer than the 1000 asked for.
  ASSERT_EQ(bytes.size(), 1008u);
  EXPECT_EQ(std::string(bytes.end() - 8, bytes.end()), "HVX00   ");
  char checksum[8];
  // Bytes 998 and 999 are read low byte first and printed as four hex digits plus "H", for example
  // 0x12 then 0xAB gives "AB12H". Eight chars hold those five and the terminator.
  std::snprintf(checksum, sizeof checksum, "%04XH", bytes[998] | bytes[999] << 8);
  EXPECT_EQ(line, "Firmware for drive type 51 (HVX00) in " + file.string() +
                      ": 1008 bytes, checksum " + checksum);

  SimProcess nowhere;
  ASSERT_TRUE(nowhere.start({"--make-firmware", (dir / "missing" / "drive.qfw").string()}));
  // A file in a directory that does not exist cannot be written, so the exit code is 1.
  EXPECT_EQ(nowhere.waitExit(), 1);
  const auto message = nowhere.readErrorLine(milliseconds(500));
  ASSERT_TRUE(message);
  EXPECT_EQ(message->rfind("tessar-sim: ", 0), 0u) << *message;
}

TEST_F(TessarSim, RefusesBadOptionsAndPlacesItCannotListenOn) {
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"},
      {"--node", "0"},
      {"--set", "10000=1"},
      {"--pty", (dir / "missing" / "ttySIM").string()},
      {"--tcp", "192.0.2.1:0"},  // not an address of this machine
      {"--drive", "node=1,profile=nonsense"},
      {"--drive", "node=1,profile=tessar", "--set", "4000=1"},  // the drive computes it
      {"--drive", "node=1,profile=zrb", "--state", (dir / "not-a-state").string()},
  };
  for (const auto& args : cases) {
    // Each case is named by its last argument.
    SCOPED_TRACE(args.back());
    SimProcess process;
    ASSERT_TRUE(process.start(args));
    const auto exitCode = process.waitExit();
    ASSERT_TRUE(exitCode);
    EXPECT_NE(*exitCode, 0);
    const auto message = process.readErrorLine(milliseconds(500));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->rfind("tessar-sim: ", 0), 0u) << *message;
    // A refused start must print nothing on standard output within 100 ms.
    EXPECT_FALSE(process.readLine(milliseconds(100))) << "nothing announced";
  }
}

}  // namespace
}  // namespace sim
