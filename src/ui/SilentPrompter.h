// A Prompter for programs without windows (tessar-cli, the benchmarks): nothing is shown,
// and every question gets the answer of a closed dialog.
#pragma once

#include "ui/Prompter.h"

namespace tessar {

class SilentPrompter : public Prompter {
 public:
  void message(const QString&, const QString&, PromptIcon) override {}
  bool askYesNo(const QString&, const QString&, PromptIcon, bool) override { return false; }
  std::optional<QString> inputText(const QString&, const QString&, const QString&, bool) override {
    return std::nullopt;
  }
  using Prompter::openFileName;
  std::optional<QString> openFileName(const QString&, const QString&, const QString&,
                                      const OpenFileOptions&) override {
    return std::nullopt;
  }
  std::optional<QString> saveFileName(const QString&, const QString&, const QString&,
                                      const QString&) override {
    return std::nullopt;
  }
};

}  // namespace tessar
