// The working-parameters read against simulated drives: our own master on a real
// pseudo-terminal, the drive model on the other side. The older drives from firmware V01 r59
// on keep their working time and E²PROM write counter at 0x42F0 as well; a drive that
// refuses that block (or falls silent on it) still gives its record.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "diag/WorkingParameters.h"
#include "shared/DriveCommands.h"
#include "sim/Simulator.h"
#include "support/ScriptedPrompter.h"

namespace tessar {
namespace {

using namespace std::chrono_literals;
using sim::DriveProfileId;

constexpr int kNode = 1;
constexpr uint32_t kKeptWrites = 0xC0FFEE;  // what the caller's record held before the read

uint32_t le32(const ReadResult& r, int word) {
  const auto* b = r.bytes.data() + 2 * word;
  return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}
int16_t le16(const ReadResult& r, int word) {
  return static_cast<int16_t>(r.bytes[2 * word] | r.bytes[2 * word + 1] << 8);
}

class WorkingParametersRead : public ::testing::Test {
 protected:
  void TearDown() override {
    if (state) state->master.CloseLink();
    if (simulator) simulator->stop();
  }

  void start(sim::DriveSetup drive) {
    drive.node = kNode;
    sim::SimulatorOptions options;
    options.drives = {drive};
    simulator = std::make_unique<sim::Simulator>(options);
    std::string error;
    ASSERT_TRUE(simulator->start(&error)) << error;
    state = std::make_unique<AppState>(std::make_unique<testing::ScriptedPrompter>());
    SetDefaultCommSettings(state->settings);
    state->settings.baudIndex = 7;  // 115200
    state->link.FirstByteTimeoutMs = 200;
    state->link.InterByteTimeoutMs = 50;
    ASSERT_TRUE(StoreSerialDevicePath(state->settings, simulator->ptyPath(), &error)) << error;
    ASSERT_EQ(state->master.OpenLink(), 0) << state->master.openErrorText();
    // What the identification of the drive leaves behind.
    ASSERT_EQ(state->master.ReadNWords(kNode, 0x40BC, 1), 0);
    state->identity.DriveType = static_cast<uint32_t>(state->link.RxValue) >> 8;
    ASSERT_EQ(state->master.ReadNWords(kNode, 0x40BB, 1), 0);
    state->identity.FirmwareWord = static_cast<uint32_t>(state->link.RxValue);
  }

  std::optional<ReadResult> block(int reg, int words) {
    ReadResult r;
    state->link.SingleAttempt = true;
    const int failed = state->master.ReadNWords(kNode, reg, words, r);
    state->link.SingleAttempt = false;
    if (failed != 0) return std::nullopt;
    return r;
  }

