// The texts of the telemetry: model names from the product code, revision labels, the
// domain-error hint, the working time and write rate, the objects file's name and the bytes
// the report is stored as.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "diag/DriveReport.h"
#include "diag/DriveTelemetry.h"

namespace tessar {
namespace {

TEST(TelemetryTexts, ProductCodeNamesTheBoardAndItsVersion) {
  const struct {
    uint32_t code;
    const char* label;
  } cases[] = {
      {0x04830003, "PKR00V03"},  // 1155, version 3
      {0x0483FF03, "PKR00V03"},  // only the low byte is the version
      {0x06360010, "VYX00_XXV10"},
      {0x0665FFAB, "NFY00VAB"},  // the last of the table
      {0x04D20003, "???V03"},    // 1234: no such model
      {0xFFFFFFFF, ""},          // never written
      {0xFFFF0001, "???V01"},    // a model code of FFFF is not "never written"
  };
  for (const auto& c : cases)
    EXPECT_EQ(ProductCodeLabel(c.code), c.label) << std::hex << c.code;
}

TEST(TelemetryTexts, RevisionNumberGivesMaintenanceLevelAndPcb) {
  EXPECT_EQ(RevisionLabel(0x00020005), "Mnt02 PCB05");
  EXPECT_EQ(RevisionLabel(0x12AB34CD), "MntAB PCBCD");
  EXPECT_EQ(RevisionLabel(0xFFFFFFFF), "");
}

TEST(TelemetryTexts, DomainErrorHintListsTheSetBitsInOrder) {
  EXPECT_EQ(DomainErrorHint(0), "");
  EXPECT_EQ(DomainErrorHint(0x80000001), "Bit #0 Bit #31 ");
  EXPECT_EQ(DomainErrorHint(0x21), "Bit #0 Bit #5 ");
  EXPECT_EQ(Hex8(0x80000001), "80000001");
  EXPECT_EQ(Hex8(0xab), "000000AB");
}

TEST(TelemetryTexts, WorkingTimeAndWritesPerHour) {
  const struct {
    uint32_t seconds;
    int32_t h, m, s;
  } times[] = {
      {3725, 1, 2, 5},
      {3599, 0, 59, 59},
      {0, 0, 0, 0},
      {0xFFFFFFFF, 0, 0, -1},  // the drive's counter is signed
  };
  for (const auto& t : times) {
    const WorkingTimeParts parts = SplitWorkingTime(t.seconds);
    EXPECT_EQ(parts.hours, t.h) << t.seconds;
    EXPECT_EQ(parts.minutes, t.m) << t.seconds;
    EXPECT_EQ(parts.seconds, t.s) << t.seconds;
  }
  EXPECT_EQ(WritesPerHour(500, 3599), 0u);  // below one hour: no division by zero
  EXPECT_EQ(WritesPerHour(500, 3600), 500u);
  EXPECT_EQ(WritesPerHour(500, 7300), 250u);
}

TEST(TelemetryTexts, ObjectsFileStaysInTheReportsFolder) {
  const struct {
    const char* report;
    const char* objects;
  } cases[] = {
      {"/data/old.v2/report.txt", "/data/old.v2/report.cfg"},
      {"/data/old.v2/report", "/data/old.v2/report.cfg"},
      {"/data/report.final.txt", "/data/report.cfg"},
      {"report.txt", "report.cfg"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ObjectsFilePath(c.report), c.objects) << c.report;
}

TEST(TelemetryTexts, StoredTextIsLatin1WithCrLf) {
  EXPECT_EQ(StoredText("Temp.   : 31 \u00B0C\nnext"),
            "Temp.   : 31 \xB0"
            "C\r\nnext");
  EXPECT_EQ(StoredText("\n"), "\r\n");
}

}  // namespace
}  // namespace tessar
