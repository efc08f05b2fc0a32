// The drive model on its own, with a clock the test steps: what a master can read and write,
// and what the drive does with time (working time, reset, moves).
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SteppedDrive.h"
#include "objects/ObjectTables.h"
#include "shared/DriveCommands.h"
#include "sim/DriveModel.h"

namespace sim {
namespace {

namespace drive = tessar::drive;
using namespace std::chrono_literals;
using Clock = DriveModel::Clock;
using testing::setupOf;
using testing::SteppedDrive;

// Modbus exception codes a refused request ends with. In these tests d.write returns 0 for an
// accepted write and one of these codes otherwise, and d.read reports the code through its last
// argument.
constexpr uint8_t kIllegalAddress = 0x02;
constexpr uint8_t kIllegalValue = 0x03;

// The bytes of a block as they travel (register by register, high byte first), read as the
// little-endian fields of the drive's records.
struct Bytes {
  // Each register is split high byte first, so the words {0x1234, 0x5678} become the bytes 12 34
  // 56 78, in the order they cross the wire.
  explicit Bytes(const std::vector<uint16_t>& words) {
    for (uint16_t w : words) {
      data.push_back(static_cast<uint8_t>(w >> 8));
      data.push_back(static_cast<uint8_t>(w & 0xFF));
    }
  }
  // Reads two bytes as little-endian: with the bytes 12 34 at `at`, the result is 0x3412. It is
  // signed so that temperatures below zero come out negative. Indexing is unchecked, so `at + 1`
  // must lie inside data.
  int16_t le16(size_t at) const { return static_cast<int16_t>(data[at] | data[at + 1] << 8); }
  // Four bytes, lowest first: the bytes 12 34 56 78 read as 0x78563412. The caller must keep `at +
  // 3` inside data.
  uint32_t le32(size_t at) const {
    return uint32_t{data[at]} | uint32_t{data[at + 1]} << 8 | uint32_t{data[at + 2]} << 16 |
           uint32_t{data[at + 3]} << 24;
  }
  std::vector<uint8_t> data;
};

// gtest accepts only letters, digits and underscores in a parameter name, so each hyphen in a
// profile's name is turned into an underscore.
std::string profileName(const ::testing::TestParamInfo<DriveProfileId>& info) {
  std::string name = driveProfile(info.param).name;
  for (char& c : name)
    if (c == '-') c = '_';
  return name;
}

// Runs each TEST_P below once for every profile in kAllDriveProfiles; the instantiation comes
// after the tests.
class EveryProfile : public ::testing::TestWithParam<DriveProfileId> {};

TEST_P(EveryProfile, ServesEveryObjectOfItsTableAtItsWidth) {
  SteppedDrive d(setupOf(GetParam()));
  const tessar::ObjectTable& table =
      tessar::BuiltInObjectTable(driveProfile(GetParam()).objectTable);
  ASSERT_GT(table.rowCount, 0);
  // The digital inputs follow the wiring unless their simulation is on.
  ASSERT_EQ(d.write(0x4013, {1}), 0);
  int written = 0;
  for (const tessar::DriveObject& row : table.objects()) {
    SCOPED_TRACE(row.name);
    // Starts at a value no exception uses, so a failure that never sets the code still shows as
    // 255 in the message.
    uint8_t code = 0xFF;
    ASSERT_TRUE(d.read(row.reg, row.words, &code)) << "exception " << int{code};
    // The command row still has to be readable, but writing the pattern to it would trigger a
    // command, so it is left out of the write checks.
    if (std::string_view(row.name) == "Direct_Command_CMD") continue;  // acts, see below
    std::vector<uint16_t> pattern;
    // The pattern differs per register and per word, so a write that lands on the wrong register
    // or swaps its words does not read back equal. For register 0x1017 with two words it is
    // {0x1217, 0x1228}.
    for (int w = 0; w < row.words; ++w)
      pattern.push_back(static_cast<uint16_t>(0x1200 + 0x11 * w + (row.reg & 0xFF)));
    if (row.readOnly) {
      const auto before = d.read(row.reg, row.words);
      // The register exists, so the refusal must be "illegal value", not "illegal address".
      EXPECT_EQ(d.write(row.reg, pattern), kIllegalValue);
      // Only for values the drive does not compute: those may move on their own.
      if (std::string_view(row.name).find("Actual") == std::string_view::npos &&
          std::string_view(row.name).find("Register") == std::string_view::npos) {
        EXPECT_EQ(d.read(row.reg, row.words), before);
      }
      continue;
    }
    // A writable row must take the whole pattern and then read it back unchanged.
    ASSERT_EQ(d.write(row.reg, pattern), 0);
    EXPECT_EQ(d.read(row.reg, row.words), pattern);
    ++written;
  }
  // Guards against a table whose rows are all read-only, which would let the loop pass without
  // testing any write.
  EXPECT_GT(written, 0);
}

TEST_P(EveryProfile, RefusesWholeRequestsThatTouchAMissingOrReadOnlyRegister) {
  SteppedDrive d(setupOf(GetParam()));
  const DriveProfile& profile = driveProfile(GetParam());
  // 0x40BB..0x40BC: the type register is everywhere, the firmware register not.
  const bool firmwareAt40BB = d.model->serves(0x40BB);
  uint8_t code = 0;
  // A two-word read succeeds only if both registers are served. The type register always is, so
  // only the firmware register decides.
  EXPECT_EQ(d.read(0x40BB, 2, &code).has_value(), firmwareAt40BB);
  if (!firmwareAt40BB) {
    EXPECT_EQ(code, kIllegalAddress);
  }
  // These 16 registers run up to 0xFFFF, which no profile serves (checked at the end), so the
  // whole read is refused.
  EXPECT_FALSE(d.read(0xFFF0, 16, &code));
  EXPECT_EQ(code, kIllegalAddress);

  // A write that reaches into the type register changes nothing at all.
  const auto master = profile.n682 ? drive::kN682MasterRegister : drive::kMasterRegister;
  const uint16_t before = d.word(master);
  // If 0x40BB is served, the write is refused because the read-only type register lies inside it.
  // Otherwise it is refused because 0x40BB is missing.
  EXPECT_EQ(d.write(0x40BB, {0x1111, 0x2222}), firmwareAt40BB ? kIllegalValue : kIllegalAddress);
  // Flips bit 4 in the first of five words. The write may only succeed if master + 4 is also
  // served, since a request is taken or refused as a whole.
  EXPECT_EQ(d.write(master, {static_cast<uint16_t>(before ^ 0x10), 0, 0, 0, 0}),
            d.model->serves(master + 4) ? uint8_t{0} : kIllegalAddress);
  EXPECT_FALSE(d.model->serves(0xFFFF));
}

INSTANTIATE_TEST_SUITE_P(Profiles, EveryProfile, ::testing::ValuesIn(kAllDriveProfiles),
                         profileName);

TEST(DriveModel, WorkingTimeRunsWithTheClockInTheWorkingParameters) {
  struct Case {
    DriveProfileId profile;
    // The offset of the switch-on counter in the working parameters differs between the two
    // profiles.
    size_t switchOnAt;  // byte offset in the block
  };
  for (const Case c : {Case{DriveProfileId::VarelloV2, 20}, Case{DriveProfileId::Tessar, 16}}) {
    SCOPED_TRACE(driveProfile(c.profile).name);
    SteppedDrive d(setupOf(c.profile));
    const Bytes first(*d.read(drive::kWorkingParametersRegister, 32));
    d.wait(3725s);
    const Bytes later(*d.read(drive::kWorkingParametersRegister, 32));
    // Bytes 8..11 count seconds of working time, so waiting 3725 s adds exactly 3725. The unsigned
    // subtraction still works if the counter wraps.
    EXPECT_EQ(later.le32(8) - first.le32(8), 3725u);
    EXPECT_GT(first.le32(8), 3600u);            // a drive with a past
    EXPECT_EQ(later.le32(12), first.le32(12));  // burn-in time does not run
    EXPECT_LE(later.le16(2), later.le16(6));    // minimum <= average
    EXPECT_LE(later.le16(6), later.le16(4));    // average <= maximum
    // The live temperature is signed and must lie between the minimum at byte 2 and the maximum at
    // byte 4 of the record.
    const int16_t temperature = static_cast<int16_t>(d.word(0x100C));
    EXPECT_GE(temperature, later.le16(2));
    EXPECT_LE(temperature, later.le16(4));

    // A power cycle counts a switch-on; the working time goes on from where it was.
    const int16_t switchOns = later.le16(c.switchOnAt);
    d.model->powerCycle();
    d.wait(10s);
    const Bytes cycled(*d.read(drive::kWorkingParametersRegister, 32));
    EXPECT_EQ(cycled.le16(c.switchOnAt), switchOns + 1);
    // The 10 s after the power cycle are added to the time before it, so the cycle neither resets
    // the working time nor adds time of its own.
    EXPECT_EQ(cycled.le32(8), later.le32(8) + 10);
  }
}

// The older drives keep their working time and E²PROM write counter at 0x42F0 from firmware
// V01 r59 on, or as the counters option says; the record at 0x4290 then stops counting.
TEST(DriveModel, ExtendedCountersFollowTheFirmwareOrTheOption) {
  struct Case {
    DriveProfileId profile;
    std::optional<uint16_t> firmware;
    std::optional<bool> counters;
    bool served;
  };
  // The firmware threshold lies between 0x0158 and 0x0159. An explicit counters option wins over
  // the firmware in both directions, as the third Tessar case and the case after it show.
  const Case cases[] = {
      {DriveProfileId::Tessar, std::nullopt, std::nullopt, false},  // V01 r25
      {DriveProfileId::Tessar, 0x0158, std::nullopt, false},
      {DriveProfileId::Tessar, 0x0159, std::nullopt, true},
      {DriveProfileId::Tessar, 0x0159, false, false},
      {DriveProfileId::Tessar, std::nullopt, true, true},
      {DriveProfileId::Kzw, 0x0200, std::nullopt, true},
      {DriveProfileId::K7b, std::nullopt, std::nullopt, false},  // a version byte, no word
      {DriveProfileId::VarelloV1, std::nullopt, std::nullopt, false},
  };
  constexpr int kCounters = 0x42F0;
  for (const Case& c : cases) {
    DriveSetup setup = setupOf(c.profile);
    setup.firmware = c.firmware;
    setup.counters = c.counters;
    // value_or(2) prints an unset counters option as 2, which keeps it apart from an explicit
    // false (0) or true (1).
    SCOPED_TRACE(std::string(driveProfile(c.profile).name) + " firmware " +
                 std::to_string(c.firmware.value_or(0)) + " counters " +
                 std::to_string(c.counters.value_or(2)));
    SteppedDrive d(setup);
    if (c.firmware) {
      EXPECT_EQ(d.word(c.profile == DriveProfileId::K7b ? 0x3000 : 0x40BB), *c.firmware);
    }
    uint8_t code = 0;
    const auto first = d.read(kCounters, 4, &code);
    ASSERT_EQ(first.has_value(), c.served);
    if (!c.served) {
      EXPECT_EQ(code, kIllegalAddress);
      // When the block is not served, writing to it is refused with the same code as reading.
      EXPECT_EQ(d.write(kCounters, {0, 0, 0, 0}), kIllegalAddress);
      continue;
    }
    // When the block is served it is read-only, so a write is refused with "illegal value".
    EXPECT_EQ(d.write(kCounters, {0, 0, 0, 0}), kIllegalValue);
    // Snapshot of the older record taken before the wait; it must not move while the extended
    // counters run.
    const Bytes record(*d.read(drive::kWorkingParametersRegister, 32));
    d.wait(3725s);
    ASSERT_EQ(d.write32(drive::kStoreRegister, drive::kStoreSignature), 0);
    const Bytes before(*first);
    const Bytes after(*d.read(kCounters, 4));
    // The working time sits in the first two words and the E²PROM write count in the last two.
    // Each word pair is read little-endian, as the drive keeps it.
    EXPECT_EQ(after.le32(0) - before.le32(0), 3725u);
    EXPECT_EQ(after.le32(4), before.le32(4) + 1) << "the store is an E2PROM write";
    // The older record already trails the counters, and the unchanged re-read after 3725 s shows
    // it no longer counts.
    EXPECT_LT(record.le32(8), before.le32(0));
    EXPECT_EQ(Bytes(*d.read(drive::kWorkingParametersRegister, 32)).le32(8), record.le32(8));
  }
}

TEST(DriveModel, AnAlarmIsLatchedRecordedAndResetThroughTheMasterRegister) {
  struct Case {
    DriveProfileId profile;
    uint16_t statusBit;  // thermal protection: bit 0 on a drive, bit 2 on a board
  };
  for (const Case c : {Case{DriveProfileId::Tessar, 0x0001}, Case{DriveProfileId::Zrb, 0x0004}}) {
    SCOPED_TRACE(driveProfile(c.profile).name);
    SteppedDrive d(setupOf(c.profile));
    // Clearing first leaves the raised alarm as the only entry, so the first seven records can be
    // checked for empty codes.
    ASSERT_EQ(d.write(drive::kErrorHistoryClearRegister, {drive::kErrorHistoryClearKey}), 0);
    d.wait(100s);
    // Working time before the alarm. The history record must store exactly this value, because the
    // clock does not move between here and raiseAlarm.
    const uint32_t workingTime = Bytes(*d.read(drive::kWorkingParametersRegister, 16)).le32(8);
    d.model->raiseAlarm(0x15);

    EXPECT_EQ(d.word(drive::kStatusRegister), c.statusBit);
    if (d.model->serves(0x1202)) {
      EXPECT_EQ(d.word(0x1202) & 0x0100, 0x0100);  // drive protection
      EXPECT_EQ(d.word(0x1201), 0x09);             // generic + temperature
    }
    // Each record takes 8 bytes: the error code is at byte 3 and the working time at bytes 4..7.
    // The newest error is in the last record, index 7.
    const Bytes history(*d.read(drive::kErrorHistoryRegister, drive::kErrorHistoryWords));
    for (int record = 0; record < 7; ++record)
      EXPECT_EQ(history.data[8 * record + 3], 0) << record;
    EXPECT_EQ(history.data[8 * 7 + 3], 0x15);
    EXPECT_EQ(history.le32(8 * 7 + 4), workingTime);

    // The program's alarm reset: read, write with bit 2, read, write without it.
    const uint16_t master = d.word(drive::kMasterRegister);
    ASSERT_EQ(d.write(drive::kMasterRegister, {static_cast<uint16_t>(master | 4)}), 0);
    ASSERT_EQ(d.write(drive::kMasterRegister,
                      {static_cast<uint16_t>(d.word(drive::kMasterRegister) & ~4)}),
              0);
    EXPECT_EQ(d.word(drive::kStatusRegister), 0);
    EXPECT_EQ(d.word(drive::kMasterRegister), master);
    if (d.model->serves(0x1202)) {
      EXPECT_EQ(d.word(0x1202) & 0x0100, 0);
    }
    // The history keeps the error until it is cleared, with the key only.
    EXPECT_EQ(d.write(drive::kErrorHistoryClearRegister, {0x1234}), kIllegalValue);
    EXPECT_EQ(Bytes(*d.read(drive::kErrorHistoryRegister, 32)).data[8 * 7 + 3], 0x15);
    EXPECT_EQ(d.write(drive::kErrorHistoryClearRegister, {drive::kErrorHistoryClearKey}), 0);
    EXPECT_EQ(d.read(drive::kErrorHistoryRegister, 32), std::vector<uint16_t>(32, 0));
  }
}

TEST(DriveModel, TheHistoryKeepsTheEightNewestErrors) {
  SteppedDrive d(setupOf(DriveProfileId::VarelloV1));
  // Ten alarms one second apart. Only the last eight (codes 3 to 10) fit, oldest first, so record
  // r holds code r + 3.
  for (uint8_t code = 1; code <= 10; ++code) {
    d.model->raiseAlarm(code);
    d.wait(1s);
  }
  const Bytes history(*d.read(drive::kErrorHistoryRegister, 32));
  for (int record = 0; record < 8; ++record)
    EXPECT_EQ(history.data[8 * record + 3], record + 3) << record;
  // Alarm 3 came 2 s after the start and alarm 10 came 9 s after it, so their stored working times
  // differ by 7.
  EXPECT_EQ(history.le32(8 * 7 + 4) - history.le32(4), 7u);
}

TEST(DriveModel, ResetIsSilentForAMomentThenComesBackWithTheStoredValues) {
  DriveSetup setup = setupOf(DriveProfileId::VarelloV2);
  setup.resetTime = 1500ms;
  SteppedDrive d(setup);
  ASSERT_EQ(d.write32(0x1017, 2500), 0);
  ASSERT_EQ(d.write32(drive::kStoreRegister, drive::kStoreSignature), 0);
  // A store delays the next reply by storeTime. takeReplyDelay consumes the delay, so a second
  // call returns zero.
  EXPECT_EQ(d.model->takeReplyDelay(), setup.storeTime);
  EXPECT_EQ(d.model->takeReplyDelay(), 0ms);
  ASSERT_EQ(d.write32(0x1017, 777), 0);
  ASSERT_EQ(d.write(drive::kDirectCommandPar1Register, {4}), 0);  // not stored
  // From here the drive stays silent for exactly resetTime: it is still unresponsive 1 ms before
  // 1500 ms and answers at 1500 ms.
  ASSERT_EQ(d.write(drive::kCommandRegister, {drive::kCommandResetDrive}), 0);

  EXPECT_FALSE(d.model->responsive());
  d.wait(1499ms);
  EXPECT_FALSE(d.model->responsive());
  d.wait(1ms);
  EXPECT_TRUE(d.model->responsive());
  // After the reset the stored 2500 replaces the unstored 777, and the unstored parameter returns
  // to 0.
  EXPECT_EQ(d.long32(0x1017), 2500);
  EXPECT_EQ(d.word(drive::kDirectCommandPar1Register), 0);
  // Other command values are taken and leave the drive as it is.
  ASSERT_EQ(d.write(drive::kCommandRegister, {8888}), 0);
  EXPECT_TRUE(d.model->responsive());
}

TEST(DriveModel, RestoreDefaultsBringsTheFactoryValuesBackForGood) {
  SteppedDrive d(setupOf(DriveProfileId::Tessar));
  ASSERT_EQ(d.write32(0x1017, 2500), 0);
  ASSERT_EQ(d.write32(drive::kStoreRegister, drive::kStoreSignature), 0);
  ASSERT_EQ(d.write32(drive::kRestoreRegister, drive::kRestoreSignature), 0);
  // Restoring puts the factory value back at once. The reset afterwards shows the restore also
  // replaced the stored 2500.
  EXPECT_EQ(d.long32(0x1017), 1000);
  ASSERT_EQ(d.write(drive::kCommandRegister, {drive::kCommandResetDrive}), 0);
  d.wait(10s);
  EXPECT_EQ(d.long32(0x1017), 1000);
}

TEST(DriveModel, CommandRegistersTakeOnlyTheirSignatures) {
  SteppedDrive d(setupOf(DriveProfileId::VarelloV2));
  ASSERT_EQ(d.write32(0x1017, 2500), 0);
  // With the two signatures swapped, both commands are refused. The value stays, and no reply
  // delay shows that no store happened.
  EXPECT_EQ(d.write32(drive::kStoreRegister, drive::kRestoreSignature), kIllegalValue);
  EXPECT_EQ(d.write32(drive::kRestoreRegister, drive::kStoreSignature), kIllegalValue);
  EXPECT_EQ(d.write(drive::kDirectCommandRegister, {2}), kIllegalValue);
  EXPECT_EQ(d.long32(0x1017), 2500);
  EXPECT_EQ(d.model->takeReplyDelay(), 0ms);
  // The signature may come a half at a time, the high half first; commands read 0.
  ASSERT_EQ(d.write(drive::kStoreRegister, {static_cast<uint16_t>(drive::kStoreSignature >> 16)}),
            0);
  ASSERT_EQ(d.write(drive::kStoreRegister + 1, {static_cast<uint16_t>(drive::kStoreSignature)}), 0);
  EXPECT_EQ(d.read(drive::kStoreRegister, 2), (std::vector<uint16_t>{0, 0}));
  d.model->powerCycle();
  EXPECT_EQ(d.long32(0x1017), 2500);
}

// Direct commands on a drive with 1000 steps/s, ramps of 200 ms and no start velocity.
class DirectCommands : public ::testing::Test {
 protected:
  // The SteppedDrive is built in the initializer list, before SetUp writes the motion parameters.
  explicit DirectCommands(DriveProfileId profile = DriveProfileId::VarelloV2)
      : d(setupOf(profile)) {}
  void SetUp() override {
    // With no start velocity, each 200 ms ramp covers 100 steps at an average of 500 steps/s. The
    // expected positions below depend on this.
    ASSERT_EQ(d.write(0x1014, {0}), 0);  // Min_Profile_Velocity
    ASSERT_EQ(d.write32(0x1017, 1000), 0);
  }
  uint16_t driveRegister() { return d.word(0x1202); }
  // Bit 0x20 of the status register is set while the motor moves.
  bool running() { return (d.word(drive::kStatusRegister) & 0x20) != 0; }

