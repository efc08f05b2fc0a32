/*
 * Reads an option module's or board's identity and state over Modbus at the module node and builds
 * a ModuleReading from them: named texts for the window's labels and named visibility flags for
 * its controls. Each Read function runs a fixed chain of register reads. A read the reading cannot
 * do without ends it through Stop, which keeps what was set so far and adds a message. Counters
 * and addresses that fail to read show placeholders instead. The helpers format versions and
 * checksums in hex the way the window shows them.
 */
#include "modules/ModuleIdentity.h"

#include <algorithm>

#include "comm/ModbusMaster.h"
#include "shared/ModuleRegisters.h"

namespace tessar {

namespace {

namespace m = module;

// Type codes, matched against the high byte of the type register; the third field is what
// ReadEthernetModule reads as `integrated`. A code not listed stops the reading as unrecognized.
constexpr ModuleType kTypes[] = {
    {m::kTypeWqf00cm, "WQF00CM", false}, {m::kTypeZiv02, "ZIV02", false},
    {m::kTypeZar01, "ZAR01", false},     {m::kTypeWqf01cm, "WQF01CM", false},
    {m::kTypeVir03, "VIR03", false},     {m::kTypeOxp00, "OXP00", true},
    {m::kTypeUqm00cm, "UQM00CM", false}, {m::kTypeTzk00, "TZK00", true},
    {m::kTypeWqf02cm, "WQF02CM", false},
};

// Uppercase and zero-padded to at least `digits`; a wider value is not cut. Hex(0x1A, 4) gives
// "001A".
QString Hex(uint32_t value, int digits) {
  return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

class Reader {
 public:
  explicit Reader(ModbusMaster& master) : master_(master) {}
  // Reads one or two words, combined as the master fills ReadResult.value; any nonzero return from
  // the master gives nothing.
  std::optional<uint32_t> value(int reg, int words = 1) {
    ReadResult result;
    if (master_.ReadNWords(m::kNode, reg, words, result) != 0) return std::nullopt;
    return static_cast<uint32_t>(result.value);
  }
  std::optional<QString> text(int reg, int words) {
    ReadResult result;
    if (master_.ReadNWords(m::kNode, reg, words, result) != 0) return std::nullopt;
    return RegisterText(result.bytes.data(), words);
  }

 private:
  ModbusMaster& master_;
};

// Keeps every field and visibility already set and marks the reading unfinished, so the window can
// still show what was read before the failure.
ModuleReading Stop(ModuleReading reading, const char* message) {
  reading.completed = false;
  reading.error = QString::fromLatin1(message);
  return reading;
}

QString Decimal(std::optional<uint32_t> value) {
  return value ? QString::number(*value) : QStringLiteral("???");
}

// Only the low nibble counts, and only its four single-bit values have names: 0x12 gives
// Preoperational, while 0x03 or 0 gives Other.
QString EtherCatState(uint32_t alStatus) {
  switch (alStatus & 0x0F) {
    case 1:
      return QStringLiteral("Init");
    case 2:
      return QStringLiteral("Preoperational");
    case 4:
      return QStringLiteral("Safe Operational");
    case 8:
      return QStringLiteral("Operational");
    default:
      return QStringLiteral("Other");
  }
}

}  // namespace

// The last entry with the name wins; the text is empty when the name was never set.
QString ModuleReading::field(const QString& name) const {
  QString text;
  for (const auto& [key, value] : fields)
    if (key == name) text = value;
  return text;
}

// The last entry wins; nothing when the control was never named, which is distinct from an
// explicit false.
std::optional<bool> ModuleReading::shown(const QString& name) const {
  std::optional<bool> visible;
  for (const auto& [key, value] : visibility)
    if (key == name) visible = value;
  return visible;
}

// Stops at the first zero byte or after words*2 bytes, and a negative count gives empty text; each
// byte becomes one Latin-1 character.
QString RegisterText(const uint8_t* bytes, int words) {
  const auto limit = static_cast<size_t>(std::max(words, 0)) * 2;
  const auto end = std::find(bytes, bytes + limit, uint8_t{0});
  return QString::fromLatin1(reinterpret_cast<const char*>(bytes),
                             static_cast<qsizetype>(end - bytes));
}

std::optional<ModuleType> FindModuleType(uint8_t code) {
  for (const ModuleType& type : kTypes)
    if (type.code == code) return type;
  return std::nullopt;
}

// 0x0105 gives "V01 r05".
QString VersionText(uint16_t version) {
  return QStringLiteral("V%1 r%2").arg(Hex(version >> 8, 2), Hex(version & 0xFF, 2));
}

// 0x12AB gives "12ABH".
QString ChecksumText(uint16_t value) {
  return Hex(value, 4) + QStringLiteral("H");
}

ModuleReading ReadEthernetModule(ModbusMaster& master) {
  Reader module(master);
  ModuleReading r;
  const auto status = module.value(m::kStatusRegister, 2);
  if (!status) return Stop(r, "Unable to communicate with DAV Module!");
  r.status = *status;

  std::optional<ModuleType> type;
  // A type register that cannot be read marks a first-generation module, not an error; one that
  // reads must carry a listed code.
  if (const auto typeWord = module.value(m::kTypeRegister)) {
    r.type = static_cast<uint8_t>(*typeWord >> 8);
    type = FindModuleType(r.type);
    if (!type) return Stop(r, "Unrecognized communication module!");
    // The read status is replaced by the fieldbus-up flag alone, so the boot-only test and the
    // link test below both see that value.
    if (type->integrated) {
      // The drive's own EtherCAT side reports no link state here.
      r.status = m::kStatusFieldbusUp;
      r.show("EE_DEFAULT_NEW", true);
    }
    r.show("BOOT_CK", false);
    r.show("LabelBootCk", false);
    for (const char* name : {"EE_DEFAULT", "ETH_STATION_ALIAS", "LabelAlias", "CHANGE_ALIAS"})
      r.show(name, true);
  } else {
    r.firstGeneration = true;
    r.show("BOOT_CK", true);
    r.show("LabelBootCk", true);
    for (const char* name : {"EE_DEFAULT", "ETH_STATION_ALIAS", "LabelAlias", "CHANGE_ALIAS"})
      r.show(name, false);
  }

  // With only the boot loader there is no firmware to read. The firmware fields get placeholders
  // and the alias and TCP controls are hidden, but the boot part below is still read.
  r.bootOnly = r.status == m::kStatusBootOnly;
  if (r.bootOnly) {
    r.set("FW_VERS", QStringLiteral("<< Missing >>"));
    r.set("FW_CK", QString());
    r.set("ETH_STATUS", QStringLiteral("<< Undefined >>"));
    r.set("ETH_ALSTATUSCODE", QStringLiteral("----"));
    for (const char* name :
         {"ETH_STATION_ALIAS", "LabelAlias", "CHANGE_ALIAS", "EE_DEFAULT", "GroupBoxTCP"})
      r.show(name, false);
  } else {
    bool etherCat = true;
    // First-generation modules give their firmware as a name text. Later ones give a configuration
    // code, and a code below kModbusTcpConfiguration means EtherCAT, which decides which controls
    // show.
    if (r.firstGeneration) {
      const auto name = module.text(m::kFirmwareNameRegister, m::kNameWords);
      if (!name) return Stop(r, "Unable to read Firmware Name!");
      r.set("FW_VERS", *name);
    } else {
      const auto configuration = module.value(m::kConfigurationRegister);
      if (!configuration) return Stop(r, "Unable to read Configuration Code!");
      r.configuration = static_cast<uint16_t>(*configuration);
      etherCat = r.configuration < m::kModbusTcpConfiguration;
      for (const char* name :
           {"ETH_STATUS", "ETH_ALSTATUSCODE", "ETH_STATION_ADR", "LabelStatus", "LabelAlStatusCode",
            "LabelAddress", "ETH_STATION_ALIAS", "LabelAlias", "CHANGE_ALIAS", "EE_DEFAULT"})
        r.show(name, etherCat);
      r.show("GroupBoxTCP", !etherCat);
      const auto version = module.value(m::kFirmwareVersionRegister);
      if (!version) return Stop(r, "Unable to read Firmware Name!");
      r.firmwareVersion = static_cast<uint16_t>(*version);
      // WQF00CM with configuration 0x0A1 and version 0x0105 gives "WQF00CM Fw C0A1 V01 r05".
      r.set("FW_VERS", QStringLiteral("%1 Fw C%2 %3")
                           .arg(QString::fromLatin1(type->name), Hex(r.configuration, 3),
                                VersionText(r.firmwareVersion)));
    }
    const auto checksum = module.value(m::kFirmwareChecksumRegister);
    if (!checksum) return Stop(r, "Unable to read Firmware Checksum!");
    r.set("FW_CK", ChecksumText(static_cast<uint16_t>(*checksum)));

    if (etherCat) {
      // The AL status is read only when the fieldbus-up bit is set, as two words: the low word
      // gives the state, the high word the code. 0x001D0004 shows Safe Operational and "001DH".
      if ((r.status & m::kStatusFieldbusUp) != 0) {
        r.statusFault = false;
        if (const auto al = module.value(m::kAlStatusRegister, 2)) {
          r.set("ETH_STATUS", EtherCatState(*al & 0xFFFF));
          r.set("ETH_ALSTATUSCODE", Hex(*al >> 16, 4) + QStringLiteral("H"));
        } else {
          r.set("ETH_STATUS", QStringLiteral("<< Undefined >>"));
          r.set("ETH_ALSTATUSCODE", QStringLiteral("----"));
        }
      } else {
        r.statusFault = true;
        r.set("ETH_STATUS", QStringLiteral("Internal Missing Communication!"));
      }
      // First-generation modules get no alias read.
      r.set("ETH_STATION_ADR", Decimal(module.value(m::kStationAddressRegister)));
      if (!r.firstGeneration)
        r.set("ETH_STATION_ALIAS", Decimal(module.value(m::kStationAliasRegister)));
    } else {
      const char* names[] = {"MTCPREAD", "MTCPREADERR", "MTCPWRITE", "MTCPWRITEERR"};
      for (size_t i = 0; i < 4; ++i)
        r.set(names[i], Decimal(module.value(m::kTcpCounterRegisters[i], 2)));
    }
  }

  // The boot name and checksum are set before the prefix test, so a module that fails it still
  // shows them beside the error.
  if (r.firstGeneration) {
    const auto boot = module.text(m::kBootVersionRegister, m::kBootNameWords);
    if (!boot) return Stop(r, "Unable to read Boot Name!");
    r.set("BOOT_VERS", *boot);
    const auto bootChecksum = module.value(m::kBootChecksumRegister);
    if (!bootChecksum) return Stop(r, "Unable to read Boot Checksum!");
    r.set("BOOT_CK", ChecksumText(static_cast<uint16_t>(*bootChecksum)));
    if (!boot->startsWith(QLatin1String("DAV")))
      return Stop(r, "The Communication Module detected is not an EtherCAT Communication Module!");
  } else {
    // A boot word of 0x0203 gives "WQF00CM Boot V02 r03" for that type.
    const auto boot = module.value(m::kBootVersionRegister);
    if (!boot) return Stop(r, "Unable to read Boot Name!");
    r.set("BOOT_VERS",
          QStringLiteral("%1 Boot V%2 r%3")
              .arg(QString::fromLatin1(type->name), Hex(*boot >> 8, 2), Hex(*boot & 0xFF, 2)));
  }
  r.completed = true;
  return r;
}

// Uses the same status read and boot-only test as ReadEthernetModule but has no type register; the
// module is identified only by its boot name starting with "ZAD", checked last.
ModuleReading ReadProfibusModule(ModbusMaster& master) {
  Reader module(master);
  ModuleReading r;
  const auto status = module.value(m::kStatusRegister, 2);
  if (!status) return Stop(r, "Unable to communicate with ZAD Module!");
  r.status = *status;
  r.bootOnly = r.status == m::kStatusBootOnly;
  if (r.bootOnly) {
    r.set("APP_VERS", QStringLiteral("<< None >>"));
    r.set("FW_VERS", QStringLiteral("<< Missing >>"));
    r.set("FW_CK", QString());
    r.set("ZAD_STATUS", QStringLiteral("<< Undefined >>"));
    r.set("ZAD_CYCLE", QStringLiteral("????"));
  } else {
    const auto application = module.text(m::kApplicationNameRegister, m::kNameWords);
    if (!application) return Stop(r, "Unable to read Application Name!");
    r.set("APP_VERS", *application);
    const auto firmware = module.text(m::kFirmwareNameRegister, m::kNameWords);
    if (!firmware) return Stop(r, "Unable to read Firmware Name!");
    // The last three characters are dropped when there are at least three; a shorter name shows
    // whole.
    r.set("FW_VERS", firmware->size() < 3 ? *firmware : firmware->chopped(3));
    const auto checksum = module.value(m::kBoardChecksumRegister);
    if (!checksum) return Stop(r, "Unable to read Firmware Checksum!");
    r.set("FW_CK", ChecksumText(static_cast<uint16_t>(*checksum)));
    if ((r.status & m::kStatusFieldbusUp) != 0) {
      r.statusFault = false;
      static const char* const kStates[] = {"Waiting Parameters from Master",
                                            "Waiting Configuration from Master",
                                            "Data Exchange with Master in Progress", "Error"};
      // The low two bits pick one of the four texts, so any readable state has a name.
      const auto state = module.value(m::kProfibusStateRegister);
      r.set("ZAD_STATUS",
            state ? QString::fromLatin1(kStates[*state & 3]) : QStringLiteral("<< Undefined >>"));
      // 30 units (1.5 ms) give (30+10)/20 = 2; 29 units give 1.
      const auto cycle = module.value(m::kProfibusCycleRegister);
      // Units of 50 µs, shown in whole milliseconds rounded half up.
      r.set("ZAD_CYCLE", cycle ? QString::number((*cycle + 10) / 20) : QStringLiteral("????"));
    } else {
      r.statusFault = true;
      r.set("ZAD_STATUS", QStringLiteral("Internal Missing Communication!"));
      r.set("ZAD_CYCLE", QStringLiteral("????"));
    }
  }
  // Read whether or not the module is boot-only; a missing boot name or checksum stops the
  // reading.
  const auto boot = module.text(m::kBootVersionRegister, m::kBootNameWords);
  if (!boot) return Stop(r, "Unable to read Boot Name!");
  r.set("BOOT_VERS", *boot);
  const auto bootChecksum = module.value(m::kBootChecksumRegister);
  if (!bootChecksum) return Stop(r, "Unable to read Boot Checksum!");
  r.set("BOOT_CK", ChecksumText(static_cast<uint16_t>(*bootChecksum)));
  if (!boot->startsWith(QLatin1String("ZAD")))
    return Stop(r, "The Communication Module detected is not a Profibus Communication Module!");
  r.completed = true;
  return r;
}

ModuleReading ReadQwv00Board(ModbusMaster& master) {
  Reader board(master);
  ModuleReading r;
  const auto status = board.value(m::kStatusRegister, 2);
  // The type is read only after a good status read, and either failure is reported as one
  // communication error.
  const auto type = status ? board.value(m::kTypeRegister) : std::nullopt;
  if (!status || !type) return Stop(r, "Unable to communicate with QWV00 Board!");
  r.status = *status;
  r.type = static_cast<uint8_t>(*type >> 8);
  // The high byte must be the QWV00 code; the low byte follows "QWV00V" in hex, so 0x03 gives
  // "QWV00V03".
  if ((*type >> 8) != m::kTypeQwv00) return Stop(r, "Unrecognized board!");
  r.set("BOARD_TYPE", QStringLiteral("QWV00V") + Hex(*type & 0xFF, 2));
  r.bootOnly = r.status == m::kStatusBootOnly;
  if (r.bootOnly) {
    r.set("FW_VERS", QStringLiteral("Missing"));
    r.set("FW_CK", QStringLiteral("----"));
  } else {
    const auto version = board.value(m::kFirmwareVersionRegister);
    if (version) r.firmwareVersion = static_cast<uint16_t>(*version);
    r.set("FW_VERS",
          version ? VersionText(static_cast<uint16_t>(*version)) : QStringLiteral("????"));
    const auto checksum = board.value(m::kBoardChecksumRegister);
    r.set("FW_CK",
          checksum ? ChecksumText(static_cast<uint16_t>(*checksum)) : QStringLiteral("????"));
  }
  const auto boot = board.value(m::kBootVersionRegister);
  r.set("BOOT_VERS", boot ? VersionText(static_cast<uint16_t>(*boot)) : QStringLiteral("????"));
  r.completed = true;
  return r;
}

}  // namespace tessar
