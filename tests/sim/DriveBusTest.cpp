// Simulated drives as the program meets them: through its own Modbus master on a real
// pseudo-terminal, and through libmodbus as an independent master.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "LibmodbusClient.h"
#include "app/AppState.h"
#include "objects/ObjectTables.h"
#include "shared/DriveCommands.h"
#include "sim/ObjectDefaults.h"
#include "sim/Simulator.h"
#include "support/ScriptedPrompter.h"
#include "support/TempDir.h"

namespace sim {
namespace {

namespace drive = tessar::drive;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

DriveSetup driveAt(int node, DriveProfileId profile, bool boot = false) {
  DriveSetup setup;
  setup.node = node;
  setup.profile = profile;
  setup.boot = boot;
  // Short enough to keep the suite quick; the store still takes longer than the master's
  // ordinary reply time-out below, so its long wait for the store is needed.
  setup.resetTime = 600ms;
  setup.storeTime = 500ms;
  return setup;
}

// A register (one or two words) and the value the profile promises there.
struct Promise {
  int reg;
  int words;
  int32_t value;
};

struct IdentityCase {
  const char* name;
  DriveSetup setup;
  std::vector<Promise> values;
  std::vector<int> missing;  // answer exception 02
  bool temperature;          // 0x100C/0x100B (0x3106/0x3105 on the N682) answer
};

// Every profile on one bus, a node each.
std::vector<IdentityCase> identityCases() {
  return {
      {"tessar",
       driveAt(1, DriveProfileId::Tessar),
       {{0x4000, 1, 0},
        {0x40BC, 1, 0x1201},
        {0x40BA, 1, 0x0456},
        {0x40BB, 1, 0x0125},
        {0x40A2, 2, 0x00012345},
        {0x40BD, 1, 'C'},
        {0xAAAA, 2, 0},
        {0x4098, 1, 0x5A3C},
        {0x4099, 1, 0x0103},
        {0x1202, 1, 0x2000},
        {0x1201, 1, 0},
        {0x1120, 1, 10}},
       {0x4001, 0x1206, 0x3000, 0x2822, 0x3109},
       true},
      {"varello-v1",
       driveAt(2, DriveProfileId::VarelloV1),
       {{0x40BC, 1, 0x3801},
        {0x40BA, 1, 0x0421},
        {0x40BB, 1, 0x0159},
        {0x4001, 1, 0},
        {0xAAAA, 2, 1},
        {0x1206, 1, 0},
        {0x1017, 2, 1000}},
       // 0x3000.. is the I2C device's behind a Varello drive.
       {0x3109, 0x2822},
       true},
      {"varello-v2",
       driveAt(3, DriveProfileId::VarelloV2),
       {{0x40BC, 1, 0x4002},
        {0x40BA, 1, 0x0432},
        {0x40BB, 1, 0x0210},
        {0x4001, 1, 0},
        {0xAAAA, 2, 0x200},
        {0x1206, 1, 0x40},
        {0x2822, 1, 0},
        {0x1028, 1, 1600}},
       {0x3109},
       true},
      {"k7b",
       driveAt(4, DriveProfileId::K7b),
       {{0x40BC, 1, 0x0503},
        {0x3000, 1, 0x1400},
        {0x40A2, 2, 0x00051001},
        {0x4098, 1, 0x7C05},
        {0x1120, 1, 10}},
       {0x40BA, 0x40BB, 0x40BD, 0x4001, 0x1202, 0x1206, 0x4099, 0xAAAA},
       false},
      {"zrb",
       driveAt(5, DriveProfileId::Zrb),
       {{0x40BC, 1, 0x0201}, {0x40BA, 1, 0x0203}, {0x40BB, 1, 0x0112}, {0x4099, 1, 0x0101}},
       {0x1120, 0x1202, 0x1206, 0x4001, 0xAAAA},
       true},
      {"n682",
       driveAt(6, DriveProfileId::N682),
       {{0x40BC, 1, 0x0704}, {0x40BA, 1, 0x0470}, {0x3109, 1, 0x0105}, {0x3115, 1, 1}},
       {0x40BB, 0x100C, 0x100B, 0x4101, 0x1203, 0x4001},
       true},
      {"kzw",
       driveAt(7, DriveProfileId::Kzw),
       {{0x40BC, 1, 0x8101}, {0x40BA, 1, 0x0510}, {0x40BB, 1, 0x0131}, {0xAAAA, 2, -1}},
       {0x1202, 0x4001, 0x3000},
       true},
      {"boot loader",
       driveAt(8, DriveProfileId::VarelloV2, true),
       {{0x4000, 1, drive::kStatusBootState}, {0x40BC, 1, 0x4002}, {0x4064, 1, 0}},
       {0x4001, 0x40BA, 0x40BB, 0x40A2, 0x4098, 0x4099, 0x1202, 0x1017, 0x4020, 0x4290},
       false},
  };
}

int node(const IdentityCase& c) {
  return c.setup.node;
}

class DriveBus : public ::testing::Test {
 protected:
  void TearDown() override {
    if (state) state->master.CloseLink();
    if (simulator) simulator->stop();
  }

