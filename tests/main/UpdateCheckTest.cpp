// Reading versions and version files, and where the update check looks for them.
#include <gtest/gtest.h>

#include <QSettings>
#include <optional>

#include "main/UpdateCheck.h"
#include "support/QStringPrinting.h"
#include "support/TempDir.h"

namespace tessar {
namespace {

TEST(UpdateCheck, ComparesVersionsPartByPartAsNumbers) {
  struct Case {
    const char* latest;
    const char* current;
    bool newer;
  };
  const Case cases[] = {
      {"1.6.0", "1.5.3", true},
      {"1.5.3", "1.5.3", false},
      {"1.5.3", "1.6.0", false},
      // Two digits are one number, not two.
      {"1.10.0", "1.5.3", true},
      {"1.5.3", "1.10.0", false},
      {"1.5.12", "1.5.9", true},
      {"2.0.0", "1.99.99", true},
      // A missing part is 0.
      {"1.5", "1.5.0", false},
      {"1.5.0.1", "1.5", true},
      // The version file may say "V", and this build carries its commit after a blank.
      {"V1.6.0", "1.5.3", true},
      {"0.1.1", "0.1.0 (7d1fb8f)", true},
      {"0.1.0", "0.1.0 (7d1fb8f-dirty)", false},
      {" 1.6.0\t", "1.5.3", true},
      // Whatever is no version never offers an update.
      {"", "1.5.3", false},
      {"???", "1.5.3", false},
      {"<html><body>Moved</body></html>", "1.5.3", false},
      {"1..6", "1.5.3", false},
      {"1.6.", "1.5.3", false},
      {".1.6", "1.5.3", false},
      {"1.6.x", "1.5.3", false},
      {"1.6.0-rc1", "1.5.3", false},
      {"-1.6.0", "1.5.3", false},
      {"99999999999.0.0", "1.5.3", false},
      {"1.6.0", "", false},
      {"1.6.0", "unknown", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsNewerVersion(c.latest, c.current), c.newer)
        << "latest \"" << c.latest << "\", current \"" << c.current << "\"";
  }
}

TEST(UpdateCheck, VersionLineIsTheFirstLineCutAt39Characters) {
  struct Case {
    QByteArray file;
    QString line;
  };
  const QByteArray long50 = QByteArray("1.6.0 ") + QByteArray(44, 'x');
  const Case cases[] = {
      {"1.6.0\r\nWhat is new: ...\r\n", "1.6.0"},
      {"1.6.0\nsecond", "1.6.0"},
      {"1.6.0", "1.6.0"},
      {"", ""},
      {"\r\n1.6.0", ""},
      {"\xEF\xBB\xBF"
       "1.6.0\n",
       "1.6.0"},
      {long50 + "\n2.0.0", QString::fromLatin1(long50.left(39))},
      {QByteArray(39, '7'), QString(39, '7')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VersionLine(c.file), c.line) << c.file.toStdString();
  }
  EXPECT_EQ(VersionLine(long50).size(), kVersionLineMax);
}

// Only a first line of digits and dots announces a version: a web server that answers every
// address with a page of its own, or a file of another kind, announces none.
TEST(UpdateCheck, AnnouncedVersionIsAFirstLineOfDigitsAndDots) {
  struct Case {
    QByteArray file;
    std::optional<QString> version;
  };
  const Case cases[] = {
      {"1.6.0\r\nWhat is new: ...\r\n", "1.6.0"},
      {"1.10.0", "1.10.0"},
      {"2\n", "2"},
      {" 1.6.0 \r\n", "1.6.0"},
      {"\xEF\xBB\xBF"
       "1.6.0\n",
       "1.6.0"},
      // No part of a version runs to ten digits.
      {"1.123456789.0\n", "1.123456789.0"},
      {"1.1234567890.0\n", std::nullopt},
      {"<!DOCTYPE html>\n<html><head><title>Downloads</title></head></html>\n", std::nullopt},
      {"<html>not a version file</html>\n", std::nullopt},
      {"", std::nullopt},
      {"\r\n1.6.0\r\n", std::nullopt},
      {"V1.6.0\n", std::nullopt},
      {"1.6.0 (beta)\n", std::nullopt},
      {"1.6.0-rc1\n", std::nullopt},
      {"1..6\n", std::nullopt},
      {"1.6.\n", std::nullopt},
      {".1.6\n", std::nullopt},
      {"1.6.x\n", std::nullopt},
      {"-1.6.0\n", std::nullopt},
      // A version is read within the line's first 39 characters: what follows is not looked
      // at, and the cut must not make a version of what is none.
      {"1.6.0" + QByteArray(34, ' ') + "x\n", "1.6.0"},
      {"1.6.0 released with the new tuning pages for every drive\n", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AnnouncedVersion(c.file), c.version) << c.file.toStdString();
  }
}

TEST(UpdateCheck, ServerComesFromTheSettingsFile) {
  const auto dir = testing::MakeTestDir("tessar-update-settings");
  const QString path = QString::fromStdString((dir / "tessar-monitor.ini").string());

  // Without a setting no real host is named.
  UpdateSettings settings = LoadUpdateSettings(path);
  EXPECT_EQ(settings.versionFileUrl.toString(), kDefaultVersionFileUrl);
  EXPECT_EQ(settings.downloadPageUrl.toString(), kDefaultDownloadPageUrl);
  EXPECT_TRUE(settings.versionFileUrl.host().endsWith(".example"));
  EXPECT_TRUE(settings.downloadPageUrl.host().endsWith(".example"));

  {
    QSettings file(path, QSettings::IniFormat);
    file.setValue("Updates/VersionFileUrl", "http://127.0.0.1:8080/sw/version.txt");
    file.setValue("Updates/DownloadPageUrl", "http://127.0.0.1:8080/sw/");
    file.setValue("Updates/TimeoutMs", 1500);
  }
  settings = LoadUpdateSettings(path);
  EXPECT_EQ(settings.versionFileUrl.toString(), "http://127.0.0.1:8080/sw/version.txt");
  EXPECT_EQ(settings.downloadPageUrl.toString(), "http://127.0.0.1:8080/sw/");
  EXPECT_EQ(settings.timeoutMs, 1500);

  // A time-out of nothing or of hours is kept within reason.
  {
    QSettings file(path, QSettings::IniFormat);
    file.setValue("Updates/TimeoutMs", 0);
  }
  EXPECT_GT(LoadUpdateSettings(path).timeoutMs, 0);
  {
    QSettings file(path, QSettings::IniFormat);
    file.setValue("Updates/TimeoutMs", 3600000);
  }
  EXPECT_LE(LoadUpdateSettings(path).timeoutMs, 60000);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tessar
