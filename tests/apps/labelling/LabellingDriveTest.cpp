// The labelling application's drive side against the simulated labeller over a real
// pseudo-terminal: the firmware check, Read All and Write All on the wire, the record's
// offsets, a round trip drive -> file -> drive, a read that fails half-way, the store and
// restore commands, and the debug values with the label ring.
#include <gtest/gtest.h>

#include "LabellingFixture.h"
#include "apps/labelling/LabellingDrive.h"

namespace tessar::testing {
namespace {

using namespace std::chrono_literals;
using namespace labelling;

// Adds to the fixture one LabellingDrive per test, built over the fixture's master and link, so
// that every call in a test goes through the same object.
class LabellingDriveTest : public LabellingFixture {
 protected:
  // Built on first use rather than in SetUp, because state is only set by start(); each test must
  // therefore call start() before labeller().
  LabellingDrive& labeller() {
    if (!engine) engine = std::make_unique<LabellingDrive>(state->master, state->link);
    return *engine;
  }
  std::unique_ptr<LabellingDrive> engine;
};

// One firmware case: the application code given to the simulator (nullopt for a drive without the
// application), and whether the check must find it suitable and a Z805 firmware.
struct FirmwareCase {
  std::optional<uint8_t> code;
  bool suits;
  bool z805;
};

class FirmwareCheckTest : public LabellingDriveTest,
                          public ::testing::WithParamInterface<FirmwareCase> {};

// The cases pair each accepted code with its rejected neighbour (95/96, 111/112), and 66 is the
// one code that is accepted as Z805.
TEST_P(FirmwareCheckTest, SuitsOnlyTheLabellingCodes) {
  ASSERT_NO_FATAL_FAILURE(start(GetParam().code));
  const FirmwareCheck check = labeller().checkFirmware(kLabellingNode);
  EXPECT_EQ(check.suits, GetParam().suits);
  EXPECT_EQ(check.z805(), GetParam().z805);
  // A code is reported exactly when the drive answered the read of it, so the nullopt case must
  // leave check.code empty.
  EXPECT_EQ(check.code.has_value(), GetParam().code.has_value());
}

INSTANTIATE_TEST_SUITE_P(Codes, FirmwareCheckTest,
                         ::testing::Values(FirmwareCase{95, false, false},
                                           FirmwareCase{96, true, false},
                                           FirmwareCase{111, true, false},
                                           FirmwareCase{112, false, false},
                                           FirmwareCase{66, true, true},
                                           // A drive without the application refuses 0x4004.7.
                                           FirmwareCase{std::nullopt, false, false}));

// Every entry gets a value of its own, index in the high half and subindex times seven in the low,
// e.g. 0x2102.0 gives 0x21020000 and 0x3011.2 gives 0x3011000E, so a value landing at another
// entry's offset fails.
TEST_F(LabellingDriveTest, ReadAllPutsEveryEntryAtItsOffsetInItsOrder) {
  ASSERT_NO_FATAL_FAILURE(start());
  // A value of its own in every entry, so that a field read into the wrong offset shows.
  for (const Field& f : kReadAllOrder)
    ASSERT_NO_FATAL_FAILURE(setEntry(f.index, f.subindex, 0x10000u * f.index + f.subindex * 7u));
  LabellingRecord record;
  record.set(128, 8);  // not an entry: Read All zeroes it
  ASSERT_NO_FATAL_FAILURE(startLog());
  // The log was opened just before, so accesses() sees only Read All's requests.
  ASSERT_TRUE(labeller().readAll(kLabellingNode, record));
  for (const Field& f : kReadAllOrder)
    EXPECT_EQ(static_cast<uint32_t>(record.at(f.offset)), 0x10000u * f.index + f.subindex * 7u)
        << "offset " << f.offset;
  EXPECT_EQ(record.at(128), 0);
  // One read per entry, in kReadAllOrder's order, with no write among them.
  std::vector<Access> expected;
  for (const Field& f : kReadAllOrder)
    expected.push_back({{f.index, f.subindex}, false});
  EXPECT_EQ(accesses(), expected);
}

// Write All sends the 45 subindex-0 entries in kWriteAllIndexes' own order, which differs from
// Read All's, then the sixteen subindexed entries of 0x3011 to 0x3014, and never 0x2108, 0x2109 or
// 0x211E.
TEST_F(LabellingDriveTest, WriteAllLeavesOutTheThreeSpeedsTheDriveSetsItself) {
  ASSERT_NO_FATAL_FAILURE(start());
  LabellingRecord record;
  for (const Field& f : kReadAllOrder)
    record.set(f.offset, f.offset + 1);
  ASSERT_NO_FATAL_FAILURE(startLog());
  ASSERT_TRUE(labeller().writeAll(kLabellingNode, record));
  std::vector<Access> expected;
  for (uint16_t index : kWriteAllIndexes)
    expected.push_back({{index, 0}, true});
  for (uint16_t index : {0x3011, 0x3012, 0x3013, 0x3014})
    for (uint8_t sub = 1; sub <= 4; ++sub)
      expected.push_back({{index, sub}, true});
  EXPECT_EQ(accesses(), expected);
  for (const Field& f : kReadAllOrder) {
    const bool skipped = f.index == 0x2108 || f.index == 0x2109 || f.index == 0x211E;
    if (skipped) continue;
    EXPECT_EQ(entry(f.index, f.subindex), uint32_t(f.offset + 1)) << f.offset;
  }
  // 0x2108 and 0x211E keep the values the simulated drive starts with, which shows they were not
  // written.
  EXPECT_EQ(entry(0x2108), 10000u);  // the factory values stay
  EXPECT_EQ(entry(0x211E), 60u);
}

TEST_F(LabellingDriveTest, RoundTripDriveFileDrive) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(setEntry(0x2102, 0, 734));
  // -12 travels as 0xFFFFFFF4, so this checks that a negative value survives the file and both
  // transfers.
  ASSERT_NO_FATAL_FAILURE(setEntry(0x3014, 3, static_cast<uint32_t>(-12)));
  ASSERT_NO_FATAL_FAILURE(setEntry(0x210E, 0, 0x00A58212));
  LabellingRecord fromDrive;
  ASSERT_TRUE(labeller().readAll(kLabellingNode, fromDrive));
  const std::string file = (dir / "labels.cfg").string();
  ASSERT_TRUE(SaveLabellingFile(file, fromDrive));