  void start(std::vector<DriveSetup> drives, std::string stateFile = {}) {
    if (state) state->master.CloseLink();
    if (simulator) simulator->stop();
    SimulatorOptions options;
    options.tcp = true;
    options.drives = std::move(drives);
    options.stateFile = std::move(stateFile);
    simulator = std::make_unique<Simulator>(options);
    std::string error;
    ASSERT_TRUE(simulator->start(&error)) << error;
    if (!state) {
      state =
          std::make_unique<tessar::AppState>(std::make_unique<tessar::testing::ScriptedPrompter>());
      tessar::SetDefaultCommSettings(state->settings);
    }
    state->settings.baudIndex = 7;  // 115200
    state->link.FirstByteTimeoutMs = 300;
    state->link.InterByteTimeoutMs = 50;
    ASSERT_TRUE(tessar::StoreSerialDevicePath(state->settings, simulator->ptyPath(), &error))
        << error;
    ASSERT_EQ(state->master.OpenLink(), 0) << state->master.openErrorText();
  }

  tessar::ModbusMaster& master() { return state->master; }

  std::optional<int32_t> read(int node, int reg, int words = 1) {
    if (master().ReadNWords(node, reg, words) != 0) return std::nullopt;
    return state->link.RxValue;
  }
  // A read that is expected to fail: one attempt only.
  bool answers(int node, int reg) {
    state->link.SingleAttempt = true;
    const bool answered = master().ReadNWords(node, reg, 1) == 0;
    state->link.SingleAttempt = false;
    return answered;
  }
  bool write(int node, int reg, int words, uint32_t value) {
    if (words == 1) {
      const auto word = static_cast<uint16_t>(value);
      return master().WriteNWords(node, reg, 1, &word) == 0;
    }
    return master().WriteNWords(node, reg, 2, &value) == 0;
  }
  bool command(int node, uint16_t code, int32_t parameter, uint16_t execute) {
    return write(node, drive::kDirectCommandPar1Register, 1, code) &&
           write(node, drive::kDirectCommandPar2Register, 2, static_cast<uint32_t>(parameter)) &&
           write(node, drive::kDirectCommandRegister, 1, execute);
  }
  // Polls a register until `done` holds for its value or five seconds passed.
  template <typename Done>
  std::optional<int32_t> pollUntil(int node, int reg, int words, Done done) {
    const auto deadline = Clock::now() + 5s;
    std::optional<int32_t> value;
    while (Clock::now() < deadline) {
      state->link.SingleAttempt = true;
      value = read(node, reg, words);
      state->link.SingleAttempt = false;
      if (value && done(*value)) return value;
      std::this_thread::sleep_for(20ms);
    }
    return value;
  }
  // After a reset: waits until the drive answers again.
  bool waitForDrive(int node) {
    return pollUntil(node, drive::kStatusRegister, 1, [](int32_t) { return true; }).has_value();
  }

