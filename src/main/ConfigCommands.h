// The "Open Cfg" and "Save Cfg" commands of the main window: the file dialogs, the folders
// that the settings remember for them, and the configuration file itself. What the main
// window does around them (polling, the capping and configuration windows) comes in
// through hooks.
#pragma once

#include <QString>
#include <functional>

namespace tessar {

class AppState;

inline constexpr const char* kConfigFileFilter = "Configuration Files (*.cfg)";
inline constexpr const char* kConfigFileSuffix = "cfg";

struct ConfigCommandHooks {
  // Open, once a file has been chosen and before the watch list is cleared: close the
  // capping window, stop polling.
  std::function<void()> beforeLoad;
  // Open, after the file has been read, whatever came of it: let the configuration window
  // reload its pages, refresh the watch-list box, restart polling. `loaded` is false when
  // the file could not be opened or was not recognized (the watch list is empty then).
  std::function<void(bool loaded)> afterLoad;
  // Save, before the dialog: let the configuration window copy its pages into
  // ObjectValues, close the capping window.
  std::function<void()> beforeSave;
};

// "Open Configuration File" in the folder last used for opening. When a file is chosen:
// beforeLoad, the watch list is cleared, the file is read into the watch list, ObjectValues
// and UserVarNames (errors are reported), its folder becomes the last opening folder, then
// afterLoad; a file with more watch-list lines than the list holds is then said so (how many
// lines were left out). True when a file was chosen and loaded. A remembered folder that is
// not there right now (an unplugged stick) is kept in the settings; the dialog starts in the
// home folder instead.
bool OpenConfigurationCommand(AppState& app, const ConfigCommandHooks& hooks = {});

// beforeSave, then "Save Configuration File" (asks before overwriting) in the folder last
// used for saving. When a name is chosen the file is written (errors are reported) and its
// folder becomes the last saving folder. True when a file was written.
bool SaveConfigurationCommand(AppState& app, const ConfigCommandHooks& hooks = {});

}  // namespace tessar
