// Access codes: kept as salted hashes, checked as typed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "main/AccessCodes.h"
#include "main/SettingsPrivacy.h"
#include "support/ScriptedPrompter.h"
#include "support/TempDir.h"

namespace tessar {
namespace {

TEST(AccessCodes, HashesCheckTheCodeOnly) {
  const QString hash = HashAccessCode("SECRET1");
  EXPECT_TRUE(hash.startsWith("pbkdf2-sha256$10000$"));
  EXPECT_FALSE(hash.contains("SECRET1"));
  EXPECT_TRUE(AccessCodeMatches(hash, "SECRET1"));
  EXPECT_FALSE(AccessCodeMatches(hash, "SECRET2"));
  EXPECT_FALSE(AccessCodeMatches(hash, "secret1"));  // callers pass upper case
  EXPECT_FALSE(AccessCodeMatches(hash, ""));
  // Two hashes of one code differ by their salt.
  EXPECT_NE(HashAccessCode("SECRET1"), hash);

  for (const char* broken : {"", "pbkdf2-sha256$10000$00", "md5$1$00$00",
                             "pbkdf2-sha256$0$0011$"
                             "00",
                             "pbkdf2-sha256$x$0011$00"}) {
    EXPECT_FALSE(AccessCodeMatches(broken, "SECRET1")) << broken;
  }
}

TEST(AccessCodes, DefaultsUntilASiteSetsItsOwn) {
  const auto dir = testing::MakeTestDir("tessar-codes");
  const QString path = QString::fromStdString((dir / "tessar-monitor.ini").string());
  AccessCodes codes(path);
  EXPECT_TRUE(codes.matches(AccessCode::Qx419, "KT315"));
  EXPECT_TRUE(codes.matches(AccessCode::BootEraseModule, "DNQLXVAMPHEROS"));
  EXPECT_FALSE(codes.matches(AccessCode::BootErase, "DNQLXVAMPHEROS"));
  EXPECT_TRUE(codes.matches(AccessCode::Capping, "582"));

  ASSERT_TRUE(codes.store(AccessCode::Qx419, "NEW1"));
  EXPECT_TRUE(codes.matches(AccessCode::Qx419, "NEW1"));
  EXPECT_FALSE(codes.matches(AccessCode::Qx419, "KT315"));
  EXPECT_TRUE(codes.matches(AccessCode::Qwv00, "WNB26"));  // the others keep their defaults
  // Typed codes are compared in upper case, so a code is stored that way.
  ASSERT_TRUE(codes.store(AccessCode::Qwv00, "site9"));
  EXPECT_TRUE(codes.matches(AccessCode::Qwv00, "SITE9"));
  std::filesystem::remove_all(dir);
}

namespace fs = std::filesystem;

fs::perms PermissionsOf(const fs::path& path) {
  return fs::status(path).permissions() & fs::perms::mask;
}

constexpr fs::perms kOwnerOnly = fs::perms::owner_read | fs::perms::owner_write;
constexpr fs::perms kWorldReadable = kOwnerOnly | fs::perms::group_read | fs::perms::others_read;

TEST(AccessCodes, TheFileThatHoldsThemIsOnlyTheOwners) {
  const auto dir = testing::MakeTestDir("tessar-codes");
  const fs::path fresh = dir / "KORA" / "tessar-monitor.ini";
  // Even with a permissive umask, a new file never shows the hashes to others.
  const mode_t oldMask = ::umask(0);
  ASSERT_TRUE(AccessCodes(QString::fromStdString(fresh.string())).store(AccessCode::Qx419, "A1"));
  ::umask(oldMask);
  EXPECT_EQ(PermissionsOf(fresh), kOwnerOnly);

  // A file written by hand with the usual mode is made private when a code goes into it,
  // and what it held is kept.
  const fs::path byHand = dir / "byhand.ini";
  std::ofstream(byHand) << "[DriveGuards]\nNodeId=0xA5\n";
  fs::permissions(byHand, kWorldReadable);
  AccessCodes codes(QString::fromStdString(byHand.string()));
  ASSERT_TRUE(codes.store(AccessCode::Capping, "B2"));
  EXPECT_EQ(PermissionsOf(byHand), kOwnerOnly);
  EXPECT_TRUE(codes.matches(AccessCode::Capping, "B2"));
  std::ifstream text(byHand);
  const std::string content((std::istreambuf_iterator<char>(text)), {});
  EXPECT_NE(content.find("NodeId=0xA5"), std::string::npos) << content;
  fs::remove_all(dir);
}

TEST(SettingsPrivacy, AFileOthersCanReadIsReportedAndMadePrivateOnYes) {
  const auto dir = testing::MakeTestDir("tessar-privacy");
  const fs::path path = dir / "tessar-monitor.ini";
  testing::ScriptedPrompter prompter;
  // No file, or a private one: nothing to say.
  EXPECT_TRUE(CheckSettingsPrivacy(prompter, path.string()));
  std::ofstream(path) << "[AccessCodes]\n";
  fs::permissions(path, kOwnerOnly);
  EXPECT_TRUE(CheckSettingsPrivacy(prompter, path.string()));
  EXPECT_TRUE(prompter.records().empty());

  struct Case {
    fs::perms mode;
    bool yes;
    fs::perms after;
  };
  for (const Case& c : {Case{kWorldReadable, false, kWorldReadable},
                        Case{kWorldReadable, true, kOwnerOnly},
                        Case{kOwnerOnly | fs::perms::group_read, true, kOwnerOnly}}) {
    fs::permissions(path, c.mode);
    prompter.clear();
    prompter.answerYesNo(c.yes);
    EXPECT_EQ(CheckSettingsPrivacy(prompter, path.string()), c.yes);
    ASSERT_EQ(prompter.records().size(), 1u);
    EXPECT_EQ(prompter.records()[0].caption, "Settings");
    EXPECT_TRUE(prompter.records()[0].text.contains("other users of this computer can read it"));
    EXPECT_EQ(PermissionsOf(path), c.after);
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tessar
