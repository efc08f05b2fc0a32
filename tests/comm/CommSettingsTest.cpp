#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "comm/CommSettings.h"
#include "support/TempDir.h"

namespace tessar {
namespace {

TEST(CommSettings, DefaultsOfAFirstStart) {
  const CommSettings s = DefaultCommSettings();
  EXPECT_EQ(s.portIndex, 0);
  EXPECT_EQ(SettingsBaudRate(s), 57600u);
  EXPECT_EQ(s.frameFormat, 0);
  EXPECT_EQ(s.nodeId, 1);
  EXPECT_EQ(s.firstByteTimeoutMs, 1000);
  EXPECT_EQ(s.interByteTimeoutMs, 100);
  EXPECT_EQ(s.channel, 0);
  EXPECT_STREQ(s.ipAddress, "192.168.58.110");
  EXPECT_EQ(s.tcpPort, 502);
  EXPECT_EQ(SerialDevicePath(s), "/dev/ttyS0");
}

TEST(CommSettings, BaudIndexOutOfRangeFallsBackToTheDefaultSpeed) {
  CommSettings s = DefaultCommSettings();
  for (int index : {-1, 11, 300}) {
    s.baudIndex = index;
    EXPECT_EQ(SettingsBaudRate(s), 57600u);
    EXPECT_EQ(SettingsFrameGapMs(s), 1);
  }
  s.baudIndex = 0;
  EXPECT_EQ(SettingsBaudRate(s), 1200u);
  EXPECT_EQ(SettingsFrameGapMs(s), 35);
}

TEST(CommSettings, PortIndexSlotsMapToDevicePaths) {
  struct Case {
    int index;
    const char* path;
  };
  const Case cases[] = {
      {0, "/dev/ttyS0"},    {31, "/dev/ttyS31"},    {32, "/dev/ttyUSB0"}, {95, "/dev/ttyUSB63"},
      {96, "/dev/ttyACM0"}, {127, "/dev/ttyACM31"}, {128, "/dev/pts/0"},  {255, "/dev/pts/127"},
      {256, "/dev/ttyS0"},  {-5, "/dev/ttyS0"},
  };
  CommSettings s = DefaultCommSettings();
  for (const Case& c : cases) {
    s.portIndex = c.index;
    EXPECT_EQ(SerialDevicePath(s), c.path) << c.index;
    if (c.index >= 0 && c.index <= 255) {
      CommSettings back = DefaultCommSettings();
      ASSERT_TRUE(StoreSerialDevicePath(back, c.path, nullptr));
      EXPECT_EQ(back.portIndex, c.index);
      EXPECT_EQ(back.devicePath[0], '\0');
    }
  }
}

TEST(CommSettings, OtherDevicesAreKeptAsPathsThatWinOverTheIndex) {
  CommSettings s = DefaultCommSettings();
  s.portIndex = 40;
  ASSERT_TRUE(StoreSerialDevicePath(s, "/dev/ttyAMA0", nullptr));
  EXPECT_EQ(SerialDevicePath(s), "/dev/ttyAMA0");
  // Numbers past a slot's range, or written oddly, are not slots either.
  ASSERT_TRUE(StoreSerialDevicePath(s, "/dev/ttyUSB64", nullptr));
  EXPECT_EQ(SerialDevicePath(s), "/dev/ttyUSB64");
  ASSERT_TRUE(StoreSerialDevicePath(s, "/dev/ttyS01", nullptr));
  EXPECT_EQ(SerialDevicePath(s), "/dev/ttyS01");
  // Back to a slot clears the path.
  ASSERT_TRUE(StoreSerialDevicePath(s, "/dev/ttyUSB3", nullptr));
  EXPECT_EQ(s.portIndex, 35);
  EXPECT_EQ(SerialDevicePath(s), "/dev/ttyUSB3");

  // Nothing to keep, or far too much: refused, and the settings stay.
  std::string error;
  EXPECT_FALSE(StoreSerialDevicePath(s, "/dev/" + std::string(300, 'x'), &error));
  EXPECT_NE(error.find("longer than 255 characters"), std::string::npos);
  EXPECT_FALSE(StoreSerialDevicePath(s, "", nullptr));
  EXPECT_FALSE(StoreSerialDevicePath(s, "/tmp/two\nlines", nullptr));
  EXPECT_EQ(SerialDevicePath(s), "/dev/ttyUSB3");
}

// Links (a simulator's, /dev/serial/by-id/...) are kept as typed: the device behind them
// changes from one start or plug-in to the next, the link does not.
class DeviceLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = testing::MakeTestDir("tessar-link");
    path = (dir / "KORA" / "TS_MOD.CFG").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
  std::string path;
};

TEST_F(DeviceLinks, ALinkIsKeptAsTypedShortOrLong) {
  struct Case {
    std::string link;
    std::string target;
    int portIndex;         // what the record alone says
    const char* inRecord;  // the reserved bytes
    bool besideTheRecord;  // kept in TS_MOD.DEV
  };
  const std::string longName = (dir / "a-long-name-for-a-converter-cable").string();
  // The test folder's path is too long for the record: a short link goes straight in /tmp.
  const std::string shortName = "/tmp/tl-" + std::to_string(::getpid());
  // A pseudo-terminal, as a simulator's link leads to one.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string pts = ::ptsname(master);
  const int ptsSlot = 128 + std::stoi(pts.substr(9));
  ASSERT_LT(ptsSlot, 256);
  const Case cases[] = {
      {shortName, "/dev/null", 7, nullptr, false},
      {longName, "/dev/null", 7, "/dev/null", true},
      {longName + "2", pts, ptsSlot, "", true},                // the record has the target's slot
      {longName + "3", (dir / "gone").string(), 7, "", true},  // a link to nothing (yet)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    std::filesystem::remove(c.link);
    std::filesystem::create_symlink(c.target, c.link);
    CommSettings s = DefaultCommSettings();
    s.portIndex = 7;
    ASSERT_TRUE(StoreSerialDevicePath(s, c.link, nullptr));
    EXPECT_EQ(SerialDevicePath(s), c.link);
    EXPECT_EQ(s.portIndex, c.portIndex);
    EXPECT_STREQ(s.devicePath, c.inRecord ? c.inRecord : c.link.c_str());

    ASSERT_TRUE(SaveCommSettings(s, path));
    EXPECT_EQ(std::filesystem::exists(DevicePathFilePath(path)), c.besideTheRecord);
    EXPECT_EQ(std::filesystem::file_size(path), 852u);
    CommSettings loaded = ZeroCommSettings();
    LoadCommSettings(loaded, path);
    EXPECT_EQ(SerialDevicePath(loaded), c.link);
    std::filesystem::remove(c.link);
  }
  ::close(master);
}

TEST_F(DeviceLinks, ALongRelativePathIsKeptAsTheAbsolutePathItNames) {
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  const std::string relative = "a-long-relative-name-for-a-cable";
  std::filesystem::create_symlink("/dev/null", relative);
  CommSettings s = DefaultCommSettings();
  ASSERT_TRUE(StoreSerialDevicePath(s, relative, nullptr));
  ASSERT_TRUE(SaveCommSettings(s, path));
  std::filesystem::current_path(before);

  CommSettings loaded = ZeroCommSettings();
  LoadCommSettings(loaded, path);
  EXPECT_EQ(SerialDevicePath(loaded), (dir / relative).string());
}

TEST_F(DeviceLinks, AFailedSaveKeepsTheLongPathOfTheOldRecord) {
  const std::string link = (dir / "a-long-name-for-a-converter-cable").string();
  std::filesystem::create_symlink("/dev/null", link);
  CommSettings s = DefaultCommSettings();
  ASSERT_TRUE(StoreSerialDevicePath(s, link, nullptr));
  ASSERT_TRUE(SaveCommSettings(s, path));

  // Settings without a long path whose record cannot be written (a folder stands where the
  // file goes): the long path of the settings saved before is not thrown away.
  CommSettings other = DefaultCommSettings();
  other.portIndex = 3;
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
  EXPECT_FALSE(SaveCommSettings(other, path));
  EXPECT_TRUE(std::filesystem::exists(DevicePathFilePath(path)));
}

TEST_F(DeviceLinks, ALongPathCountsOnlyWhileTheRecordStillSaysTheSame) {
  const std::string link = (dir / "a-long-name-for-a-converter-cable").string();
  std::filesystem::create_symlink("/dev/null", link);
  CommSettings s = DefaultCommSettings();
  ASSERT_TRUE(StoreSerialDevicePath(s, link, nullptr));
  ASSERT_TRUE(SaveCommSettings(s, path));

  // Another copy of the tool, which knows the record only, saves another port.
  CommSettingsRecord other = s;
  other.portIndex = 33;
  std::memset(other.devicePath, 0, sizeof other.devicePath);
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(&other), sizeof other);
  CommSettings loaded = ZeroCommSettings();
  LoadCommSettings(loaded, path);
  EXPECT_EQ(SerialDevicePath(loaded), "/dev/ttyUSB1");

