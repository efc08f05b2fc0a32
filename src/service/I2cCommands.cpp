/*
 * Describes I2C commands and readings reached through Modbus registers and turns user input into
 * register writes. A command row from I2cCommands gives the sent code, the caption code, the
 * register, the register count and the input kind. MakeCommandRecord parses the inputs into a byte
 * record that starts with the code, CommandRegisters maps that record onto register values, and
 * SendCommandRecord writes them. I2cReadings and I2cReadingTexts format values read back.
 * SplitSRecords cuts an S-record file into lines, and DownloadSRecords sends them one line per
 * request after a start command.
 */
#include "service/I2cCommands.h"

#include <algorithm>

#include "app/Delays.h"
#include "objects/TypedNumber.h"

namespace tessar {

namespace {

using In = I2cInput;
using Page = I2cPage;

// Pause after the start command, and again after the last record of a complete download.
constexpr int kStartWaitMs = 5000;
constexpr int kRecordWaitMs = 10;
// Longest code list ParseCommandSequence returns; later tokens are ignored.
constexpr int kMaxSequenceCodes = 30;

}  // namespace

// Built once on the first call and kept for the program's life, so pointers from FindI2cCommand
// stay valid. In each row the first code is the one sent and looked up, and the second is the one
// shown in the caption.
const std::vector<I2cCommand>& I2cCommands() {
  static const std::vector<I2cCommand> rows = {
      {0x13, 0x13, 0x3001, 1, In::None, "SW Reset"},
      {0x10, 0x10, 0x3004, 1, In::List, "Mot_Mode:", Page::Commands, true, {"Ext", "Auto"}, {2, 4}},
      {0x11,
       0x11,
       0x3005,
       1,
       In::List,
       "Mot_Swd:",
       Page::Commands,
       true,
       {"1", "2", "4", "8", "16", "32", "64", "128", "255"},
       {1, 2, 4, 8, 16, 32, 64, 128, 255}},
      {0x16,
       0x16,
       0x3006,
       1,
       In::HexByte,
       "Mot_Pow (H):",
       Page::Commands,
       true,
       {},
       {},
       0,
       255,
       "00"},
      {0x17,
       0x17,
       0x3007,
       1,
       In::HexUpDown,
       "Mot_Pow_Idle (H):",
       Page::Commands,
       true,
       {},
       {},
       0,
       255,
       "00"},
      {0x1E, 0x1E, 0x3008, 1, In::None, "Mot_Dirf"},
      {0x1F, 0x1F, 0x3009, 1, In::None, "Mot_Dirb"},
      {0x31, 0x31, 0x300A, 2, In::DecimalWord, "Mat_End_Chk:"},
      {0x2F, 0x2F, 0x300C, 1, In::None, "Mot_Off_Power_Idle"},
      {0x18, 0x18, 0x300D, 1, In::None, "Mot_Moff"},
      {0x37, 0x37, 0x300E, 2, In::DecimalWord, "Foil_Mess:"},
      {0x22, 0x22, 0x3011, 1, In::None, "Mot_On"},
      {0x23, 0x23, 0x3012, 1, In::None, "Mot_Off"},
      {0x26,
       0x26,
       0x3013,
       1,
       In::HexByte,
       "Mot_Ch_Mux (H):",
       Page::Commands,
       true,
       {},
       {},
       0,
       255,
       "00"},
      {0x1A, 0x1A, 0x3014, 2, In::DecimalWord, "Mot_Mon_Fxs:"},
      {0x1C, 0x1C, 0x3016, 2, In::DecimalWord, "Mot1_Mon_Sens:"},
      {0x28, 0x28, 0x3018, 2, In::DecimalWord, "Mot_Speed_uS:"},
      {0x2A, 0x2A, 0x301B, 1, In::DecimalByte, "Mot_Move_Check:"},
      {0x32,
       0x32,
       0x301C,
       1,
       In::List,
       "Mot_Adc_Mode:",
       Page::Commands,
       true,
       {"Ana", "Digit"},
       {0, 1}},
      {0x27,
       0x27,
       0x301D,
       1,
       In::HexUpDown,
       "Mot_Led_Pwm (H):",
       Page::Commands,
       true,
       {},
       {},
       0,
       255,
       "00"},
      {0xE9,
       0xE9,
       0x302A,
       1,
       In::HexUpDown,
       "Boost_Current (H):",
       Page::Commands,
       true,
       {},
       {},
       0,
       255,
       "00"},
      {0x48, 0x48, 0x302B, 2, In::DecimalWord, "Acceleration:"},
      {0x4A, 0x4A, 0x3032, 2, In::DecimalWord, "Mot_Speed_Hz:"},
      // The caption says 46H; the device knows the command as E7H.
      {0xE7, 0x46, 0x3026, 3, In::DecimalLong, "Start_Freq_Hz:"},
      {0x1B, 0x1B, 0x3045, 4, In::ThreeWords, "Mot_Mon_Fxs_Sens:", Page::Commands, false},
      {0x49, 0x49, 0x3049, 2, In::DecimalWord, "Deceleration:", Page::Commands, false},
      {0x4F,
       0x4F,
       0x304E,
       1,
       In::HexUpDown,
       "Max_Peak_C_S (H):",
       Page::Commands,
       false,
       {},
       {},
       10,
       60,
       "0A"},
      {0xE5, 0xE5, 0x3042, 2, In::DecimalWord, "Oscillator Adjust:", Page::Debug, false},
      {0xE6, 0xE6, 0x3023, 3, In::DecimalLong, "Max_Motor_Speed:", Page::Debug, true},
      {0xE2, 0xE2, 0x304B, 2, In::DecimalWord, "Thr_Stp_Mode_Hz:", Page::Debug, false},
      {0x42,
       0x42,
       0x3031,
       1,
       In::List,
       "Flash Write:",
       Page::Download,
       false,
       {"Disabled", "Enabled"},
       {0, 2}},
  };
  return rows;
}

// Linear search for the first row whose sent code matches, else nullptr. Caption codes are not
// searched, so 0x46 finds nothing while 0xE7 finds Start_Freq_Hz.
const I2cCommand* FindI2cCommand(uint8_t code) {
  for (const I2cCommand& row : I2cCommands())
    if (row.code == code) return &row;
  return nullptr;
}

// Two uppercase hex digits, e.g. 0x1E and Mot_Dirf give "(1EH) Mot_Dirf".
QString I2cCaption(uint8_t shown, const char* name) {
  return QStringLiteral("(%1H) %2")
      .arg(QStringLiteral("%1").arg(shown, 2, 16, QLatin1Char('0')).toUpper(),
           QString::fromLatin1(name));
}

namespace {

// After trimming, the text may hold only digits, with a minus sign allowed in decimal.
// ParseTypedNumber then judges width and sign. On failure, error gets ParseTypedNumber's message,
// or for empty text or other characters, a message naming the field and the text.
std::optional<int64_t> parse(const QString& text, NumberField field, bool hex, QString* error) {
  const std::string raw = text.trimmed().toStdString();
  // A hexadecimal field holds digits only; the H belongs to the reader's notation.
  const bool digits =
      !raw.empty() &&
      raw.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "-0123456789") == std::string::npos;
  TypedNumber value;
  // Hex text gets its H here, so "0A" is parsed as 0AH.
  if (digits) value = ParseTypedNumber(hex ? raw + "H" : raw, field);
  if (!value) {
    if (error != nullptr) {
      *error = QString::fromStdString(digits ? value.message
                                             : field.name + ": \"" + raw + "\" is not a " +
                                                   (hex ? "hexadecimal" : "decimal") + " number");
    }
    return std::nullopt;
  }
  return *value;
}

NumberField numberField(const char* name, int bits) {
  NumberField field;
  field.name = name;
  field.bits = bits;
  // Only 32-bit fields take negative numbers; a negative long reaches the record as
  // two's-complement bytes, e.g. -1 as FF FF FF FF.
  field.sign = bits == 32 ? FieldSign::Either : FieldSign::Unsigned;
  return field;
}

// Lowest byte first: 0x1234 in two bytes from index 1 puts 34 at [1] and 12 at [2].
void putLowFirst(CommandRecord& record, int first, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    record[static_cast<size_t>(first + i)] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

// Byte 0 holds the command's code, and unused bytes stay 0. Only the first input is read, except
// for ThreeWords. A bad input gives nullopt and fills error when one is given. For hex inputs,
// position receives the byte after any clamping.
std::optional<CommandRecord> MakeCommandRecord(const I2cCommand& command, const QStringList& inputs,
                                               QString* error, int* position) {
  CommandRecord record{};
  record[0] = command.code;
  const QString first = inputs.isEmpty() ? QString() : inputs.front();
  switch (command.input) {
    case In::None:
      break;
    case In::List: {
      // Exact, case-sensitive match of the first input against the item texts; the value at the
      // same index is sent, e.g. Mot_Mode "Auto" gives 4.
      const auto item = std::find_if(command.items.begin(), command.items.end(),
                                     [&](const char* text) { return first == text; });
      if (item == command.items.end()) {
        if (error != nullptr) {
          QStringList items;
          for (const char* text : command.items)
            items << QString::fromLatin1(text);
          *error =
              QStringLiteral("%1 \"%2\" is not one of %3")
                  .arg(QString::fromLatin1(command.name), first, items.join(QStringLiteral(", ")));
        }
        return std::nullopt;
      }
      record[1] = static_cast<uint8_t>(
          command.listValues[static_cast<size_t>(item - command.items.begin())]);
      break;
    }
    case In::HexByte:
    case In::HexUpDown: {
      const auto value = parse(first, numberField(command.name, 8), true, error);
      if (!value) return std::nullopt;
      int byte = static_cast<int>(*value);
      // The up-down takes the field's value within its own range.
      if (command.input == In::HexUpDown) byte = std::clamp(byte, command.minimum, command.maximum);
      if (position != nullptr) *position = byte;
      record[1] = static_cast<uint8_t>(byte);
      break;
    }
    case In::DecimalByte:
    case In::DecimalWord:
    case In::DecimalLong: {
      // Byte, word and long fill 1, 2 and 4 bytes from index 1.
      const int bits = command.input == In::DecimalByte   ? 8
                       : command.input == In::DecimalWord ? 16
                                                          : 32;
      const auto value = parse(first, numberField(command.name, bits), false, error);
      if (!value) return std::nullopt;
      putLowFirst(record, 1, static_cast<uint32_t>(*value), bits / 8);
      break;
    }
    case In::ThreeWords: {
      static const char* const kNames[] = {"Before", "After", "No Sensor"};
      for (int i = 0; i < 3; ++i) {
        // Missing inputs count as empty text and fail with an error naming that part, e.g. After.
        const QString text = i < inputs.size() ? inputs[i] : QString();
        const auto value = parse(text, numberField(kNames[i], 16), false, error);
        if (!value) return std::nullopt;
        putLowFirst(record, 1 + 2 * i, static_cast<uint32_t>(*value), 2);
      }
      break;
    }
  }
  return record;
}

// One register packs code and byte, with the code low: 16H with 80H gives 8016H. Two registers
// hold bytes 3-2, then 1-0. Three or four take the bytes in pairs, high byte first, e.g.
// Start_Freq_Hz 1000 gives record E7 E8 03 00 00 00 and registers E7E8H, 0300H, 0000H.
std::vector<uint16_t> CommandRegisters(const CommandRecord& c, int words) {
  if (words == 1) return {static_cast<uint16_t>(c[1] << 8 | c[0])};
  if (words == 2)
    return {static_cast<uint16_t>(c[3] << 8 | c[2]), static_cast<uint16_t>(c[1] << 8 | c[0])};
  std::vector<uint16_t> values;
  for (int i = 0; i < words && i < 4; ++i)
    values.push_back(static_cast<uint16_t>(c[static_cast<size_t>(2 * i)] << 8 |
                                           c[static_cast<size_t>(2 * i + 1)]));
  return values;
}

int SendCommandRecord(ModbusMaster& master, int node, const I2cCommand& command,
                      const CommandRecord& record) {
  // The master takes one register as a word, two as a 32-bit value (high half first), more
  // as bytes in wire order: the same register values in every case.
  const std::vector<uint16_t> values = CommandRegisters(record, command.words);
  if (command.words == 1) return master.WriteNWords(node, command.reg, 1, &values[0]);
  // The pair is joined into one 32-bit value, e.g. record 31 34 12 00 gives 0012H and 3431H,
  // passed as 00123431H.
  if (command.words == 2) {
    const uint32_t value = uint32_t{values[0]} << 16 | values[1];
    return master.WriteNWords(node, command.reg, 2, &value);
  }
  return master.WriteNWords(node, command.reg, command.words, record.data());
}

// Like the command table, built once and kept, so pointers from FindI2cReading stay valid.
const std::vector<I2cReading>& I2cReadings() {
  static const std::vector<I2cReading> rows = {
      {0x2E, 0x3002, 1, I2cShow::StatusBits, "(2EH) Mot_Stat_Req (H):"},
      {0x2C, 0x3003, 1, I2cShow::Hex2, "(2CH) Mot_Sens (H):"},
      {0x38, 0x3010, 1, I2cShow::Decimal, "(38H) Foil_Req:"},
      {0, 0x3034, 2, I2cShow::Currents, "Value_All_Currents (H):", Page::Commands, false},
      {0x3A, 0x304F, 1, I2cShow::Decimal, "(3AH) Mot_Step_Count:", Page::Commands, false},
      {0xEE, 0x3036, 2, I2cShow::HiLo, "(EEH) Debug_1 (H):", Page::Debug},
      {0xEF, 0x3038, 2, I2cShow::HiLo, "(EFH) Debug_2 (H):", Page::Debug, false},
      {0, 0x4000, 1, I2cShow::StatusWord, "Drive Status (H):", Page::Debug, false},
      {0x4C, 0x100C, 1, I2cShow::Decimal, "(4CH) Drive Temperature:", Page::Debug},
      {0x4E, 0x100B, 1, I2cShow::Decimal, "(4EH) Drive Voltage:", Page::Debug},
      {0x4D, 0x3044, 1, I2cShow::Decimal, "(4DH) Clk_Period_Req:", Page::Debug, false},
  };
  return rows;
}

// Code 0 gives nullptr even though two rows carry it, so those rows are reached only through
// I2cReadings.
const I2cReading* FindI2cReading(uint8_t code) {
  for (const I2cReading& row : I2cReadings())
    if (row.code == code && code != 0) return &row;
  return nullptr;
}

QStringList I2cReadingTexts(const I2cReading& reading, int32_t value) {
  // Pads to the given digit count but never cuts, so Hex2 of 1234H shows all four digits.
  const auto hex = [](uint32_t v, int digits) {
    return QStringLiteral("%1").arg(v, digits, 16, QLatin1Char('0')).toUpper();
  };
  const auto u = static_cast<uint32_t>(value);
  switch (reading.show) {
    // Four hex digits with H, plus a 16-character bit string with the most significant bit first:
    // 5 gives 0005H and 0000000000000101.
    case I2cShow::StatusBits: {
      QString bits;
      for (int bit = 15; bit >= 0; --bit)
        bits += (u >> bit & 1) ? QLatin1Char('1') : QLatin1Char('0');
      return {hex(u & 0xFFFF, 4) + QLatin1Char('H'), bits};
    }
    case I2cShow::Hex2:
      return {hex(u, 2)};
    case I2cShow::Decimal:
      return {QString::number(value)};
    case I2cShow::Currents:
      // Three bytes, lowest first: 00332211H gives 11, 22, 33.
      return {hex(u & 0xFF, 2), hex(u >> 8 & 0xFF, 2), hex(u >> 16 & 0xFF, 2)};
    case I2cShow::HiLo:
      return {hex(u >> 16, 4), hex(u & 0xFFFF, 4)};
    case I2cShow::StatusWord:
      return {hex(u, 8) + QLatin1Char('H')};
  }
  return {};
}

// Reads space-separated hex tokens. The first token that is not hex or exceeds FF ends the list,
// and the codes before it are kept: "13 10 zz 11" gives 13H, 10H.
std::vector<uint8_t> ParseCommandSequence(const QString& text) {
  std::vector<uint8_t> codes;
  for (const QString& token : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    if (static_cast<int>(codes.size()) == kMaxSequenceCodes) break;
    bool ok = false;
    const uint value = token.toUInt(&ok, 16);
    if (!ok || value > 0xFF) break;
    codes.push_back(static_cast<uint8_t>(value));
  }
  return codes;
}

// Each line runs from the next S up to its newline, not including it, so a carriage return stays
// in the line; bytes before an S are skipped. complete turns false when bytes after the last
// newline hold no S or an S line lacks its newline, and the lines found so far are kept.
SRecordSplit SplitSRecords(std::span<const uint8_t> file) {
  SRecordSplit split;
  size_t p = 0;
  const size_t n = file.size();
  while (p != n) {
    while (p < n && file[p] != 'S')
      ++p;
    if (p == n) {
      split.complete = false;
      return split;
    }
    size_t end = p;
    while (end < n && file[end] != '\n')
      ++end;
    if (end == n) {
      split.complete = false;
      return split;
    }
    split.lines.push_back({p, end - p});
    p = end + 1;
  }
  return split;
}

int DownloadSRecords(ModbusMaster& master, const Delays& delays, int node,
                     std::span<const uint8_t> file, const SRecordCallbacks& callbacks) {
  const SRecordSplit split = SplitSRecords(file);
  // A record of no register, or of more than one request can carry, cannot be sent whole.
  for (const SRecordLine& line : split.lines) {
    // An odd length drops its last byte, e.g. a 17-byte line goes out as 8 registers.
    const size_t words = line.length / 2;
    if (words == 0 || words > static_cast<size_t>(kMaxWriteWords)) return 2;
  }
  const uint16_t start = kSRecordStart;
  // Every failure returns 2. The length check above runs before this start command, so one bad
  // line means nothing is sent.
  if (master.WriteNWords(node, kSRecordStartRegister, 1, &start) != 0) return 2;
  delays.wait(kStartWaitMs);
  const size_t step = file.size() / 100;
  size_t threshold = 0;
  for (const SRecordLine& line : split.lines) {
    // Asked before each line; a stop returns 2 with the earlier lines already sent.
    if (callbacks.stop != nullptr && callbacks.stop->load()) return 2;
    const uint8_t* bytes = file.data() + line.offset;
    const int words = static_cast<int>(line.length / 2);
    int result;
    // The "S" goes first, as the high byte of the first register.
    if (words == 1) {
      const auto value = static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
      result = master.WriteNWords(node, kSRecordDataRegister, 1, &value);
    } else if (words == 2) {
      // Four bytes such as 53 31 30 33 go out as one 32-bit value 53313033H, first byte highest.
      const uint32_t value =
          uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
      result = master.WriteNWords(node, kSRecordDataRegister, 2, &value);
    } else {
      result = master.WriteNWords(node, kSRecordDataRegister, words, bytes);
    }
    if (result != 0) return 2;
    delays.wait(kRecordWaitMs);
    const size_t p = line.offset + line.length;
    // Progress fires at most once per line, when the line's end passes the next hundredth of the
    // file size.
    if (p > threshold) {
      if (callbacks.progress) callbacks.progress();
      threshold += step;
    }
  }
  // An incomplete split is reported only after all its complete lines were sent, and without the
  // final pause.
  if (!split.complete) return 2;
  delays.wait(kStartWaitMs);
  return 0;
}

}  // namespace tessar
