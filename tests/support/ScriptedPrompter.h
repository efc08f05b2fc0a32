// A Prompter for tests: every prompt is recorded and answered from a script. A prompt that
// the script did not expect, or one of another kind, fails the running test.
#pragma once

#include <deque>
#include <optional>
#include <vector>

#include "ui/Prompter.h"

namespace tessar::testing {

enum class PromptKind { Message, YesNo, Input, OpenFile, SaveFile };

struct PromptRecord {
  PromptKind kind;
  QString caption;  // caption or dialog title
  QString text;     // message, question, input prompt or file filter
  PromptIcon icon = PromptIcon::None;
  bool masked = false;
  QString initial;         // the text an input box showed, the folder a file dialog started in
  bool defaultNo = false;  // a question whose default button is No
  QString selectedFilter;  // the filter entry an open dialog started with
};

class ScriptedPrompter : public Prompter {
 public:
  ~ScriptedPrompter() override;

  // Queue the answers, in the order the prompts are expected.
  ScriptedPrompter& expectMessage();
  ScriptedPrompter& answerYesNo(bool yes);
  ScriptedPrompter& answerInput(std::optional<QString> text);
  ScriptedPrompter& answerOpenFile(std::optional<QString> path);
  ScriptedPrompter& answerSaveFile(std::optional<QString> path);

  const std::vector<PromptRecord>& records() const { return records_; }
  bool allAnswered() const { return script_.empty(); }
  void clear();

  void message(const QString& caption, const QString& text, PromptIcon icon) override;
  bool askYesNo(const QString& caption, const QString& text, PromptIcon icon,
                bool defaultNo) override;
  std::optional<QString> inputText(const QString& caption, const QString& prompt,
                                   const QString& initial, bool masked) override;
  using Prompter::openFileName;
  std::optional<QString> openFileName(const QString& title, const QString& directory,
                                      const QString& filter,
                                      const OpenFileOptions& options) override;
  std::optional<QString> saveFileName(const QString& title, const QString& initialPath,
                                      const QString& filter, const QString& defaultSuffix) override;

 private:
  struct Answer {
    PromptKind kind;
    bool yes = false;
    std::optional<QString> text;
  };
  // Records the prompt and takes the next answer, which must be of the same kind.
  std::optional<Answer> take(PromptRecord record);

  std::deque<Answer> script_;
  std::vector<PromptRecord> records_;
};

const char* PromptKindName(PromptKind kind);

}  // namespace tessar::testing