  // A port that fits the record: the long path beside it goes.
  ASSERT_TRUE(SaveCommSettings(s, path));
  ASSERT_TRUE(StoreSerialDevicePath(s, "/dev/null", nullptr));
  ASSERT_TRUE(SaveCommSettings(s, path));
  EXPECT_FALSE(std::filesystem::exists(DevicePathFilePath(path)));
  LoadCommSettings(loaded, path);
  EXPECT_EQ(SerialDevicePath(loaded), "/dev/null");

  // No record, no long path either.
  ASSERT_TRUE(StoreSerialDevicePath(s, link, nullptr));
  ASSERT_TRUE(SaveCommSettings(s, path));
  std::filesystem::remove(path);
  LoadCommSettings(loaded, path);
  EXPECT_EQ(SerialDevicePath(loaded), "/dev/ttyS0");
}

class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = testing::MakeTestDir("tessar-settings");
    path = (dir / "KORA" / "TS_MOD.CFG").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  void writeBytes(const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  std::string readBytes() const {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }

  // A record that differs from the defaults in every field, all values valid.
  CommSettings sample() const {
    CommSettings s = ZeroCommSettings();
    s.portIndex = 33;
    s.baudIndex = 10;
    std::snprintf(s.firmwareFolder, sizeof s.firmwareFolder, "%s", dir.c_str());
    std::snprintf(s.cfgSaveFolder, sizeof s.cfgSaveFolder, "%s", dir.c_str());
    std::snprintf(s.cfgOpenFolder, sizeof s.cfgOpenFolder, "/");
    s.frameFormat = 5;
    s.nodeId = 42;
    s.firstByteTimeoutMs = 1234;
    s.interByteTimeoutMs = 0;
    s.echoOption = 1;
    s.objectTableIndex = 6;
    s.channel = 1;
    std::snprintf(s.ipAddress, sizeof s.ipAddress, "10.1.2.3");
    s.tcpPort = 64738;
    std::snprintf(s.devicePath, sizeof s.devicePath, "/dev/ttyAMA0");
    return s;
  }

  std::filesystem::path dir;
  std::string path;
};

