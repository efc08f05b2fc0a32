// The communication settings record (TS_MOD.CFG) and the device-path file beside it, from
// any bytes. A record of any other size is refused and changes nothing; one that loads has
// every checked field in its range and every text ended, saves back to 852 bytes that load
// to the very same record, and keeps its long device path through the file saved with it.
// Now and then the input goes through the real files (on /dev/shm) as well.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "FuzzInput.h"
#include "comm/CommSettings.h"

namespace {

using tessar::CommSettings;
using tessar::CommSettingsRecord;

bool Ended(const char* text, size_t size) {
  return std::memchr(text, '\0', size) != nullptr;
}

void CheckRecord(const CommSettingsRecord& r) {
  FUZZ_CHECK(r.baudIndex >= 0 && r.baudIndex < tessar::kBaudTableSize);
  FUZZ_CHECK(r.frameFormat >= 0 && r.frameFormat < tessar::kFrameFormatCount);
  FUZZ_CHECK(r.objectTableIndex >= 0 && r.objectTableIndex <= 6);
  FUZZ_CHECK(r.channel <= static_cast<uint8_t>(tessar::Channel::ModbusTcp));
  FUZZ_CHECK(Ended(r.ipAddress, sizeof r.ipAddress));
  FUZZ_CHECK(Ended(r.devicePath, sizeof r.devicePath));
  FUZZ_CHECK(Ended(r.firmwareFolder, sizeof r.firmwareFolder));
  FUZZ_CHECK(Ended(r.cfgSaveFolder, sizeof r.cfgSaveFolder));
  FUZZ_CHECK(Ended(r.cfgOpenFolder, sizeof r.cfgOpenFolder));
}

// Fields that need no check pass unchanged.
void CheckKept(const CommSettingsRecord& r, const uint8_t* file) {
  CommSettingsRecord raw;
  std::memcpy(&raw, file, sizeof raw);
  FUZZ_CHECK(r.portIndex == raw.portIndex);
  FUZZ_CHECK(r.nodeId == raw.nodeId);
  FUZZ_CHECK(r.firstByteTimeoutMs == raw.firstByteTimeoutMs);
  FUZZ_CHECK(r.interByteTimeoutMs == raw.interByteTimeoutMs);
  FUZZ_CHECK(r.echoOption == raw.echoOption);
  FUZZ_CHECK(std::memcmp(r.padding, raw.padding, sizeof raw.padding) == 0);
  FUZZ_CHECK(r.tcpPort == raw.tcpPort);
  // A text is cut at its last byte at most.
  FUZZ_CHECK(std::memcmp(r.ipAddress, raw.ipAddress, sizeof raw.ipAddress - 1) == 0);
  FUZZ_CHECK(std::memcmp(r.devicePath, raw.devicePath, sizeof raw.devicePath - 1) == 0);
}

bool SameRecord(const CommSettingsRecord& a, const CommSettingsRecord& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// The settings folder of this process on a memory file system.
const std::string& RecordPath() {
  static const std::string path = [] {
    static const auto root =
        std::filesystem::path("/dev/shm") / ("tessar-fuzz-settings-" + std::to_string(getpid()));
    std::filesystem::create_directories(root / "KORA");
    std::atexit([] {
      std::error_code error;
      std::filesystem::remove_all(root, error);
    });
    return (root / "KORA" / "TS_MOD.CFG").string();
  }();
  return path;
}

void WriteFile(const std::string& path, const void* data, size_t size) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// The same input through LoadCommSettings and SaveCommSettings on real files.
void CheckFiles(std::span<const uint8_t> record, const std::string& sideText, bool loaded,
                const CommSettings& expected) {
  const std::string& path = RecordPath();
  WriteFile(path, record.data(), record.size());
  WriteFile(tessar::DevicePathFilePath(path), sideText.data(), sideText.size());

  CommSettings fromFile = tessar::DefaultCommSettings();
  tessar::LoadCommSettings(fromFile, path);
  if (!loaded) {
    const CommSettings defaults = tessar::DefaultCommSettings();
    FUZZ_CHECK(SameRecord(fromFile, defaults));
    FUZZ_CHECK(fromFile.longDevicePath.empty());
    return;
  }
  FUZZ_CHECK(SameRecord(fromFile, expected));
  FUZZ_CHECK(fromFile.longDevicePath == expected.longDevicePath);

  FUZZ_CHECK(tessar::SaveCommSettings(fromFile, path));
  std::error_code error;
  FUZZ_CHECK(std::filesystem::file_size(path, error) == sizeof(CommSettingsRecord));
  CommSettings again = tessar::ZeroCommSettings();
  tessar::LoadCommSettings(again, path);
  FUZZ_CHECK(SameRecord(again, expected));
  FUZZ_CHECK(again.longDevicePath == expected.longDevicePath);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzInput input(data, size);
  // Mostly a record of the right size, now and then one of another; the rest is the
  // device-path file.
  const uint8_t shape = input.byte();
  const size_t recordSize = shape < 0xF0 ? sizeof(CommSettingsRecord) : input.below(1024);
  const auto record = input.bytes(recordSize);
  const auto side = input.rest();
  const std::string sideText(side.begin(), side.end());

  CommSettingsRecord decoded;
  std::memset(&decoded, 0xA5, sizeof decoded);
  const CommSettingsRecord untouched = decoded;
  const bool loaded = tessar::DecodeCommSettingsRecord(record.data(), record.size(), decoded);
  FUZZ_CHECK(loaded == (record.size() == sizeof(CommSettingsRecord)));

  CommSettings settings = tessar::ZeroCommSettings();
  if (!loaded) {
    FUZZ_CHECK(SameRecord(decoded, untouched));
  } else {
    CheckRecord(decoded);
    CheckKept(decoded, record.data());
    static_cast<CommSettingsRecord&>(settings) = decoded;
    settings.longDevicePath = tessar::LongDevicePathFromText(decoded, sideText);
    const std::string& longPath = settings.longDevicePath;
    if (!longPath.empty()) {
      FUZZ_CHECK(longPath.front() == '/' && longPath.size() <= tessar::kMaxDevicePathLength);
      FUZZ_CHECK(longPath.find_first_of(std::string("\n\0", 2)) == std::string::npos);
    }
    const std::string device = tessar::SerialDevicePath(settings);
    FUZZ_CHECK(!device.empty() && device.size() <= tessar::kMaxDevicePathLength);

    // What SaveCommSettings writes: the 852 bytes of the record, and the path file.
    uint8_t saved[sizeof(CommSettingsRecord)];
    std::memcpy(saved, static_cast<const CommSettingsRecord*>(&settings), sizeof saved);
    CommSettingsRecord again;
    FUZZ_CHECK(tessar::DecodeCommSettingsRecord(saved, sizeof saved, again));
    FUZZ_CHECK(SameRecord(again, decoded));
    if (!longPath.empty()) {
      FUZZ_CHECK(tessar::LongDevicePathFromText(again, tessar::DevicePathFileText(settings)) ==
                 longPath);
    }
  }

  if (shape % 8 == 0) CheckFiles(record, sideText, loaded, settings);
  return 0;
}
