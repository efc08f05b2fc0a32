// The project file reader alone: what a well-formed file gives, and the files it refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "PlcProjectText.h"
#include "apps/plc/PlcProjectFile.h"

namespace tessar::plc {
namespace {

using testing::ProjectText;

// Description ids are kept even when they name no user variable, such as 0x3e8. Global and debug
// lines that are not hex, such as "garbage" and "zz", are dropped.
TEST(PlcProjectFile, ReadsEverySectionThisProgramUses) {
  ProjectText p;
  p.descriptions = {{"0", u"Speed setpoint"}, {"80", u"Gain \u00e8"}, {"3e8", u"not a variable"}};
  p.globals = {"1017 7d0", "garbage", "5984 1"};
  p.debugRows = {"16", "zz", "1b0"};
  p.notes = {u"First note", u"Second: \u20ac 5"};
  const ProjectFileResult r = ParseProjectFile(p.text());
  ASSERT_TRUE(r) << r.error;
  // This test sets no name, so the name is ProjectText's default.
  EXPECT_EQ(r.content->name, u"Bottle Line 3");
  ASSERT_EQ(r.content->descriptions.size(), 3u);
  // Ids are read as hex: "80" gives 128 and "3e8" gives 1000.
  EXPECT_EQ(r.content->descriptions[1].id, 0x80);
  EXPECT_EQ(r.content->descriptions[1].text, u"Gain \u00e8");
  EXPECT_EQ(r.content->descriptions[2].id, 0x3e8);
  ASSERT_EQ(r.content->globals.size(), 2u);  // the line that is no "%x %x" is skipped
  EXPECT_EQ(r.content->globals[0].reg, 0x1017u);
  EXPECT_EQ(r.content->globals[0].value, 0x7d0u);
  // "16" and "1b0" are hex 22 and 432, and "zz" leaves no entry.
  EXPECT_EQ(r.content->debugRows, (std::vector<uint32_t>{0x16, 0x1b0}));
  EXPECT_EQ(r.content->notes, (std::vector<std::u16string>{u"First note", u"Second: \u20ac 5"}));
}

// With "\r\n" endings, neither a description nor a note may keep the carriage return.
TEST(PlcProjectFile, CarriageReturnsBeforeLineFeedsAreNoPartOfTheLines) {
  ProjectText p;
  p.lineEnd = "\r\n";
  p.descriptions = {{"1", u"Length"}};
  p.notes = {u"note"};
  const ProjectFileResult r = ParseProjectFile(p.text());
  ASSERT_TRUE(r) << r.error;
  EXPECT_EQ(r.content->descriptions.at(0).text, u"Length");
  EXPECT_EQ(r.content->notes, std::vector<std::u16string>{u"note"});
}

// "x@@y@" ends with one '@' after a break, and the two single "@" lines bring the run to three.
// Notes therefore begin with "hello". The line whose first character is zero adds no note, as the
// expected result shows.
TEST(PlcProjectFile, NotesStartAfterThreeAtSignsInARowAcrossLines) {
  const std::string before = ProjectText{.cam = false}.text();  // ends with ELECTRONIC_CAM_INFO_END
  const std::string text = before + "APPLICATION_NOTES\n" + EncodeHexFields(u"x@@y@") + "\n" +
                           EncodeHexFields(u"@") + "\n" + EncodeHexFields(u"@") + "\n" +
                           EncodeHexFields(u"hello") + "\n" +
                           EncodeHexFields(std::u16string(u"\0x", 2)) +
                           "\n";  // no end marker: the notes run to the end of the file
  const ProjectFileResult r = ParseProjectFile(text);
  ASSERT_TRUE(r) << r.error;
  EXPECT_EQ(r.content->notes, std::vector<std::u16string>{u"hello"});
}

// Each case builds a text with one defect and gives a piece of the message the parser must return
// for it.
TEST(PlcProjectFile, FilesThatDoNotLoad) {
  const auto withDescription = [](std::u16string d) {
    ProjectText p;
    p.descriptions = {{"1", std::move(d)}};
    return p;
  };
  struct Case {
    const char* what;
    std::function<std::string()> text;
    const char* why;  // a part of the message
  };
  const Case cases[] = {
      {"not a project", [] { return ProjectText{.header = "TS KVPLC PROGRAMM\n"}.text(); },
       "not a kvPLC project"},
      {"another version", [] { return ProjectText{.version = "V02\n"}.text(); }, "V03"},
      {"a ninth TASK_END", [] { return ProjectText{.extraTaskEnds = 1}.text(); },
       "PROGRAM_SECTION_END"},
      {"seven tasks", [] { return ProjectText{.taskInstructions = std::vector<int>(7, 1)}.text(); },
       "TASK_END"},  // the lines after the seventh task are read as instructions
      {"a task of 1024 instructions",
       [] {
         // The third task holds 1024 instructions, one more than the 1023 that LimitsThatStillLoad
         // accepts.
         return ProjectText{.taskInstructions = {1, 1, 1024, 1, 1, 1, 1, 1}}.text();
       },
       "task 3 has more than 1023"},
      {"a description of 34 characters",
       [&] { return withDescription(std::u16string(34, u'd')).text(); }, "longer than 33"},
      {"ends in the tasks",
       [] {
         // Everything from the first TASK_END on is cut, so the file ends inside the tasks.
         const std::string t = ProjectText{}.text();
         return t.substr(0, t.find("TASK_END"));
       },
       "TASK_END"},
  };
  // Every refusal must carry its expected piece of text, so rewording the parser's messages has to
  // keep these pieces.
  for (const Case& c : cases) {
    const ProjectFileResult r = ParseProjectFile(c.text());
    EXPECT_FALSE(r) << c.what;
    EXPECT_NE(r.error.find(c.why), std::string::npos) << c.what << ": " << r.error;
  }
}

// Cutting the file just before each required end marker must refuse it. So must keeping the marker
// without its line feed, because markers are matched as whole lines.
TEST(PlcProjectFile, EveryRequiredSectionEndIsRequired) {
  const std::string full = ProjectText{}.text();
  for (const char* marker :
       {"PROGRAM_SECTION_END\n", "USER_DEFINE_SECTION_END\n", "IO_DEFINE_SECTION_END\n",
        "GLOBAL_PARAMS_SECTION_END\n", "DEBUG_PARAMS_SECTION_END\n"}) {
    // find(marker) is where the marker starts, so the cut drops the marker and everything after
    // it.
    const std::string cut = full.substr(0, full.find(marker));
    EXPECT_FALSE(ParseProjectFile(cut)) << marker;
    // Without its line feed the marker is another line.
    EXPECT_FALSE(ParseProjectFile(cut + std::string(marker).substr(0, std::strlen(marker) - 1)))
        << marker;
  }
  // After the debug section the file may end anywhere.
  EXPECT_TRUE(ParseProjectFile(full.substr(0, full.find("ADDITIONAL_TASK_INFO"))));
}

// 1023 instructions in a task and 33 characters in a description are the largest values that still
// load.
TEST(PlcProjectFile, LimitsThatStillLoad) {
  EXPECT_TRUE(
      ParseProjectFile(ProjectText{.taskInstructions = {1023, 0, 0, 0, 0, 0, 0, 1023}}.text()));
  ProjectText p;
  p.descriptions = {{"1", std::u16string(33, u'd')}};
  const ProjectFileResult r = ParseProjectFile(p.text());
  ASSERT_TRUE(r) << r.error;
  EXPECT_EQ(r.content->descriptions.at(0).text.size(), 33u);
  // A project name runs over its 33 fields: the rest is not read.
  ProjectText longName;
  // Only the first 33 of the 40 name characters come back.
  longName.name = std::u16string(40, u'n');
  const ProjectFileResult n = ParseProjectFile(longName.text());
  ASSERT_TRUE(n) << n.error;
  EXPECT_EQ(n.content->name, std::u16string(33, u'n'));
}

}  // namespace
}  // namespace tessar::plc
