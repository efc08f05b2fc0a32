// The telemetry reads against simulated drives over a real pseudo-terminal: what each kind of
// drive shows, the counters' reset, the motor type behind its guard byte, and identity
// registers that do not answer.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "TelemetryFixture.h"
#include "diag/DriveTelemetry.h"
#include "diag/MotorTypeGuard.h"
#include "shared/DriveCommands.h"
#include "sim/Telemetry.h"

namespace tessar {
namespace {

using sim::DriveProfileId;

class DriveTelemetryRead : public testing::TelemetryFixture {
 protected:
  // Refresh's reads, in its order; the first that fails is named.
  std::string readAll(DriveTelemetry& telemetry) {
    telemetry.readDriveType(testing::kTelemetryNode);
    if (telemetry.readWorkingParameters(testing::kTelemetryNode) != 0) return "working";
    if (telemetry.readAlarmCounters(testing::kTelemetryNode) != 0) return "alarms";
    if (telemetry.readIdentity(testing::kTelemetryNode) != 0) return "identity";
    if (telemetry.readPeripherals(testing::kTelemetryNode) != 0) return "peripherals";
    return "";
  }
};

TEST_F(DriveTelemetryRead, EachKindOfDriveShowsItsRecords) {
  const struct {
    DriveProfileId profile;
    std::optional<uint16_t> firmware;
    std::map<std::string, std::string> fields;
    int motorType;
    std::string hint;
  } cases[] = {
      {DriveProfileId::VarelloV2,
       std::nullopt,
       {{"WORK_HH", "12"},
        {"WORK_HM", "17"},
        {"WORK_HS", "41"},
        {"P0C", "2"},
        {"P1C", "1"},
        {"P6C", "5"},
        {"P7C", "1"},
        {"F0C", "4"},
        {"S6C", "3"},
        {"AL_W11", "1"},
        {"PCODE", "06280002"},
        {"PCODE_LAB", "WQF01V02"},
        {"RNUM", "00030001"},
        {"RNUM_LAB", "Mnt03 PCB01"},
        {"EESPI_TIMEOUT_CNT", "1"},
        {"EESPI_DOM_ERR", "80000001"},
        {"EESPI_WRITE_CNT", "37"},
        {"WH_WC_RATIO", "3"},
        {"SCI_RX_FAIL", "2"}},
       2,
       "Bit #0 Bit #31 "},
      // An older drive before V01 r59 has no E²PROM write counter.
      {DriveProfileId::Tessar,
       std::nullopt,
       {{"WORK_HH", "12"},
        {"WORK_HM", "17"},
        {"WORK_HS", "41"},
        {"P0C", "3"},
        {"P2C", "1"},
        {"P6C", "2"},
        {"F2C", "2"},
        {"SRCC", "1"},
        {"S3C", "1"},
        {"PCODE", "05060003"},
        {"PCODE_LAB", "PKR01V03"},
        {"RNUM", "00020005"},
        {"RNUM_LAB", "Mnt02 PCB05"},
        {"EESPI_WR_CNT", "1"},
        {"EESPI_DOM_ERR", "00000000"},
        {"EESPI_WRITE_CNT", "0"},
        {"WH_WC_RATIO", "0"},
        {"SCI_RX_FAIL", "4"}},
       -1,
       ""},
      // From V01 r59 on: working time and write counter from the extended counters, while the
      // record's own working time has stopped.
      {DriveProfileId::Tessar,
       0x0159,
       {{"WORK_HH", "12"},
        {"WORK_HM", "17"},
        {"WORK_HS", "41"},
        {"EESPI_WRITE_CNT", "37"},
        {"WH_WC_RATIO", "3"}},
       -1,
       ""},
      // A board whose production values were never written.
      {DriveProfileId::K7b,
       std::nullopt,
       {{"PCODE", "FFFFFFFF"}, {"PCODE_LAB", ""}, {"RNUM", "FFFFFFFF"}, {"RNUM_LAB", ""}},
       -1,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(sim::driveProfile(c.profile).name);
    sim::DriveSetup setup = drive(c.profile);
    setup.firmware = c.firmware;
    start(setup);
    DriveTelemetry telemetry(*state);
    ASSERT_EQ(readAll(telemetry), "");
    for (const auto& [name, text] : c.fields)
      EXPECT_EQ(telemetry.field(name), text) << name;
    EXPECT_EQ(telemetry.field("SNUM"), Hex8(sim::driveProfile(c.profile).serialNumber));
    EXPECT_EQ(telemetry.identity().motorType, c.motorType);
    EXPECT_EQ(telemetry.domainErrorHint(), c.hint);
    TearDown();
  }
}

TEST_F(DriveTelemetryRead, ResetClearsTheCountersButNotTheWorkingTime) {
  start(drive(DriveProfileId::VarelloV2));
  DriveTelemetry telemetry(*state);
  ASSERT_EQ(readAll(telemetry), "");
  ASSERT_EQ(telemetry.field("P0C"), "2");
  const uint16_t reset = drive::kCommandResetTelemetry;
  ASSERT_EQ(state->master.WriteNWords(testing::kTelemetryNode, drive::kCommandRegister, 1, &reset),
            0);
  ASSERT_EQ(readAll(telemetry), "");
  for (const AlarmCounterField& alarm : kAlarmCounterFields)
    EXPECT_EQ(telemetry.field(alarm.field), "0") << alarm.field;
  EXPECT_EQ(telemetry.field("EESPI_DOM_ERR"), "00000000");
  EXPECT_EQ(telemetry.field("SCI_RX_FAIL"), "0");
  EXPECT_EQ(telemetry.field("WORK_HH"), "12");
  EXPECT_EQ(telemetry.field("PCODE"), "06280002");
}

TEST_F(DriveTelemetryRead, MotorTypeChangesOnlyWithTheGuardByte) {
  start(drive(DriveProfileId::VarelloV2));
  DriveTelemetry telemetry(*state);
  const auto write = [this](uint16_t word) {
    return state->master.WriteNWords(testing::kTelemetryNode, kMotorTypeRegister, 1, &word);
  };
  state->link.SingleAttempt = true;
  EXPECT_EQ(write(MotorTypeWord(3, 0x11)), 1);                         // wrong guard
  EXPECT_EQ(write(MotorTypeWord(4, sim::kDefaultMotorTypeGuard)), 1);  // no such type
  ASSERT_EQ(telemetry.readIdentity(testing::kTelemetryNode), 0);
  EXPECT_EQ(telemetry.identity().motorType, 2);
  EXPECT_EQ(write(MotorTypeWord(3, sim::kDefaultMotorTypeGuard)), 0);
  ASSERT_EQ(telemetry.readIdentity(testing::kTelemetryNode), 0);
  EXPECT_EQ(telemetry.identity().motorType, 3);
}

TEST_F(DriveTelemetryRead, AnIdentityRegisterThatDoesNotAnswerShowsSoAndFails) {
  start(drive(DriveProfileId::VarelloV2));
  DriveTelemetry telemetry(*state);
  ASSERT_EQ(telemetry.readIdentity(testing::kTelemetryNode), 0);
  ASSERT_EQ(telemetry.field("SNUM"),
            Hex8(sim::driveProfile(DriveProfileId::VarelloV2).serialNumber));

  // The serial number (first read) is refused: no old value stays in its field.
  refuseNext(1);
  EXPECT_EQ(telemetry.readIdentity(testing::kTelemetryNode), 1);
  EXPECT_EQ(telemetry.field("SNUM"), "????");
  EXPECT_EQ(telemetry.field("PCODE"), "06280002");
  EXPECT_EQ(telemetry.field("PCODE_LAB"), "WQF01V02");

  // The product code (second read) is refused: the code and its label.
  sim::Fault none;
  simulator->faults().injectNext(none, 1);
  sim::Fault refuse;
  refuse.kind = sim::FaultKind::Exception;
  simulator->faults().appendNext(refuse, 1);
  EXPECT_EQ(telemetry.readIdentity(testing::kTelemetryNode), 1);
  EXPECT_NE(telemetry.field("SNUM"), "????");
  EXPECT_EQ(telemetry.field("PCODE"), "????");
  EXPECT_EQ(telemetry.field("PCODE_LAB"), "");
}

}  // namespace
}  // namespace tessar
