#include "comm/CommSettings.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "comm/SafeFileWrite.h"

namespace tessar {

namespace {

struct SlotRange {
  const char* prefix;
  int firstIndex;
  int count;
};

constexpr SlotRange kSlots[] = {
    {"/dev/ttyS", 0, 32},
    {"/dev/ttyUSB", 32, 64},
    {"/dev/ttyACM", 96, 32},
    {"/dev/pts/", 128, 128},
};

void copyText(char* dest, size_t size, const std::string& text) {
  std::memset(dest, 0, size);
  std::memcpy(dest, text.data(), std::min(text.size(), size - 1));
}

// The fixed slot of a device path, or -1.
int slotOf(const std::string& path) {
  for (const SlotRange& range : kSlots) {
    const size_t prefixLength = std::strlen(range.prefix);
    if (path.compare(0, prefixLength, range.prefix) != 0) continue;
    const std::string number = path.substr(prefixLength);
    if (number.empty() || number.size() > 3) return -1;
    for (char c : number) {
      if (c < '0' || c > '9') return -1;
    }
    if (number.size() > 1 && number[0] == '0') return -1;
    const int n = std::atoi(number.c_str());
    return n < range.count ? range.firstIndex + n : -1;
  }
  return -1;
}

}  // namespace

CommSettings ZeroCommSettings() {
  CommSettings settings;
  CommSettingsRecord& record = settings;
  std::memset(&record, 0, sizeof record);
  return settings;
}

void SetDefaultCommSettings(CommSettings& settings) {
  settings.portIndex = 0;
  settings.baudIndex = kDefaultBaudIndex;
  settings.frameFormat = 0;
  settings.nodeId = 1;
  settings.firstByteTimeoutMs = 1000;
  settings.interByteTimeoutMs = InterByteDefaultTable[kDefaultBaudIndex];
  settings.echoOption = 0;
  std::memset(settings.padding, 0, sizeof settings.padding);
  settings.objectTableIndex = 0;
  settings.channel = static_cast<uint8_t>(Channel::ModbusRtu);
  copyText(settings.ipAddress, sizeof settings.ipAddress, "192.168.58.110");
  settings.tcpPort = 502;
  std::memset(settings.devicePath, 0, sizeof settings.devicePath);
  settings.longDevicePath.clear();
}

CommSettings DefaultCommSettings() {
  CommSettings settings = ZeroCommSettings();
  SetDefaultCommSettings(settings);
  return settings;
}

uint32_t SettingsBaudRate(const CommSettings& settings) {
  const int index = settings.baudIndex;
  return BaudTable[index >= 0 && index < kBaudTableSize ? index : kDefaultBaudIndex];
}

int SettingsFrameGapMs(const CommSettings& settings) {
  const int index = settings.baudIndex;
  return FrameGapTable[index >= 0 && index < kBaudTableSize ? index : kDefaultBaudIndex];
}

std::string SerialDevicePath(const CommSettings& settings) {
  if (!settings.longDevicePath.empty()) return settings.longDevicePath;
  if (settings.devicePath[0] != '\0') {
    return std::string(settings.devicePath,
                       strnlen(settings.devicePath, sizeof settings.devicePath - 1));
  }
  const int index = settings.portIndex >= 0 && settings.portIndex <= 255 ? settings.portIndex : 0;
  for (const SlotRange& range : kSlots) {
    if (index >= range.firstIndex && index < range.firstIndex + range.count) {
      return range.prefix + std::to_string(index - range.firstIndex);
    }
  }
  return "/dev/ttyS0";
}

bool StoreSerialDevicePath(CommSettings& settings, const std::string& path, std::string* error) {
  if (path.empty() || path.size() > kMaxDevicePathLength ||
      path.find_first_of(std::string("\n\0", 2)) != std::string::npos) {
    if (error) {
      *error = "The device path \"" + path + "\" is empty or longer than " +
               std::to_string(kMaxDevicePathLength) + " characters.";
    }
    return false;
  }
  settings.longDevicePath.clear();
  std::memset(settings.devicePath, 0, sizeof settings.devicePath);

  if (const int slot = slotOf(path); slot >= 0) {
    settings.portIndex = slot;
    return true;
  }
  if (path.size() < sizeof settings.devicePath) {
    copyText(settings.devicePath, sizeof settings.devicePath, path);
    return true;
  }

  // Too long for the record: kept beside it, as an absolute path (the side file is read
  // back only so). The record names the device the path leads to now, which is what a copy
  // of the tool that reads the record alone should open.
  std::error_code absoluteError;
  settings.longDevicePath =
      path.front() == '/' ? path : std::filesystem::absolute(path, absoluteError).string();
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) != nullptr) {
    const std::string device = resolved;
    if (const int slot = slotOf(device); slot >= 0) {
      settings.portIndex = slot;
    } else if (device.size() < sizeof settings.devicePath) {
      copyText(settings.devicePath, sizeof settings.devicePath, device);
    }
  }
  return true;
}

