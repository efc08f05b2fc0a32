/*
 * Runs tessar-cli config get, put, diff, store and restore. These move the drive's configuration
 * objects between the drive and a .cfg file, or tell the drive to keep its parameters or reload
 * its defaults. AddConfigGroup registers the five subcommands; each one's callback writes its name
 * into options.action, and they share the file, --table, --node and --verify fields. runConfig
 * checks those fields before the link is opened, then RunConfigCommand dispatches on the action.
 * get, put and diff work through the object table held in app.objects, chosen by --table or by
 * identifying the drive. Failures are named on err and reported as "failed" keys in --json.
 */
#include "cli/ConfigCli.h"

#include <CLI/CLI.hpp>
#include <QJsonArray>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/AppState.h"
#include "app/ConfigFile.h"
#include "cli/CliJson.h"
#include "cli/CliValues.h"
#include "config/ConfigLines.h"
#include "config/ConfigTransfer.h"
#include "main/DriveIdentification.h"

namespace tessar {

namespace {

void nameFailed(const ObjectModel& objects, const std::vector<int>& rows, std::ostream& err) {
  for (int i : rows) {
    // FailedObjectLine ends in CR LF for the message box. Resizing drops those two characters so
    // each name ends in a single newline.
    std::string line = FailedObjectLine(objects.row(i));
    line.resize(line.size() - 2);  // the CR LF of the message box
    err << line << "\n";
  }
}

// The objects that failed, for --json: how many, and their names.
void failedKeys(const ObjectModel& objects, const std::vector<int>& rows, JsonKeys& keys,
                const QString& key = QStringLiteral("failed")) {
  QJsonArray names;
  for (int i : rows)
    names.append(QString::fromLatin1(objects.row(i).name));
  // Produces a count key and a names key, for example "failed" and "failed_objects", or
  // "verify_failed" and "verify_failed_objects".
  keys.set({{key, static_cast<int>(rows.size())}, {key + QStringLiteral("_objects"), names}});
}

// An object whose drive value differs from the file's (or from what was sent).
QJsonObject differenceKeys(const DriveObject& row, const ObjectDifference& d) {
  const auto number = [&row](const ObjectValue& value) {
    // Float objects report their fvalue, and all others their integer value, so one JSON field
    // fits both kinds.
    return row.isFloat ? QJsonValue(static_cast<double>(value.fvalue)) : QJsonValue(value.value);
  };
  // Only the low 16 bits of reg are the register address that is reported.
  return {{"register", static_cast<int>(row.reg & 0xFFFF)},
          {"name", QString::fromLatin1(row.name)},
          {"file", number(d.window)},
          {"drive", number(d.drive)}};
}

bool loadFile(AppState& app, const std::string& path, std::ostream& err) {
  // The fclose deleter closes the file on every return path, including a parse failure.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                       &std::fclose);
  if (!file) {
    err << "tessar-cli: cannot open " << path << ": " << std::strerror(errno) << "\n";
    return false;
  }
  if (!LoadConfiguration(file.get(), app.watchList, app.objects)) {
    err << "tessar-cli: " << path << " is not a configuration file\n";
    return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> CheckConfigOptions(const ConfigCliOptions& options) {
  // The node is checked first. --table is optional: empty text means identification picks the
  // table.
  if (!ParseDecimal(options.nodeText, 1, 127)) return "--node must be a decimal number 1..127";
  if (!options.tableText.empty() && !ParseDecimal(options.tableText, 0, kObjectTableCount - 1))
    return "--table must be a table index 0..6";
  // store and restore need no file; only the three file actions do.
  const bool needsFile =
      options.action == "get" || options.action == "put" || options.action == "diff";
  if (needsFile && options.file.empty()) return options.action + " needs a FILE";
  return std::nullopt;
}

int RunConfigCommand(AppState& app, const ConfigCliOptions& options, std::ostream& out,
                     std::ostream& err, QJsonObject* result) {
  // The dereference relies on CheckConfigOptions having accepted the node text.
  const int node = static_cast<int>(*ParseDecimal(options.nodeText, 1, 127));
  JsonKeys keys(result);
  keys.set("node", node);
  // store and restore are complete here and never touch the file or the object table.
  if (options.action == "store" || options.action == "restore") {
    const bool store = options.action == "store";
    const QString done = store ? QStringLiteral("stored") : QStringLiteral("restored");
    // The key starts as false so that a failed request still leaves "stored" or "restored" in the
    // document.
    keys.set(done, false);
    if ((store ? StoreParameters(app.master, node) : RestoreDefaultParameters(app.master, node)) !=
        0) {
      err << "tessar-cli: "
          << (store ? "Unable to store parameters in non volatile RAM!"
                    : "Unable to restore default parameters!")
          << "\n";
      return kExitFailed;
    }
    out << (store ? "Drive Parameters stored in non volatile RAM!"
                  : "Drive default parameters restored succesfully!")
        << "\n";
    keys.set(done, true);
    return kExitOk;
  }
  // From here on only get, put and diff remain, and all of them name a file.
  keys.set("file", QString::fromStdString(options.file));

  // The table: the one asked for, or the one identification picks for the drive.
  if (!options.tableText.empty()) {
    app.objects.SelectObjectTable(static_cast<int>(*ParseDecimal(options.tableText, 0, 6)));
  } else {
    const ConnectOutcome outcome = ConnectDrive(app, node);
    if (!outcome.connected) {
      err << "tessar-cli: " << outcome.error << "\n";
      return kExitFailed;
    }
  }

  if (options.action == "get") {
    const TransferOutcome outcome = UploadConfiguration(app.master, app.objects, node);
    if (outcome.noConnection) {
      err << "tessar-cli: Unable to establish a connection with the drive!\n";
      return kExitFailed;
    }
    // What was read goes into the file marked, so that "config put" sends it back; what
    // failed stays unmarked and is never sent as the 0 it reads.
    for (int i = 0; i < TransferRowCount(app.objects); ++i) {
      if (!app.objects.row(i).config) continue;
      ObjectValue value = app.objects.objectValue(i);
      value.mark =
          std::find(outcome.failed.begin(), outcome.failed.end(), i) == outcome.failed.end();
      app.objects.setObjectValue(i, value);
    }
    if (!WriteConfigurationFile(app, options.file)) {
      err << "tessar-cli: cannot write " << options.file << "\n";
      return kExitFailed;
    }
    keys.set("table", app.objects.CurrentTableIndex());
    // Counts the config rows left marked, which are the objects actually read.
    int read = 0;
    for (int i = 0; i < TransferRowCount(app.objects); ++i)
      read += app.objects.row(i).config && app.objects.objectValue(i).mark ? 1 : 0;
    keys.set("objects", read);
    failedKeys(app.objects, outcome.failed, keys);
    nameFailed(app.objects, outcome.failed, err);
    // The file is already written even when reads failed. Any failed object still makes the exit
    // status 1.
    return outcome.failed.empty() ? kExitOk : kExitFailed;
  }

  // put and diff both load FILE into app.objects, so the values compared or sent are the file's.
  if (!loadFile(app, options.file, err)) return kExitFailed;
  keys.set("table", app.objects.CurrentTableIndex());

  if (options.action == "put") {
    // Marked rows are counted before the download. The "objects" key then reports marked minus
    // failed writes.
    int marked = 0;
    for (int i = 0; i < TransferRowCount(app.objects); ++i)
      marked += app.objects.objectValue(i).mark ? 1 : 0;
    const TransferOutcome outcome =
        DownloadConfiguration(app.master, app.objects, node, options.verify);
    // The outcomes are tested in a fixed order: nothing selected, then values out of range (exit
    // 2), then no connection.
    if (outcome.nothingSelected) {
      err << "tessar-cli: No object selected!\n";
      return kExitFailed;
    }
    if (!outcome.outOfRange.empty()) {
      err << "tessar-cli: " << OutOfRangeText(app.objects, outcome.outOfRange);
      return kExitUsage;
    }
    if (outcome.noConnection) {
      err << "tessar-cli: Unable to establish a connection with the drive!\n";
      return kExitFailed;
    }
    keys.set("objects", marked - static_cast<int>(outcome.failed.size()));
    failedKeys(app.objects, outcome.failed, keys);
    nameFailed(app.objects, outcome.failed, err);
    // With --verify, d.window holds what was sent and d.drive what was read back. Differences go
    // to err, unlike diff, which prints them on out.
    if (options.verify) {
      QJsonArray differences;
      for (const ObjectDifference& d : outcome.verifyDifferences) {
        const DriveObject& row = app.objects.row(d.index);
        // snprintf truncates a line longer than the 160-byte buffer instead of overrunning it.
        char line[160];
        std::snprintf(line, sizeof line, "%04X %s sent %s, drive %s",
                      static_cast<unsigned>(row.reg & 0xFFFF), row.name,
                      ConfigValueText(row, d.window).c_str(),
                      ConfigValueText(row, d.drive).c_str());
        err << line << "\n";
        differences.append(differenceKeys(row, d));
      }
      keys.set("differences", differences);
      failedKeys(app.objects, outcome.verifyFailed, keys, QStringLiteral("verify_failed"));
      nameFailed(app.objects, outcome.verifyFailed, err);
    }
    const bool verified = outcome.verifyDifferences.empty() && outcome.verifyFailed.empty();
    if (options.verify) keys.set("verified", verified);
    // Exit 0 needs no failed writes, no read-back differences and no read-back failures.
    return outcome.failed.empty() && verified ? kExitOk : kExitFailed;
  }

  // diff
  const CompareOutcome outcome = CompareWithDrive(app.master, app.objects, node);
  if (outcome.noConnection) {
    err << "tessar-cli: Unable to establish a connection with the drive!\n";
    return kExitFailed;
  }
  QJsonArray differences;
  for (const ObjectDifference& d : outcome.differences) {
    const DriveObject& row = app.objects.row(d.index);
    char line[160];
    std::snprintf(line, sizeof line, "%04X %s %s %s", static_cast<unsigned>(row.reg & 0xFFFF),
                  row.name, ConfigValueText(row, d.window).c_str(),
                  ConfigValueText(row, d.drive).c_str());
    // Each line reads "register name file-value drive-value", with the register in four
    // hexadecimal digits.
    out << line << "\n";
    differences.append(differenceKeys(row, d));
  }
  keys.set("differences", differences);
  failedKeys(app.objects, outcome.failed, keys);
  nameFailed(app.objects, outcome.failed, err);
  // Failed reads take precedence, giving exit 1 even when differences were found. Otherwise the
  // result is 3 for differences and 0 for none.
  if (!outcome.failed.empty()) return kExitFailed;
  return outcome.differences.empty() ? kExitOk : kExitDifferent;
}

namespace {

// Bundles the subcommand pointer, which gives SingleCommand's parsed test, with the options the
// run uses.
struct ConfigCommand : SingleCommand {
  ConfigCliOptions options;
};

int runConfig(ConfigCommand& command, CliContext& context) {
  // Bad arguments throw a usage CliFailure before context.link() is called, so the link is never
  // opened for them.
  if (const auto problem = CheckConfigOptions(command.options))
    throw CliFailure{kExitUsage, *problem};
  return RunConfigCommand(context.link(), command.options, context.out, context.err,
                          &context.result);
}

}  // namespace

std::unique_ptr<CliCommand> AddConfigGroup(CLI::App& app) {
  auto group = MakeCliGroup<ConfigCommand>(runConfig);
  ConfigCliOptions& options = group->options.options;
  CLI::App* config = app.add_subcommand(
      "config", "move the drive's configuration objects between the drive and a .cfg file");
  group->options.command = config;
  config->require_subcommand(1);
  const std::pair<const char*, const char*> actions[] = {
      {"get", "read every configuration object into FILE (read objects marked)"},
      {"put", "write the marked objects of FILE to the drive"},
      {"diff", "print the objects whose drive value differs from FILE's (exit 3 when any)"},
      {"store", "make the drive keep its present parameters in non-volatile memory"},
      {"restore", "make the drive reload its factory defaults"}};
  for (const auto& [name, help] : actions) {
    CLI::App* command = config->add_subcommand(name, help);
    const std::string action = name;
    // The options live inside the heap-allocated group, so the captured reference stays valid as
    // long as the returned group does. The action name is copied into the lambda.
    command->callback([&options, action] { options.action = action; });
    if (action == "get" || action == "put" || action == "diff") {
      // The positional FILE is required by CLI11 for these three actions. CheckConfigOptions
      // repeats the check.
      command->add_option("FILE", options.file, "configuration file (.cfg)")->required();
      command->add_option("--table", options.tableText,
                          "object table 0..6 (default: the one identification picks)");
    }
    if (action == "put")
      command->add_flag("--verify", options.verify, "read every written object back");
    // Every action gets its own --node, and all of them write the same nodeText.
    AddNodeOption(*command, options.nodeText);
  }
  return group;
}

}  // namespace tessar