TEST_F(SettingsFile, SaveAndLoadKeepEveryByte) {
  const CommSettings saved = sample();
  ASSERT_TRUE(SaveCommSettings(saved, path));  // the KORA folder is created
  const std::string bytes = readBytes();
  ASSERT_EQ(bytes.size(), 852u);
  const CommSettingsRecord& record = saved;
  EXPECT_EQ(std::memcmp(bytes.data(), &record, 852), 0);
  EXPECT_EQ(bytes.substr(801, 9), std::string("10.1.2.3\0", 9));

  CommSettings loaded = ZeroCommSettings();
  LoadCommSettings(loaded, path);
  const CommSettingsRecord& loadedRecord = loaded;
  EXPECT_EQ(std::memcmp(&loadedRecord, &record, sizeof record), 0);
  // Nothing is left beside the file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "KORA"),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(SettingsFile, AFileOfAnyOtherSizeOrNoneGivesTheDefaults) {
  const CommSettings saved = sample();
  const std::string record(reinterpret_cast<const char*>(&saved), sizeof(CommSettingsRecord));
  for (const std::string& content : {record.substr(0, 851), record + "x", std::string()}) {
    writeBytes(content);
    CommSettings loaded = sample();
    LoadCommSettings(loaded, path);
    EXPECT_EQ(SettingsBaudRate(loaded), 57600u) << content.size();
    EXPECT_EQ(loaded.firstByteTimeoutMs, 1000);
    EXPECT_EQ(loaded.channel, 0);
    EXPECT_STREQ(loaded.ipAddress, "192.168.58.110");
    EXPECT_EQ(SerialDevicePath(loaded), "/dev/ttyS0");
    // The folders stay as they were in memory.
    EXPECT_STREQ(loaded.cfgOpenFolder, "/");
  }
  std::filesystem::remove(path);
  CommSettings loaded = ZeroCommSettings();
  LoadCommSettings(loaded, path);
  EXPECT_EQ(loaded.tcpPort, 502);
}

TEST_F(SettingsFile, LoadingNeverTrustsTheFile) {
  CommSettings bad = sample();
  bad.baudIndex = 11;
  bad.frameFormat = -1;
  bad.objectTableIndex = 7;
  bad.channel = 9;
  bad.portIndex = 300;
  std::memset(bad.ipAddress, 'A', sizeof bad.ipAddress);
  std::memset(bad.devicePath, 'B', sizeof bad.devicePath);
  std::memset(bad.cfgSaveFolder, 'C', sizeof bad.cfgSaveFolder);  // no end
  writeBytes(std::string(reinterpret_cast<const char*>(&bad), sizeof(CommSettingsRecord)));

  CommSettings loaded = ZeroCommSettings();
  LoadCommSettings(loaded, path);
  EXPECT_EQ(loaded.baudIndex, 6);
  EXPECT_EQ(loaded.frameFormat, 0);
  EXPECT_EQ(loaded.objectTableIndex, 0);
  EXPECT_EQ(loaded.channel, 0);
  EXPECT_EQ(std::strlen(loaded.ipAddress), 22u);
  EXPECT_EQ(std::strlen(loaded.devicePath), 23u);
  EXPECT_STREQ(loaded.cfgSaveFolder, "");
  EXPECT_STREQ(loaded.firmwareFolder, dir.c_str());
  // A port index beyond the slots is the first port; "Timeout Chars" 0 is kept as stored.
  EXPECT_EQ(loaded.portIndex, 300);
  loaded.devicePath[0] = '\0';
  EXPECT_EQ(SerialDevicePath(loaded), "/dev/ttyS0");
  EXPECT_EQ(loaded.interByteTimeoutMs, 0);
}

