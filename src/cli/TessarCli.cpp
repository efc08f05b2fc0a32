#include "cli/TessarCli.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>

#include "ProgramVersion.h"
#include "app/AppState.h"
#include "cli/AcquireCli.h"
#include "cli/CliValues.h"
#include "cli/ConfigCli.h"
#include "cli/I2cCli.h"
#include "cli/Interrupt.h"
#include "cli/LabellingCli.h"
#include "cli/MotionCli.h"
#include "cli/ProfinetCli.h"
#include "cli/Qx419Cli.h"
#include "cli/RawCli.h"
#include "cli/ScanCli.h"
#include "comm/CommSettings.h"
#include "comm/LinkState.h"
#include "comm/ModbusMaster.h"
#include "comm/OwnerOnlyFile.h"
#include "comm/PortDiagnosis.h"
#include "comm/SafeFileWrite.h"
#include "comm/TSerial.h"
#include "diag/DriveReport.h"
#include "diag/DriveTelemetry.h"
#include "diag/WorkingParameters.h"
#include "main/DriveIdentification.h"
#include "main/ErrorHistory.h"
#include "motion/Dsp402.h"
#include "motion/IndexedObject.h"
#include "objects/ObjectTables.h"
#include "service/FirmwareUpdate.h"
#include "shared/DriveCommands.h"
#include "ui/SilentPrompter.h"

namespace tessar {

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

struct ChannelOptions {
  std::string port;
  uint32_t baud = 57600;
  std::string format = "8N1";
  bool echo = false;
  std::string tcp;
  int timeoutMs = 1000;
  int charTimeoutMs = 100;
  bool single = false;
  std::string logFile;
};

struct RequestOptions {
  std::string nodeText;
  std::string reg;
  std::string wordsText;  // empty: not given
  int node = 1;
  bool fc16 = false;
  std::vector<std::string> values;
};

class Failure {
 public:
  Failure(int status, std::string message) : status(status), message(std::move(message)) {}
  int status;
  std::string message;
};

std::string hexText(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*" PRIX32 "H", digits, value);
  return text;
}

// Fills the settings record from the channel options.
CommSettings channelSettings(const ChannelOptions& options) {
  CommSettings settings = DefaultCommSettings();
  if (!options.tcp.empty()) {
    std::string host = options.tcp;
    int port = 502;
    const size_t colon = host.rfind(':');
    if (colon != std::string::npos) {
      const auto value = ParseValue(host.substr(colon + 1), 1, 65535);
      if (!value) throw Failure(kExitUsage, "bad TCP port in \"" + options.tcp + "\"");
      port = static_cast<int>(*value);
      host = host.substr(0, colon);
    }
    if (host.empty() || host.size() >= sizeof settings.ipAddress) {
      throw Failure(kExitUsage, "bad host \"" + host +
                                    "\": give an IPv4 address or a name of at most " +
                                    std::to_string(sizeof settings.ipAddress - 1) + " characters");
    }
    settings.channel = static_cast<uint8_t>(Channel::ModbusTcp);
    std::memset(settings.ipAddress, 0, sizeof settings.ipAddress);
    std::memcpy(settings.ipAddress, host.data(), host.size());
    settings.tcpPort = port;
    return settings;
  }

  if (options.port.empty()) throw Failure(kExitUsage, "give --port PATH or --tcp HOST[:PORT]");
  std::string error;
  if (!StoreSerialDevicePath(settings, options.port, &error)) {
    std::error_code ignored;
    if (!std::filesystem::exists(options.port, ignored)) {
      throw Failure(kExitFailed,
                    "cannot open serial port " + options.port + ": No such file or directory");
    }
    throw Failure(kExitUsage, error);
  }
  const auto baud = std::find(std::begin(BaudTable), std::end(BaudTable), options.baud);
  if (baud == std::end(BaudTable)) {
    throw Failure(kExitUsage, "unsupported baud rate " + std::to_string(options.baud) +
                                  " (1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, "
                                  "230400, 460800 or 921600)");
  }
  settings.baudIndex = static_cast<int32_t>(baud - std::begin(BaudTable));
  const auto format =
      std::find(std::begin(kFrameFormatNames), std::end(kFrameFormatNames), options.format);
  if (format == std::end(kFrameFormatNames)) {
    throw Failure(kExitUsage, "unknown frame format \"" + options.format +
                                  "\" (8N1, 8E1, 8O1, 8N2, 8E2 or 8O2)");
  }
  settings.frameFormat = static_cast<int32_t>(format - std::begin(kFrameFormatNames));
  settings.echoOption = options.echo ? 1 : 0;
  return settings;
}

std::string openFailureText(const ModbusMaster& master, const TSerial& serial,
                            const CommSettings& settings) {
  if (master.tcpChannel()) {
    return "unable to contact host " + std::string(settings.ipAddress) + ":" +
           std::to_string(settings.tcpPort) + ": " + master.openErrorText();
  }
  const std::string device = SerialDevicePath(settings);
  const int error = static_cast<int>(serial.lastError());
  // Who holds the port, or how to be allowed to open it, on the lines that follow.
  const std::string advice = OpenFailureAdvice(GatherPortFacts(device, error));
  if (error == EBUSY) return advice;
  // The error text is "<prefix>\n\r<system message>"; keep it on one line.
  std::string text = master.openErrorText();
  const size_t cut = text.find("\n\r");
  if (cut != std::string::npos) text = text.substr(cut + 2);
  text = "cannot open serial port " + device + ": " + text;
  return advice.empty() ? text : text + "\n" + advice;
}

class Session {
 public:
  Session(const ChannelOptions& options, const CommSettings& settings)
      : app_(std::make_unique<SilentPrompter>()) {
    app_.settings = settings;
    app_.link.FirstByteTimeoutMs = options.timeoutMs;
    app_.link.InterByteTimeoutMs = options.charTimeoutMs;
    app_.link.SingleAttempt = options.single;
    if (!options.logFile.empty() && !app_.master.OpenLog(options.logFile)) {
      throw Failure(kExitFailed,
                    "cannot create log file " + options.logFile + ": " + std::strerror(errno));
    }
    if (app_.master.OpenLink() != 0) {
      throw Failure(kExitFailed, openFailureText(app_.master, app_.serial, app_.settings));
    }
  }
  ~Session() {
    app_.master.CloseLink();
    app_.master.CloseLog();
  }

