// The "Update Value" box of an edit box that shows a drive register, against the simulated
// drive over a real pseudo-terminal: the whole answer is a number the register holds, or it
// is refused with a message naming the object, and nothing reaches the drive.
#include <QLineEdit>

#include "MasterFixture.h"
#include "app/EditObjectValue.h"
#include "support/QStringPrinting.h"

namespace tessar::testing {
namespace {

class EditObjectValueTest : public MasterFixture {
 protected:
  void SetUp() override {
    MasterFixture::SetUp();
    link().NodeId = 5;
    state->objects.SelectObjectTable(kTableVarelloV2);
    box.setText("100");
  }
  uint32_t longAt(int reg) { return uint32_t{bank(5).get(reg)} << 16 | bank(5).get(reg + 1); }

  QLineEdit box;
};

TEST_F(EditObjectValueTest, UnchangedCancelledOrEmptyAnswersWriteNothing) {
  const int sent = link().TxCount;
  prompter->answerInput(QString("100")).answerInput(std::nullopt).answerInput(QString("  "));
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(EditObjectValue(*state, box, 0x1010, 1), 0);
  EXPECT_EQ(link().TxCount, sent);
  ASSERT_EQ(prompter->records().size(), 3u);
  EXPECT_EQ(prompter->records()[0].caption, "Update Value");
  EXPECT_EQ(prompter->records()[0].text, "Insert Item New Value");
  EXPECT_EQ(prompter->records()[0].initial, "100");
  EXPECT_EQ(box.text(), "100");
}

TEST_F(EditObjectValueTest, NumbersAreWrittenAtTheRegistersWidth) {
  struct Case {
    const char* typed;
    int reg;
    int words;
    uint32_t written;
    const char* shown;
  };
  const Case cases[] = {
      {"-3", 0x1010, 1, 0xFFFD, "-3"},
      {"65535", 0x1010, 1, 0xFFFF, "65535"},
      {"1F4H", 0x1010, 1, 500, "500"},  // hexadecimal as technicians type it
      {"0x10", 0x1010, 1, 16, "16"},
      {" 42 ", 0x1010, 1, 42, "42"},
      {"70000", 0x1017, 2, 70000, "70000"},
      {"-2147483648", 0x1017, 2, 0x80000000u, "-2147483648"},
      {"FFFFFFFFH", 0x1017, 2, 0xFFFFFFFFu, "-1"},  // the bit pattern of a signed value
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    prompter->answerInput(QString(c.typed));
    EXPECT_EQ(EditObjectValue(*state, box, c.reg, c.words), 0);
    EXPECT_EQ(c.words == 1 ? uint32_t{bank(5).get(c.reg)} : longAt(c.reg), c.written);
    EXPECT_EQ(box.text(), c.shown);
  }
  EXPECT_TRUE(prompter->allAnswered());
}

// Typing errors and values the register cannot hold never reach the drive as some other
// number: the message names the object (or the register when the table has no such object).
TEST_F(EditObjectValueTest, TyposAndOutOfRangeValuesAreRefused) {
  struct Case {
    const char* typed;
    int reg;
    int words;
    const char* named;
  };
  const Case cases[] = {
      {"1O00", 0x1010, 1, "Min_Current"},  // a letter O, not 1
      {" -3xyz", 0x1010, 1, "Min_Current"},
      {"abc", 0x1010, 1, "Min_Current"},
      {"1.5", 0x1010, 1, "Min_Current"},
      {"70000", 0x1010, 1, "Min_Current"},  // not 4464
      {"-32769", 0x1010, 1, "Min_Current"},
      {"10000H", 0x1010, 1, "Min_Current"},
      {"4294967295", 0x1017, 2, "Profile_Velocity"},  // not -1
      {"2147483648", 0x1017, 2, "Profile_Velocity"},
      {"99999999999", 0x1017, 2, "Profile_Velocity"},
      {"12X", 0x4F10, 1, "Register 4F10H"},
  };
  bank(5).set(0x1010, 7);
  bank(5).set(0x1017, 0);
  bank(5).set(0x1018, 9);
  bank(5).set(0x4F10, 11);
  const int sent = link().TxCount;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    prompter->clear();
    prompter->answerInput(QString(c.typed)).expectMessage();
    EXPECT_EQ(EditObjectValue(*state, box, c.reg, c.words), 1);
    ASSERT_EQ(prompter->records().size(), 2u);
    const PromptRecord& said = prompter->records()[1];
    EXPECT_EQ(said.caption, "System Message");
    EXPECT_EQ(said.icon, PromptIcon::Error);
    EXPECT_TRUE(said.text.startsWith(QString(c.named) + ": ")) << said.text.toStdString();
    EXPECT_TRUE(said.text.contains(QString(c.typed).trimmed())) << said.text.toStdString();
    EXPECT_EQ(box.text(), "100");
  }
  EXPECT_EQ(link().TxCount, sent);
  EXPECT_EQ(bank(5).get(0x1010), 7);
  EXPECT_EQ(longAt(0x1017), 9u);
  EXPECT_EQ(bank(5).get(0x4F10), 11);
}

TEST_F(EditObjectValueTest, FailedWriteIsReportedAndTheBoxKeepsItsText) {
  faults().injectNext({sim::FaultKind::Drop}, 3);
  prompter->answerInput(QString("12")).expectMessage();
  EXPECT_EQ(EditObjectValue(*state, box, 0x1010, 1), 1);
  ASSERT_EQ(prompter->records().size(), 2u);
  EXPECT_EQ(prompter->records()[1].caption, "System Message");
  EXPECT_EQ(prompter->records()[1].text, "Unable to write data!");
  EXPECT_EQ(prompter->records()[1].icon, PromptIcon::Error);
  EXPECT_EQ(box.text(), "100");
}

}  // namespace
}  // namespace tessar::testing
