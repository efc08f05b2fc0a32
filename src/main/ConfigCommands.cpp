/*
 * Runs the open and save configuration commands through the app's prompter, each dialog starting
 * in the folder the settings remember for it. A cancelled or empty choice returns false before any
 * hook, file or folder work. Opening runs beforeLoad, clears the watch list, reads the file,
 * records the folder and then runs afterLoad with the result. Saving runs beforeSave before its
 * dialog, then writes the file and records the folder.
 */
#include "main/ConfigCommands.h"

#include <QFile>

#include "app/AppState.h"
#include "app/ConfigFile.h"
#include "app/DialogFolders.h"

namespace tessar {

namespace {

// The file readers take a local 8-bit name, so the path goes through QFile's file-name encoding
// rather than plain Latin-1.
std::string LocalPath(const QString& path) {
  return QFile::encodeName(path).toStdString();
}

}  // namespace

bool OpenConfigurationCommand(AppState& app, const ConfigCommandHooks& hooks) {
  CommSettings& settings = app.settings;
  const auto path =
      app.prompter().openFileName(QStringLiteral("Open Configuration File"),
                                  FolderOf(settings.cfgOpenFolder, sizeof settings.cfgOpenFolder),
                                  QString::fromLatin1(kConfigFileFilter));
  if (!path || path->isEmpty()) return false;

  if (hooks.beforeLoad) hooks.beforeLoad();
  app.watchList.clear();
  int leftOut = 0;
  const bool loaded = ReadConfigurationFile(app, LocalPath(*path), &leftOut);
  // The folder is recorded whether or not the read succeeded; the same holds for the write below.
  RememberFolder(settings.cfgOpenFolder, sizeof settings.cfgOpenFolder, *path);
  if (hooks.afterLoad) hooks.afterLoad(loaded);
  // Said once the list shows what did fit.
  if (loaded && leftOut > 0) {
    app.prompter().message(QStringLiteral("System Message"), WatchListLeftOutText(leftOut),
                           PromptIcon::Warning);
  }
  return loaded;
}

bool SaveConfigurationCommand(AppState& app, const ConfigCommandHooks& hooks) {
  CommSettings& settings = app.settings;
  if (hooks.beforeSave) hooks.beforeSave();
  const auto path = app.prompter().saveFileName(
      QStringLiteral("Save Configuration File"),
      FolderOf(settings.cfgSaveFolder, sizeof settings.cfgSaveFolder),
      QString::fromLatin1(kConfigFileFilter), QString::fromLatin1(kConfigFileSuffix));
  if (!path || path->isEmpty()) return false;

  const bool written = WriteConfigurationFile(app, LocalPath(*path));
  RememberFolder(settings.cfgSaveFolder, sizeof settings.cfgSaveFolder, *path);
  return written;
}

}  // namespace tessar