  std::unique_ptr<sim::Simulator> simulator;
  std::unique_ptr<AppState> state;
};

enum class Source { Record, Counters };

struct Case {
  const char* name;
  DriveProfileId profile;
  std::optional<uint16_t> firmware;
  std::optional<bool> counters;
  bool silentOnCounters;  // the drive answers the record, then nothing more
  Source workingTime;
  bool writesFromDrive;  // else the caller's value stays
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class WorkingParametersCases : public WorkingParametersRead,
                               public ::testing::WithParamInterface<Case> {};

TEST_P(WorkingParametersCases, TakeEachFieldFromWhereTheDriveKeepsIt) {
  const Case& c = GetParam();
  sim::DriveSetup drive;
  drive.profile = c.profile;
  drive.firmware = c.firmware;
  drive.counters = c.counters;
  start(drive);
  const bool varello = state->identity.DriveType >= 48 && state->identity.DriveType <= 127;
  const int recordWords = varello ? 16 : 32;

  // Both sources as they stand before and after the read: the working time runs meanwhile.
  const auto recordBefore = block(drive::kWorkingParametersRegister, recordWords);
  ASSERT_TRUE(recordBefore);
  const auto countersBefore = block(kExtendedCountersRegister, 4);
  if (countersBefore) {
    // The record of such a drive stopped counting, so the two sources tell apart.
    ASSERT_GT(le32(*countersBefore, 0), le32(*recordBefore, 4) + 60);
  }
  if (c.silentOnCounters) {
    sim::Fault silent;
    silent.kind = sim::FaultKind::Drop;
    simulator->faults().injectNext(sim::Fault{}, 1);
    simulator->faults().appendNext(silent, 3);
  }

  WorkingParameters got;
  got.eepromWrites = kKeptWrites;
  ASSERT_EQ(ReadWorkingParameters(state->master, kNode, state->identity, got), 0);

  const auto recordAfter = block(drive::kWorkingParametersRegister, recordWords);
  ASSERT_TRUE(recordAfter);
  if (c.workingTime == Source::Counters) {
    ASSERT_TRUE(countersBefore);
    const auto countersAfter = block(kExtendedCountersRegister, 4);
    ASSERT_TRUE(countersAfter);
    EXPECT_GE(got.workingSeconds, le32(*countersBefore, 0));
    EXPECT_LE(got.workingSeconds, le32(*countersAfter, 0));
    EXPECT_EQ(got.eepromWrites, le32(*countersAfter, 2));
  } else {
    EXPECT_GE(got.workingSeconds, le32(*recordBefore, 4));
    EXPECT_LE(got.workingSeconds, le32(*recordAfter, 4));
  }
  if (!c.writesFromDrive) {
    EXPECT_EQ(got.eepromWrites, kKeptWrites);
  } else if (varello) {
    EXPECT_EQ(got.eepromWrites, le32(*recordAfter, 8));
  }
  // The rest of the record, laid out as each family lays it out.
  EXPECT_EQ(got.minTemperature, le16(*recordAfter, 1));
  EXPECT_EQ(got.maxTemperature, le16(*recordAfter, 2));
  EXPECT_EQ(got.burnInSeconds, le32(*recordAfter, 6));
  EXPECT_EQ(got.burnInSeconds, 48u * 3600);
  EXPECT_EQ(got.switchOnCount, le16(*recordAfter, varello ? 10 : 8));
  EXPECT_GT(got.switchOnCount, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Drives, WorkingParametersCases,
    ::testing::Values(Case{"olderDriveWithCounters", DriveProfileId::Tessar, 0x0159, std::nullopt,
                           false, Source::Counters, true},
                      Case{"olderDriveRefusingCounters", DriveProfileId::Tessar, 0x0159, false,
                           false, Source::Record, false},
                      Case{"olderDriveSilentOnCounters", DriveProfileId::Tessar, 0x0159, true, true,
                           Source::Record, false},
                      // Below V01 r59 the block is not asked for, even where the drive has it.
                      Case{"olderDriveBeforeV01r59", DriveProfileId::Tessar, 0x0158, true, false,
                           Source::Record, false},
                      Case{"boardWithCounters", DriveProfileId::Kzw, 0x0201, std::nullopt, false,
                           Source::Counters, true},
                      Case{"varelloDrive", DriveProfileId::VarelloV1, std::nullopt, std::nullopt,
                           false, Source::Record, true}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST_F(WorkingParametersRead, ARecordThatCannotBeReadIsAFailureAndChangesNothing) {
  sim::DriveSetup drive;
  drive.profile = DriveProfileId::Tessar;
  drive.firmware = 0x0159;
  start(drive);
  sim::Fault refused;
  refused.kind = sim::FaultKind::Exception;
  simulator->faults().injectNext(refused, 3);
  WorkingParameters got;
  got.workingSeconds = 7;
  got.eepromWrites = kKeptWrites;
  EXPECT_EQ(ReadWorkingParameters(state->master, kNode, state->identity, got), 1);
  EXPECT_EQ(got.workingSeconds, 7u);
  EXPECT_EQ(got.eepromWrites, kKeptWrites);
}

}  // namespace
}  // namespace tessar