  SteppedDrive d;
};

TEST_F(DirectCommands, AStepsMoveRampsCruisesAndLandsOnItsTarget) {
  ASSERT_EQ(d.write32(0x1000, 500), 0);
  // From 500, a 2000-step move goes to 2500: 100 steps of ramp up, 1800 steps at 1000 steps/s (1.8
  // s) and 100 steps of ramp down, 2.2 s in all.
  ASSERT_EQ(d.command(2, 2000, drive::kDirectCommandMove), 0);
  d.wait(100ms);
  EXPECT_TRUE(running());
  EXPECT_EQ(driveRegister() & 0x300B, 0x0009);  // running, busy, forward, target not reached
  EXPECT_EQ(d.long32(0x1009), 500);             // half way up the ramp
  d.wait(500ms);
  EXPECT_EQ(d.long32(0x1009), 1000);
  EXPECT_EQ(d.word(0x1008), 1500);  // Max_Current while cruising
  d.wait(5s);
  EXPECT_FALSE(running());
  EXPECT_EQ(d.long32(0x1000), 2500);
  EXPECT_EQ(d.long32(0x1009), 0);
  EXPECT_EQ(driveRegister() & 0x300B, 0x3000);  // target reached, standby
  EXPECT_EQ(d.word(0x1008), 300);               // holding at Min_Current
}

TEST_F(DirectCommands, AFreeRunStopsWithItsRamp) {
  ASSERT_EQ(d.command(1, 0, drive::kDirectCommandMove), 0);
  d.wait(2s);
  EXPECT_EQ(d.long32(0x1009), -1000);
  EXPECT_EQ(driveRegister() & 0x0003, 0x0003);  // running backward
  const int32_t at = d.long32(0x1000);
  EXPECT_EQ(at, -1900);  // 100 steps of ramp, then 1.8 s at full speed
  // The stop ramps down over 200 ms: the motor is still running after 100 ms and has stopped after
  // 300 ms, with 100 more steps taken.
  ASSERT_EQ(d.command(1, 0, drive::kDirectCommandStop), 0);
  d.wait(100ms);
  EXPECT_TRUE(running());
  d.wait(200ms);
  EXPECT_FALSE(running());
  EXPECT_EQ(d.long32(0x1000), at - 100);
}

TEST_F(DirectCommands, AMoveIsNotExecutedWithoutAnEnabledMotorOrWhileRunning) {
  ASSERT_EQ(d.write(drive::kMasterRegister, {0}), 0);
  ASSERT_EQ(d.command(0, 0, drive::kDirectCommandMove), 0);
  d.wait(1s);
  EXPECT_FALSE(running());
  EXPECT_EQ(driveRegister() & 0x2080, 0x0080);  // not executed, not standing by
  // A refused move leaves the motor unpowered, so the current reads 0.
  EXPECT_EQ(d.word(0x1008), 0);

  ASSERT_EQ(d.write(drive::kMasterRegister, {drive::kMasterMotorEnable}), 0);
  ASSERT_EQ(d.command(4, 3000, drive::kDirectCommandMove), 0);
  EXPECT_EQ(driveRegister() & 0x0080, 0);
  d.wait(1s);
  // A move given while the first is still running is refused, with the "not executed" bit set. The
  // first move's target, 3000, is where the motor ends.
  ASSERT_EQ(d.command(4, -3000, drive::kDirectCommandMove), 0);
  EXPECT_EQ(driveRegister() & 0x0080, 0x0080);
  d.wait(10s);
  EXPECT_EQ(d.long32(0x1000), 3000);

  // Disabling the motor lets go of it at once; an alarm stops it too.
  ASSERT_EQ(d.command(0, 0, drive::kDirectCommandMove), 0);
  d.wait(1s);
  // Disabling stops the motor at once; running() is false without any wait.
  ASSERT_EQ(d.write(drive::kMasterRegister, {0}), 0);
  EXPECT_FALSE(running());
  ASSERT_EQ(d.write(drive::kMasterRegister, {drive::kMasterMotorEnable}), 0);
  ASSERT_EQ(d.command(0, 0, drive::kDirectCommandMove), 0);
  d.wait(1s);
  d.model->raiseAlarm(0x17);
  EXPECT_FALSE(running());
  ASSERT_EQ(d.command(0, 0, drive::kDirectCommandMove), 0);
  // Under a latched alarm a new move is refused. Both the protection bit and the "not executed"
  // bit show it.
  EXPECT_EQ(driveRegister() & 0x0180, 0x0180);
}

TEST_F(DirectCommands, SyncMovesWaitForTheSyncAndHomingSetsThePreset) {
  ASSERT_EQ(d.command(22, 800, drive::kDirectCommandMove), 0);  // SYNC steps forward
  d.wait(1s);
  // The SYNC move is armed but does not start until 0x2280 is written, which clears the armed bit.
  EXPECT_FALSE(running());
  EXPECT_EQ(driveRegister() & 0x0208, 0x0208);  // SYNC armed, busy
  ASSERT_EQ(d.write(0x2280, {1}), 0);           // Motor_SYNC
  EXPECT_EQ(driveRegister() & 0x0200, 0);
  d.wait(10s);
  EXPECT_EQ(d.long32(0x1000), 800);

  ASSERT_EQ(d.write32(0x222E, 12345), 0);  // Homing_Preset_Position
  ASSERT_EQ(d.command(10, 0, drive::kDirectCommandMove), 0);
  d.wait(1s);
  EXPECT_TRUE(running());
  d.wait(10s);
  EXPECT_FALSE(running());
  // After homing, the position reads the preset written before the move.
  EXPECT_EQ(d.long32(0x1000), 12345);
}

TEST(DriveModelBoards, TheN682MovesThroughItsOwnBlock) {
  SteppedDrive d(setupOf(DriveProfileId::N682));
  // The N682 has no generic direct-command block. The move goes through its own parameter and
  // command registers, and position and speed appear at 0x31xx.
  EXPECT_FALSE(d.model->serves(drive::kDirectCommandRegister));
  ASSERT_EQ(d.write32(0x1017, 1000), 0);
  ASSERT_EQ(d.write(drive::kN682DirectCommandPar1Register, {2}), 0);
  ASSERT_EQ(d.write32(drive::kN682DirectCommandPar2Register, 1234), 0);
  ASSERT_EQ(d.write(drive::kN682DirectCommandRegister, {drive::kDirectCommandMove}), 0);
  d.wait(500ms);
  EXPECT_EQ(d.word(drive::kStatusRegister) & 0x20, 0x20);
  EXPECT_GT(d.long32(0x310A), 0);  // Velocity_Actual_Value
  d.wait(10s);
  EXPECT_EQ(d.long32(0x3100), 1234);  // Position_Actual_Value
  // The firmware register reads the profile's default firmware.
  EXPECT_EQ(d.word(0x3109), driveProfile(DriveProfileId::N682).firmware);
}

TEST(DriveModelBoot, OnlyTheBootRegistersAnswer) {
  struct Case {
    std::optional<uint8_t> type;
    bool versionAndChecksum;
  };
  for (const Case c : {Case{std::nullopt, false}, Case{0x81, true}}) {
    DriveSetup setup = setupOf(DriveProfileId::VarelloV2);
    setup.boot = true;
    setup.type = c.type;
    SteppedDrive d(setup);
    EXPECT_EQ(d.word(drive::kStatusRegister), drive::kStatusBootState);
    // The type is the high byte of 0x40BC, 0x40 unless the setup gives one.
    EXPECT_EQ(d.word(0x40BC) >> 8, c.type.value_or(0x40));
    for (int reg : {0x4001, 0x40BA, 0x40A2, 0x1017, 0x1202, 0x4020, 0x4290, 0x4099}) {
      EXPECT_FALSE(d.model->serves(static_cast<uint16_t>(reg))) << std::hex << reg;
    }
    // The version and checksum registers exist in boot mode only when a type is given.
    EXPECT_EQ(d.model->serves(0x40BB), c.versionAndChecksum);
    EXPECT_EQ(d.model->serves(0x4098), c.versionAndChecksum);

    EXPECT_EQ(d.write(drive::kBootCommandRegister, {0x1234}), kIllegalValue);
    ASSERT_EQ(d.write(drive::kBootCommandRegister, {drive::kBootErase}), 0);
    // The erase delays the next reply and sets the boot status to "erased". After it, a 32-word
    // block at 0x4040 and a two-word write at 0x0002 are both taken.
    EXPECT_GT(d.model->takeReplyDelay(), 0ms);
    EXPECT_EQ(d.word(drive::kBootStatusRegister), drive::kBootStatusErased);
    std::vector<uint16_t> block(32, 0xA5A5);
    EXPECT_EQ(d.write(0x4040, block), 0);
    EXPECT_EQ(d.write(0x0002, {0x5445, 0x5353}), 0);
  }
}

TEST(DriveModelMemory, AnImageCarriesTheStoredConfigurationAndTheTelemetry) {
  SteppedDrive first(setupOf(DriveProfileId::VarelloV1));
  ASSERT_EQ(first.write32(0x1017, 4321), 0);
  ASSERT_EQ(first.write(0x1010, {250}), 0);  // Min_Current
  ASSERT_EQ(first.write32(drive::kStoreRegister, drive::kStoreSignature), 0);
  ASSERT_EQ(first.write(0x1011, {999}), 0);  // changed, not stored
  first.wait(7200s);
  first.model->raiseAlarm(0x16);
  const NvImage image = first.model->nvImage();
  // The image holds only the stored words. 0x1017 is written as 32 bits, high word first, and
  // 4321's high word is zero, so only 0x1018 holds it. 0x1011 is absent because it was never
  // stored.
  EXPECT_EQ(image.registers, (std::map<uint16_t, uint16_t>{{0x1010, 250}, {0x1018, 4321}}));
  ASSERT_FALSE(image.errors.empty());
  EXPECT_EQ(image.errors.back().code, 0x16);

  SteppedDrive second(setupOf(DriveProfileId::VarelloV1));
  second.model->loadNvImage(image);
  EXPECT_EQ(second.long32(0x1017), 4321);
  EXPECT_EQ(second.word(0x1010), 250);
  // The unstored change is lost, so 0x1011 shows the factory 1500 in the second drive.
  EXPECT_EQ(second.word(0x1011), 1500);
  const Bytes parameters(*second.read(drive::kWorkingParametersRegister, 16));
  EXPECT_EQ(parameters.le32(8), image.workingTime);
  // Loading the image and switching on counts one more switch-on than the image recorded. The
  // E²PROM count at byte 16 is carried over unchanged.
  EXPECT_EQ(static_cast<uint32_t>(parameters.le16(20)), image.switchOnCount + 1);
  EXPECT_EQ(parameters.le32(16), image.eepromWriteCount);
  EXPECT_EQ(Bytes(*second.read(drive::kErrorHistoryRegister, 32)).data[8 * 7 + 3], 0x16);
  // Switched on with an alarm in its history, not with the alarm latched.
  EXPECT_EQ(second.word(drive::kStatusRegister), 0);
}

TEST(DriveModelMemory, AnAlarmGivenForPowerOnIsLatchedAtEverySwitchOn) {
  DriveSetup setup = setupOf(DriveProfileId::VarelloV2);
  setup.alarm = 0x16;
  SteppedDrive d(setup);
  // The power-on alarm is latched at once: status reads 0x0002 and the error code register holds
  // the alarm.
  EXPECT_EQ(d.word(drive::kStatusRegister), 0x0002);
  EXPECT_EQ(d.word(0x1200), 0x16);  // Error_Code
  ASSERT_EQ(d.write(drive::kMasterRegister, {drive::kMasterAlarmReset | drive::kMasterMotorEnable}),
            0);
  // One write with the alarm-reset and enable bits clears the latch, but the next power cycle
  // latches it again.
  EXPECT_EQ(d.word(drive::kStatusRegister), 0);
  d.model->powerCycle();
  EXPECT_EQ(d.word(drive::kStatusRegister), 0x0002);
}

TEST(DriveModelPresets, TakeRegistersTheDriveKeepsButNotThoseItComputes) {
  SteppedDrive d(setupOf(DriveProfileId::Tessar));
  EXPECT_TRUE(d.model->preset(0x40BB, 0x0130));
  EXPECT_EQ(d.word(0x40BB), 0x0130);
  EXPECT_TRUE(d.model->preset(0x1011, 1800));
  ASSERT_EQ(d.write32(drive::kRestoreRegister, drive::kRestoreSignature), 0);
  // A preset becomes the factory value, so a restore brings it back.
  EXPECT_EQ(d.word(0x1011), 1800);  // the preset is the factory value
  // Presets are refused for computed registers, such as the status and the actual velocity, and
  // for registers the profile does not serve.
  EXPECT_FALSE(d.model->preset(drive::kStatusRegister, 1));
  EXPECT_FALSE(d.model->preset(0x1009, 1));  // Velocity_Actual_Value
  EXPECT_FALSE(d.model->preset(0x3000, 1));  // not a register of this drive
}

}  // namespace
}  // namespace sim
