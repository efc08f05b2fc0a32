// A fresh AppState with a scripted prompter and a folder of the test's own, for the tests of
// configuration files and of the commands that open and save them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "app/AppState.h"
#include "support/ScriptedPrompter.h"
#include "support/TempDir.h"

namespace tessar::testing {

class ConfigFileFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = MakeTestDir("tessar-cfg");
    app = makeApp();
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  std::unique_ptr<AppState> makeApp() {
    auto owned = std::make_unique<ScriptedPrompter>();
    prompter = owned.get();
    auto state = std::make_unique<AppState>(std::move(owned));
    state->delays.setScale(0);
    return state;
  }

  std::string path(const std::string& name) const { return (dir / name).string(); }
  void writeFile(const std::string& name, const std::string& bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
  }
  std::string readFile(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  // Row of the current table with that name.
  int rowNamed(const std::string& name) const {
    for (int i = 0; i < app->objects.rowCount(); ++i)
      if (name == app->objects.row(i).name) return i;
    ADD_FAILURE() << "no row " << name;
    return -1;
  }

  // Distinct values in every row (marks only where a download may write), a few names, a
  // few watch-list entries.
  void fillState(int table) {
    ObjectModel& objects = app->objects;
    objects.SelectObjectTable(table);
    for (int i = 0; i < objects.rowCount(); ++i) {
      const bool mark = i % 3 != 1 && objects.row(i).words <= 2;
      objects.setObjectValue(i, {mark, i * 7919 - 40000, static_cast<float>(i) * 0.25f - 9.5f});
    }
    objects.setUserVarName(0, "Position offset");
    objects.setUserVarName(1, std::string(32, 'N'));
    objects.setUserVarName(objects.variablesRowCount() - 1, "Last one");
    int firstVariable = 0;
    while (objects.userVarSlot(firstVariable) != 0)
      ++firstVariable;
    for (int i : {0, 5, objects.rowCount() - 1, firstVariable})
      app->watchList.append(WatchList::NewLine(objects, i));
    app->watchList.rebuild(objects);
  }

  // The one prompt since the last check: an error message with that text.
  void checkMessage(const QString& text) {
    ASSERT_EQ(prompter->records().size(), 1u);
    const PromptRecord& record = prompter->records().front();
    EXPECT_EQ(record.kind, PromptKind::Message);
    EXPECT_EQ(record.caption, "System Message");
    EXPECT_EQ(record.text, text);
    EXPECT_EQ(record.icon, PromptIcon::Error);
    prompter->clear();
  }

  std::filesystem::path dir;
  ScriptedPrompter* prompter = nullptr;
  std::unique_ptr<AppState> app;
};

}  // namespace tessar::testing
