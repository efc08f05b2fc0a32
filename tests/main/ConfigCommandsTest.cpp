// The Open Cfg and Save Cfg commands of the main window: their dialogs, the hooks around the
// load and the save, and the folders they remember.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ConfigFileFixture.h"
#include "app/ConfigFile.h"
#include "main/ConfigCommands.h"

namespace tessar::testing {
namespace {

class ConfigCommands : public ConfigFileFixture {};

TEST_F(ConfigCommands, OpenCommandClearsTheWatchListReadsAndRemembersTheFolder) {
  std::filesystem::create_directories(dir / "configs");
  writeFile("configs/drive.cfg", "K7B MODBUS MON\r\n100\r\nDRV_OBJ\r\n0100 0005 0.5 1 Speed\r\n");
  writeFile("configs/bad.cfg", "not a configuration\r\n");
  // The Open dialog starts in this folder. snprintf copies at most sizeof bytes into the fixed
  // char array, so a longer path would be cut short.
  std::snprintf(app->settings.cfgOpenFolder, sizeof app->settings.cfgOpenFolder, "%s", dir.c_str());

  std::vector<std::string> calls;
  ConfigCommandHooks hooks;
  // The hook records the watch count it sees. "watch=1" shows that beforeLoad runs before the
  // watch list is cleared.
  hooks.beforeLoad = [&] {
    calls.push_back("beforeLoad watch=" + std::to_string(app->watchList.count()));
  };
  // The hook records the remembered folder. The folder of the chosen file already shows here, so
  // the folder is stored before afterLoad runs, whether or not the load succeeded.
  hooks.afterLoad = [&](bool loaded) {
    calls.push_back(std::string("afterLoad ") + (loaded ? "1" : "0") +
                    " folder=" + app->settings.cfgOpenFolder);
  };
  // Open must never call this save hook. The expected call lists below would fail if it did.
  hooks.beforeSave = [&] { calls.push_back("beforeSave"); };

  // This line is not in drive.cfg. After the load the list holds only the file's line, so loading
  // replaces the list rather than appending to it.
  app->watchList.append("0002 User_Long_Var[1] = 5");
  // The fake prompter answers the next open-file dialog with this path.
  prompter->answerOpenFile(QString::fromStdString(path("configs/drive.cfg")));
  EXPECT_TRUE(OpenConfigurationCommand(*app, hooks));
  ASSERT_EQ(prompter->records().size(), 1u);
  EXPECT_EQ(prompter->records()[0].caption, "Open Configuration File");
  EXPECT_EQ(prompter->records()[0].text, "Configuration Files (*.cfg)");
  EXPECT_EQ(prompter->records()[0].initial, QString::fromStdString(dir.string()));
  // The remembered folder becomes the chosen file's folder, "configs", not the folder the dialog
  // started in.
  const std::string configs = (dir / "configs").string();
  EXPECT_EQ(calls,
            (std::vector<std::string>{"beforeLoad watch=1", "afterLoad 1 folder=" + configs}));
  ASSERT_EQ(app->watchList.count(), 1);
  EXPECT_EQ(app->watchList.line(0), "0100 Speed = ????");
  // The object line sets 0100 to the integer 0005 and the float 0.5. Both values are checked
  // through the object table.
  const ObjectValue speed = app->objects.objectValue(app->objects.FindObject(0x100));
  EXPECT_EQ(speed.value, 5);
  EXPECT_FLOAT_EQ(speed.fvalue, 0.5f);

  // A file that is not a configuration: the watch list is cleared, the values stay.
  prompter->clear();
  calls.clear();
  // A refused file gets a message box after the dialog, so it is recorded second, as records()[1].
  prompter->answerOpenFile(QString::fromStdString(path("configs/bad.cfg"))).expectMessage();
  EXPECT_FALSE(OpenConfigurationCommand(*app, hooks));
  // The second open starts in "configs", the folder remembered by the first open.
  EXPECT_EQ(prompter->records()[0].initial, QString::fromStdString(configs));
  EXPECT_EQ(prompter->records()[1].text, "Not Recognized Configuration File!");
  EXPECT_EQ(calls,
            (std::vector<std::string>{"beforeLoad watch=1", "afterLoad 0 folder=" + configs}));
  // The list was cleared before the file was refused. Object values from the earlier load stay as
  // they were.
  EXPECT_EQ(app->watchList.count(), 0);
  EXPECT_EQ(app->objects.objectValue(app->objects.FindObject(0x100)).value, 5);

  // Cancelled: nothing happens.
  prompter->clear();
  calls.clear();
  app->watchList.append("0100 Speed = ????");
  // std::nullopt means the dialog was cancelled. No hook runs, the list is untouched and the
  // command returns false.
  prompter->answerOpenFile(std::nullopt);
  EXPECT_FALSE(OpenConfigurationCommand(*app, hooks));
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(app->watchList.count(), 1);
}

// More watch-list lines than the list holds: the open command says how many were left out,
// once the list shows the rest. Lines of registers the table lacks are not counted.
TEST_F(ConfigCommands, OpenCommandSaysHowManyWatchLinesWereLeftOut) {
  // lines is the number of watch lines of register 100, unknown the number of lines of register
  // 7777, which the table lacks, and leftOut the count the warning should give.
  struct Case {
    int lines;
    int unknown;
    int leftOut;
  };
  // With at most kMaxWatchEntries (256) lines kept: 256 lines leave out 0, so no warning; 257
  // leave out 1, in the singular text; 300 leave out 300 - 256 = 44. The 5 unknown lines never
  // count.
  for (const Case c : {Case{256, 3, 0}, Case{257, 0, 1}, Case{300, 5, 44}}) {
    SCOPED_TRACE(c.lines);
    std::string text = "K7B MODBUS MON\r\n";
    for (int i = 0; i < c.unknown; ++i)
      text += "7777\r\n";
    for (int i = 0; i < c.lines; ++i)
      text += "100\r\n";
    text += "DRV_OBJ\r\n";
    writeFile("many.cfg", text);

    prompter->clear();
    std::vector<std::string> calls;
    ConfigCommandHooks hooks;
    // afterLoad sees only the dialog's record, so the warning is shown after the hook returns.
    hooks.afterLoad = [&](bool) {
      calls.push_back("afterLoad prompts=" + std::to_string(prompter->records().size()));
    };
    prompter->answerOpenFile(QString::fromStdString(path("many.cfg")));
    // A message box is expected only when some lines were left out.
    if (c.leftOut > 0) prompter->expectMessage();
    EXPECT_TRUE(OpenConfigurationCommand(*app, hooks));
    EXPECT_EQ(app->watchList.count(), std::min(c.lines, kMaxWatchEntries));
    EXPECT_EQ(calls, std::vector<std::string>{"afterLoad prompts=1"});
    if (c.leftOut == 0) {
      EXPECT_EQ(prompter->records().size(), 1u);
      continue;
    }
    ASSERT_EQ(prompter->records().size(), 2u);
    const PromptRecord& said = prompter->records()[1];
    EXPECT_EQ(said.caption, "System Message");
    EXPECT_EQ(said.icon, PromptIcon::Warning);
    EXPECT_EQ(said.text,
              "The watch list is full: at most 256 objects can be monitored. " +
                  (c.leftOut == 1 ? QString("1 line of the file was left out.")
                                  : QString("%1 lines of the file were left out.").arg(c.leftOut)));
  }
}

// A remembered folder that is away for now (an unplugged stick) stays remembered; the
// dialog starts at home meanwhile.
TEST_F(ConfigCommands, CommandsStartAtHomeWhileTheRememberedFolderIsAway) {
  // HOME is saved so it can be restored at the end. It is then pointed at dir, so "home" means
  // dir.
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("HOME", dir.c_str(), 1);
  // This folder is never created, so the remembered path is missing.
  const std::string away = (dir / "stick" / "configs").string();
  std::snprintf(app->settings.cfgOpenFolder, sizeof app->settings.cfgOpenFolder, "%s",
                away.c_str());
  std::snprintf(app->settings.cfgSaveFolder, sizeof app->settings.cfgSaveFolder, "%s",
                away.c_str());

  // Both dialogs are cancelled. Only their starting folders are checked.
  prompter->answerOpenFile(std::nullopt).answerSaveFile(std::nullopt);
  EXPECT_FALSE(OpenConfigurationCommand(*app));
  EXPECT_FALSE(SaveConfigurationCommand(*app));
  ASSERT_EQ(prompter->records().size(), 2u);
  EXPECT_EQ(prompter->records()[0].initial, QString::fromStdString(dir.string()));
  EXPECT_EQ(prompter->records()[1].initial, QString::fromStdString(dir.string()));
  // A missing folder is still kept in the settings. It is only skipped as the start of the dialog.
  EXPECT_EQ(app->settings.cfgOpenFolder, away);
  EXPECT_EQ(app->settings.cfgSaveFolder, away);

  // Plugged in again: the dialogs start there.
  std::filesystem::create_directories(away);
  prompter->clear();
  prompter->answerOpenFile(std::nullopt);
  EXPECT_FALSE(OpenConfigurationCommand(*app));
  EXPECT_EQ(prompter->records()[0].initial, QString::fromStdString(away));
  setenv("HOME", home.c_str(), 1);
}

// Saving over a configuration file that is a link, and that is readable by its group only.
TEST_F(ConfigCommands, SaveCommandWritesThroughALinkAndKeepsThePermissions) {
  std::filesystem::create_directories(dir / "shared");
  writeFile("shared/line3.cfg", "old contents\r\n");
  // 0640 gives the owner read and write and the group read only. The check after the save expects
  // exactly these bits.
  ASSERT_EQ(::chmod(path("shared/line3.cfg").c_str(), 0640), 0);
  // The relative target resolves from the link's own folder, dir.
  std::filesystem::create_symlink("shared/line3.cfg", dir / "current.cfg");
  fillState(kTableTessar);

  prompter->answerSaveFile(QString::fromStdString(path("current.cfg")));
  EXPECT_TRUE(SaveConfigurationCommand(*app));
  // The link survives, and the text lands in the file it points to.
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "current.cfg"));
  EXPECT_EQ(readFile("shared/line3.cfg"), ConfigurationFileText(app->watchList, app->objects));
  EXPECT_EQ(
      std::filesystem::status(path("shared/line3.cfg")).permissions() & std::filesystem::perms::all,
      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
          std::filesystem::perms::group_read);
  // Only line3.cfg remains in "shared": no temporary or backup file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "shared"), {}), 1);
}

