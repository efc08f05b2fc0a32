/*
 * Serves the option module or board that app.master reaches: what it reports, a new firmware or
 * boot image, the EtherCAT station alias and the EEPROM defaults. AddModuleCommands registers five
 * subcommands over one options struct. The group's runner refuses any TCP channel through
 * CheckModuleCommand, then fills the settings path, the live flag and a stop predicate and calls
 * RunModuleCommand, which dispatches to one handler. Questions the update or restore would ask are
 * answered from --yes alone, with no prompt, and a Ctrl-C during a flash is reported with how to
 * resume.
 */
#include "cli/ModuleCli.h"

#include <CLI/CLI.hpp>
#include <QString>
#include <utility>

#include "app/AppState.h"
#include "cli/CliJson.h"
#include "cli/Interrupt.h"
#include "comm/CommSettings.h"
#include "modules/ModuleSettings.h"
#include "modules/ModuleUpdate.h"
#include "objects/TypedNumber.h"

namespace tessar {

namespace {

// The window's fields with the labels the command prints them under.
constexpr std::pair<const char*, const char*> kLabels[] = {
    {"BOARD_TYPE", "Board:"},
    {"APP_VERS", "Application:"},
    {"FW_VERS", "Firmware:"},
    {"FW_CK", "Firmware Checksum:"},
    {"ETH_STATUS", "EtherCAT Status:"},
    {"ETH_ALSTATUSCODE", "AL Status Code:"},
    {"ETH_STATION_ADR", "Address:"},
    {"ETH_STATION_ALIAS", "Alias:"},
    {"MTCPREAD", "Modbus TCP Reads:"},
    {"MTCPREADERR", "Modbus TCP Read Errors:"},
    {"MTCPWRITE", "Modbus TCP Writes:"},
    {"MTCPWRITEERR", "Modbus TCP Write Errors:"},
    {"ZAD_STATUS", "Profibus Status:"},
    {"ZAD_CYCLE", "Profibus Cycle Time:"},
    {"BOOT_VERS", "Boot:"},
    {"BOOT_CK", "Boot Checksum:"},
};

// Anything but "profibus" or "qwv00" counts as Ethernet; the IsMember check on --kind and its
// "ethernet" default keep the text to these three.
ModuleKind KindOf(const std::string& text) {
  if (text == "profibus") return ModuleKind::Profibus;
  if (text == "qwv00") return ModuleKind::Qwv00;
  return ModuleKind::Ethernet;
}

int Failed(std::ostream& err, const QString& message) {
  err << "tessar-cli: " << message.toStdString() << "\n";
  return kExitFailed;
}

// A question the window would ask: the command goes on only with --yes.
bool Confirmed(const ModuleCliOptions& o, const QString& question, std::ostream& err) {
  // Never prompts: without --yes the question is printed with a hint and the answer is No.
  if (o.yes) return true;
  err << "tessar-cli: " << question.toStdString() << " Give --yes to go on.\n";
  return false;
}

// The fields the module shows; with --json each under its field's name in lower case
// ("fw_vers"), a number where the text is one.
void PrintReading(const ModuleReading& r, std::ostream& out, JsonKeys& keys) {
  // Prints in the order of kLabels, not of the reading, and skips fields the reading does not show
  // or does not hold.
  for (const auto& [name, label] : kLabels) {
    const QString key = QString::fromLatin1(name);
    if (r.shown(key) == false) continue;
    // Searched from the back, so when a name occurs more than once the last value wins.
    const auto found = std::find_if(r.fields.rbegin(), r.fields.rend(),
                                    [&key](const auto& field) { return field.first == key; });
    if (found == r.fields.rend()) continue;
    out << label << " " << found->second.toStdString();
    if (key == QLatin1String("ZAD_CYCLE") && found->second != QLatin1String("????")) out << " ms";
    out << "\n";
    keys.set(key.toLower(), JsonShown(found->second));
  }
}

int Identify(AppState& app, const ModuleCliOptions& o, std::ostream& out, std::ostream& err,
             JsonKeys& keys) {
  const ModuleReading r = ReadModule(app.master, KindOf(o.kind));
  PrintReading(r, out, keys);
  // The fields read are printed and recorded even when the reading stopped early; the error
  // message comes after them.
  keys.set("completed", r.completed);
  if (!r.completed) return Failed(err, r.error);
  return kExitOk;
}

int Update(AppState& app, const ModuleCliOptions& o, bool boot, std::ostream& out,
           std::ostream& err, JsonKeys& keys) {
  keys.set({{"file", QString::fromStdString(o.file)}, {"boot", boot}});
  ModuleUpdateHooks hooks;
  bool declined = false;
  // Remembers a No, though the outcome also reports the decline.
  hooks.ask = [&](const QString& question) {
    declined = !Confirmed(o, question, err);
    return !declined;
  };
  QString lastStatus;
  bool lineOpen = false;
  // Live progress ends with "\r" and no newline, so the open line is finished before any other
  // output starts.
  const auto endLine = [&] {
    if (lineOpen) out << "\n";
    lineOpen = false;
  };
  hooks.status = [&](const QString& status) {
    endLine();
    out << status.toStdString() << "\n";
  };
  // On a terminal one line is redrawn with status, percent and elapsed time; otherwise a line is
  // printed only when the status text changes, so a log gets one line per phase rather than one
  // per block.
  hooks.progress = [&](const ModuleFlashProgress& p) {
    if (o.live) {
      out << "\r" << p.status.toStdString() << " " << p.percent << "% "
          << ElapsedText(p.elapsedSeconds).toStdString() << std::flush;
      lineOpen = true;
    } else if (p.status != lastStatus) {
      out << p.status.toStdString() << "\n";
    }
    lastStatus = p.status;
  };
  hooks.stop = o.stop;
  const QString path = QString::fromStdString(o.file);
  const ModuleKind kind = KindOf(o.kind);
  const ModuleUpdateResult result =
      boot ? RunModuleBootUpdate(app.master, app.delays, kind, path, hooks)
           : RunModuleFirmwareUpdate(app.master, app.delays, kind, path, hooks);
  endLine();
  // Set for every outcome, including a decline or a failure, so the document always says whether
  // the module was updated.
  keys.set({{"expected", result.expected},
            {"reported", JsonNumber(result.reported)},
            {"updated", result.success()}});
  // Confirmed has already printed the question, so a decline returns 1 without a further message.
  if (result.outcome == ModuleUpdateOutcome::Declined) return kExitFailed;
  if (!result.success()) return Failed(err, result.message);
  out << result.message.toStdString() << "\n";
  return kExitOk;
}

int Alias(AppState& app, const ModuleCliOptions& o, std::ostream& out, std::ostream& err,
          JsonKeys& keys) {
  // Parsed as a one-word unsigned register value; a bad alias exits with 2 before any question or
  // bus traffic.
  const TypedNumber alias =
      ParseTypedNumber(o.aliasText, RegisterField("station alias", 1, FieldSign::Unsigned));
  if (!alias) {
    err << "tessar-cli: " << alias.message << "\n";
    return kExitUsage;
  }
  keys.set({{"alias", static_cast<int>(*alias)}, {"stored", false}});
  if (!Confirmed(o, QString::fromLatin1(kAliasQuestion), err)) return kExitFailed;
  // The alias is read before storing, so a module that does not answer is never written.
  if (!ReadStationAlias(app.master)) return Failed(err, QString::fromLatin1(kAliasUnreadable));
  if (StoreStationAlias(app.master, static_cast<uint16_t>(*alias)) != 0)
    return Failed(err, QString::fromLatin1(kAliasNotStored));
  out << kAliasStored << "\n";
  keys.set("stored", true);
  return kExitOk;
}

int EeDefaults(AppState& app, const ModuleCliOptions& o, std::ostream& out, std::ostream& err,
               JsonKeys& keys) {
  keys.set("restored", false);
  // Which restore the module takes depends on what it is.
  const ModuleReading r = ReadEthernetModule(app.master);
  if (!r.completed) return Failed(err, r.error);
  const auto type = FindModuleType(r.type);
  const bool integrated = type && type->integrated;
  // A separate (not integrated) module is refused when it is first generation, boot only or has
  // configuration 2048 or above, all before the question is put.
  if (!integrated && (r.firstGeneration || r.bootOnly || r.configuration >= 2048))
    return Failed(err, QStringLiteral("This module has no EtherCAT EEPROM to restore!"));
  std::optional<uint32_t> guard;
  // Only a separate module needs the guard value from the settings file; an integrated one
  // restores without it.
  if (!integrated) {
    guard = ModuleEepromGuard(QString::fromStdString(o.settingsPath));
    if (!guard) return Failed(err, MissingModuleGuardText(QString::fromStdString(o.settingsPath)));
  }
  if (!Confirmed(o, QString::fromLatin1(kEepromQuestion), err)) return kExitFailed;
  const int done =
      integrated ? RestoreIntegratedEeprom(app.master) : RestoreModuleEeprom(app.master, *guard);
  if (done != 0) return Failed(err, QString::fromLatin1(kEepromNotRestored));
  out << kEepromRestored << "\n";
  keys.set("restored", true);
  return kExitOk;
}

}  // namespace

bool ModuleCliOptions::parsed() const {
  // A null pointer counts as not parsed, so this can be called before AddModuleCommands has run.
  for (const CLI::App* command : {identify, flash, flashBoot, alias, eeDefaults})
    if (command != nullptr && command->parsed()) return true;
  return false;
}

void AddModuleCommands(CLI::App& app, ModuleCliOptions& o) {
  CLI::App* module = app.add_subcommand(
      "module", "the option module or board at node 128 on the drive's serial line");
  module->require_subcommand(1);
  o.identify = module->add_subcommand("identify", "print what the module reports");
  o.flash = module->add_subcommand("flash", "write a new module firmware (.qfw) and verify it");
  o.flash->add_option("FILE", o.file, "the firmware file")->required();
  o.flashBoot =
      module->add_subcommand("flash-boot", "write a new module boot (.bin) and verify it");
  o.flashBoot->add_option("FILE", o.file, "the boot file")->required();
  o.alias = module->add_subcommand(
      "alias", "store a new EtherCAT configured station alias (active at the next switch-on)");
  o.alias->add_option("N", o.aliasText, "the alias, 0..65535")->required();
  o.eeDefaults = module->add_subcommand(
      "ee-defaults", "restore the EtherCAT EEPROM defaults (active at the next switch-on)");
  // identify asks nothing, so it takes no --yes.
  for (CLI::App* command : {o.flash, o.flashBoot, o.alias, o.eeDefaults})
    command->add_flag("--yes", o.yes, "answer Yes to the question (needed to go on at all)");
  // Only these three take --kind; alias and ee-defaults keep the default "ethernet", and
  // EeDefaults reads an Ethernet module whatever the kind.
  for (CLI::App* command : {o.identify, o.flash, o.flashBoot}) {
    command->add_option("--kind", o.kind, "ethernet (EtherCAT/Modbus TCP), profibus or qwv00")
        ->check(CLI::IsMember({"ethernet", "profibus", "qwv00"}))
        ->capture_default_str();
  }
}

int CheckModuleCommand(const ModuleCliOptions& o, bool tcp, std::ostream& err) {
  // Any TCP channel is refused with 2; the kind only picks the wording.
  if (!tcp) return kExitOk;
  const ModuleKind kind = KindOf(o.kind);
  err << "tessar-cli: "
      << (kind == ModuleKind::Profibus
              ? "Cannot access the Profibus module from Modbus TCP. Use Modbus RTU connection "
                "instead!"
          : kind == ModuleKind::Qwv00
              ? "Cannot access the QWV00 board from Modbus TCP. Use Modbus RTU connection "
                "instead!"
              : "Cannot access the Ethernet-EtherCAT module from Modbus TCP. Use Modbus RTU "
                "connection instead!")
      << "\n";
  return kExitUsage;
}

int RunModuleCommand(AppState& app, const ModuleCliOptions& o, std::ostream& out, std::ostream& err,
                     QJsonObject* result) {
  JsonKeys keys(result);
  if (o.identify->parsed() || o.flash->parsed() || o.flashBoot->parsed())
    keys.set("kind", QString::fromStdString(o.kind));
  if (o.identify->parsed()) return Identify(app, o, out, err, keys);
  if (o.flash->parsed()) return Update(app, o, false, out, err, keys);
  if (o.flashBoot->parsed()) return Update(app, o, true, out, err, keys);
  if (o.alias->parsed()) return Alias(app, o, out, err, keys);
  // ee-defaults is the fallback once the other four are ruled out.
  return EeDefaults(app, o, out, err, keys);
}

std::unique_ptr<CliCommand> AddModuleGroup(CLI::App& app) {
  auto group = MakeCliGroup<ModuleCliOptions>([](ModuleCliOptions& options, CliContext& context) {
    // Runs before context.link() is asked for, so a TCP refusal happens without the channel being
    // used.
    if (const int checked = CheckModuleCommand(options, !context.channel.tcp.empty(), context.err);
        checked != kExitOk)
      return checked;
    options.settingsPath = ProgramSettingsPath();
    options.live = context.terminal;
    // Lives for the whole run: from here a signal sets the shared flag that options.stop reads,
    // instead of ending the process.
    StopOnInterrupt interrupt;
    options.stop = interrupt.predicate();
    const int status =
        RunModuleCommand(context.link(), options, context.out, context.err, &context.result);
    // Only a flash leaves the module in its boot loader; other commands return their own status
    // after an interrupt.
    if (interrupt.requested() && (options.flash->parsed() || options.flashBoot->parsed())) {
      return InterruptedExit(context.err,
                             "the module is left in its boot loader; run the same command again "
                             "to program it");
    }
    return status;
  });
  AddModuleCommands(app, group->options);
  return group;
}

}  // namespace tessar
