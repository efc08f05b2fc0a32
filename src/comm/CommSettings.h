// The communication settings record, stored byte for byte as TS_MOD.CFG (852 bytes,
// little-endian, no header). The layout is shared with every copy of the tool in the
// field, so the offsets below never move.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tessar {

inline constexpr int kBaudTableSize = 11;
// Serial speeds by baud index.
inline constexpr uint32_t BaudTable[kBaudTableSize] = {1200,  2400,   4800,   9600,   19200, 38400,
                                                       57600, 115200, 230400, 460800, 921600};
// Pause after every good reply, in ms, by baud index.
inline constexpr int FrameGapTable[kBaudTableSize] = {35, 17, 9, 4, 2, 1, 1, 1, 1, 1, 1};
// Default inter-byte time-out, in ms, by baud index.
inline constexpr int InterByteDefaultTable[kBaudTableSize] = {100, 100, 100, 100, 100, 100,
                                                              100, 100, 100, 100, 100};
inline constexpr int kDefaultBaudIndex = 6;  // 57600

inline constexpr int kFrameFormatCount = 6;
inline constexpr const char* kFrameFormatNames[kFrameFormatCount] = {"8N1", "8E1", "8O1",
                                                                     "8N2", "8E2", "8O2"};

enum class Channel : uint8_t { ModbusRtu = 0, ModbusTcp = 1 };

#pragma pack(push, 1)
struct CommSettings {
  int32_t portIndex;           // 0: fixed device slot, see SerialDevicePath()
  int32_t baudIndex;           // 4
  char firmwareFolder[256];    // 8
  char cfgSaveFolder[256];     // 264
  char cfgOpenFolder[256];     // 520
  int32_t frameFormat;         // 776
  int32_t nodeId;              // 780
  int32_t firstByteTimeoutMs;  // 784 "Timeout Answer"
  int32_t interByteTimeoutMs;  // 788 "Timeout Chars"
  uint8_t echoOption;          // 792 "RS422 Half Duplex"
  uint8_t padding[3];          // 793
  int32_t objectTableIndex;    // 796
  uint8_t channel;             // 800 0 = RTU, 1 = TCP
  char ipAddress[23];          // 801
  int32_t tcpPort;             // 824 low 16 bits used
  char devicePath[24];         // 828 reserved bytes: a device outside the fixed slots
};
#pragma pack(pop)

static_assert(sizeof(CommSettings) == 852);
static_assert(offsetof(CommSettings, firmwareFolder) == 8);
static_assert(offsetof(CommSettings, cfgSaveFolder) == 264);
static_assert(offsetof(CommSettings, cfgOpenFolder) == 520);
static_assert(offsetof(CommSettings, frameFormat) == 776);
static_assert(offsetof(CommSettings, echoOption) == 792);
static_assert(offsetof(CommSettings, objectTableIndex) == 796);
static_assert(offsetof(CommSettings, channel) == 800);
static_assert(offsetof(CommSettings, ipAddress) == 801);
static_assert(offsetof(CommSettings, tcpPort) == 824);
static_assert(offsetof(CommSettings, devicePath) == 828);

// All zero, as the record is before the settings are first loaded.
CommSettings ZeroCommSettings();
// Sets the default values; the three folders are left as they are.
void SetDefaultCommSettings(CommSettings& settings);
CommSettings DefaultCommSettings();

// Baud rate of the record's baud index (the default speed when the index is out of range).
uint32_t SettingsBaudRate(const CommSettings& settings);
// Frame gap of the record's baud index, in ms.
int SettingsFrameGapMs(const CommSettings& settings);
// Serial device of the record: the path in the reserved bytes when there is one, otherwise
// the fixed slot of the port index (0-31 /dev/ttyS0-31, 32-95 /dev/ttyUSB0-63,
// 96-127 /dev/ttyACM0-31, 128-255 /dev/pts/0-127; any other index is the first slot).
std::string SerialDevicePath(const CommSettings& settings);
// Stores a device in the record: a fixed slot when the path has one (the reserved bytes are
// cleared), otherwise the path itself. Symbolic links are resolved first. False with a
// message when the path does not fit the 23 characters of the reserved bytes.
bool StoreSerialDevicePath(CommSettings& settings, const std::string& path, std::string* error);

// The settings file: $XDG_CONFIG_HOME/KORA/TS_MOD.CFG, ~/.config/KORA/TS_MOD.CFG by default.
std::string CommSettingsPath();
// The folder of both settings files.
std::string SettingsFolder();
// The settings that the binary record has no room for (INI), beside it.
std::string ProgramSettingsPath();
// Loads the record. A missing or unreadable file, or one of any other size than the record,
// gives the defaults (the three folders are left as they are). A file is never trusted:
// texts get their terminating zero, indices out of range their default, and a folder that
// does not fit its field or no longer exists counts as empty.
void LoadCommSettings(CommSettings& settings, const std::string& path);
// Writes the record through a temporary file renamed over the old one, creating the folder
// when it is missing, so that a failed save leaves the old file whole. False when it could
// not be saved (the caller says nothing: the settings stay in memory).
bool SaveCommSettings(const CommSettings& settings, const std::string& path);

}  // namespace tessar
