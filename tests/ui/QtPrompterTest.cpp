// The production prompter's message boxes as they open. A short text makes a narrow box, and
// the window manager then cuts its caption short ("System... ssage") to make room for the
// window's icon and buttons: every box must leave that room beside its whole caption.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include "ui/QtPrompter.h"
#include "ui/ToolWindow.h"

namespace tessar {
namespace {

// What a title bar needs for `caption`: the caption in a bold title font a little larger than
// the text's, and an icon plus three buttons (minimize, maximize, close) of about the bar's
// height each.
int TitleBarNeeds(const QString& caption) {
  QFont font = QApplication::font();
  font.setBold(true);
  font.setPointSizeF(font.pointSizeF() * 1.2);
  const QFontMetrics metrics(font);
  const int barHeight = metrics.height() + 8;
  return metrics.horizontalAdvance(caption) + 4 * barHeight;
}

// Runs `prompt` and answers its box at once, giving the box's width as it was shown.
template <typename Prompt>
int ShownWidth(Prompt prompt) {
  int width = -1;
  QTimer::singleShot(0, [&width] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    width = box->width();
    box->done(QMessageBox::No);
  });
  prompt();
  return width;
}

TEST(QtPrompter, BoxesAreWideEnoughForTheirWholeCaption) {
  QtPrompter qtPrompter;
  Prompter& prompter = qtPrompter;
  struct Case {
    QString caption;
    QString text;
    PromptIcon icon;
  };
  const Case cases[] = {
      {"System Message", "Unable to write data!", PromptIcon::Error},
      {"System Message", "Done!", PromptIcon::Information},
      {"System Error", "Bad file!", PromptIcon::Error},
      {"Warning", "Stop?", PromptIcon::Warning},
      {"System Message", "", PromptIcon::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption.toStdString() + " / " + c.text.toStdString());
    const int shown = ShownWidth([&] { prompter.message(c.caption, c.text, c.icon); });
    EXPECT_GE(shown, TitleBarNeeds(c.caption));
  }

  // Questions too.
  const int asked =
      ShownWidth([&] { prompter.askYesNo("System Request", "Store?", PromptIcon::Question); });
  EXPECT_GE(asked, TitleBarNeeds("System Request"));
}

// A long text keeps the box Qt makes for it: the room for the caption only ever widens.
TEST(QtPrompter, LongTextsKeepTheirWidth) {
  QtPrompter prompter;
  const QString text =
      QString("A line long enough to make the box wider than any caption. ").repeated(2).trimmed();
  const int shown =
      ShownWidth([&] { prompter.message("System Message", text, PromptIcon::Information); });
  QMessageBox plain(QMessageBox::Information, "System Message", text, QMessageBox::Ok);
  plain.show();
  EXPECT_EQ(shown, plain.width());
  EXPECT_GT(shown, TitleBarNeeds("System Message"));
}

// A box belongs to the window the technician is working in, and closing it gives the keyboard
// back to that window (Escape then closes it) rather than to the main window behind it.
TEST(QtPrompter, BoxesBelongToTheActiveWindow) {
  QWidget main;
  main.resize(300, 200);
  main.show();
  ToolWindow tool(&main);
  tool.resize(200, 100);
  tool.show();
  tool.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&tool));

  QtPrompter qtPrompter(&main);
  Prompter& prompter = qtPrompter;
  QWidget* parentOfBox = nullptr;
  QWidget* parentOfQuestion = nullptr;
  const auto answer = [](QWidget** parent) {
    QTimer::singleShot(0, [parent] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      *parent = box->parentWidget();
      box->done(QMessageBox::No);
    });
  };
  answer(&parentOfBox);
  prompter.message("System Message", "Done!", PromptIcon::Information);
  EXPECT_TRUE(QTest::qWaitForWindowActive(&tool));
  answer(&parentOfQuestion);
  prompter.askYesNo("Warning", "Are you sure to reset Drive?", PromptIcon::Warning);
  EXPECT_TRUE(QTest::qWaitForWindowActive(&tool));
  EXPECT_EQ(parentOfBox, &tool);
  EXPECT_EQ(parentOfQuestion, &tool);
}

}  // namespace
}  // namespace tessar