  AppState& app() { return app_; }
  ModbusMaster& master() { return app_.master; }
  LinkState& link() { return app_.link; }

 private:
  AppState app_;
};

Failure noReply(const RequestOptions& request, int reg) {
  char text[96];
  std::snprintf(text, sizeof text, "no valid reply from node %d (register %04XH)", request.node,
                reg);
  return Failure(kExitFailed, text);
}

void printRegisters(std::ostream& out, int reg, const uint8_t* bytes, int words) {
  for (int i = 0; i < words; ++i) {
    const unsigned value = static_cast<unsigned>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    char line[48];
    std::snprintf(line, sizeof line, "%04X %5u %04XH\n", (reg + i) & 0xFFFF, value, value);
    out << line;
  }
}

void printValue(std::ostream& out, int32_t value, int words) {
  out << value << " (" << hexText(static_cast<uint32_t>(value), words == 1 ? 4 : 8) << ")\n";
}

// Node (into the request) and register of a request; node ids and counts are decimal,
// whatever they look like.
int parseTarget(RequestOptions& request) {
  const auto node = ParseDecimal(request.nodeText, 0, 255);
  if (!node) throw Failure(kExitUsage, "--node must be a decimal number 0..255");
  request.node = static_cast<int>(*node);
  const auto reg = ParseRegister(request.reg);
  if (!reg)
    throw Failure(kExitUsage, "bad register \"" + request.reg + "\" (hexadecimal, 0..FFFF)");
  return *reg;
}

// The --words value, or `byDefault` when it was not given.
int parseWords(const RequestOptions& request, int byDefault, int maximum) {
  if (request.wordsText.empty()) return byDefault;
  const auto words = ParseDecimal(request.wordsText, 1, maximum);
  if (!words) throw Failure(kExitUsage, "--words must be 1.." + std::to_string(maximum));
  return static_cast<int>(*words);
}

int runRead(const ChannelOptions& channel, RequestOptions request, std::ostream& out) {
  const int reg = parseTarget(request);
  const int words = parseWords(request, 1, kMaxReadWords);

  Session session(channel, channelSettings(channel));
  if (session.master().ReadNWords(request.node, reg, words) != 0) throw noReply(request, reg);
  if (words <= 2) {
    printValue(out, session.link().RxValue, words);
  } else {
    printRegisters(out, reg, session.master().RxBuffer, words);
  }
  return kExitOk;
}

int runWrite(const ChannelOptions& channel, RequestOptions request, std::ostream& out) {
  const int reg = parseTarget(request);
  const int count = static_cast<int>(request.values.size());
  const int words = parseWords(request, count, kMaxWriteWords);
  if (words > kMaxWriteWords) throw Failure(kExitUsage, "--words must be 1..123");
  if (words <= 2 && count != 1) {
    throw Failure(kExitUsage, words == 1 ? "one register takes one VALUE"
                                         : "two registers take one 32-bit VALUE (high word first)");
  }
  if (words >= 3 && count != words) {
    throw Failure(kExitUsage, "give one VALUE per register (" + std::to_string(words) + ")");
  }

  // Check every value before anything goes on the line.
  uint8_t bytes[2 * kMaxWriteWords];
  uint16_t word = 0;
  uint32_t longValue = 0;
  for (int i = 0; i < count; ++i) {
    // A register's value reads either way: -32768..65535, or 32 bits for two registers.
    const std::string name = "register " + hexText(static_cast<uint32_t>(reg + i) & 0xFFFF, 4);
    const TypedNumber value = ParseFieldValue(request.values[static_cast<size_t>(i)],
                                              RegisterField(name, words == 2 ? 2 : 1));
    if (!value) throw Failure(kExitUsage, value.message);
    if (words == 2) {
      longValue = static_cast<uint32_t>(*value);
    } else {
      word = static_cast<uint16_t>(*value);
      bytes[2 * i] = static_cast<uint8_t>(word >> 8);
      bytes[2 * i + 1] = static_cast<uint8_t>(word);
    }
  }

  Session session(channel, channelSettings(channel));
  int result;
  if (words == 1 && !request.fc16) {
    result = session.master().WriteOneWord(request.node, reg, &word);
  } else if (words == 1) {
    result = session.master().WriteNWords(request.node, reg, 1, &word);
  } else if (words == 2) {
    result = session.master().WriteNWords(request.node, reg, 2, &longValue);
  } else {
    result = session.master().WriteNWords(request.node, reg, words, bytes);
  }
  if (result != 0) throw noReply(request, reg);

  if (words == 1) {
    printValue(out, word, 1);
  } else if (words == 2) {
    printValue(out, static_cast<int32_t>(longValue), 2);
  } else {
    printRegisters(out, reg, bytes, words);
  }
  return kExitOk;
}

struct SdoOptions {
  std::string nodeText = "1";
  std::string address;
  std::string value;
};

// An entry of the drive's CANopen object dictionary through the gateway registers.
int runSdo(const ChannelOptions& channel, const SdoOptions& options, bool write,
           std::ostream& out) {
  const auto node = ParseDecimal(options.nodeText, 0, 255);
  if (!node) throw Failure(kExitUsage, "--node must be a decimal number 0..255");
  const auto address = ParseObjectAddress(options.address);
  if (!address) {
    throw Failure(kExitUsage, "bad object \"" + options.address +
                                  "\" (INDEX:SUB in hexadecimal, such as 6041:00 or 0x6060:0)");
  }
  uint32_t value = 0;
  if (write) {
    // Check the value against the entry's type before anything goes on the line.
    const EntryValue parsed = ParseEntryValue(options.value, ProfileEntryField(*address));
    if (!parsed) throw Failure(kExitUsage, parsed.message);
    value = *parsed;
  }

  Session session(channel, channelSettings(channel));
  IndexedObjectAccess access(session.master(), session.link());
  const int n = static_cast<int>(*node);
  const int result = write ? access.WriteIndexedObject(n, address->index, address->subindex, value)
                           : access.ReadIndexedObject(n, address->index, address->subindex);
  if (result != 0) {
    char text[160];
    std::snprintf(text, sizeof text, "no valid reply from node %d (%s, object %s)", n,
                  IndexedStepName(access.failedStep()), FormatObjectAddress(*address).c_str());
    throw Failure(kExitFailed, text);
  }
  printValue(out, write ? static_cast<int32_t>(value) : session.link().IndexedObjectValue, 2);
  return kExitOk;
}

// Stores the channel options that were given in the settings file of the program.
int runSettings(const ChannelOptions& channel, const CLI::App& app, std::ostream& out) {
  const std::string path = CommSettingsPath();
  CommSettings settings = ZeroCommSettings();
  LoadCommSettings(settings, path);
  const bool portGiven = app.count("--port") > 0;
  const bool tcpGiven = app.count("--tcp") > 0;
  if (portGiven || tcpGiven) {
    // The channel part of the record as the options describe it, over the stored one.
    const CommSettings given = channelSettings(channel);
    settings.channel = given.channel;
    if (tcpGiven) {
      std::memcpy(settings.ipAddress, given.ipAddress, sizeof settings.ipAddress);
      settings.tcpPort = given.tcpPort;
    } else {
      settings.portIndex = given.portIndex;
      std::memcpy(settings.devicePath, given.devicePath, sizeof settings.devicePath);
      settings.longDevicePath = given.longDevicePath;
      if (app.count("--baud") > 0) settings.baudIndex = given.baudIndex;
      if (app.count("--format") > 0) settings.frameFormat = given.frameFormat;
      if (app.count("--echo") > 0) settings.echoOption = given.echoOption;
    }
  }
  if (app.count("--timeout") > 0) settings.firstByteTimeoutMs = channel.timeoutMs;
  if (app.count("--char-timeout") > 0) settings.interByteTimeoutMs = channel.charTimeoutMs;
  if (!SaveCommSettings(settings, path)) throw Failure(kExitFailed, "cannot write " + path);

  out << path << "\n";
  if (settings.channel == static_cast<uint8_t>(Channel::ModbusTcp)) {
    out << "Modbus TCP " << settings.ipAddress << ":" << settings.tcpPort << "\n";
  } else {
    out << "Modbus RTU " << SerialDevicePath(settings) << " " << SettingsBaudRate(settings) << " "
        << kFrameFormatNames[settings.frameFormat] << (settings.echoOption ? " echo" : "") << "\n";
  }
  out << "Timeout Answer " << settings.firstByteTimeoutMs << " ms, Timeout Chars "
      << settings.interByteTimeoutMs << " ms\n";
  return kExitOk;
}

// Prints the rows of one table, or of every table under its list text: index, register,
// words, flags (F float, R read-only, C configuration), group and name.
int runObjects(const std::string& tableText, std::ostream& out) {
  int first = 0, last = kObjectTableCount - 1;
  if (!tableText.empty()) {
    const auto table = ParseDecimal(tableText, 0, kObjectTableCount - 1);
    if (!table) {
      throw Failure(kExitUsage, "bad table \"" + tableText + "\": give an index 0.." +
                                    std::to_string(kObjectTableCount - 1));
    }
    first = last = static_cast<int>(*table);
  }
  for (int k = first; k <= last; ++k) {
    const ObjectTable& table = BuiltInObjectTable(k);
    if (first != last) out << (k > first ? "\n" : "") << k << " " << table.listText << "\n";
    int index = 0;
    for (const DriveObject& row : table.objects()) {
      char line[128];
      std::snprintf(line, sizeof line, "%4d %04X %2d %c%c%c %5d %s\n", index++,
                    static_cast<unsigned>(row.reg), static_cast<int>(row.words),
                    row.isFloat ? 'F' : '-', row.readOnly ? 'R' : '-', row.config ? 'C' : '-',
                    static_cast<int>(row.group), row.name);
      out << line;
    }
  }
  return kExitOk;
}

// Identifies the drive as the main window's "Connect" does and prints its "Drive Info" fields
// and the object table chosen for it.
int runIdentify(const ChannelOptions& channel, const std::string& nodeText, std::ostream& out) {
  const auto node = ParseDecimal(nodeText, 1, 255);
  if (!node) throw Failure(kExitUsage, "--node must be a decimal number 1..255");
  Session session(channel, channelSettings(channel));
  AppState& app = session.app();
  const ConnectOutcome outcome = ConnectDrive(app, static_cast<int>(*node));
  if (!outcome.connected) throw Failure(kExitFailed, outcome.error);
  const DriveInfoTexts& info = outcome.info;
  const auto withUnit = [](const std::string& value, const char* unit) {
    return value == kEmptyField || value == kFailedField ? value : value + " " + unit;
  };
  out << "Drive Type: " << info.model << "\n"
      << "Firmware Version: " << info.firmware << "\n"
      << "Boot Version: " << info.bootVersion << "\n"
      << "Firmware Checksum: " << info.checksum << "\n"
      << "Serial Number: " << info.serialNumber << "\n"
      << "Configuration Code: " << info.configurationCode << "\n"
      << "Drive Status: " << info.status << "\n"
      << "Drive Temperature: " << withUnit(info.temperature, "\u00B0C") << "\n"
      << "Drive Voltage: " << withUnit(info.voltage, "Vdc") << "\n"
      << "Object Table: " << app.objects.CurrentTableIndex() << " " << app.objects.table().listText
      << "\n";
  return kExitOk;
}

struct ReportOptions {
  std::string file;
  std::string operatorName;
  std::string nodeText = "1";
  bool pdf = false;
};

// The drive report of the telemetry window's "Save All Drive Infos", without the window: the
// report (or with --pdf the same as a PDF) and its objects file beside it. A drive that does
// not answer leaves both files as they were.
int runReport(const ChannelOptions& channel, const ReportOptions& options, std::ostream& out) {
  const auto node = ParseDecimal(options.nodeText, 1, 127);
  if (!node) throw Failure(kExitUsage, "--node must be a decimal number 1..127");
  if (options.operatorName.empty()) throw Failure(kExitUsage, "--operator must name someone");
  Session session(channel, channelSettings(channel));
  AppState& app = session.app();
  const ConnectOutcome outcome = ConnectDrive(app, static_cast<int>(*node));
  if (!outcome.connected) throw Failure(kExitFailed, outcome.error);

  const DriveInfoTexts& info = outcome.info;
  ReportHeader header{
      QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat).toStdString(),
      info.model,
      info.serialNumber,
      info.firmware,
      info.checksum,
      info.bootVersion,
      info.configurationCode,
      info.temperature,
      info.voltage,
      info.status,
      options.operatorName};
  const BufferErrorsReader readErrors =
      [&app, node = static_cast<int>(*node)]() -> std::optional<std::vector<std::string>> {
    WorkingParameters parameters;
    ReadResult buffer;
    if (ReadWorkingParameters(app.master, node, app.identity, parameters) != 0 ||
        app.master.ReadNWords(node, drive::kErrorHistoryRegister, kErrorHistoryBytes / 2, buffer) !=
            0) {
      return std::nullopt;
    }
    std::array<uint8_t, kErrorHistoryBytes> bytes{};
    std::copy_n(buffer.bytes.begin(), kErrorHistoryBytes, bytes.begin());
    return ErrorHistoryLines(bytes, parameters.workingSeconds, false);
  };
  DriveTelemetry telemetry(app);
  const ReportContent content =
      BuildDriveReport(app, telemetry, header, readErrors, app.identity.BootState());