  // Restoring the factory values first makes the later Write All change the drive; 0x2102 dropping
  // back to 500 shows the restore took effect.
  ASSERT_TRUE(labeller().restoreDefaults(kLabellingNode));
  EXPECT_EQ(entry(0x2102), 500u);
  LabellingRecord loaded;
  ASSERT_EQ(LoadLabellingFile(file, loaded), LoadStatus::Loaded);
  EXPECT_EQ(loaded, fromDrive);
  ASSERT_TRUE(labeller().writeAll(kLabellingNode, loaded));
  LabellingRecord again;
  ASSERT_TRUE(labeller().readAll(kLabellingNode, again));
  EXPECT_EQ(again, fromDrive);
  EXPECT_EQ(static_cast<int32_t>(entry(0x3014, 3)), -12);
}

// Each entry takes three requests (index, subindex, value), so 3 * 9 + 2 = 29 pass: nine entries
// read and the tenth's address selected; the next request, its value, is refused.
TEST_F(LabellingDriveTest, AFailedReadEndsReadAllWithTheFieldsReadSoFar) {
  ASSERT_NO_FATAL_FAILURE(start());
  // Entries 1..9 read, the value of the tenth (0x211E) refused.
  ASSERT_NO_FATAL_FAILURE(refuseAfter(3 * 9 + 2, 20));
  LabellingRecord record;
  // 404 belongs to 0x211C, the eleventh entry, which is never reached; its 77 must turn to zero,
  // so Read All clears the record before reading.
  record.set(404, 77);
  const Transfer read = labeller().readAll(kLabellingNode, record);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.failed.index, 0x211E);
  // 84 is 0x2111, the last entry read, holding its factory 30000.
  EXPECT_EQ(record.at(84), 30000);  // the ninth, working speed
  EXPECT_EQ(record.at(412), 0);
  EXPECT_EQ(record.at(404), 0);  // not read yet: zero
}

TEST_F(LabellingDriveTest, StoreKeepsAcrossARestartAndRestoreBringsTheFactoryBack) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(setEntry(0x2111, 0, 41000));
  // Without a store, the value set through the gateway does not survive a power cycle.
  drive().powerCycle();
  EXPECT_EQ(entry(0x2111), 30000u) << "not stored: lost at the restart";

  ASSERT_NO_FATAL_FAILURE(setEntry(0x2111, 0, 41000));
  ASSERT_TRUE(labeller().storeInNvram(kLabellingNode));
  drive().powerCycle();
  EXPECT_EQ(entry(0x2111), 41000u);
  // The non-volatile image keys an entry as index << 8 | subindex, so 0x2111.0 is 0x211100.
  EXPECT_EQ(drive().nvImage().objects.at(0x211100), 41000u);

  ASSERT_TRUE(labeller().restoreDefaults(kLabellingNode));
  EXPECT_EQ(entry(0x2111), 30000u);
  drive().powerCycle();
  EXPECT_EQ(entry(0x2111), 30000u);
  // Restoring the defaults also empties the stored image, so the factory value still holds after
  // the next power cycle.
  EXPECT_TRUE(drive().nvImage().objects.empty());
}

TEST_F(LabellingDriveTest, TheStoreAndRestoreEntriesTakeOnlyTheirSignatures) {
  ASSERT_NO_FATAL_FAILURE(start());
  // One attempt only, so that a refused write returns false at once instead of being retried.
  state->link.SingleAttempt = true;
  // Each of these three entries refuses a value that is not the one it accepts.
  EXPECT_FALSE(labeller().write(kLabellingNode, kStoreObject, 0x65766174));
  EXPECT_FALSE(labeller().write(kLabellingNode, kRestoreObject, 0x65766173));
  EXPECT_FALSE(labeller().write(kLabellingNode, kDebugCommandObject, 7));
}

