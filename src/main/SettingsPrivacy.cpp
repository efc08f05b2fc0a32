/*
 * When the settings file is readable by others, asks whether to make it owner-only and reports a
 * failed change.
 */
#include "main/SettingsPrivacy.h"

#include "comm/OwnerOnlyFile.h"

namespace tessar {

bool CheckSettingsPrivacy(Prompter& prompter, const std::string& settingsPath) {
  if (!ReadableByOthers(settingsPath)) return true;
  const QString text = QString::fromStdString(ReadableByOthersText(settingsPath)) +
                       "\n\nMake it readable by you only?";
  // Declining leaves the file as it is and returns false.
  if (!prompter.askYesNo("Settings", text, PromptIcon::Warning)) return false;
  std::string error;
  if (MakeOwnerOnly(settingsPath, &error)) return true;
  prompter.message("Settings", QString::fromStdString(error), PromptIcon::Error);
  return false;
}

}  // namespace tessar