  const std::string objectsPath = ObjectsFilePath(options.file);
  std::string error;
  if (options.pdf) {
    // The PDF needs fonts, and with them a GUI application (never a screen).
    std::unique_ptr<QGuiApplication> gui;
    if (QCoreApplication::instance() == nullptr) {
      if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
      static int argc = 1;
      static char name[] = "tessar-cli";
      static char* argv[] = {name, nullptr};
      gui = std::make_unique<QGuiApplication>(argc, argv);
    }
    if (content.hasObjects &&
        !SafeWriteFile(objectsPath, StoredText(content.objectsFile), &error)) {
      throw Failure(kExitFailed, "cannot write " + objectsPath + ": " + error);
    }
    QString pdfError;
    if (!SaveReportPdf(QFile::decodeName(QByteArray::fromStdString(options.file)),
                       content.fullText(), &pdfError)) {
      throw Failure(kExitFailed, "cannot write " + options.file + ": " + pdfError.toStdString());
    }
  } else {
    switch (SaveDriveReport(options.file, content, &error)) {
      case ReportSave::ReportFailed:
        throw Failure(kExitFailed, "cannot write " + options.file + ": " + error);
      case ReportSave::ObjectsFailed:
        throw Failure(kExitFailed, "cannot write " + objectsPath + ": " + error +
                                       " (the report ends before the drive objects)");
      case ReportSave::Saved:
        break;
    }
  }
  out << "Report: " << options.file << "\n";
  if (content.hasObjects) out << "Objects: " << objectsPath << "\n";
  return kExitOk;
}

