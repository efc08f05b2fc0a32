/*
 * Two commands that need no drive. settings loads the stored CommSettings record, lays over it
 * only the channel options given on the command line, writes it back, then prints and reports what
 * was saved. objects prints the rows of one or all built-in object tables and returns them as
 * JSON. LinkOptions holds the two subcommand pointers and the --table text, and the group's runner
 * takes settings when it was parsed and objects otherwise. Failures are thrown as CliFailure
 * carrying an exit status and a message.
 */
#include "cli/LinkCli.h"

#include <CLI/CLI.hpp>
#include <QJsonArray>
#include <cstdio>
#include <cstring>

#include "cli/CliValues.h"
#include "comm/CommSettings.h"
#include "objects/ObjectTables.h"

namespace tessar {

namespace {

struct LinkOptions {
  CLI::App* settings = nullptr;
  CLI::App* objects = nullptr;
  std::string tableText;

  // Reads both pointers without a null check, so it is only valid after AddLinkCommands has set
  // them.
  bool parsed() const { return settings->parsed() || objects->parsed(); }
};

// Stores the channel options that were given in the settings file of the program.
int runSettings(CliContext& context) {
  const CLI::App& app = context.root;
  const ChannelOptions& channel = context.channel;
  const std::string path = CommSettingsPath();
  // Starts from a zero record and loads the file over it; the load result is ignored, so with no
  // readable file the given options complete the zero record.
  CommSettings settings = ZeroCommSettings();
  LoadCommSettings(settings, path);
  const bool portGiven = app.count("--port") > 0;
  const bool tcpGiven = app.count("--tcp") > 0;
  // With both --port and --tcp given the TCP branch wins; the channel kind is taken from the
  // options either way.
  if (portGiven || tcpGiven) {
    // The channel part of the record as the options describe it, over the stored one.
    const CommSettings given = context.channelSettings();
    settings.channel = given.channel;
    if (tcpGiven) {
      std::memcpy(settings.ipAddress, given.ipAddress, sizeof settings.ipAddress);
      settings.tcpPort = given.tcpPort;
    } else {
      settings.portIndex = given.portIndex;
      std::memcpy(settings.devicePath, given.devicePath, sizeof settings.devicePath);
      settings.longDevicePath = given.longDevicePath;
      // Baud, frame format and echo are taken only when given, so --port alone keeps the stored
      // line parameters.
      if (app.count("--baud") > 0) settings.baudIndex = given.baudIndex;
      if (app.count("--format") > 0) settings.frameFormat = given.frameFormat;
      if (app.count("--echo") > 0) settings.echoOption = given.echoOption;
    }
  }
  // The timeouts apply to either channel and are taken whenever given, even without --port or
  // --tcp.
  if (app.count("--timeout") > 0) settings.firstByteTimeoutMs = channel.timeoutMs;
  if (app.count("--char-timeout") > 0) settings.interByteTimeoutMs = channel.charTimeoutMs;
  if (!SaveCommSettings(settings, path)) throw CliFailure{kExitFailed, "cannot write " + path};

  std::ostream& out = context.out;
  // Printed from the record as saved, so the output shows the merged result rather than only the
  // options given.
  const bool tcp = settings.channel == static_cast<uint8_t>(Channel::ModbusTcp);
  out << path << "\n";
  if (tcp) {
    out << "Modbus TCP " << settings.ipAddress << ":" << settings.tcpPort << "\n";
  } else {
    out << "Modbus RTU " << SerialDevicePath(settings) << " " << SettingsBaudRate(settings) << " "
        << kFrameFormatNames[settings.frameFormat] << (settings.echoOption ? " echo" : "") << "\n";
  }
  out << "Timeout Answer " << settings.firstByteTimeoutMs << " ms, Timeout Chars "
      << settings.interByteTimeoutMs << " ms\n";
  QJsonObject& result = context.result;
  result = {{"file", QString::fromStdString(path)},
            {"channel", tcp ? "tcp" : "rtu"},
            {"timeout_ms", settings.firstByteTimeoutMs},
            {"char_timeout_ms", settings.interByteTimeoutMs}};
  if (tcp) {
    result.insert("host", QString::fromLatin1(settings.ipAddress));
    result.insert("tcp_port", settings.tcpPort);
  } else {
    result.insert("port", QString::fromStdString(SerialDevicePath(settings)));
    result.insert("baud", static_cast<qint64>(SettingsBaudRate(settings)));
    result.insert("format", kFrameFormatNames[settings.frameFormat]);
    result.insert("echo", settings.echoOption != 0);
  }
  return kExitOk;
}

// Prints the rows of one table, or of every table under its list text: index, register,
// words, flags (F float, R read-only, C configuration), group and name.
int runObjects(const std::string& tableText, CliContext& context) {
  // An empty --table covers every table; --table 3, say, sets first and last to 3, which also
  // drops the table headings.
  int first = 0, last = kObjectTableCount - 1;
  if (!tableText.empty()) {
    const auto table = ParseDecimal(tableText, 0, kObjectTableCount - 1);
    if (!table) {
      throw CliFailure{kExitUsage, "bad table \"" + tableText + "\": give an index 0.." +
                                       std::to_string(kObjectTableCount - 1)};
    }
    first = last = static_cast<int>(*table);
  }
  std::ostream& out = context.out;
  QJsonArray tables;
  for (int k = first; k <= last; ++k) {
    const ObjectTable& table = BuiltInObjectTable(k);
    // Headings appear only when several tables are listed, with a blank line before each table
    // after the first.
    if (first != last) out << (k > first ? "\n" : "") << k << " " << table.listText << "\n";
    int index = 0;
    QJsonArray rows;
    for (const DriveObject& row : table.objects()) {
      char line[128];
      // Fixed-width row: index in 4 columns, register as 4 uppercase hex digits, word count, the
      // three flag letters or '-', group in 5 columns, then the name.
      std::snprintf(line, sizeof line, "%4d %04X %2d %c%c%c %5d %s\n", index,
                    static_cast<unsigned>(row.reg), static_cast<int>(row.words),
                    row.isFloat ? 'F' : '-', row.readOnly ? 'R' : '-', row.config ? 'C' : '-',
                    static_cast<int>(row.group), row.name);
      out << line;
      // index is incremented only here, after the printed line used it, so text and JSON rows
      // carry the same index.
      rows.append(QJsonObject{{"index", index++},
                              {"register", static_cast<int>(row.reg)},
                              {"words", static_cast<int>(row.words)},
                              {"float", row.isFloat},
                              {"read_only", row.readOnly},
                              {"config", row.config},
                              {"group", static_cast<int>(row.group)},
                              {"name", QString::fromLatin1(row.name)}});
    }
    tables.append(QJsonObject{
        {"table", k}, {"name", QString::fromLatin1(table.listText)}, {"objects", rows}});
  }
  context.result = {{"tables", tables}};
  return kExitOk;
}

}  // namespace

std::unique_ptr<CliCommand> AddLinkCommands(CLI::App& app) {
  auto group = MakeCliGroup<LinkOptions>([](LinkOptions& options, CliContext& context) {
    return options.settings->parsed() ? runSettings(context)
                                      : runObjects(options.tableText, context);
  });
  LinkOptions& options = group->options;
  options.settings =
      app.add_subcommand("settings", "store the given channel options as the program's settings");
  options.objects = app.add_subcommand(
      "objects", "print the object tables: index, register, words, flags, group, name");
  options.objects->add_option("--table", options.tableText,
                              "table index 0..6 (default: every table)");
  return group;
}

}  // namespace tessar
