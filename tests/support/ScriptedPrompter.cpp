/*
 * Implements a Prompter whose answers come from a queue filled by the chained expect and answer
 * calls. Each prompt method packs its arguments into a PromptRecord and passes it to take. take
 * records it, pops the next queued answer and checks that answer's kind, and the prompt method
 * then turns the answer into its return value. A missing or mismatched answer fails the test, and
 * the prompt then acts as dismissed: No, or no text. Answers still queued at destruction also fail
 * the test.
 */
#include "support/ScriptedPrompter.h"

#include <gtest/gtest.h>

namespace tessar::testing {

const char* PromptKindName(PromptKind kind) {
  switch (kind) {
    case PromptKind::Message:
      return "message";
    case PromptKind::YesNo:
      return "Yes/No question";
    case PromptKind::Input:
      return "input box";
    case PromptKind::OpenFile:
      return "open-file dialog";
    case PromptKind::SaveFile:
      return "save-file dialog";
  }
  // Reached only for a value outside the listed enumerators.
  return "?";
}

ScriptedPrompter::~ScriptedPrompter() {
  // GoogleTest builds this message only when the check fails, so front() is read only when the
  // queue is not empty.
  EXPECT_TRUE(script_.empty()) << script_.size() << " scripted answer(s) never asked for; first: "
                               << PromptKindName(script_.front().kind);
}

ScriptedPrompter& ScriptedPrompter::expectMessage() {
  // A message needs only its kind, so yes and text stay unused.
  script_.push_back({PromptKind::Message, false, std::nullopt});
  return *this;
}

ScriptedPrompter& ScriptedPrompter::answerYesNo(bool yes) {
  script_.push_back({PromptKind::YesNo, yes, std::nullopt});
  return *this;
}

ScriptedPrompter& ScriptedPrompter::answerInput(std::optional<QString> text) {
  script_.push_back({PromptKind::Input, false, std::move(text)});
  return *this;
}

ScriptedPrompter& ScriptedPrompter::answerOpenFile(std::optional<QString> path) {
  script_.push_back({PromptKind::OpenFile, false, std::move(path)});
  return *this;
}

ScriptedPrompter& ScriptedPrompter::answerSaveFile(std::optional<QString> path) {
  script_.push_back({PromptKind::SaveFile, false, std::move(path)});
  return *this;
}

// Drops both the unused answers and the records, so the destructor's check starts over from here.
void ScriptedPrompter::clear() {
  script_.clear();
  records_.clear();
}

std::optional<ScriptedPrompter::Answer> ScriptedPrompter::take(PromptRecord record) {
  // The prompt is recorded before any check, so records() also lists prompts that failed the test.
  records_.push_back(record);
  if (script_.empty()) {
    ADD_FAILURE() << "unexpected " << PromptKindName(record.kind) << ": \""
                  << record.caption.toStdString() << "\" / \"" << record.text.toStdString() << "\"";
    return std::nullopt;
  }
  Answer answer = script_.front();
  // A mismatched answer is still consumed, and the next prompt then meets the answer queued after
  // it.
  script_.pop_front();
  if (answer.kind != record.kind) {
    ADD_FAILURE() << "expected a " << PromptKindName(answer.kind) << " but got a "
                  << PromptKindName(record.kind) << ": \"" << record.caption.toStdString()
                  << "\" / \"" << record.text.toStdString() << "\"";
    return std::nullopt;
  }
  return answer;
}

void ScriptedPrompter::message(const QString& caption, const QString& text, PromptIcon icon) {
  take({PromptKind::Message, caption, text, icon, false, {}, false, {}});
}

bool ScriptedPrompter::askYesNo(const QString& caption, const QString& text, PromptIcon icon,
                                bool defaultNo) {
  const auto answer = take({PromptKind::YesNo, caption, text, icon, false, {}, defaultNo, {}});
  // Without a matching answer, the question reads as No.
  return answer && answer->yes;
}

std::optional<QString> ScriptedPrompter::inputText(const QString& caption, const QString& prompt,
                                                   const QString& initial, bool masked) {
  const auto answer =
      take({PromptKind::Input, caption, prompt, PromptIcon::None, masked, initial, false, {}});
  // An answer queued with nullopt acts like a cancelled box, and so does a missing answer.
  return answer ? answer->text : std::nullopt;
}

std::optional<QString> ScriptedPrompter::openFileName(const QString& title,
                                                      const QString& directory,
                                                      const QString& filter,
                                                      const OpenFileOptions& options) {
  // The record keeps the filter in text, the start folder in initial, and the starting filter
  // entry in selectedFilter.
  const auto answer = take({PromptKind::OpenFile, title, filter, PromptIcon::None, false, directory,
                            false, options.selectedFilter});
  return answer ? answer->text : std::nullopt;
}

std::optional<QString> ScriptedPrompter::saveFileName(const QString& title,
                                                      const QString& initialPath,
                                                      const QString& filter,
                                                      const QString& /*defaultSuffix*/) {
  // The default suffix is not recorded; the start path goes into initial.
  const auto answer =
      take({PromptKind::SaveFile, title, filter, PromptIcon::None, false, initialPath, false, {}});
  return answer ? answer->text : std::nullopt;
}

}  // namespace tessar::testing
