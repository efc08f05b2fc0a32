// The Prompter of the running program: Qt's standard dialogs.
#pragma once

#include "ui/Prompter.h"

class QWidget;

namespace tessar {

class QtPrompter : public Prompter {
 public:
  explicit QtPrompter(QWidget* parent = nullptr) : parent_(parent) {}
  void setParent(QWidget* parent) { parent_ = parent; }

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
  // The window a prompt belongs to: the modal window that asks (so that a window kept on top
  // never hides its own question), else the active window, else the one the prompter was given.
  QWidget* dialogParent() const;

  QWidget* parent_;
};

}  // namespace tessar