namespace {

// A text field read from a file: cut at its last byte when it has no terminating zero.
void terminate(char* text, size_t size) {
  text[size - 1] = '\0';
}

// A folder field: empty unless it holds a zero-terminated path. Whether the folder exists
// is not looked at here: a stick or a share that is away today is back tomorrow, and the
// field must still name it then.
void checkFolder(char* folder, size_t size) {
  if (std::memchr(folder, '\0', size) == nullptr) std::memset(folder, 0, size);
}

// The port fields of the record, as the device-path file repeats them.
std::string recordPortStamp(const CommSettingsRecord& record) {
  return std::to_string(record.portIndex) + " " +
         std::string(record.devicePath, strnlen(record.devicePath, sizeof record.devicePath));
}

// The long device path beside the record, if it still belongs to it. The file holds two short
// lines: what lies beyond the first kDevicePathFileMax bytes cannot make it count.
constexpr size_t kDevicePathFileMax = 1024;

std::string loadLongDevicePath(const CommSettingsRecord& record, const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return {};
  std::string text(kDevicePathFileMax, '\0');
  text.resize(std::fread(text.data(), 1, text.size(), file));
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  return failed ? std::string() : LongDevicePathFromText(record, text);
}

}  // namespace

std::string SettingsFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  if (config != nullptr && config[0] == '/') {
    base = config;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home != nullptr ? home : "") + "/.config";
  }
  return base + "/KORA";
}

std::string CommSettingsPath() {
  return SettingsFolder() + "/TS_MOD.CFG";
}

std::string ProgramSettingsPath() {
  return SettingsFolder() + "/tessar-monitor.ini";
}

std::string DevicePathFilePath(const std::string& recordPath) {
  return std::filesystem::path(recordPath).replace_extension(".DEV").string();
}

std::string UsableFolder(const char* field, size_t size) {
  const std::string folder(field, strnlen(field, size));
  std::error_code error;
  if (!folder.empty() && std::filesystem::is_directory(folder, error)) return folder;
  const char* home = std::getenv("HOME");
  return home != nullptr ? home : "";
}

bool DecodeCommSettingsRecord(const void* bytes, size_t size, CommSettingsRecord& record) {
  // Exactly one record: a shorter or a longer file is not ours.
  if (size != sizeof(CommSettingsRecord)) return false;
  CommSettingsRecord loaded;
  std::memcpy(&loaded, bytes, sizeof loaded);

  const CommSettings defaults = DefaultCommSettings();
  if (loaded.baudIndex < 0 || loaded.baudIndex >= kBaudTableSize) {
    loaded.baudIndex = defaults.baudIndex;
  }
  if (loaded.frameFormat < 0 || loaded.frameFormat >= kFrameFormatCount) {
    loaded.frameFormat = defaults.frameFormat;
  }
  if (loaded.objectTableIndex < 0 || loaded.objectTableIndex > 6) {
    loaded.objectTableIndex = defaults.objectTableIndex;
  }
  if (loaded.channel > static_cast<uint8_t>(Channel::ModbusTcp)) loaded.channel = defaults.channel;
  terminate(loaded.ipAddress, sizeof loaded.ipAddress);
  terminate(loaded.devicePath, sizeof loaded.devicePath);
  checkFolder(loaded.firmwareFolder, sizeof loaded.firmwareFolder);
  checkFolder(loaded.cfgSaveFolder, sizeof loaded.cfgSaveFolder);
  checkFolder(loaded.cfgOpenFolder, sizeof loaded.cfgOpenFolder);
  record = loaded;
  return true;
}

std::string LongDevicePathFromText(const CommSettingsRecord& record, const std::string& text) {
  // Two lines, the second ended by a line feed or by the end of the text.
  const size_t firstEnd = text.find('\n');
  if (firstEnd == std::string::npos || firstEnd + 1 == text.size()) return {};
  const std::string device = text.substr(0, firstEnd);
  const size_t secondEnd = text.find('\n', firstEnd + 1);
  const std::string stamp = text.substr(
      firstEnd + 1, secondEnd == std::string::npos ? std::string::npos : secondEnd - firstEnd - 1);
  if (device.empty() || device.front() != '/' || device.size() > kMaxDevicePathLength ||
      device.find('\0') != std::string::npos) {
    return {};
  }
  return stamp == recordPortStamp(record) ? device : std::string();
}

std::string DevicePathFileText(const CommSettings& settings) {
  return settings.longDevicePath + "\n" + recordPortStamp(settings) + "\n";
}

void LoadCommSettings(CommSettings& settings, const std::string& path) {
  // One byte more than a record, so that a longer file shows.
  std::string bytes(sizeof(CommSettingsRecord) + 1, '\0');
  bool read = false;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    read = std::ferror(file) == 0;
    std::fclose(file);
  }
  CommSettingsRecord loaded;
  if (!read || !DecodeCommSettingsRecord(bytes.data(), bytes.size(), loaded)) {
    SetDefaultCommSettings(settings);
    return;
  }
  static_cast<CommSettingsRecord&>(settings) = loaded;
  settings.longDevicePath = loadLongDevicePath(loaded, DevicePathFilePath(path));
}

bool SaveCommSettings(const CommSettings& settings, const std::string& path) {
  std::error_code error;
  const std::filesystem::path target(path);
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), error);

  // A new long path goes first (its stamp keeps it from counting beside the old record);
  // an old one goes only once the record that no longer needs it is safely written.
  const std::string devicePathFile = DevicePathFilePath(path);
  if (!settings.longDevicePath.empty() &&
      !SafeWriteFile(devicePathFile, DevicePathFileText(settings))) {
    return false;
  }
  const CommSettingsRecord& record = settings;
  if (!SafeWriteFile(path, &record, sizeof record)) return false;
  if (settings.longDevicePath.empty()) std::filesystem::remove(devicePathFile, error);
  return true;
}

}  // namespace tessar
