// "Chart Options" on a chart of the feedback lines: what is typed as an axis range is a whole
// number or it is refused with a message, and nothing of a refused entry reaches the chart.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "scope/FeedbackSeries.h"
#include "scope/ScopeChart.h"
#include "scope/TGraph_Options.h"
#include "support/QStringPrinting.h"
#include "support/ScriptedPrompter.h"

namespace tessar::scope {
namespace {

using testing::PromptRecord;
using testing::ScriptedPrompter;

class GraphOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    chart.createLines(kFeedbackLines);
    chart.setAxisRange(0, -100, 100);
    chart.setAxisRange(1, -200, 200);
    dialog.prepare(chart, -1);
  }
  QLineEdit* field(const char* name) { return dialog.findChild<QLineEdit*>(name); }
  QLineEdit* minField() { return field("Edit1"); }
  QLineEdit* maxField() { return field("Edit2"); }
  QComboBox* lines() { return dialog.findChild<QComboBox*>("ComboBox1"); }
  QPushButton* button(const char* name) { return dialog.findChild<QPushButton*>(name); }
  std::pair<double, double> range(int line) {
    const QCPRange r = chart.axisOf(line)->range();
    return {r.lower, r.upper};
  }
  const PromptRecord* onlyPrompt() {
    EXPECT_EQ(prompter.records().size(), 1u);
    return prompter.records().size() == 1 ? &prompter.records()[0] : nullptr;
  }

  ScriptedPrompter prompter;
  ScopeChart chart;
  TGraph_Options dialog{prompter};
};

// A typo or a number beyond any axis is refused whichever way the dialog is left, naming the
// text; the line keeps its whole range, and the dialog stays with the text as typed.
TEST_F(GraphOptionsTest, TyposAndHugeNumbersAreRefusedAndNothingApplies) {
  struct Case {
    const char* min;
    const char* max;
    const char* named;  // in the message
  };
  const Case cases[] = {
      {"-5", "1O00", "1O00"},  // letter O
      {"-5", "abc", "abc"},     {"-5", "", "\"\""},       {"-5", "5x", "5x"},
      {"-5", "1,5,0", "1.5,0"}, {"-5", "1e400", "1e400"}, {"-5", "--5", "--5"},
      {"-5", "inf", "inf"},     {"2O", "50", "2O"},       {"-1e13", "50", "-1e13"},
      {"-5", "1e13", "1e13"},
  };
  const std::function<void()> leave[] = {
      [this] { button("BtnOK")->click(); },
      [this] { button("BtnCancel")->click(); },
      [this] { dialog.close(); },
      [this] { lines()->setCurrentIndex(3); },
  };
  for (const Case& c : cases) {
    for (size_t way = 0; way < std::size(leave); ++way) {
      SCOPED_TRACE(std::string(c.min) + " .. " + c.max + ", way " + std::to_string(way));
      dialog.prepare(chart, -1);
      dialog.show();
      minField()->setText(c.min);
      maxField()->setText(c.max);
      prompter.clear();
      prompter.expectMessage();
      leave[way]();
      const PromptRecord* prompt = onlyPrompt();
      ASSERT_NE(prompt, nullptr);
      EXPECT_EQ(prompt->caption, "System Message");
      EXPECT_EQ(prompt->icon, PromptIcon::Error);
      EXPECT_TRUE(prompt->text.contains(c.named)) << prompt->text.toStdString();
      EXPECT_EQ(range(0), std::make_pair(-100.0, 100.0));
      EXPECT_TRUE(dialog.isVisible());
      EXPECT_EQ(lines()->currentIndex(), 0);
      EXPECT_EQ(dialog.currentLine(), 0);
      EXPECT_EQ(minField()->text(), c.min);
      dialog.hide();
    }
  }
}

// Within its limits every number is taken: a decimal comma, blanks around it, an exponent.
TEST_F(GraphOptionsTest, NumbersAreTakenWhole) {
  struct Case {
    const char* min;
    const char* max;
    double lower;
    double upper;
    const char* maxShown;
  };
  const Case cases[] = {
      {"-2", "1,5", -2, 1.5, "1.5"},           {" -2 ", " 7000 ", -2, 7000, " 7000 "},
      {"-1e3", "2.5e3", -1000, 2500, "2.5e3"}, {"5", "5", 4.999, 5, "5"},
      {"-1e12", "1e12", -1e12, 1e12, "1e12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.min) + " .. " + c.max);
    dialog.prepare(chart, 1);
    dialog.show();
    minField()->setText(c.min);
    maxField()->setText(c.max);
    button("BtnOK")->click();
    EXPECT_TRUE(prompter.records().empty());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_DOUBLE_EQ(range(1).first, c.lower);
    EXPECT_DOUBLE_EQ(range(1).second, c.upper);
    EXPECT_EQ(maxField()->text(), c.maxShown);
  }
}

// Once the entry is mended, the dialog goes on as it would have.
TEST_F(GraphOptionsTest, AMendedEntryApplies) {
  dialog.show();
  maxField()->setText("1O");
  prompter.expectMessage();
  lines()->setCurrentIndex(4);
  ASSERT_EQ(lines()->currentIndex(), 0);
  maxField()->setText("10");
  lines()->setCurrentIndex(4);
  EXPECT_EQ(dialog.currentLine(), 4);
  EXPECT_EQ(range(0), std::make_pair(-100.0, 10.0));
  EXPECT_EQ(prompter.records().size(), 1u);
}

}  // namespace
}  // namespace tessar::scope