struct FlashOptions {
  std::string file;
  std::string nodeText = "1";
  bool yes = false;
  bool noVerify = false;
};

// A message of the program's windows on one line.
std::string OneLine(const QString& text) {
  QString line = text;
  line.replace(QStringLiteral("\n\r"), QStringLiteral(" "));
  return line.toStdString();
}

// The progress of a long step: a bar redrawn in place on a terminal, plain lines otherwise
// (a log or a production script reads every change of status and every percent once).
class ProgressPrinter {
 public:
  ProgressPrinter(std::ostream& out, bool terminal) : out_(out), terminal_(terminal) {}
  ~ProgressPrinter() { finish(); }

  void show(const FlashProgress& progress) {
    if (terminal_) {
      // The bar shows the percentage; the status need not say it again.
      if (!progress.status.isEmpty()) {
        status_ = progress.status.toStdString();
        const size_t open = status_.rfind(" (");
        if (open != std::string::npos && status_.back() == ')' &&
            status_[status_.size() - 2] == '%')
          status_.resize(open);
      }
      constexpr int kWidth = 30;
      const int filled = progress.percent * kWidth / 100;
      std::string bar(static_cast<size_t>(filled), '#');
      bar.resize(kWidth, ' ');
      char percent[8];
      std::snprintf(percent, sizeof percent, "%3d%%", progress.percent);
      std::string line = "[" + bar + "] " + percent + " " + status_;
      const size_t width = line.size();
      if (line.size() < lastWidth_) line.append(lastWidth_ - line.size(), ' ');
      lastWidth_ = width;
      out_ << "\r" << line << std::flush;
      open_ = true;
      return;
    }
    // A status line for every change; the programming's status carries its percentage.
    const std::string status = progress.status.toStdString();
    if (!status.empty() && status != status_) out_ << status << "\n" << std::flush;
    if (!status.empty()) status_ = status;
  }
  void finish() {
    if (open_) out_ << "\n" << std::flush;
    open_ = false;
  }

