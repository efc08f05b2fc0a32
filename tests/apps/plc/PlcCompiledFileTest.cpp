// The compiled project reader: the header of each form, the records up to the end record, and
// the program area of each form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/plc/PlcCompiledFile.h"

namespace tessar::plc {
namespace {

// Record i gets group i % 7, a second field of i, register 0x1000 + i and value 3i, and program
// byte i is the low byte of 7i. For example, record 4 is group 4, register 0x1004, value 12, which
// the second test checks.
CompiledProject Project(size_t records, size_t programBytes) {
  CompiledProject p;
  for (size_t i = 0; i < records; ++i)
    p.records.push_back({static_cast<uint32_t>(i % 7), static_cast<uint32_t>(i),
                         static_cast<uint32_t>(0x1000 + i), static_cast<uint32_t>(i * 3)});
  for (size_t i = 0; i < programBytes; ++i)
    p.program.push_back(static_cast<uint8_t>(i * 7));
  return p;
}

// Each case pairs a header line with the form it is parsed as and whether it must load. Normal and
// Short accept different tags, and the first two numbers must be 1 and 2 while the third may vary.
// A header with only one number, or a longer tag, is refused.
TEST(PlcCompiledFile, HeaderTagsOfEachForm) {
  struct Case {
    const char* header;
    CompiledForm form;
    bool loads;
  };
  const Case cases[] = {
      {"TS_KVPLC_SW4_BIN 1 2 0\n", CompiledForm::Normal, true},
      {"k3plc_bin 1 2 7\n", CompiledForm::Normal, true},
      {"TS_KVPLC_BIN 1 2 0\n", CompiledForm::Normal, false},
      {"ts_kvplc_bin 1 2 0\n", CompiledForm::Short, true},
      {"TS_KVPLC_SW4_BIN 1 2 0\n", CompiledForm::Short, false},
      {"TS_KVPLC_SW4_BIN 1 3 0\n", CompiledForm::Normal, false},
      {"TS_KVPLC_SW4_BIN 2 2 0\n", CompiledForm::Normal, false},
      {"TS_KVPLC_SW4_BIN 1\n", CompiledForm::Normal, false},
      {"TS_KVPLC_SW4_BINX 1 2 0\n", CompiledForm::Normal, false},
  };
  for (const Case& c : cases) {
    // 8212 bytes is the Normal area for code 0x490, so the same payload serves both forms and only
    // the header line differs between cases.
    const auto bytes = EncodeCompiledProject(Project(3, 8212), c.header);
    const CompiledResult r = ParseCompiledProject(bytes, c.form, 0x490);
    // Streaming r.error shows why a header was refused when the expectation does not hold.
    EXPECT_EQ(static_cast<bool>(r), c.loads) << c.header << r.error;
  }
}

// Five records are written. All five must come back with their fields intact, followed by the
// program bytes exactly as written.
TEST(PlcCompiledFile, RecordsUpToTheEndRecordThenTheProgramArea) {
  const CompiledProject written = Project(5, 8212);
  const CompiledResult r = ParseCompiledProject(
      EncodeCompiledProject(written, "TS_KVPLC_SW4_BIN 1 2 0\n"), CompiledForm::Normal, 0x490);
  ASSERT_TRUE(r) << r.error;
  ASSERT_EQ(r.project->records.size(), 5u);
  EXPECT_EQ(r.project->records[4].group, 4u);
  EXPECT_EQ(r.project->records[4].reg, 0x1004u);
  EXPECT_EQ(r.project->records[4].value, 12u);
  EXPECT_EQ(r.project->program, written.program);
}

// The area depends on both form and code. In each case the blocks cover 20 bytes less than the
// area: 128 * 64 = 8192 = 8212 - 20, 22 * 64 = 1408 = 1428 - 20, and 31 * 64 = 1984 = 2004 - 20.
TEST(PlcCompiledFile, ProgramAreaOfEachForm) {
  struct Case {
    CompiledForm form;
    int code;
    size_t bytes;
    int blocks;
  };
  for (const Case& c :
       {Case{CompiledForm::Normal, 0x490, 8212, 128}, Case{CompiledForm::Short, 0x490, 1428, 22},
        Case{CompiledForm::Short, 0x492, 1428, 22}, Case{CompiledForm::Short, 0x491, 2004, 31}}) {
    EXPECT_EQ(ProgramAreaBytes(c.form, c.code), c.bytes);
    EXPECT_EQ(ProgramBlocks(c.form, c.code), c.blocks);
    // More bytes after the area are not part of it.
    const auto bytes = EncodeCompiledProject(Project(1, c.bytes + 100), "TS_KVPLC_BIN 1 2 0\n");
    const CompiledResult r = ParseCompiledProject(bytes, CompiledForm::Short, c.code);
    // Every case is parsed as Short, so the Normal case would get Short's 1428 bytes rather than
    // its own 8212. Only the Short cases are checked against c.bytes.
    if (c.form == CompiledForm::Short) {
      ASSERT_TRUE(r) << r.error;
      EXPECT_EQ(r.project->program.size(), c.bytes);
    }
  }
}

// 511 records still load and 512 are refused, with a message that names the limit.
TEST(PlcCompiledFile, RecordCountsAndTruncatedFiles) {
  const std::string header = "TS_KVPLC_SW4_BIN 1 2 0\n";
  EXPECT_TRUE(ParseCompiledProject(EncodeCompiledProject(Project(511, 8212), header),
                                   CompiledForm::Normal, 0x490));
  const CompiledResult tooMany = ParseCompiledProject(
      EncodeCompiledProject(Project(512, 8212), header), CompiledForm::Normal, 0x490);
  EXPECT_FALSE(tooMany);
  EXPECT_NE(tooMany.error.find("more than 511"), std::string::npos) << tooMany.error;

  // Cut inside the end record: refused. Cut inside the program area: zeros where it is missing.
  auto bytes = EncodeCompiledProject(Project(2, 8212), header);
  // Offset where the end record starts: the header, then two records of kParameterRecordBytes
  // each. The cuts at +31 and +32 show that the end record is 32 bytes.
  const size_t endRecordAt = header.size() + 2 * kParameterRecordBytes;
  EXPECT_FALSE(
      ParseCompiledProject(std::span(bytes).first(endRecordAt + 31), CompiledForm::Normal, 0x490));
  const CompiledResult shortArea = ParseCompiledProject(
      std::span(bytes).first(endRecordAt + 32 + 10), CompiledForm::Normal, 0x490);
  ASSERT_TRUE(shortArea) << shortArea.error;
  EXPECT_EQ(shortArea.project->program.size(), 8212u);
  // Byte 9 was written as 9 * 7 = 63. Byte 10, which would have been 70, lies past the cut.
  EXPECT_EQ(shortArea.project->program[9], static_cast<uint8_t>(9 * 7));
  EXPECT_EQ(shortArea.project->program[10], 0);
  // An empty input is refused rather than read as an empty project.
  EXPECT_FALSE(ParseCompiledProject({}, CompiledForm::Normal, 0x490));
}

}  // namespace
}  // namespace tessar::plc