TEST_F(ConfigCommands, SaveCommandWritesAndRemembersTheFolder) {
  std::filesystem::create_directories(dir / "out");
  fillState(kTableTessar);
  std::vector<std::string> calls;
  ConfigCommandHooks hooks;
  // The configuration window hands over its pages before the dialog.
  hooks.beforeSave = [&] {
    calls.push_back("beforeSave");
    app->objects.setObjectValue(2, {true, 4242, 0.0f});
  };
  std::snprintf(app->settings.cfgSaveFolder, sizeof app->settings.cfgSaveFolder, "%s", dir.c_str());

  prompter->answerSaveFile(QString::fromStdString(path("out/saved.cfg")));
  EXPECT_TRUE(SaveConfigurationCommand(*app, hooks));
  EXPECT_EQ(calls, std::vector<std::string>{"beforeSave"});
  ASSERT_EQ(prompter->records().size(), 1u);
  EXPECT_EQ(prompter->records()[0].caption, "Save Configuration File");
  EXPECT_EQ(prompter->records()[0].text, "Configuration Files (*.cfg)");
  EXPECT_EQ(prompter->records()[0].initial, QString::fromStdString(dir.string()));
  // The remembered save folder becomes the chosen file's folder.
  EXPECT_EQ(std::string(app->settings.cfgSaveFolder), (dir / "out").string());
  EXPECT_EQ(readFile("out/saved.cfg"), ConfigurationFileText(app->watchList, app->objects));

  prompter->clear();
  prompter->answerSaveFile(std::nullopt);
  // A cancelled save returns false and keeps the folder it remembered.
  EXPECT_FALSE(SaveConfigurationCommand(*app, hooks));
  EXPECT_EQ(std::string(app->settings.cfgSaveFolder), (dir / "out").string());
}

}  // namespace
}  // namespace tessar::testing
