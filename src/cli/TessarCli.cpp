/*
 * Builds the tessar-cli command line and runs one command. Global channel and output options are
 * set on a CLI11 app, and each group in kGroups adds its subcommands. After parsing, the first
 * group that reports being parsed runs with a CliContext. That context opens a Session (an
 * AppState with the channel settings, timeouts, optional log and an opened link) only when a
 * command first asks for the link, and closes it when the context goes. Failures travel as
 * CliFailure with an exit status, and with --json the printed text is held back and folded into
 * one JSON document at the end.
 */
#include "cli/TessarCli.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "ProgramVersion.h"
#include "app/AppState.h"
#include "cli/AcquireCli.h"
#include "cli/CappingCli.h"
#include "cli/CliCommand.h"
#include "cli/CliValues.h"
#include "cli/ConfigCli.h"
#include "cli/DeviceSettingsCli.h"
#include "cli/FirmwareCli.h"
#include "cli/I2cCli.h"
#include "cli/IdentifyCli.h"
#include "cli/LabellingCli.h"
#include "cli/LinkCli.h"
#include "cli/ModuleCli.h"
#include "cli/MotionCli.h"
#include "cli/ProductionCli.h"
#include "cli/PlcCli.h"
#include "cli/ProfinetCli.h"
#include "cli/Qx419Cli.h"
#include "cli/RawCli.h"
#include "cli/RegisterCli.h"
#include "cli/ReportCli.h"
#include "cli/ScanCli.h"
#include "cli/SdoCli.h"
#include "comm/LinkState.h"
#include "comm/ModbusMaster.h"
#include "comm/PortDiagnosis.h"
#include "comm/TSerial.h"
#include "ui/SilentPrompter.h"