TEST_F(LabellingDriveTest, DebugValuesMoveWhileTheWebRuns) {
  ASSERT_NO_FATAL_FAILURE(start());
  const auto first = labeller().readDebug(kLabellingNode, true);
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->ring);
  // The speed is read in m/min: 30000 mm/min gives 30.
  EXPECT_EQ(first->labelSpeed, 30);  // 30000 mm/min
  EXPECT_EQ(first->gearAdjust, 100);
  // 30 m/min pulls five 100 mm labels a second.
  advance(2s);
  const auto later = labeller().readDebug(kLabellingNode, true);
  ASSERT_TRUE(later);
  const int32_t passed = later->totalCounter - first->totalCounter;
  EXPECT_NEAR(passed, 10, 1);
  // The ring has 64 slots; adding 64 before the modulo keeps the difference right when pointerIn
  // wraps past zero.
  EXPECT_EQ((later->ring->pointerIn - first->ring->pointerIn + 64) % 64, passed);
  // Four labels always lie between pointerOut and pointerIn while the web runs.
  EXPECT_EQ((later->ring->pointerIn - later->ring->pointerOut + 64) % 64, 4);
  EXPECT_NE(later->position, first->position);

  // The ring's label lengths come out near the labels' 1000 dmm.
  const auto lengths =
      LabelLengths(later->ring->entries, later->ring->pointerIn, LengthScale{1, 1, 500, 8, 50});
  for (int k = 0; k < kRingEntries; ++k) {
    // The slot at pointerIn is skipped; every other slot must give a length within 8 dmm of 1000.
    if (k == later->ring->pointerIn) continue;
    ASSERT_TRUE(lengths[static_cast<size_t>(k)]);
    EXPECT_NEAR(*lengths[static_cast<size_t>(k)], 1000, 8) << k;
  }
}

TEST_F(LabellingDriveTest, DebugCommandsStepAndAlarm) {
  ASSERT_NO_FATAL_FAILURE(start());
  // Disabled, the web stands; step by step and eject pull one label each.
  ASSERT_NO_FATAL_FAILURE(setEntry(0x210E, 0, 0));
  const int32_t before = labeller().readDebug(kLabellingNode, false)->totalCounter;
  advance(1s);
  EXPECT_EQ(labeller().readDebug(kLabellingNode, false)->totalCounter, before);
  ASSERT_TRUE(labeller().write(kLabellingNode, kDebugCommandObject, 1));
  // Commands 1 and 15 each pull exactly one label, so the counter rises by two.
  ASSERT_TRUE(labeller().write(kLabellingNode, kDebugCommandObject, 15));
  EXPECT_EQ(labeller().readDebug(kLabellingNode, false)->totalCounter, before + 2);

  // A counter alarm stops the running web until it is reset.
  ASSERT_TRUE(labeller().write(kLabellingNode, kTotalCounterObject, 0));
  ASSERT_NO_FATAL_FAILURE(setEntry(0x2119, 0, 3));
  // Free forward at 30 m/min would pull about ten labels in two seconds; the counter alarm halts
  // it at three.
  ASSERT_TRUE(labeller().write(kLabellingNode, kDebugCommandObject, 3));  // free forward
  advance(2s);
  auto values = labeller().readDebug(kLabellingNode, false);
  EXPECT_EQ(values->totalCounter, 3);
  // Bit 7 of the status word is set while the counter alarm holds, and the label speed reads 0.
  EXPECT_TRUE(values->status & (1u << 7));
  EXPECT_EQ(values->labelSpeed, 0);
  // Resetting the alarm clears bit 7, and the web runs again at 30 m/min.
  ASSERT_TRUE(labeller().write(kLabellingNode, kAlarmResetObject, 1));
  values = labeller().readDebug(kLabellingNode, false);
  EXPECT_FALSE(values->status & (1u << 7));
  EXPECT_EQ(values->labelSpeed, 30);
}

TEST_F(LabellingDriveTest, DebugReadingStopsAtTheFirstFailure) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(startLog());
  // Four reads take 12 requests and two more select the fifth entry, 0x1000.2, whose value is then
  // refused; the log holds five value requests, the refused one included.
  ASSERT_NO_FATAL_FAILURE(refuseAfter(3 * 4 + 2, 1));  // the value of the fifth, 0x1000.2
  ObjectAddress failed;
  EXPECT_FALSE(labeller().readDebug(kLabellingNode, false, &failed));
  EXPECT_EQ(failed.index, 0x1000);
  EXPECT_EQ(failed.subindex, 2);
  EXPECT_EQ(accesses().size(), 5u);
}

}  // namespace
}  // namespace tessar::testing
