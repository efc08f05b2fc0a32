/*
 * Implements the i2c command in two phases. CheckI2cCommand works without the drive: it validates
 * the node, the word count, the code lookup and the values (through MakeCommandRecord), and it
 * fills o.node and o.file. RunI2cCommand then uses the open link and sends the first word to an
 * S-record download, a reading row or a command. Run repeats the same lookups and uses their
 * results without checking them again, so it relies on Check having returned 0. AddI2cGroup
 * connects the register, check and run steps through AddLinkedGroup.
 */
#include "cli/I2cCli.h"

#include <CLI/CLI.hpp>
#include <QFile>
#include <QFileInfo>

#include "app/AppState.h"
#include "cli/CliJson.h"
#include "cli/CliValues.h"
#include "service/I2cCommands.h"

namespace tessar {

namespace {

// Prints the message with the program's prefix and returns the status, so a caller can report and
// leave in one statement.
int say(std::ostream& err, int status, const std::string& message) {
  err << "tessar-cli: " << message << "\n";
  return status;
}

// Accepts one or two hexadecimal digits with an optional trailing H or h, after trimming spaces.
// "22" gives 0x22 and "2eh" gives 0x2E; "100" and "022" are both rejected.
std::optional<uint8_t> codeOf(const std::string& text) {
  bool ok = false;
  QString code = QString::fromStdString(text).trimmed();
  if (code.endsWith('H', Qt::CaseInsensitive)) code.chop(1);
  const uint value = code.toUInt(&ok, 16);
  if (!ok || value > 0xFF || code.size() > 2) return std::nullopt;
  return static_cast<uint8_t>(value);
}

// The reading rows without a code of their own go by name.
const I2cReading* findReading(const std::string& text) {
  // The names are checked before the codes. "currents" and "status" each take the first row of
  // their display kind.
  for (const I2cReading& row : I2cReadings()) {
    if ((text == "currents" && row.show == I2cShow::Currents) ||
        (text == "status" && row.show == I2cShow::StatusWord))
      return &row;
  }
  const auto code = codeOf(text);
  // Any other text is looked up as a reading's hexadecimal code.
  return code ? FindI2cReading(*code) : nullptr;
}

int expectedValues(const I2cCommand& command) {
  // None takes 0 values and ThreeWords takes 3; every other input kind takes one value.
  return command.input == I2cInput::None ? 0 : command.input == I2cInput::ThreeWords ? 3 : 1;
}

// Describes the values a command takes, for the message shown when the count is wrong.
std::string usageOf(const I2cCommand& command) {
  switch (command.input) {
    case I2cInput::None:
      return "no value";
    case I2cInput::List: {
      std::string items;
      // Joins the list items with ", " and no separator before the first.
      for (const char* item : command.items)
        items += (items.empty() ? "" : ", ") + std::string(item);
      return "one of " + items;
    }
    case I2cInput::HexByte:
    case I2cInput::HexUpDown:
      return "a hexadecimal byte";
    case I2cInput::ThreeWords:
      return "three decimal values (Before, After, No Sensor)";
    default:
      return "a decimal value";
  }
}

int runSrec(AppState& app, const I2cCliOptions& o, std::ostream& out, std::ostream& err,
            JsonKeys& keys) {
  const QString path = QFile::decodeName(QByteArray::fromStdString(o.file));
  QFile file(path);
  // The size is checked before opening the file, and again on the bytes actually read.
  if (QFileInfo(path).size() > kMaxSRecordFileSize)
    return say(err, kExitFailed, o.file + ": .S19 file too big!");
  if (!file.open(QIODevice::ReadOnly))
    return say(err, kExitFailed, "cannot read " + o.file + ": " + file.errorString().toStdString());
  // Reading one byte more than the limit shows whether the file holds more than the limit,
  // whatever size was reported before.
  const QByteArray bytes = file.read(kMaxSRecordFileSize + 1);
  if (bytes.size() > kMaxSRecordFileSize)
    return say(err, kExitFailed, o.file + ": .S19 file too big!");
  out << "Downloading " << bytes.size() << " bytes to the I2C device of node " << o.node << " "
      << std::flush;
  keys.set({{"file", QString::fromStdString(o.file)},
            {"bytes", static_cast<qint64>(bytes.size())},
            {"downloaded", false}});
  SRecordCallbacks callbacks;
  // Prints one dot for each progress call, on the "Downloading" line.
  callbacks.progress = [&out] { out << "." << std::flush; };
  const int result =
      DownloadSRecords(app.master, app.delays, o.node,
                       std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                                static_cast<size_t>(bytes.size())),
                       callbacks);
  out << "\n";
  if (result != 0) return say(err, kExitFailed, "Error downloading firmware!");
  out << "Firmware downloaded succesfully!\n";
  // "downloaded" was set to false before the download, so it turns true only here, after success.
  keys.set("downloaded", true);
  return kExitOk;
}

}  // namespace

bool I2cCliOptions::parsed() const {
  return command != nullptr && command->parsed();
}

void AddI2cCommands(CLI::App& app, I2cCliOptions& o) {
  o.command = app.add_subcommand(
      "i2c",
      "send a command to the drive's I2C device (its hexadecimal code, such as 22 for "
      "Mot_On, then its values), read one of its rows (2E, 2C, 38, 3A, EE, EF, 4C, 4E, "
      "4D, currents, status), or download an S-record file (srec FILE --yes)");
  o.command->add_option("COMMAND", o.words, "the command's code and its values");
  o.command->add_option("--node", o.nodeText, "Modbus address of the drive (decimal)")
      ->capture_default_str();
  o.command->add_flag("--yes", o.yes, "srec: download without asking (needed to download at all)");
}