 private:
  std::ostream& out_;
  bool terminal_;
  std::string status_;
  size_t lastWidth_ = 0;
  bool open_ = false;
};

// Replaces the firmware of the drive at a node, as the firmware window's Start does: the same
// checks (a question is an error unless --yes), the programming, and the wait for the drive to
// come back with the file's checksum. 0 only when the drive runs the new image, or with
// --no-verify when the programming ended.
int runFlash(const ChannelOptions& channel, const FlashOptions& options, std::ostream& out,
             bool terminal) {
  const auto node = ParseDecimal(options.nodeText, 1, 127);
  if (!node) throw Failure(kExitUsage, "--node must be a decimal number 1..127");
  const QString path = QFile::decodeName(QByteArray::fromStdString(options.file));
  const FirmwareFile file = ReadFirmwareFile(path);
  if (!file.valid()) {
    throw Failure(
        kExitFailed,
        options.file + ": " +
            OneLine(QString::fromUtf8(
                file.error == FirmwareFileError::TooLarge ? kFileTooLarge : kNotValidBinaryFile)));
  }
  const uint16_t checksum = file.image.checksum();
  out << "File: " << QFileInfo(path).fileName().toStdString() << ", " << file.image.programLength()
      << " bytes to program, CK " << hexText(checksum, 4);
  if (file.tagged) {
    out << ", made for drive type " << static_cast<int>(file.code) << " ("
        << std::string(firmware::TagForDriveType(file.code)).substr(0, 5) << ")";
  }
  out << "\n" << std::flush;

  Session session(channel, channelSettings(channel));
  std::string refused;
  ProgressPrinter printer(out, terminal);
  UpdateCallbacks callbacks;
  callbacks.ask = [&](const QString& question) {
    if (!options.yes) {
      refused = OneLine(question);
      return false;
    }
    printer.finish();
    out << "Warning: " << OneLine(question) << " Yes (--yes)\n";
    return true;
  };
  callbacks.progress = [&printer](const FlashProgress& progress) { printer.show(progress); };
  callbacks.stop = StopPredicate();
  UpdateOptions update;
  update.verify = !options.noVerify;
  const UpdateResult result = RunFirmwareUpdate(session.app(), static_cast<int>(*node), file,
                                                QFileInfo(path).fileName(), callbacks, update);
  printer.finish();
  switch (result.outcome) {
    case UpdateOutcome::Declined:
      throw Failure(kExitFailed, refused + " Give --yes to go on anyway.");
    case UpdateOutcome::NoConnection:
      throw Failure(kExitFailed, kNoConnection);
    case UpdateOutcome::WrongTarget:
      throw Failure(kExitFailed, kWrongTarget);
    case UpdateOutcome::FlashFailed:
      throw Failure(kExitFailed,
                    std::string(kDownloadError) +
                        (result.flashResult == kFlashEraseNotFinished
                             ? " The drive did not report a finished erase."
                         : result.flashResult == kFlashNothingToProgram
                             ? " The image holds nothing to program."
                             : " The drive may be left in its boot loader: run the same "
                               "command again to program it."));
    case UpdateOutcome::NotVerified:
      throw Failure(kExitFailed, "programmed, not verified: " +
                                     OneLine(VerificationDetail(result.verification, checksum)));
    case UpdateOutcome::Stopped:
      throw Failure(kExitInterrupted,
                    result.flashResult == kFlashStopped
                        ? "interrupted: the drive at node " + std::to_string(*node) +
                              " is left in its boot loader with a partly programmed flash: run "
                              "the same command again to program it"
                        : std::string("interrupted: nothing was written to the drive"));
    case UpdateOutcome::Programmed:
      if (!options.noVerify) throw Failure(kExitFailed, "programmed, not verified");
      out << kDownloadSuccess << " Programmed, not verified (--no-verify).\n";
      return kExitOk;
    case UpdateOutcome::Updated:
      break;
  }
  out << kDownloadSuccess << " " << OneLine(VerificationText(result.verification, checksum))
      << "\n";
  return kExitOk;
}

