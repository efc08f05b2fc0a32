// At start-up: the settings file holds access codes and guard values; when other users can
// read it, the program says so and offers to make it readable by its owner only.
#pragma once

#include <string>

#include "ui/Prompter.h"

namespace tessar {

// Nothing happens when the file is missing or already private. Returns true when the file
// is private (or absent) afterwards.
bool CheckSettingsPrivacy(Prompter& prompter, const std::string& settingsPath);

}  // namespace tessar
