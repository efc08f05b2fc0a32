#include "comm/CommSettings.h"

#include <climits>
#include <cstdlib>
#include <cstring>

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
  std::memset(&settings, 0, sizeof settings);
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
  std::string device = path;
  char resolved[PATH_MAX];
  if (slotOf(device) < 0 && realpath(path.c_str(), resolved) != nullptr) device = resolved;

  const int slot = slotOf(device);
  if (slot >= 0) {
    settings.portIndex = slot;
    std::memset(settings.devicePath, 0, sizeof settings.devicePath);
    return true;
  }
  if (device.empty() || device.size() >= sizeof settings.devicePath) {
    if (error) {
      *error = "The device path \"" + device + "\" is longer than " +
               std::to_string(sizeof settings.devicePath - 1) + " characters.";
    }
    return false;
  }
  copyText(settings.devicePath, sizeof settings.devicePath, device);
  return true;
}

}  // namespace tessar