TEST_F(SettingsFile, AFolderThatIsAwayForNowIsKept) {
  // A stick that is not plugged in, a share that is not mounted.
  const std::string away = (dir / "stick" / "firmware").string();
  CommSettings s = sample();
  std::snprintf(s.firmwareFolder, sizeof s.firmwareFolder, "%s", away.c_str());
  std::snprintf(s.cfgSaveFolder, sizeof s.cfgSaveFolder, "/no/such/share");
  ASSERT_TRUE(SaveCommSettings(s, path));

  CommSettings loaded = ZeroCommSettings();
  LoadCommSettings(loaded, path);
  EXPECT_EQ(loaded.firmwareFolder, away);
  EXPECT_STREQ(loaded.cfgSaveFolder, "/no/such/share");
  // ... and still there after the next save and load.
  ASSERT_TRUE(SaveCommSettings(loaded, path));
  LoadCommSettings(loaded, path);
  EXPECT_EQ(loaded.firmwareFolder, away);

  // The dialogs start at home while it is away, and in it once it is back.
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("HOME", dir.c_str(), 1);
  EXPECT_EQ(UsableFolder(loaded.firmwareFolder, sizeof loaded.firmwareFolder), dir.string());
  std::filesystem::create_directories(away);
  EXPECT_EQ(UsableFolder(loaded.firmwareFolder, sizeof loaded.firmwareFolder), away);
  EXPECT_EQ(UsableFolder(loaded.cfgOpenFolder, sizeof loaded.cfgOpenFolder), "/");
  setenv("HOME", home.c_str(), 1);
}

TEST_F(SettingsFile, ASaveKeepsTheLinkAndThePermissionsOfTheFile) {
  // Settings kept in a folder of their own, linked into place, readable by the owner only.
  std::filesystem::create_directories(dir / "dotfiles");
  std::filesystem::create_directories(dir / "KORA");
  ASSERT_TRUE(SaveCommSettings(DefaultCommSettings(), (dir / "dotfiles" / "TS_MOD.CFG").string()));
  ASSERT_EQ(::chmod((dir / "dotfiles" / "TS_MOD.CFG").c_str(), 0600), 0);
  std::filesystem::create_symlink("../dotfiles/TS_MOD.CFG", path);

  ASSERT_TRUE(SaveCommSettings(sample(), path));
  EXPECT_TRUE(std::filesystem::is_symlink(path));
  CommSettings loaded = ZeroCommSettings();
  LoadCommSettings(loaded, (dir / "dotfiles" / "TS_MOD.CFG").string());
  EXPECT_EQ(loaded.nodeId, 42);
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(SettingsFile, ASaveThatFailsMidwayLeavesTheOldFileWhole) {
  const CommSettings old = sample();
  ASSERT_TRUE(SaveCommSettings(old, path));
  const std::string before = readBytes();

  // Files may grow to 100 bytes only: the new record cannot be written whole.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool ok = SaveCommSettings(DefaultCommSettings(), path);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);

  EXPECT_FALSE(ok);
  EXPECT_EQ(readBytes(), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "KORA"),
                          std::filesystem::directory_iterator()),
            1);
  // A folder that cannot be made: no file, no crash.
  EXPECT_FALSE(SaveCommSettings(old, (dir / "KORA" / "TS_MOD.CFG" / "x" / "TS_MOD.CFG").string()));
}

TEST(SettingsPath, FollowsTheConfigurationHome) {
  const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
  const std::string keep = oldConfig ? oldConfig : "";
  setenv("XDG_CONFIG_HOME", "/srv/cfg", 1);
  EXPECT_EQ(CommSettingsPath(), "/srv/cfg/KORA/TS_MOD.CFG");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(CommSettingsPath(), std::string(std::getenv("HOME")) + "/.config/KORA/TS_MOD.CFG");
  if (oldConfig) setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
}

}  // namespace
}  // namespace tessar