// A numeric option's field: a whole number 0..maximum.
NumberField OptionField(const char* name, int64_t maximum) {
  NumberField field;
  field.name = name;
  field.bits = 32;
  field.sign = FieldSign::Unsigned;
  field.maximum = maximum;
  return field;
}

// The check of a numeric option: its text is read as a number of `field` and handed on as a
// decimal number; anything else stops the command line with the reader's message (after the
// option's name, which CLI11 puts first). The help shows the range unless told not to.
CLI::Validator TypedNumberOption(NumberField field, bool showRange = true) {
  return CLI::Validator(
      [field](std::string& text) -> std::string {
        const TypedNumber typed = ParseFieldValue(text, field);
        if (typed) {
          text = std::to_string(*typed);
          return {};
        }
        const std::string named = field.name + ": ";
        return typed.message.rfind(named, 0) == 0 ? typed.message.substr(named.size())
                                                  : typed.message;
      },
      showRange ? std::to_string(field.lowest()) + ".." + std::to_string(field.highest()) : "");
}

void addRequestOptions(CLI::App& command, RequestOptions& request) {
  command.add_option("--node", request.nodeText, "Modbus address of the drive (decimal)")
      ->required();
  command.add_option("--reg", request.reg, "register address, hexadecimal: 1000, 0x1000, 1000H")
      ->required();
}

// The configuration transfers, on a link of their own.
int runConfig(const ChannelOptions& channel, const ConfigCliOptions& options, std::ostream& out,
              std::ostream& err) {
  if (const auto problem = CheckConfigOptions(options)) throw Failure(kExitUsage, *problem);
  Session session(channel, channelSettings(channel));
  return RunConfigCommand(session.app(), options, out, err);
}

}  // namespace

int RunTessarCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  ChannelOptions channel;
  RequestOptions request;

  CLI::App app{"tessar-cli: read and write drive registers over Modbus RTU or Modbus TCP"};
  app.set_version_flag("--version", std::string("tessar-cli ") + kProgramVersionText);
  app.name("tessar-cli");
  app.require_subcommand(1);
  app.fallthrough();
  app.add_option("--port", channel.port, "serial device (such as /dev/ttyUSB0)");
  app.add_option("--baud", channel.baud, "serial speed, 1200..921600")
      ->transform(TypedNumberOption(OptionField("--baud", 921600), false))
      ->capture_default_str();
  app.add_option("--format", channel.format, "frame format: 8N1 8E1 8O1 8N2 8E2 8O2")
      ->capture_default_str();
  app.add_flag("--echo", channel.echo, "the converter echoes every sent byte (discard them)");
  app.add_option("--tcp", channel.tcp, "Modbus TCP: HOST[:PORT] (port 502 by default)");
  app.add_option("--timeout", channel.timeoutMs, "time allowed for the first reply byte, ms")
      ->transform(TypedNumberOption(OptionField("--timeout", 600000)))
      ->capture_default_str();
  app.add_option("--char-timeout", channel.charTimeoutMs, "gap that ends a reply, ms")
      ->transform(TypedNumberOption(OptionField("--char-timeout", 60000)))
      ->capture_default_str();
  app.add_flag("--single", channel.single, "no retries");
  app.add_option("--log", channel.logFile, "write the communication log to FILE");

  CLI::App* read = app.add_subcommand("read", "read 1..125 registers");
  addRequestOptions(*read, request);
  read->add_option("--words", request.wordsText, "number of registers, 1..125 (default 1)");

  CLI::App* write = app.add_subcommand("write", "write 1..123 registers");
  addRequestOptions(*write, request);
  write->add_option("--words", request.wordsText,
                    "number of registers (default: the number of VALUEs)");
  write->add_flag("--fc16", request.fc16, "write one register with function 16 instead of 06");
  write
      ->add_option("VALUE", request.values,
                   "decimal, or hexadecimal with an H suffix; 2 words: one 32-bit value")
      ->required();

  CLI::App* settings =
      app.add_subcommand("settings", "store the given channel options as the program's settings");

  std::string tableText;
  CLI::App* objects = app.add_subcommand(
      "objects", "print the object tables: index, register, words, flags, group, name");
  objects->add_option("--table", tableText, "table index 0..6 (default: every table)");

  std::string identifyNode = "1";
  CLI::App* identify = app.add_subcommand(
      "identify", "identify the drive as the program's Connect does and print its information");
  identify->add_option("--node", identifyNode, "Modbus address of the drive (decimal)")
      ->capture_default_str();

  FlashOptions flashOptions;
  CLI::App* flash = app.add_subcommand(
      "flash", "replace the firmware of a drive with a .qfw file through its boot loader");
  flash->add_option("FILE", flashOptions.file, "the firmware file (.qfw)")->required();
  flash->add_option("--node", flashOptions.nodeText, "Modbus address of the drive (decimal)")
      ->capture_default_str();
  flash->add_flag("--yes", flashOptions.yes,
                  "go on where the program would ask (a file name that does not fit the drive)");
  flash->add_flag("--no-verify", flashOptions.noVerify,
                  "end with the programming: do not wait for the drive to restart and compare "
                  "its checksum with the file's");

  ReportOptions reportOptions;
  CLI::App* report = app.add_subcommand(
      "report", "write the drive report of the telemetry window and its objects file");
  report->add_option("FILE", reportOptions.file, "the report (.txt, or .pdf with --pdf)")
      ->required();
  report->add_option("--operator", reportOptions.operatorName, "who makes the report")->required();
  report->add_option("--node", reportOptions.nodeText, "Modbus address of the drive (decimal)")
      ->capture_default_str();
  report->add_flag("--pdf", reportOptions.pdf, "write the report as a PDF for printing");

  SdoOptions sdoOptions;
  CLI::App* sdo =
      app.add_subcommand("sdo", "read or write an entry of the drive's CANopen object dictionary");
  sdo->require_subcommand(1);
  CLI::App* sdoRead = sdo->add_subcommand("read", "print the entry's 32-bit value");
  CLI::App* sdoWrite = sdo->add_subcommand("write", "write a 32-bit value to the entry");
  for (CLI::App* command : {sdoRead, sdoWrite}) {
    command
        ->add_option("INDEX:SUB", sdoOptions.address,
                     "index and subindex in hexadecimal: 6041:00, 0x6060:0")
        ->required();
    command->add_option("--node", sdoOptions.nodeText, "Modbus address of the drive (decimal)")
        ->capture_default_str();
  }
  sdoWrite
      ->add_option("VALUE", sdoOptions.value,
                   "decimal, or hexadecimal with an H suffix: within the entry's type for the "
                   "drive profile's entries, any 32-bit value for others")
      ->required();

  AcquireOptions acquireOptions;
  std::string acquireNode = "1";
  CLI::App* acquire = app.add_subcommand(
      "acquire", "record the drive's feedback loop samples, as the feedback tuning window does");
  acquire->add_option("--seconds", acquireOptions.seconds, "how long to record")
      ->required()
      ->check(CLI::Range(0.01, 1e6));
  acquire->add_option("--out", acquireOptions.out, "the data file (.fdbsm), or CSV (.csv)")
      ->required();
  acquire->add_option("--node", acquireNode, "Modbus address of the drive (decimal)")
      ->capture_default_str();
  acquire->add_flag("--hi-speed", acquireOptions.hiSpeed,
                    "put a drive that can do it on 460800 baud while recording (--baud 115200)");
  MotionCliOptions motion;
  AddMotionCommands(app, motion);
  LabellingCliOptions labelling;
  AddLabellingCommands(app, labelling);
  Qx419CliOptions qx419;
  AddQx419Commands(app, qx419);
  RawCliOptions raw;
  AddRawCommand(app, raw);
  ProfinetCliOptions profinet;
  AddProfinetCommands(app, profinet);
  I2cCliOptions i2c;
  AddI2cCommands(app, i2c);
  ConfigCliOptions configOptions;
  CLI::App* config = app.add_subcommand(
      "config", "move the drive's configuration objects between the drive and a .cfg file");
  config->require_subcommand(1);
  const std::pair<const char*, const char*> configActions[] = {
      {"get", "read every configuration object into FILE (read objects marked)"},
      {"put", "write the marked objects of FILE to the drive"},
      {"diff", "print the objects whose drive value differs from FILE's (exit 3 when any)"},
      {"store", "make the drive keep its present parameters in non-volatile memory"},
      {"restore", "make the drive reload its factory defaults"}};
  for (const auto& [name, help] : configActions) {
    CLI::App* command = config->add_subcommand(name, help);
    const std::string action = name;
    command->callback([&configOptions, action] { configOptions.action = action; });
    if (action == "get" || action == "put" || action == "diff") {
      command->add_option("FILE", configOptions.file, "configuration file (.cfg)")->required();
      command->add_option("--table", configOptions.tableText,
                          "object table 0..6 (default: the one identification picks)");
    }
    if (action == "put")
      command->add_flag("--verify", configOptions.verify, "read every written object back");
    command->add_option("--node", configOptions.nodeText, "Modbus address of the drive (decimal)")
        ->capture_default_str();
  }
  // The network scan and a found drive's communication settings.
  ScanCliOptions scanOptions;
  CLI::App* scan = app.add_subcommand(
      "scan", "find the drives on the link: node ids on the serial line, addresses over TCP");
  scan->add_option("--from", scanOptions.from, "first node id (default 1)");
  scan->add_option("--to", scanOptions.to, "last node id (default 127)");
  scan->add_flag("--all-bauds", scanOptions.allBauds,
                 "scan at 115200 down to 1200 until a rate has drives");
  scan->add_flag("--first", scanOptions.first, "stop at the first drive found");
  scan->add_option("--subnet", scanOptions.subnet,
                   "over TCP: the subnet A.B.C whose addresses .0 to .255 are probed");
  std::string linkNode = "1";
  int newNode = 0;
  std::string newBaud;
  SetIpOptions ipOptions;
  std::string ipTimeout;
  CLI::App* setNode =
      app.add_subcommand("set-node", "give the drive a new node id (active after its reset)");
  setNode->add_option("NEW", newNode, "the new node id, 1..127")->required();
  CLI::App* setBaud =
      app.add_subcommand("set-baud", "give the drive a new baud rate (active after its reset)");
  setBaud->add_option("RATE", newBaud, "115200, 57600, 38400 or 19200")->required();
  CLI::App* setIp = app.add_subcommand(
      "set-ip",
      "give an Ethernet drive a new address, netmask and gateway (active after its reset)");
  setIp->add_option("--address", ipOptions.address, "A.B.C.D")->required();
  setIp->add_option("--netmask", ipOptions.netmask, "A.B.C.D")->required();
  setIp->add_option("--gateway", ipOptions.gateway, "A.B.C.D")->required();
  CLI::Option* timeoutOption =
      setIp->add_option("--conn-timeout", ipTimeout, "connection time-out, s (0 or 65535: none)");
  for (CLI::App* command : {setNode, setBaud, setIp}) {
    command->add_option("--node", linkNode, "Modbus address of the drive (decimal)")
        ->capture_default_str();
  }

  try {
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return kExitOk;
  } catch (const CLI::CallForVersion&) {
    out << app.version() << "\n";
    return kExitOk;
  } catch (const CLI::ParseError& e) {
    err << "tessar-cli: " << e.what() << "\n";
    return kExitUsage;
  }

  try {
    if (read->parsed()) return runRead(channel, request, out);
    if (settings->parsed()) return runSettings(channel, app, out);
    if (objects->parsed()) return runObjects(tableText, out);
    if (identify->parsed()) return runIdentify(channel, identifyNode, out);
    if (report->parsed()) return runReport(channel, reportOptions, out);
    if (sdo->parsed()) return runSdo(channel, sdoOptions, sdoWrite->parsed(), out);
    if (acquire->parsed()) {
      const auto node = ParseDecimal(acquireNode, 1, 127);
      if (!node) throw Failure(kExitUsage, "--node must be a decimal number 1..127");
      // The drive's fast mode starts from, and comes back to, 115200 baud on a serial line.
      if (acquireOptions.hiSpeed && (!channel.tcp.empty() || channel.baud != 115200))
        throw Failure(kExitUsage, "--hi-speed needs a serial port at --baud 115200");
      acquireOptions.node = static_cast<int>(*node);
      acquireOptions.live = &out == &std::cout && isatty(STDOUT_FILENO);
      Session session(channel, channelSettings(channel));
      return RunAcquire(session.app(), acquireOptions, out, err);
    }
    if (config->parsed()) return runConfig(channel, configOptions, out, err);
    if (scan->parsed() || setNode->parsed() || setBaud->parsed() || setIp->parsed()) {
      const auto node = ParseDecimal(linkNode, 1, 255);
      if (!node) throw Failure(kExitUsage, "--node must be a decimal number 1..255");
      if (timeoutOption->count() > 0) ipOptions.timeout = ipTimeout;
      if (scan->parsed() && !channel.tcp.empty()) {
        // An address scan makes its own connections: the host of --tcp gives only the port.
        AppState app(std::make_unique<SilentPrompter>());
        app.settings = channelSettings(channel);
        std::string error;
        const int status = RunScanCommand(app, scanOptions, out, &error);
        if (status != kExitOk) throw Failure(status, error);
        return kExitOk;
      }
      // The guard bytes of set-node and set-baud come from the settings file.
      if ((setNode->parsed() || setBaud->parsed()) && ReadableByOthers(ProgramSettingsPath()))
        err << "tessar-cli: warning: " << ReadableByOthersText(ProgramSettingsPath()) << "\n";
      Session session(channel, channelSettings(channel));
      std::string error;
      const int nodeId = static_cast<int>(*node);
      const int status = scan->parsed() ? RunScanCommand(session.app(), scanOptions, out, &error)
                         : setNode->parsed() ? RunSetNodeCommand(session.app(), nodeId, newNode,
                                                                 ProgramSettingsPath(), out, &error)
                         : setBaud->parsed()
                             ? RunSetBaudCommand(session.app(), nodeId, newBaud,
                                                 ProgramSettingsPath(), out, &error)
                             : RunSetIpCommand(session.app(), nodeId, ipOptions, out, &error);
      if (status != kExitOk) throw Failure(status, error);
      return kExitOk;
    }
    if (flash->parsed())
      return runFlash(channel, flashOptions, out, &out == &std::cout && isatty(STDOUT_FILENO));
    if (labelling.parsed()) {
      const int checked =
          CheckLabellingCommand(labelling, &out == &std::cout && isatty(STDOUT_FILENO), err);
      if (checked != kExitOk) return checked;
      Session session(channel, channelSettings(channel));
      return RunLabellingCommand(session.app(), labelling, out, err);
    }
    if (raw.parsed()) {
      if (const int checked = CheckRawCommand(raw, err); checked != kExitOk) return checked;
      Session session(channel, channelSettings(channel));
      return RunRawCommand(session.app(), raw, out, err);
    }
    if (i2c.parsed()) {
      if (const int checked = CheckI2cCommand(i2c, err); checked != kExitOk) return checked;
      Session session(channel, channelSettings(channel));
      return RunI2cCommand(session.app(), i2c, out, err);
    }
    if (profinet.parsed()) {
      if (const int checked = CheckProfinetCommand(profinet, err); checked != kExitOk)
        return checked;
      Session session(channel, channelSettings(channel));
      return RunProfinetCommand(session.app(), profinet, out, err);
    }
    if (motion.parsed()) {
      const int checked =
          CheckMotionCommand(motion, &out == &std::cout && isatty(STDOUT_FILENO), err);
      if (checked != kExitOk) return checked;
      Session session(channel, channelSettings(channel));
      return RunMotionCommand(session.app(), motion, out, err);
    }
    if (qx419.parsed()) {
      Session session(channel, channelSettings(channel));
      return RunQx419Command(session.app(), qx419, out, err);
    }
    return runWrite(channel, request, out);
  } catch (const Failure& failure) {
    err << "tessar-cli: " << failure.message << "\n";
    return failure.status;
  }
}

}  // namespace tessar
