/*
 * Implements the identify command. It parses the node and connects the drive with ConnectDrive on
 * the open link. It then prints the drive's information texts and the object table that app holds
 * after connecting. The JSON result gets the same fields, with the temperature and voltage as
 * numbers.
 */
#include "cli/IdentifyCli.h"

#include <CLI/CLI.hpp>
#include <QJsonValue>
#include <QString>

#include "app/AppState.h"
#include "cli/CliValues.h"
#include "main/DriveIdentification.h"

namespace tessar {

namespace {

// Only --node; the link itself comes from the context.
struct IdentifyOptions : SingleCommand {
  std::string nodeText = "1";
};

// A measured value as a number; null when the drive did not give it.
QJsonValue measured(const std::string& text) {
  // Text that does not convert, such as an empty or failed field, becomes JSON null. "36.5"
  // becomes 36.5.
  bool ok = false;
  const double value = QString::fromStdString(text).toDouble(&ok);
  return ok ? QJsonValue(value) : QJsonValue();
}

// Identifies the drive as the main window's "Connect" does and prints its "Drive Info" fields
// and the object table chosen for it.
int runIdentify(IdentifyOptions& options, CliContext& context) {
  const auto node = ParseDecimal(options.nodeText, 1, 255);
  if (!node) throw CliFailure{kExitUsage, "--node must be a decimal number 1..255"};
  AppState& app = context.link();
  // The object table printed below is read from app after ConnectDrive returns.
  const ConnectOutcome outcome = ConnectDrive(app, static_cast<int>(*node));
  if (!outcome.connected) throw CliFailure{kExitFailed, outcome.error};
  const DriveInfoTexts& info = outcome.info;
  // The empty and failed placeholder fields are printed without a unit; every other value gets one
  // appended after a space.
  const auto withUnit = [](const std::string& value, const char* unit) {
    return value == kEmptyField || value == kFailedField ? value : value + " " + unit;
  };
  context.out << "Drive Type: " << info.model << "\n"
              << "Firmware Version: " << info.firmware << "\n"
              << "Boot Version: " << info.bootVersion << "\n"
              << "Firmware Checksum: " << info.checksum << "\n"
              << "Serial Number: " << info.serialNumber << "\n"
              << "Configuration Code: " << info.configurationCode << "\n"
              << "Drive Status: " << info.status << "\n"
              << "Drive Temperature: " << withUnit(info.temperature, "\u00B0C") << "\n"
              << "Drive Voltage: " << withUnit(info.voltage, "Vdc") << "\n"
              << "Object Table: " << app.objects.CurrentTableIndex() << " "
              << app.objects.table().listText << "\n";
  const auto text = [](const std::string& value) { return QString::fromStdString(value); };
  // The JSON keys match the printed fields. The type code comes from app.identity, and the
  // temperature and voltage are numbers or null.
  context.result = {{"node", static_cast<int>(*node)},
                    {"drive_type", text(info.model)},
                    {"type_code", static_cast<int>(app.identity.DriveType)},
                    {"firmware", text(info.firmware)},
                    {"boot_version", text(info.bootVersion)},
                    {"checksum", text(info.checksum)},
                    {"serial_number", text(info.serialNumber)},
                    {"configuration_code", text(info.configurationCode)},
                    {"status", text(info.status)},
                    {"emergency", outcome.emergency},
                    {"temperature_c", measured(info.temperature)},
                    {"voltage_v", measured(info.voltage)},
                    {"object_table", app.objects.CurrentTableIndex()},
                    {"object_table_name", QString::fromLatin1(app.objects.table().listText)}};
  return kExitOk;
}

}  // namespace

std::unique_ptr<CliCommand> AddIdentifyCommands(CLI::App& app) {
  auto group = MakeSingleCommand<IdentifyOptions>(
      app, "identify", "identify the drive as the program's Connect does and print its information",
      runIdentify);
  IdentifyOptions& options = group->options;
  AddNodeOption(*options.command, options.nodeText);
  return group;
}

}  // namespace tessar
