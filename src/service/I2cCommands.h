// The I2C commands that a drive passes on to its I2C device: one holding register per
// command in 0x3000..0x3050, an eight-byte command record (the code, then its payload) and
// a few registers that return the device's answers. The rows are data, shared by the "Test
// I2C Commands" window and tessar-cli; DownloadSRecords sends a firmware file of S-record
// lines to the device, record by record.
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "comm/ModbusMaster.h"

namespace tessar {

class Delays;

using CommandRecord = std::array<uint8_t, 8>;

// How a row reads what the technician gives it and where that goes in the record.
enum class I2cInput {
  None,         // a button: the code alone
  List,         // a list: c1 from the item (see `listValues`)
  HexByte,      // a hexadecimal field: c1 = the field
  HexUpDown,    // a hexadecimal field with an up-down: c1 = the up-down set from the field
  DecimalByte,  // c1 = v
  DecimalWord,  // c1, c2 = v, low byte first
  DecimalLong,  // c1..c4 = v, low byte first
  ThreeWords,   // c1, c2 / c3, c4 / c5, c6 = three decimal fields
};

enum class I2cPage { Commands, Debug, Download };

struct I2cCommand {
  uint8_t code;  // c0; the caption's code is `shown`, which differs for one row
  uint8_t shown;
  int reg;
  int words;
  I2cInput input;
  const char* name;  // the caption after the code
  I2cPage page = I2cPage::Commands;
  bool inSequence = true;
  // List rows: the items, and the c1 that each gives.
  std::vector<const char*> items = {};
  std::vector<int> listValues = {};
  int minimum = 0;  // HexUpDown
  int maximum = 255;
  const char* initial = "";  // the field's text at first
};

const std::vector<I2cCommand>& I2cCommands();
const I2cCommand* FindI2cCommand(uint8_t code);
// "(13H) SW Reset"
QString I2cCaption(uint8_t shown, const char* name);

// The record of a row from what its controls hold: the list item's text, or the field texts
// (three for ThreeWords). Nothing, with the message in *error, when a field does not hold a
// number that fits. *position gets an up-down row's position (the value clamped to its
// range), for the window to show.
std::optional<CommandRecord> MakeCommandRecord(const I2cCommand& command, const QStringList& inputs,
                                               QString* error, int* position = nullptr);
// Writes the record as the row's registers (0 / 1, as the master).
int SendCommandRecord(ModbusMaster& master, int node, const I2cCommand& command,
                      const CommandRecord& record);
// The register values the master makes of a record: what the device receives.
std::vector<uint16_t> CommandRegisters(const CommandRecord& record, int words);

enum class I2cShow { StatusBits, Hex2, Decimal, Currents, HiLo, StatusWord };

struct I2cReading {
  uint8_t code;  // 0: none (not in a sequence)
  int reg;
  int words;
  I2cShow show;
  const char* caption;
  I2cPage page = I2cPage::Commands;
  bool inSequence = true;
};

const std::vector<I2cReading>& I2cReadings();
const I2cReading* FindI2cReading(uint8_t code);
// The texts of a value read, one per field (two for HiLo, three for Currents); for
// StatusBits a second text, the tool tip: the 16 bits, bit 15 first.
QStringList I2cReadingTexts(const I2cReading& reading, int32_t value);

// The codes of a command sequence: up to 30 hexadecimal codes separated by blanks, read up
// to the first text that is not one.
std::vector<uint8_t> ParseCommandSequence(const QString& text);

// The firmware file of the download page.
inline constexpr int kMaxSRecordFileSize = 65536;
inline constexpr int kSRecordStartRegister = 0x3022;
inline constexpr uint16_t kSRecordStart = 0x0055;
inline constexpr int kSRecordDataRegister = 0x3F00;
// 0 done; 2 failed (start refused, a record refused, or a file that does not end as lines).
// `progress` is called each time the bar advances by one; `stop` ends the download early
// (failed) when set. The file's records are checked before anything is sent: one whose
// register count would be 0 or above the master's limit fails the download at once.
struct SRecordCallbacks {
  std::function<void()> progress;
  const std::atomic<bool>* stop = nullptr;
};
int DownloadSRecords(ModbusMaster& master, const Delays& delays, int node,
                     std::span<const uint8_t> file, const SRecordCallbacks& callbacks = {});

// The records of a file as DownloadSRecords cuts them: offset and length of each, from its
// "S" up to its line feed. `complete` is false when the file ends in the middle of a record
// or holds anything but an "S" after a line feed.
struct SRecordLine {
  size_t offset;
  size_t length;
};
struct SRecordSplit {
  std::vector<SRecordLine> lines;
  bool complete = true;
};
SRecordSplit SplitSRecords(std::span<const uint8_t> file);

}  // namespace tessar
