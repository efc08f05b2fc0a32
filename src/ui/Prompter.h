// Every message box, question, input box and file dialog of the program goes through a
// Prompter, so that windows can be driven and checked without a screen.
#pragma once

#include <QString>
#include <optional>

namespace tessar {

enum class PromptIcon { None, Information, Warning, Error, Question };

// How an open dialog starts: the filter entry chosen at first (one of the entries of the
// filter, as written there), and whether the entries show only their captions (for
// captions that name their own pattern).
struct OpenFileOptions {
  QString selectedFilter;
  bool hideFilterPatterns = false;
};

class Prompter {
 public:
  virtual ~Prompter() = default;

  // A message with an OK button.
  virtual void message(const QString& caption, const QString& text, PromptIcon icon) = 0;
  // A Yes/No question; true for Yes. `defaultNo` makes No the button that Enter presses, for
  // questions whose Yes destroys something.
  virtual bool askYesNo(const QString& caption, const QString& text,
                        PromptIcon icon = PromptIcon::Question, bool defaultNo = false) = 0;
  // An input box; nothing when cancelled. `masked` hides what is typed.
  virtual std::optional<QString> inputText(const QString& caption, const QString& prompt,
                                           const QString& initial, bool masked = false) = 0;
  // File dialogs; nothing when cancelled. `filter` uses Qt's "Text Files (*.txt)" form.
  virtual std::optional<QString> openFileName(const QString& title, const QString& directory,
                                              const QString& filter,
                                              const OpenFileOptions& options) = 0;
  std::optional<QString> openFileName(const QString& title, const QString& directory,
                                      const QString& filter) {
    return openFileName(title, directory, filter, OpenFileOptions{});
  }
  virtual std::optional<QString> saveFileName(const QString& title, const QString& initialPath,
                                              const QString& filter,
                                              const QString& defaultSuffix) = 0;
};

}  // namespace tessar