namespace tessar {

namespace {

// The command groups, in the order of the help text. A new group adds its line here.
using AddGroup = std::unique_ptr<CliCommand> (*)(CLI::App&);
// Each entry registers its subcommands on the app and returns the object that is later asked
// whether it was parsed and then run.
constexpr AddGroup kGroups[] = {
    AddRegisterCommands, AddLinkCommands,  AddIdentifyCommands,
    AddFirmwareCommand,  AddReportCommand, AddSdoCommands,
    AddAcquireCommand,   AddMotionGroup,   AddLabellingGroup,
    AddCappingGroup,     AddQx419Group,    AddRawGroup,
    AddProfinetGroup,    AddModuleGroup,   AddI2cGroup,
    AddConfigGroup,      AddScanCommand,   AddDeviceSettingsCommands,
    AddCustomizeCommand, AddLotCommands,
    AddPlcGroup,
};

constexpr char kExitStatusText[] =
    "Exit status:\n"
    "  0    done\n"
    "  1    the drive or the link failed\n"
    "  2    bad arguments (nothing was sent)\n"
    "  3    differences found (config diff)\n"
    "  130  interrupted (Ctrl-C or SIGTERM): the job stopped soundly and said what it left\n";

// Fills the settings record from the channel options.
CommSettings SettingsFromChannel(const ChannelOptions& options) {
  // Starts from the defaults so that fields no option sets keep their normal values.
  CommSettings settings = DefaultCommSettings();
  if (!options.tcp.empty()) {
    std::string host = options.tcp;
    int port = 502;
    const size_t colon = host.rfind(':');
    if (colon != std::string::npos) {
      const auto value = ParseValue(host.substr(colon + 1), 1, 65535);
      if (!value) throw CliFailure{kExitUsage, "bad TCP port in \"" + options.tcp + "\""};
      port = static_cast<int>(*value);
      host = host.substr(0, colon);
    }
    // The host must fit the fixed ipAddress array with room for its terminating zero, hence the
    // limit of the array's size minus one.
    if (host.empty() || host.size() >= sizeof settings.ipAddress) {
      throw CliFailure{kExitUsage,
                       "bad host \"" + host + "\": give an IPv4 address or a name of at most " +
                           std::to_string(sizeof settings.ipAddress - 1) + " characters"};
    }
    settings.channel = static_cast<uint8_t>(Channel::ModbusTcp);
    // Zeroing the whole array first leaves the copied host zero-terminated.
    std::memset(settings.ipAddress, 0, sizeof settings.ipAddress);
    std::memcpy(settings.ipAddress, host.data(), host.size());
    settings.tcpPort = port;
    return settings;
  }

  if (options.port.empty()) throw CliFailure{kExitUsage, "give --port PATH or --tcp HOST[:PORT]"};
  std::string error;
  // A path that cannot be stored is reported as a failed open when it does not exist, so it reads
  // like any missing port; otherwise it is a usage error.
  if (!StoreSerialDevicePath(settings, options.port, &error)) {
    std::error_code ignored;
    if (!std::filesystem::exists(options.port, ignored)) {
      throw CliFailure{kExitFailed,
                       "cannot open serial port " + options.port + ": No such file or directory"};
    }
    throw CliFailure{kExitUsage, error};
  }
  // The baud rate is stored as its position in BaudTable, not as a number; a rate missing from the
  // table stops the command.
  const auto baud = std::find(std::begin(BaudTable), std::end(BaudTable), options.baud);
  if (baud == std::end(BaudTable)) {
    throw CliFailure{kExitUsage, "unsupported baud rate " + std::to_string(options.baud) +
                                     " (1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, "
                                     "230400, 460800 or 921600)"};
  }
  settings.baudIndex = static_cast<int32_t>(baud - std::begin(BaudTable));
  const auto format =
      std::find(std::begin(kFrameFormatNames), std::end(kFrameFormatNames), options.format);
  if (format == std::end(kFrameFormatNames)) {
    throw CliFailure{kExitUsage, "unknown frame format \"" + options.format +
                                     "\" (8N1, 8E1, 8O1, 8N2, 8E2 or 8O2)"};
  }
  // The frame format is likewise stored as its index in kFrameFormatNames.
  settings.frameFormat = static_cast<int32_t>(format - std::begin(kFrameFormatNames));
  settings.echoOption = options.echo ? 1 : 0;
  return settings;
}

// Builds the message for a link that would not open. Over TCP it gives the host, the port and the
// master's error; on the serial line it gives the system error plus advice gathered about the
// port.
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
  // For a busy port the advice alone is the whole message.
  if (error == EBUSY) return advice;
  // The error text is "<prefix>\n\r<system message>"; keep it on one line.
  std::string text = master.openErrorText();
  // Example: "<prefix>\n\rPermission denied" becomes "Permission denied" before the port name is
  // put in front.
  const size_t cut = text.find("\n\r");
  if (cut != std::string::npos) text = text.substr(cut + 2);
  text = "cannot open serial port " + device + ": " + text;
  return advice.empty() ? text : text + "\n" + advice;
}

// A numeric option's field: a whole number 0..maximum.
NumberField OptionField(const char* name, int64_t maximum) {
  // Options are checked as unsigned 32-bit numbers from 0 up to the given maximum.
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
        // On success the option's text is rewritten as plain decimal, so CLI11's own conversion
        // into the int field reads whatever notation ParseFieldValue accepted.
        const TypedNumber typed = ParseFieldValue(text, field);
        if (typed) {
          text = std::to_string(*typed);
          return {};
        }
        // The reader's message may start with the field's name; that prefix is cut off because
        // CLI11 already names the option.
        const std::string named = field.name + ": ";
        return typed.message.rfind(named, 0) == 0 ? typed.message.substr(named.size())
                                                  : typed.message;
      },
      showRange ? std::to_string(field.lowest()) + ".." + std::to_string(field.highest()) : "");
}

}  // namespace

