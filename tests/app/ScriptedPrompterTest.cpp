/*
 * Checks that ScriptedPrompter hands out answers queued beforehand in the order they were queued,
 * and records every prompt's kind, caption, text, initial value, mask flag and icon. Anything off
 * script becomes a nonfatal gtest failure: a prompt with nothing queued, a prompt of another kind
 * than the next answer, and answers still queued when the script is destroyed. The first test
 * gives the script to AppState and reaches it back through state.prompter().
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "app/AppState.h"
#include "support/ScriptedPrompter.h"

namespace tessar::testing {
namespace {

TEST(ScriptedPrompter, AnswersInOrderAndRecordsEveryPrompt) {
  // Moving the unique_ptr into AppState leaves the object where it is, so the reference taken on
  // the next line stays usable while `state` lives.
  auto owned = std::make_unique<ScriptedPrompter>();
  ScriptedPrompter& script = *owned;
  AppState state(std::move(owned));
  // One entry per prompt kind, used in this order; expectMessage queues a message that is expected
  // but returns nothing.
  script.answerYesNo(false)
      .answerInput(QString("123"))
      .expectMessage()
      .answerSaveFile(std::nullopt);

  Prompter& prompter = state.prompter();
  EXPECT_FALSE(prompter.askYesNo("System Request", "Store?", PromptIcon::Question));
  // The fourth argument, true, is what the record keeps as masked, checked below.
  EXPECT_EQ(prompter.inputText("Update Value", "Insert Item New Value", "7", true), QString("123"));
  prompter.message("System Message", "Error Opening COM Port!", PromptIcon::Error);
  EXPECT_EQ(prompter.saveFileName("Save Log File", "MODBUS_LOG.txt", "Text Files (*.txt)", "txt"),
            std::nullopt);

  // Records follow call order: 0 the question, 1 the input box, 2 the message, 3 the save-file
  // box.
  ASSERT_EQ(script.records().size(), 4u);
  EXPECT_TRUE(script.allAnswered());
  const PromptRecord& input = script.records()[1];
  EXPECT_EQ(input.kind, PromptKind::Input);
  EXPECT_EQ(input.caption, "Update Value");
  EXPECT_EQ(input.initial, "7");
  EXPECT_TRUE(input.masked);
  const PromptRecord& message = script.records()[2];
  EXPECT_EQ(message.caption, "System Message");
  EXPECT_EQ(message.text, "Error Opening COM Port!");
  EXPECT_EQ(message.icon, PromptIcon::Error);
}

TEST(ScriptedPrompter, UnexpectedPromptFailsTheTest) {
  // Passes only if the block raises exactly one nonfatal failure whose text contains the given
  // substring.
  EXPECT_NONFATAL_FAILURE(
      {
        ScriptedPrompter script;
        script.message("System Message", "surprise", PromptIcon::Information);
      },
      "unexpected message");
}

TEST(ScriptedPrompter, PromptOfAnotherKindFailsAndGetsNoAnswer) {
  // The queued answer is a Yes/No one, so the input box gets nullopt rather than an answer.
  EXPECT_NONFATAL_FAILURE(
      {
        ScriptedPrompter script;
        script.answerYesNo(true);
        EXPECT_EQ(script.inputText("Update Value", "Insert Item New Value", "", false),
                  std::nullopt);
      },
      "expected a Yes/No question but got a input box");
}

// The failure comes from the script's destruction at the end of the block, with the queued message
// still unused.
TEST(ScriptedPrompter, AnswerLeftOverFailsTheTest) {
  EXPECT_NONFATAL_FAILURE(
      {
        ScriptedPrompter script;
        script.expectMessage();
      },
      "never asked for");
}

}  // namespace
}  // namespace tessar::testing
