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
// The record as it lies in the file.
struct CommSettingsRecord {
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

static_assert(sizeof(CommSettingsRecord) == 852);
static_assert(offsetof(CommSettingsRecord, firmwareFolder) == 8);
static_assert(offsetof(CommSettingsRecord, cfgSaveFolder) == 264);
static_assert(offsetof(CommSettingsRecord, cfgOpenFolder) == 520);
static_assert(offsetof(CommSettingsRecord, frameFormat) == 776);
static_assert(offsetof(CommSettingsRecord, echoOption) == 792);
static_assert(offsetof(CommSettingsRecord, objectTableIndex) == 796);
static_assert(offsetof(CommSettingsRecord, channel) == 800);
static_assert(offsetof(CommSettingsRecord, ipAddress) == 801);
static_assert(offsetof(CommSettingsRecord, tcpPort) == 824);
static_assert(offsetof(CommSettingsRecord, devicePath) == 828);

// Longest device path that the settings keep (a /dev/serial/by-id name is well within it).
inline constexpr size_t kMaxDevicePathLength = 255;

// The settings in memory: the record, and the one thing it has no room for. A device path
// longer than the 23 characters of the reserved bytes (a link such as
// /dev/serial/by-id/usb-FTDI_..., or a simulator's link in a temporary folder) is kept as
// typed in a small text file beside the record (see DevicePathFilePath()); the record itself
// then names the device that the path led to when it was stored, so that the record alone
// still means something.
struct CommSettings : CommSettingsRecord {
  std::string longDevicePath;
};

// All zero, as the record is before the settings are first loaded.
CommSettings ZeroCommSettings();
// Sets the default values; the three folders are left as they are.
void SetDefaultCommSettings(CommSettings& settings);
CommSettings DefaultCommSettings();

// Baud rate of the record's baud index (the default speed when the index is out of range).
uint32_t SettingsBaudRate(const CommSettings& settings);
// Frame gap of the record's baud index, in ms.
int SettingsFrameGapMs(const CommSettings& settings);
// Serial device of the settings: the long device path when there is one, then the path in
// the reserved bytes when there is one, otherwise
// the fixed slot of the port index (0-31 /dev/ttyS0-31, 32-95 /dev/ttyUSB0-63,
// 96-127 /dev/ttyACM0-31, 128-255 /dev/pts/0-127; any other index is the first slot).
std::string SerialDevicePath(const CommSettings& settings);
// Stores a device as it was typed or chosen: a fixed slot when the path is one of theirs, the
// path itself in the reserved bytes when it fits, otherwise as the long device path (with the
// record naming the device it resolves to right now). A symbolic link is kept as a link, so
// that a device (or a simulator) that comes back at the same link is found again. False with
// a message when the path is empty or longer than kMaxDevicePathLength.
bool StoreSerialDevicePath(CommSettings& settings, const std::string& path, std::string* error);

// The settings file: $XDG_CONFIG_HOME/KORA/TS_MOD.CFG, ~/.config/KORA/TS_MOD.CFG by default.
std::string CommSettingsPath();
// The folder of both settings files.
std::string SettingsFolder();
// The settings that the binary record has no room for (INI), beside it.
std::string ProgramSettingsPath();
// The file beside the record at `path` that keeps a long device path: TS_MOD.DEV. Its first
// line is the path, its second the port index and reserved bytes of the record saved with it;
// it counts only while the record still says the same (another copy of the tool that saved
// another port in the meantime wins).
std::string DevicePathFilePath(const std::string& recordPath);
// Loads the record (and a long device path beside it). A missing or unreadable file, or one
// of any other size than the record, gives the defaults (the three folders are left as they
// are). A file is never trusted: texts get their terminating zero, indices out of range their
// default, and a folder that does not fit its field counts as empty. A folder that does not
// exist right now (an unplugged stick, a share that is not mounted) is kept: the file
// dialogs start elsewhere for the moment (see UsableFolder()).
void LoadCommSettings(CommSettings& settings, const std::string& path);
// The checks of LoadCommSettings on the bytes of a file: false (and `record` untouched) when
// they are not exactly one record, otherwise the record with its fields made safe as above.
bool DecodeCommSettingsRecord(const void* bytes, size_t size, CommSettingsRecord& record);
// The long device path that the text of a device-path file gives beside `record`: "" when
// the text is not such a file or was saved beside another record.
std::string LongDevicePathFromText(const CommSettingsRecord& record, const std::string& text);
// The text of the device-path file that SaveCommSettings writes for the settings' long path.
std::string DevicePathFileText(const CommSettings& settings);
// Writes the record through a temporary file renamed over the old one (see SafeWriteFile()),
// creating the folder when it is missing, so that a failed save leaves the old file whole.
// The long device path is written beside it first, or removed when there is none. False
// when the record could not be saved (the caller says nothing: the settings stay in memory).
bool SaveCommSettings(const CommSettings& settings, const std::string& path);

// The folder a file dialog should start in for a remembered folder field: the folder when it
// exists right now, otherwise the home folder (the field itself is left alone).
std::string UsableFolder(const char* field, size_t size);

}  // namespace tessar