// Owns the AppState of one opened link. The constructor applies the settings and timeouts, opens
// the log if one was asked for and then the link, and throws CliFailure on either failure. The
// destructor closes the link before the log.
class CliContext::Session {
 public:
  Session(const ChannelOptions& options, const CommSettings& settings)
      : app_(std::make_unique<SilentPrompter>()) {
    app_.settings = settings;
    app_.link.FirstByteTimeoutMs = options.timeoutMs;
    app_.link.InterByteTimeoutMs = options.charTimeoutMs;
    app_.link.SingleAttempt = options.single;
    // The log is opened before the link, so a log path that cannot be created stops the command
    // before any port is opened.
    if (!options.logFile.empty() && !app_.master.OpenLog(options.logFile)) {
      throw CliFailure{kExitFailed,
                       "cannot create log file " + options.logFile + ": " + std::strerror(errno)};
    }
    if (app_.master.OpenLink() != 0) {
      throw CliFailure{kExitFailed, openFailureText(app_.master, app_.serial, app_.settings)};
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

CliContext::CliContext(const ChannelOptions& channel, const CLI::App& root, std::ostream& out,
                       std::ostream& err, bool json, bool terminal)
    : channel(channel), root(root), out(out), err(err), json(json), terminal(terminal) {}

CliContext::~CliContext() = default;

CommSettings CliContext::channelSettings() const {
  return SettingsFromChannel(channel);
}

AppState& CliContext::link() {
  // The session is made on the first call and reused afterwards. Commands that never ask for the
  // link never open a port, and a bad channel option fails only the commands that need it.
  if (!session_) session_ = std::make_unique<Session>(channel, channelSettings());
  return session_->app();
}

int RunTessarCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  ChannelOptions channel;
  bool json = false;

  CLI::App app{"tessar-cli: read and write drive registers over Modbus RTU or Modbus TCP"};
  app.set_version_flag("--version", std::string("tessar-cli ") + kProgramVersionText);
  app.name("tessar-cli");
  // Exactly one subcommand is required; fallthrough lets root options such as --port come after
  // the subcommand name.
  app.require_subcommand(1);
  app.fallthrough();
  app.footer(kExitStatusText);
  app.add_option("--port", channel.port, "serial device (such as /dev/ttyUSB0)");
  // With showRange false the help leaves out the numeric range, since only rates found in
  // BaudTable are accepted later.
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

  app.add_flag("--json", json,
               "print the result, or the error with its exit status, as one JSON document");

  // The group objects own the fields their options are bound to, so they must stay alive through
  // parsing and the run.
  std::vector<std::unique_ptr<CliCommand>> groups;
  for (const AddGroup add : kGroups)
    groups.push_back(add(app));

  // A parse error always goes to standard error; with --json it is also printed as a document
  // carrying the usage status.
  const auto usageError = [&](const std::string& message) {
    if (json) {
      out << QJsonDocument(
                 QJsonObject{{"error", QString::fromStdString(message)}, {"exit", kExitUsage}})
                 .toJson()
                 .toStdString();
    }
    err << "tessar-cli: " << message << "\n";
    return kExitUsage;
  };
  try {
    // CLI11's vector overload of parse takes the arguments last first, hence the reversed copy.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return kExitOk;
  } catch (const CLI::CallForVersion&) {
    out << app.version() << "\n";
    return kExitOk;
  } catch (const CLI::ParseError& e) {
    return usageError(e.what());
  }

  // With --json the text a command prints is held back: one document goes to standard output.
  std::ostringstream held, heldErr;
  // Terminal output is assumed only when out is the process's standard output, that output is a
  // tty, and --json is off.
  const bool terminal = &out == &std::cout && isatty(STDOUT_FILENO);
  CliContext context(channel, app, json ? held : out, json ? heldErr : err, json,
                     terminal && !json);
  // The status stays failed if no group reports being parsed.
  int status = kExitFailed;
  std::string message;
  try {
    for (const auto& group : groups) {
      if (group->parsed()) {
        status = group->run(context);
        break;
      }
    }
  } catch (const CliFailure& failure) {
    status = failure.status;
    message = failure.message;
    // The message goes to the context's error stream, which under --json is the held buffer
    // replayed to standard error below.
    context.err << "tessar-cli: " << message << "\n";
  }
  if (!json) return status;
  // The messages still go to standard error; the last one is the document's error.
  err << heldErr.str();
  // When a command set a failing status without throwing, the last "tessar-cli: " line it wrote
  // becomes the error; substr(12) drops that 12-character prefix.
  if (message.empty()) {
    std::istringstream lines(heldErr.str());
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("tessar-cli: ", 0) == 0) message = line.substr(12);
    }
  }
  QJsonObject document = context.result;
  // A command's own result keys replace its printed text entirely.
  if (document.isEmpty() && !held.str().empty()) {
    // A command with no keys of its own: its lines as they would have been printed.
    QJsonArray lines;
    std::istringstream text(held.str());
    for (std::string line; std::getline(text, line);)
      lines.append(QString::fromStdString(line));
    document.insert("output", lines);
  }
  // Status 3 (differences found) is not an error, so its document carries no error or exit keys.
  if (status != kExitOk && status != kExitDifferent) {
    document.insert("error", QString::fromStdString(message.empty() ? "failed" : message));
    document.insert("exit", status);
  }
  out << QJsonDocument(document).toJson().toStdString();
  return status;
}

}  // namespace tessar
