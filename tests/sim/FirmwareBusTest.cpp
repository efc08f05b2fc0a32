// A firmware update on the RTU line of a running simulator, with libmodbus as the master:
// the broadcast that starts the boot loaders, the blocks, the restart, and the state file
// that brings back a drive left in its boot loader midway.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "LibmodbusClient.h"
#include "shared/DriveCommands.h"
#include "shared/FirmwareTags.h"
#include "sim/BootLoader.h"
#include "sim/NvState.h"
#include "sim/Simulator.h"
#include "support/TempDir.h"

namespace sim {
namespace {

using namespace sim::testing;
namespace drive = tessar::drive;
namespace firmware = tessar::firmware;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr size_t kBlock = firmware::kBlockBytes;
constexpr int kChecksumRegister = 0x4098;

std::string textOf(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::optional<NvImage> stateOf(const std::string& path, int node) {
  std::vector<NvSection> sections;
  std::string error;
  EXPECT_TRUE(readNvState(path, &sections, &error)) << error;
  for (const NvSection& section : sections) {
    if (section.node == node) return section.image;
  }
  return std::nullopt;
}

class FirmwareBus : public ::testing::Test {
 protected:
  void SetUp() override { dir = tessar::testing::MakeTestDir("tessar-firmware-bus"); }
  void TearDown() override {
    client.reset();
    simulator.reset();
    fs::remove_all(dir);
  }

  // A type-51 drive at node 1 and another drive at node 2, on a new simulator.
  void start(const std::string& stateFile) {
    client.reset();
    simulator.reset();
    SimulatorOptions options;
    for (const auto& [node, profile] :
         {std::pair{1, DriveProfileId::VarelloV2}, std::pair{2, DriveProfileId::Tessar}}) {
      DriveSetup setup;
      setup.node = node;
      setup.profile = profile;
      if (node == 1) setup.type = 51;
      setup.resetTime = 300ms;
      options.drives.push_back(setup);
    }
    options.stateFile = stateFile;
    simulator = std::make_unique<Simulator>(options);
    std::string error;
    ASSERT_TRUE(simulator->start(&error)) << error;
    client = openRtu(simulator->ptyPath());
    ASSERT_TRUE(client) << modbus_strerror(errno);
  }

  std::optional<uint16_t> read(int node, int reg) {
    modbus_set_slave(client.get(), node);
    uint16_t value = 0;
    if (modbus_read_registers(client.get(), reg, 1, &value) != 1) return std::nullopt;
    return value;
  }
  // 0, or the errno that libmodbus gives for the failure (EMBXSFAIL for exception 04).
  int command(uint16_t code) {
    modbus_set_slave(client.get(), 1);
    return modbus_write_register(client.get(), drive::kBootCommandRegister, code) == 1 ? 0 : errno;
  }
  int program(const std::vector<uint8_t>& image, size_t offset) {
    uint16_t words[kBlock / 2] = {};
    for (size_t i = 0; i < kBlock; i += 2) {
      const auto byte = [&image](size_t at) { return at < image.size() ? image[at] : uint8_t{0}; };
      words[i / 2] = static_cast<uint16_t>(byte(offset + i) << 8 | byte(offset + i + 1));
    }
    modbus_set_slave(client.get(), 1);
    if (modbus_write_registers(client.get(), firmware::kFlashDataRegister, kBlock / 2, words) !=
        kBlock / 2) {
      return errno;
    }
    return command(drive::kBootProgramBlock);
  }
  // The blocks from `offset` on up to `end` (all of them: the updater's last block too).
  int programFrom(const std::vector<uint8_t>& image, size_t offset, size_t end = SIZE_MAX) {
    const size_t length = image.size() - 2;
    for (; offset < end && length - offset > kBlock; offset += kBlock) {
      if (const int failed = program(image, offset)) return failed;
    }
    if (end == SIZE_MAX && (length - offset) / 2 > 0) return program(image, offset);
    return 0;
  }
  // After the end command: polls until the drive answers with its application.
  bool waitForApplication(int node) {
    setTimeouts(client.get(), 100ms);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    std::optional<uint16_t> status;
    while (std::chrono::steady_clock::now() < deadline) {
      status = read(node, drive::kStatusRegister);
      if (status == 0) break;
      std::this_thread::sleep_for(20ms);
    }
    setTimeouts(client.get(), 1000ms);
    return status == 0;
  }

  fs::path dir;
  std::unique_ptr<Simulator> simulator;
  ModbusContext client;
};

TEST_F(FirmwareBus, AnUpdateLeftMidwayIsRunAgainFromTheBootLoaderOfTheNextRun) {
  const std::string state = (dir / "drives.state").string();
  const std::string killed = (dir / "killed.state").string();
  const std::vector<uint8_t> file = makeFirmwareFile(2000, firmware::TagForDriveType(51), 11);
  const std::vector<uint8_t> image(file.begin(), file.end() - firmware::kTagLength);
  const uint16_t checksum = static_cast<uint16_t>(image[1998] | image[1999] << 8);
  start(state);

  // Type-51 drives start their boot loaders together: every drive on the line takes it.
  std::vector<uint8_t> broadcast{0x00, 0x06, 0x40, 0x63, 0x01, 0x01};
  ASSERT_GT(
      modbus_send_raw_request(client.get(), broadcast.data(), static_cast<int>(broadcast.size())),
      0);
  EXPECT_TRUE(quietFor(client.get(), 500ms));
  // Nobody waited for the erase of the broadcast: the next replies are not held back for it.
  setTimeouts(client.get(), 200ms);
  EXPECT_EQ(read(1, drive::kStatusRegister), drive::kStatusBootState);
  EXPECT_EQ(read(2, drive::kStatusRegister), drive::kStatusBootState);
  setTimeouts(client.get(), 1000ms);

  ASSERT_EQ(command(drive::kBootErase), 0);
  EXPECT_EQ(read(1, drive::kBootStatusRegister), drive::kBootStatusErased);
  const std::string afterErase = textOf(state);
  const auto erased = stateOf(state, 1);
  ASSERT_TRUE(erased);
  EXPECT_TRUE(erased->boot);
  EXPECT_TRUE(erased->flash.empty());

  ASSERT_EQ(programFrom(image, 0, 15 * kBlock), 0);
  EXPECT_TRUE(textOf(state) == afterErase) << "the state file is not written for every block";
  // What a simulator killed now leaves behind.
  fs::copy_file(state, killed);

  start(killed);
  EXPECT_EQ(read(1, drive::kStatusRegister), drive::kStatusBootState);
  EXPECT_EQ(read(2, drive::kStatusRegister), drive::kStatusBootState);
  EXPECT_EQ(program(image, 15 * kBlock), EMBXSFAIL) << "no erase since the start";
  ASSERT_EQ(command(drive::kBootErase), 0);
  ASSERT_EQ(programFrom(image, 0), 0);
  ASSERT_EQ(command(drive::kBootEnd), 0);
  ASSERT_TRUE(waitForApplication(1));
  EXPECT_EQ(read(1, kChecksumRegister), checksum);
  const auto updated = stateOf(killed, 1);
  ASSERT_TRUE(updated);
  EXPECT_FALSE(updated->boot);
  EXPECT_EQ(flashChecksum(updated->flash.data(), updated->flash.size()), checksum);

  start(killed);
  EXPECT_EQ(read(1, drive::kStatusRegister), 0);
  EXPECT_EQ(read(1, kChecksumRegister), checksum);
  EXPECT_TRUE(simulator->stateError().empty()) << simulator->stateError();
}

}  // namespace
}  // namespace sim
