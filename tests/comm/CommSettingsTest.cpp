#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "comm/CommSettings.h"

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
      {0, "/dev/ttyS0"},      {31, "/dev/ttyS31"},  {32, "/dev/ttyUSB0"}, {95, "/dev/ttyUSB63"},
      {96, "/dev/ttyACM0"},   {127, "/dev/ttyACM31"}, {128, "/dev/pts/0"}, {255, "/dev/pts/127"},
      {256, "/dev/ttyS0"},    {-5, "/dev/ttyS0"},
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

  std::string error;
  EXPECT_FALSE(StoreSerialDevicePath(s, "/dev/serial/by-id/usb-FTDI_cable-if00-port0", &error));
  EXPECT_NE(error.find("longer than 23 characters"), std::string::npos);
  EXPECT_EQ(SerialDevicePath(s), "/dev/ttyUSB3");
}

TEST(CommSettings, SymbolicLinksAreResolvedFirst) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("tessar-link-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto link = dir / "a-long-name-for-a-converter-cable";
  std::filesystem::create_symlink("/dev/null", link);
  CommSettings s = DefaultCommSettings();
  EXPECT_TRUE(StoreSerialDevicePath(s, link.string(), nullptr));
  EXPECT_EQ(SerialDevicePath(s), "/dev/null");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tessar
