/*
 * Adds the profinet group's show, set-ip and set-mac actions, which all fill one
 * ProfinetCliOptions. CheckProfinetCommand runs before the link opens: it turns --node into node
 * and, for a store, checks that the address splits into the right number of valid fields and that
 * --yes was given. RunProfinetCommand then either prints the reading or parses the address again
 * and stores it, filling the --json keys as it goes. AddProfinetGroup ties the three together
 * through AddLinkedGroup.
 */
#include "cli/ProfinetCli.h"

#include <CLI/CLI.hpp>
#include <QStringList>

#include "app/AppState.h"
#include "cli/CliJson.h"
#include "cli/CliValues.h"
#include "modules/ProfinetModule.h"

namespace tessar {

namespace {

// Empty parts are kept, so "1..2.3" gives four fields, one of them empty, and the field parser
// sees the empty one.
QStringList splitFields(const std::string& text, char separator) {
  return QString::fromStdString(text).split(QLatin1Char(separator));
}

// A drive failure gives kExitFailed, unlike the usage status of the argument checks.
int failed(std::ostream& err, const char* message) {
  err << "tessar-cli: " << message << "\n";
  return kExitFailed;
}

// What the interface reports; with --json what it did not tell is null.
int show(AppState& app, int node, std::ostream& out, std::ostream& err, JsonKeys& keys) {
  // Every field of the reading may be missing, so the keys are set first with null for what was
  // not read and --json still lists every key.
  const ProfinetReading r = ReadProfinet(app.master, node);
  keys.set({{"firmware", r.firmware ? ProfinetFirmwareText(*r.firmware) : QJsonValue()},
            {"product_code", JsonNumber(r.productCode)},
            {"ip", r.ip ? IpByteTexts(*r.ip).join('.') : QJsonValue()},
            {"mac", QJsonValue()},
            {"status", JsonNumber(r.status)},
            {"update_time_ms", JsonNumber(r.updateTime)}});
  if (r.firmware) out << "Firmware: " << ProfinetFirmwareText(*r.firmware).toStdString() << "\n";
  if (r.productCode) out << "Product Code: " << HexWordText(*r.productCode).toStdString() << "\n";
  if (r.ip) out << "IP Address: " << IpByteTexts(*r.ip).join('.').toStdString() << "\n";
  // The MAC arrives as three words, and the printout starts from word 2.
  if (r.mac[2]) {
    // Byte 5 first, as the window shows them.
    QStringList bytes;
    // Walks from word 2 down to word 0, each word giving its high byte, then its low byte. A
    // missing word stops the walk, so fewer than six bytes means no MAC line and the mac key stays
    // null.
    for (int i = 2; i >= 0; --i) {
      const auto word = r.mac[static_cast<size_t>(i)];
      if (!word) break;
      bytes << HexByteText(static_cast<uint8_t>(*word >> 8))
            << HexByteText(static_cast<uint8_t>(*word));
    }
    if (bytes.size() == 6) {
      out << "MAC Address: " << bytes.join('-').toStdString() << "\n";
      keys.set("mac", bytes.join('-'));
    }
  }
  if (r.status) out << "Status: " << HexWordText(*r.status).toStdString() << "H\n";
  if (r.updateTime) out << "Update Time: " << *r.updateTime << " ms\n";
  // Whatever was read has already been printed, so an incomplete reading still shows its fields
  // before the failure.
  if (!r.complete) return failed(err, "Unable to read data!");
  return kExitOk;
}

}  // namespace

// True when any of the three actions was given; null pointers mean the commands were not added.
bool ProfinetCliOptions::parsed() const {
  return (show != nullptr && show->parsed()) || (setIp != nullptr && setIp->parsed()) ||
         (setMac != nullptr && setMac->parsed());
}

void AddProfinetCommands(CLI::App& app, ProfinetCliOptions& o) {
  CLI::App* profinet =
      app.add_subcommand("profinet", "the ProfiNET interface of a Varello drive, at its node id");
  // profinet alone is not a command: exactly one action must follow.
  profinet->require_subcommand(1);
  o.show = profinet->add_subcommand("show", "print what the interface reports");
  o.setIp = profinet->add_subcommand("set-ip", "store a new IP address in the interface");
  o.setIp->add_option("ADDRESS", o.address, "A.B.C.D, each 0..255")->required();
  o.setMac = profinet->add_subcommand("set-mac", "store a new MAC address in the interface");
  o.setMac->add_option("ADDRESS", o.address, "XX-XX-XX-XX-XX-XX, hexadecimal bytes")->required();
  // Only the storing actions get --yes; without it the check refuses with a usage status, so
  // nothing is written.
  for (CLI::App* command : {o.setIp, o.setMac})
    command->add_flag("--yes", o.yes, "store without asking (needed to store at all)");
  for (CLI::App* command : {o.show, o.setIp, o.setMac}) {
    command->add_option("--node", o.nodeText, "Modbus address of the drive (decimal)")
        ->capture_default_str();
  }
}

int CheckProfinetCommand(ProfinetCliOptions& o, std::ostream& err) {
  // This also runs for show, so every action gets node here; a bad value stops before any link
  // opens.
  const auto node = ParseDecimal(o.nodeText, 1, 255);
  if (!node) {
    err << "tessar-cli: --node must be a decimal number 1..255\n";
    return kExitUsage;
  }
  o.node = static_cast<int>(*node);
  QString error;
  const bool ip = o.setIp->parsed();
  if (ip || o.setMac->parsed()) {
    const QStringList fields = splitFields(o.address, ip ? '.' : '-');
    // Both the field count and the parser must accept. "10.0.0" fails on the count alone and
    // leaves error empty, so the fixed A.B.C.D hint is printed.
    const bool valid = ip ? fields.size() == 4 && ParseIpFields(fields, &error).has_value()
                          : fields.size() == 6 && ParseMacFields(fields, &error).has_value();
    if (!valid) {
      err << "tessar-cli: bad address \"" << o.address << "\""
          << (error.isEmpty() ? std::string(ip ? ": give A.B.C.D" : ": give XX-XX-XX-XX-XX-XX")
                              : ": " + error.toStdString())
          << "\n";
      return kExitUsage;
    }
    // Asked only once the address is valid, so a bad address is reported first.
    if (!o.yes) {
      err << "tessar-cli: Are you sure to store new " << (ip ? "IP" : "MAC")
          << " Address? Give --yes to store it.\n";
      return kExitUsage;
    }
  }
  return kExitOk;
}

int RunProfinetCommand(AppState& app, const ProfinetCliOptions& o, std::ostream& out,
                       std::ostream& err, QJsonObject* result) {
  JsonKeys keys(result);
  keys.set("node", o.node);
  if (o.show->parsed()) return show(app, o.node, out, err, keys);
  // stored stays false unless the store succeeds, so a failed store still reports the address.
  keys.set(
      {{o.setIp->parsed() ? "ip" : "mac", QString::fromStdString(o.address)}, {"stored", false}});
  if (o.setIp->parsed()) {
    // Relies on CheckProfinetCommand having accepted this same address; no error text is wanted
    // here.
    const auto ip = ParseIpFields(splitFields(o.address, '.'), nullptr);
    if (StoreProfinetIp(app.master, o.node, *ip) != 0)
      return failed(err, "Unable to store new IP Address!");
  } else {
    const auto mac = ParseMacFields(splitFields(o.address, '-'), nullptr);
    if (StoreProfinetMac(app.master, o.node, *mac) != 0)
      return failed(err, "Unable to store new MAC Address!");
  }
  out << "New configuration stored succesfully!\n";
  keys.set("stored", true);
  return kExitOk;
}

std::unique_ptr<CliCommand> AddProfinetGroup(CLI::App& app) {
  return AddLinkedGroup<ProfinetCliOptions>(app, AddProfinetCommands, CheckProfinetCommand,
                                            RunProfinetCommand);
}

}  // namespace tessar