int CheckI2cCommand(I2cCliOptions& o, std::ostream& err) {
  // The drive is addressed at 1..255; the value is kept in o.node for RunI2cCommand.
  const auto node = ParseDecimal(o.nodeText, 1, 255);
  if (!node) return say(err, kExitUsage, "--node must be a decimal number 1..255");
  o.node = static_cast<int>(*node);
  if (o.words.empty())
    return say(err, kExitUsage, "give a COMMAND: a code such as 22, or srec FILE");
  const std::string& first = o.words.front();
  if (first == "srec") {
    if (o.words.size() != 2) return say(err, kExitUsage, "srec takes one FILE");
    o.file = o.words[1];
    // A file that is too large is refused here, before any link is opened; runSrec checks it again
    // when it reads the file.
    if (QFileInfo(QFile::decodeName(QByteArray::fromStdString(o.file))).size() >
        kMaxSRecordFileSize)
      return say(err, kExitFailed, o.file + ": .S19 file too big!");
    // Without --yes, no download happens at all, and the command ends with a usage status.
    if (!o.yes)
      return say(err, kExitUsage, "downloading replaces the I2C device's firmware: give --yes");
    return kExitOk;
  }
  // A reading takes no values, so the only check is that the code or name stands alone.
  if (const I2cReading* reading = findReading(first)) {
    (void)reading;
    if (o.words.size() != 1) return say(err, kExitUsage, first + " reads: it takes no value");
    return kExitOk;
  }
  const auto code = codeOf(first);
  const I2cCommand* command = code ? FindI2cCommand(*code) : nullptr;
  if (command == nullptr)
    return say(err, kExitUsage, "no I2C command or reading \"" + first + "\"");
  // Counts the words after the code. For example, "22" alone gives 0, which a command with no
  // input accepts.
  const int given = static_cast<int>(o.words.size()) - 1;
  if (given != expectedValues(*command)) {
    return say(
        err, kExitUsage,
        I2cCaption(command->shown, command->name).toStdString() + " takes " + usageOf(*command));
  }
  QStringList inputs;
  for (size_t i = 1; i < o.words.size(); ++i)
    inputs << QString::fromStdString(o.words[i]);
  QString problem;
  // Converts the values here only to report problems. RunI2cCommand builds the record again with
  // no problem text.
  if (!MakeCommandRecord(*command, inputs, &problem))
    return say(err, kExitUsage, problem.toStdString());
  return kExitOk;
}

int RunI2cCommand(AppState& app, const I2cCliOptions& o, std::ostream& out, std::ostream& err,
                  QJsonObject* result) {
  JsonKeys keys(result);
  keys.set("node", o.node);
  const std::string& first = o.words.front();
  if (first == "srec") return runSrec(app, o, out, err, keys);
  // The reading branch records the caption and register before the read, so they appear even when
  // the read fails.
  if (const I2cReading* reading = findReading(first)) {
    keys.set({{"reading", QString::fromUtf8(reading->caption)}, {"register", reading->reg}});
    ReadResult read;
    // Reads `words` registers from the reading's register; I2cReadingTexts formats the combined
    // value.
    if (app.master.ReadNWords(o.node, reading->reg, reading->words, read) != 0)
      return say(err, kExitFailed, "Unable to read data!");
    const QStringList texts = I2cReadingTexts(*reading, read.value);
    keys.set(
        {{"value", static_cast<qint64>(read.value)}, {"shown", QJsonArray::fromStringList(texts)}});
    out << reading->caption << " ";
    // A StatusBits reading prints its first text and then the second in parentheses; other
    // readings print all their texts separated by spaces.
    if (reading->show == I2cShow::StatusBits) {
      out << texts[0].toStdString() << " (" << texts[1].toStdString() << ")\n";
    } else {
      out << texts.join(' ').toStdString() << "\n";
    }
    return kExitOk;
  }
  // The code and the command are known to exist, because CheckI2cCommand returned 0 for the same
  // words.
  const I2cCommand* command = FindI2cCommand(*codeOf(first));
  QStringList inputs;
  for (size_t i = 1; i < o.words.size(); ++i)
    inputs << QString::fromStdString(o.words[i]);
  const auto record = MakeCommandRecord(*command, inputs, nullptr);
  keys.set({{"code", command->code},
            {"command", I2cCaption(command->shown, command->name)},
            {"register", command->reg}});
  if (SendCommandRecord(app.master, o.node, *command, *record) != 0)
    return say(err, kExitFailed,
               command->code == 0x13 ? "Unable to write data!" : "Unable to read data!");
  out << I2cCaption(command->shown, command->name).toStdString();
  char registers[64] = {};
  // Prints the first register as " RRRR:" followed by " VVVV" for each value. Register 0x0010 with
  // values 1 and 2 prints " 0010: 0001 0002".
  int at = std::snprintf(registers, sizeof registers, " %04X:", command->reg);
  QJsonArray values;
  for (uint16_t value : CommandRegisters(*record, command->words)) {
    at += std::snprintf(registers + at, sizeof registers - static_cast<size_t>(at), " %04X", value);
    values.append(value);
  }
  out << registers << "\n";
  keys.set("registers", values);
  return kExitOk;
}

// AddLinkedGroup runs the check and then the run, with the link that the command line opened.
std::unique_ptr<CliCommand> AddI2cGroup(CLI::App& app) {
  return AddLinkedGroup<I2cCliOptions>(app, AddI2cCommands, CheckI2cCommand, RunI2cCommand);
}

}  // namespace tessar