  std::unique_ptr<Simulator> simulator;
  std::unique_ptr<tessar::AppState> state;
};

TEST_F(DriveBus, EveryProfileGivesTheIdentityItPromises) {
  std::vector<DriveSetup> drives;
  for (const IdentityCase& c : identityCases())
    drives.push_back(c.setup);
  start(drives);
  for (const IdentityCase& c : identityCases()) {
    SCOPED_TRACE(c.name);
    for (const Promise& p : c.values) {
      EXPECT_EQ(read(node(c), p.reg, p.words), p.value) << std::hex << p.reg;
    }
    for (const int reg : c.missing) {
      EXPECT_FALSE(answers(node(c), reg)) << std::hex << reg;
    }
    const int temperatureReg = c.setup.profile == DriveProfileId::N682 ? 0x3106 : 0x100C;
    const int voltageReg = c.setup.profile == DriveProfileId::N682 ? 0x3105 : 0x100B;
    if (c.temperature) {
      const auto temperature = read(node(c), temperatureReg);
      ASSERT_TRUE(temperature);
      EXPECT_GE(static_cast<int16_t>(*temperature), 20);
      EXPECT_LE(static_cast<int16_t>(*temperature), 50);
      const auto voltage = read(node(c), voltageReg);
      ASSERT_TRUE(voltage);
      EXPECT_GE(*voltage, 20);
      EXPECT_LE(*voltage, 50);
    } else {
      EXPECT_FALSE(answers(node(c), temperatureReg));
    }
  }
  // Nobody answers at a node without a drive; a write reaches only its own drive.
  EXPECT_FALSE(answers(9, drive::kStatusRegister));
  ASSERT_TRUE(write(1, 0x1017, 2, 2222));
  EXPECT_EQ(read(1, 0x1017, 2), 2222);
  EXPECT_EQ(read(2, 0x1017, 2), 1000);
}

TEST_F(DriveBus, StoreChangeResetAndReadBack) {
  start({driveAt(1, DriveProfileId::VarelloV2)});
  ASSERT_TRUE(write(1, 0x1017, 2, 2500));        // Profile_Velocity
  ASSERT_TRUE(write(1, 0x1030, 2, 0x3F000000));  // Motor_Gear_Ratio, a float
  ASSERT_TRUE(write(1, drive::kStoreRegister, 2, drive::kStoreSignature));
  ASSERT_TRUE(write(1, 0x1017, 2, 777));
  EXPECT_EQ(read(1, 0x1017, 2), 777);

  ASSERT_TRUE(write(1, drive::kCommandRegister, 1, drive::kCommandResetDrive));
  EXPECT_FALSE(answers(1, drive::kStatusRegister)) << "a resetting drive is silent";
  ASSERT_TRUE(waitForDrive(1));
  EXPECT_EQ(read(1, 0x1017, 2), 2500);
  EXPECT_EQ(read(1, 0x1030, 2), 0x3F000000);
}

TEST_F(DriveBus, RestoreDefaultsBringsBackTheFactoryValues) {
  start({driveAt(1, DriveProfileId::Tessar)});
  ASSERT_TRUE(write(1, 0x1017, 2, 2500));
  ASSERT_TRUE(write(1, 0x1011, 1, 1800));  // Max_Current
  ASSERT_TRUE(write(1, drive::kStoreRegister, 2, drive::kStoreSignature));
  ASSERT_TRUE(write(1, drive::kRestoreRegister, 2, drive::kRestoreSignature));
  EXPECT_EQ(read(1, 0x1017, 2), 1000);
  EXPECT_EQ(read(1, 0x1011), 1500);
  ASSERT_TRUE(write(1, drive::kCommandRegister, 1, drive::kCommandResetDrive));
  ASSERT_TRUE(waitForDrive(1));
  EXPECT_EQ(read(1, 0x1017, 2), 1000);
  // A wrong signature is refused and changes nothing.
  ASSERT_TRUE(write(1, 0x1017, 2, 2500));
  EXPECT_FALSE(write(1, drive::kRestoreRegister, 2, drive::kStoreSignature));
  EXPECT_EQ(read(1, 0x1017, 2), 2500);
}

TEST_F(DriveBus, AMoveRunsTheMotorAndAStopStopsIt) {
  start({driveAt(1, DriveProfileId::VarelloV2)});
  ASSERT_TRUE(write(1, 0x1017, 2, 4000));
  ASSERT_TRUE(command(1, 0, 0, drive::kDirectCommandMove));  // free forward
  const auto cruising = pollUntil(1, 0x1009, 2, [](int32_t v) { return v == 4000; });
  ASSERT_EQ(cruising, 4000) << "Velocity_Actual_Value reaches Profile_Velocity";
  EXPECT_EQ(*read(1, drive::kStatusRegister) & 0x20, 0x20);
  EXPECT_EQ(*read(1, 0x1202) & 0x0009, 0x0009);  // running, busy
  const int32_t first = *read(1, 0x1000, 2);
  std::this_thread::sleep_for(50ms);
  EXPECT_GT(*read(1, 0x1000, 2), first);

  ASSERT_TRUE(command(1, 1, 0, drive::kDirectCommandStop));  // with ramp
  ASSERT_EQ(pollUntil(1, drive::kStatusRegister, 1, [](int32_t s) { return (s & 0x20) == 0; }), 0);
  EXPECT_EQ(read(1, 0x1009, 2), 0);
  EXPECT_EQ(*read(1, 0x1202) & 0x0009, 0);
  const int32_t stopped = *read(1, 0x1000, 2);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(read(1, 0x1000, 2), stopped);

  // A steps move ends exactly where it was sent, with the target-reached bit.
  ASSERT_TRUE(command(1, 3, 3000, drive::kDirectCommandMove));  // steps backward
  ASSERT_TRUE(pollUntil(1, 0x1202, 1, [](int32_t r) { return (r & 0x1000) != 0; }));
  EXPECT_EQ(read(1, 0x1000, 2), stopped - 3000);
}

TEST_F(DriveBus, AlarmResetAndErrorHistory) {
  start({driveAt(1, DriveProfileId::VarelloV2)});
  simulator->drive(1)->raiseAlarm(0x17);  // current protection
  EXPECT_EQ(read(1, drive::kStatusRegister), 0x0004);
  EXPECT_EQ(*read(1, 0x1202) & 0x0100, 0x0100);

  ASSERT_EQ(master().ReadNWords(1, drive::kErrorHistoryRegister, drive::kErrorHistoryWords), 0);
  EXPECT_EQ(master().RxBuffer[8 * 7 + 3], 0x17);

  const int32_t masterRegister = *read(1, drive::kMasterRegister);
  ASSERT_TRUE(write(1, drive::kMasterRegister, 1, masterRegister | drive::kMasterAlarmReset));
  ASSERT_TRUE(write(1, drive::kMasterRegister, 1,
                    *read(1, drive::kMasterRegister) & ~drive::kMasterAlarmReset));
  EXPECT_EQ(read(1, drive::kStatusRegister), 0);
  EXPECT_EQ(read(1, drive::kMasterRegister), masterRegister);

  EXPECT_FALSE(write(1, drive::kErrorHistoryClearRegister, 1, drive::kErrorHistoryClearKey ^ 1));
  ASSERT_TRUE(write(1, drive::kErrorHistoryClearRegister, 1, drive::kErrorHistoryClearKey));
  ASSERT_EQ(master().ReadNWords(1, drive::kErrorHistoryRegister, drive::kErrorHistoryWords), 0);
  EXPECT_EQ(std::vector<uint8_t>(master().RxBuffer, master().RxBuffer + 64),
            std::vector<uint8_t>(64, 0));
}

// Every drive of every profile on one bus, a node each.
std::vector<DriveSetup> everyProfile() {
  std::vector<DriveSetup> drives;
  for (const DriveProfileId id : kAllDriveProfiles)
    drives.push_back(driveAt(static_cast<int>(drives.size()) + 1, id));
  return drives;
}

// Objects whose value the drive works out from its state or its identity, not from a factory
// value: the current the motor draws, the steps per revolution, the drive registers, the
// temperature, the supply voltage, the firmware version.
bool driveComputes(std::string_view name) {
  for (const std::string_view computed :
       {"Current_Actual_Value", "I2T_Current_Actual", "Motor_SPR", "Drive_Register",
        "Drive_Register_Extended", "Drive_Temperature_Actual_Value", "Drive_Voltage_Actual_Value",
        "Drive_Firmware_Version",
        // The inputs and switches: what the drive's connectors and panel show.
        "B0_Digital_Inputs", "B1_Digital_Inputs", "Analog_In[0]", "Analog_In[1]",
        "Analog_In[0]_Type", "Analog_In[1]_Type", "Dips", "RotoSwitches"}) {
    if (name == computed) return true;
  }
  return false;
}

// A drive fresh from the factory, read object by object as the program reads them: each
// object at its table's width gives its factory value, a two-word one split high word first.
// Where two objects share a register, the first one in the table owns it.
TEST_F(DriveBus, EveryObjectReadsItsFactoryValueAtItsTablesWidth) {
  const std::vector<DriveSetup> drives = everyProfile();
  start(drives);
  for (const DriveSetup& drive : drives) {
    const DriveProfile& profile = driveProfile(drive.profile);
    SCOPED_TRACE(profile.name);
    const auto rows = tessar::BuiltInObjectTable(profile.objectTable).objects();
    std::map<int, uint16_t> meant;
    for (const tessar::DriveObject& row : rows) {
      const uint32_t factory = objectFactoryValue(row.name);
      if (row.words == 1) {
        EXPECT_LE(factory, 0xFFFFu) << row.name << ": a factory value wider than its register";
        meant.emplace(row.reg, static_cast<uint16_t>(factory));
      } else if (row.words == 2) {
        meant.emplace(row.reg, static_cast<uint16_t>(factory >> 16));
        meant.emplace(row.reg + 1, static_cast<uint16_t>(factory & 0xFFFF));
      }
    }
    for (const tessar::DriveObject& row : rows) {
      if (row.words > 2 || driveComputes(row.name)) continue;
      const uint32_t expected =
          row.words == 1 ? meant[row.reg] : uint32_t{meant[row.reg]} << 16 | meant[row.reg + 1];
      EXPECT_EQ(read(drive.node, row.reg, row.words), static_cast<int32_t>(expected))
          << row.name << " at " << std::hex << row.reg << ", " << row.words << " word(s)";
    }
  }
}

// A 32-bit value written to a two-word object comes back whole, halves in their places.
TEST_F(DriveBus, ATwoWordObjectReadsBackTheValueWritten) {
  const std::vector<DriveSetup> drives = everyProfile();
  start(drives);
  for (const DriveSetup& drive : drives) {
    const DriveProfile& profile = driveProfile(drive.profile);
    SCOPED_TRACE(profile.name);
    for (const tessar::DriveObject& row :
         tessar::BuiltInObjectTable(profile.objectTable).objects()) {
      if (row.words != 2 || row.readOnly) continue;
      // Two different halves, the high one negative.
      const uint32_t value = 0x80000000u | static_cast<uint32_t>(row.reg & 0x7FFF) << 16 |
                             static_cast<uint32_t>(0x4000 + (row.reg & 0x0FFF));
      ASSERT_TRUE(write(drive.node, row.reg, 2, value)) << row.name;
      EXPECT_EQ(read(drive.node, row.reg, 2), static_cast<int32_t>(value)) << row.name;
    }
  }
}

class DriveBusState : public DriveBus {
 protected:
  void SetUp() override { dir = tessar::testing::MakeTestDir("tessar-drive-state"); }
  void TearDown() override {
    DriveBus::TearDown();
    std::filesystem::remove_all(dir);
  }
  uint32_t workingTime(int node) {
    EXPECT_EQ(master().ReadNWords(node, drive::kWorkingParametersRegister, 16), 0);
    const uint8_t* b = master().RxBuffer + 8;
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
  }
  std::filesystem::path dir;
};

TEST_F(DriveBusState, TheStoredConfigurationOutlivesTheSimulator) {
  const std::string file = (dir / "drives.state").string();
  start({driveAt(1, DriveProfileId::VarelloV2), driveAt(5, DriveProfileId::Tessar)}, file);
  ASSERT_TRUE(write(5, 0x1017, 2, 3210));
  ASSERT_TRUE(write(5, drive::kStoreRegister, 2, drive::kStoreSignature));
  ASSERT_TRUE(write(5, 0x1011, 1, 1700));  // not stored
  ASSERT_TRUE(write(1, drive::kErrorHistoryClearRegister, 1, drive::kErrorHistoryClearKey));
  const uint32_t before = workingTime(5);

  // Another run on the same file: node 1 is now in its boot loader, so its memory is kept
  // as it was for the run after.
  start({driveAt(1, DriveProfileId::VarelloV2, true), driveAt(5, DriveProfileId::Tessar)}, file);
  EXPECT_EQ(read(5, 0x1017, 2), 3210);
  EXPECT_EQ(read(5, 0x1011), 1500);
  EXPECT_GE(workingTime(5), before);

  start({driveAt(1, DriveProfileId::VarelloV2)}, file);
  ASSERT_EQ(master().ReadNWords(1, drive::kErrorHistoryRegister, drive::kErrorHistoryWords), 0);
  EXPECT_EQ(std::vector<uint8_t>(master().RxBuffer, master().RxBuffer + 64),
            std::vector<uint8_t>(64, 0));
  EXPECT_TRUE(simulator->stateError().empty()) << simulator->stateError();
  simulator->stop();

  // The memory of a drive of another kind is not taken.
  SimulatorOptions options;
  options.drives = {driveAt(5, DriveProfileId::Zrb)};
  options.stateFile = file;
  Simulator wrong(options);
  std::string error;
  EXPECT_FALSE(wrong.start(&error));
  EXPECT_NE(error.find("tessar"), std::string::npos) << error;
}

// The same promises, as libmodbus sees them, exception codes included.
enum class Channel { Rtu, Tcp };

class DriveBusLibmodbus : public ::testing::TestWithParam<Channel> {};

TEST_P(DriveBusLibmodbus, AnIndependentMasterSeesTheSameDrives) {
  SimulatorOptions options;
  options.rtu = GetParam() == Channel::Rtu;
  options.tcp = !options.rtu;
  for (const IdentityCase& c : identityCases())
    options.drives.push_back(c.setup);
  Simulator simulator(options);
  std::string error;
  ASSERT_TRUE(simulator.start(&error)) << error;
  auto client =
      options.rtu ? testing::openRtu(simulator.ptyPath()) : testing::openTcp(simulator.tcpPort());
  ASSERT_TRUE(client) << modbus_strerror(errno);
  modbus_t* ctx = client.get();

  for (const IdentityCase& c : identityCases()) {
    SCOPED_TRACE(c.name);
    modbus_set_slave(ctx, node(c));
    for (const Promise& p : c.values) {
      uint16_t words[2] = {};
      ASSERT_EQ(modbus_read_registers(ctx, p.reg, p.words, words), p.words)
          << std::hex << p.reg << " " << modbus_strerror(errno);
      const uint32_t value = p.words == 1 ? words[0] : uint32_t{words[0]} << 16 | words[1];
      EXPECT_EQ(value, static_cast<uint32_t>(p.words == 1 ? p.value & 0xFFFF : p.value))
          << std::hex << p.reg;
    }
    for (const int reg : c.missing) {
      uint16_t word = 0;
      errno = 0;
      EXPECT_EQ(modbus_read_registers(ctx, reg, 1, &word), -1);
      EXPECT_EQ(errno, EMBXILADD) << std::hex << reg;
      EXPECT_EQ(modbus_write_register(ctx, reg, 1), -1);
      EXPECT_EQ(errno, EMBXILADD) << std::hex << reg;
    }
    // The type register is there on every drive, and nobody writes it.
    errno = 0;
    EXPECT_EQ(modbus_write_register(ctx, 0x40BC, 0x1234), -1);
    EXPECT_EQ(errno, EMBXILVAL);
  }
  modbus_set_slave(ctx, 1);
  const uint16_t wrongSignature[2] = {0x1234, 0x5678};
  errno = 0;
  EXPECT_EQ(modbus_write_registers(ctx, drive::kStoreRegister, 2, wrongSignature), -1);
  EXPECT_EQ(errno, EMBXILVAL);
  const uint16_t velocity[2] = {0, 1234};
  ASSERT_EQ(modbus_write_registers(ctx, 0x1017, 2, velocity), 2) << modbus_strerror(errno);
  uint16_t back[2] = {};
  ASSERT_EQ(modbus_read_registers(ctx, 0x1017, 2, back), 2);
  EXPECT_EQ(back[1], 1234);
}

INSTANTIATE_TEST_SUITE_P(Channels, DriveBusLibmodbus, ::testing::Values(Channel::Rtu, Channel::Tcp),
                         [](const auto& info) {
                           return info.param == Channel::Rtu ? "Rtu" : "Tcp";
                         });

}  // namespace
}  // namespace sim
