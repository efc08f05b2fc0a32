/*
 * Identifies a drive over Modbus in three steps. IdentificationStart copies the node, channel,
 * offline mode, identity and link flags out of the app. The Identification class runs its reads
 * against those copies, filling the Drive Info texts and choosing an object table.
 * RecordIdentification copies the results back into the app. A failed status read ends the run
 * unconnected; otherwise the status word selects a boot-loader or a normal sequence of reads, and
 * a later failed read only marks its own field as failed.
 */
#include "main/DriveIdentification.h"

#include <cstdio>
#include <optional>

#include "app/AppState.h"
#include "comm/CommSettings.h"

namespace tessar {

namespace {

// The 34 symbols of the configuration code: digits and letters without I and O.
constexpr char kOptionSymbols[] = "0123456789ABCDEFGHJKLMNPQRSTUVWXYZ";
// OptionSymbol indexes this table by bit number plus one, so a single bit 0..31 lands on index
// 1..32.
static_assert(sizeof kOptionSymbols - 1 == 34);

struct ModelPrefix {
  uint32_t type;
  const char* prefix;
};

// Drive type → model text prefix. Types 17, 20 and 21 depend on the subtype (see ModelText).
constexpr ModelPrefix kModels[] = {
    {9, "XPJxx ("},  {16, "PKR00 ("},  {18, "PKR02 ("}, {19, "PKR10 ("}, {48, "FKQL1 ("},
    {49, "JHZ00 ("}, {50, "ZNT00 ("},  {51, "HVX00 ("}, {52, "YLB00 ("}, {53, "ZNT01 ("},
    {55, "ZNT02 ("}, {56, "WQF00 ("},  {58, "BXQ02 ("}, {61, "ZNT04 ("}, {62, "ZNT03 ("},
    {63, "ZNT05 ("}, {64, "WQF01 ("},  {66, "ZNT07 ("}, {68, "GJU00 ("}, {69, "ZNT08 ("},
    {70, "OXP00 ("}, {71, "UQM00 ("},  {72, "YLB01 ("}, {74, "TZK00 ("}, {75, "RJV00 ("},
    {76, "WQF02 ("}, {78, "RJV01 ("},  {79, "ZNT10 ("}, {80, "RJV02 ("}, {81, "NFY00 ("},
    {82, "ZNT09 ("}, {83, "VYX00T ("},
};

std::string Format(const char* format, uint32_t value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Types below 9 or above 127 are boards, not listed models; ModelText names them only by family.
bool IsBoardType(uint32_t type) {
  return type < 9 || type > 127;
}

// One identification: the reads in their order, against copies of the link and identity
// records.
class Identification {
 public:
  Identification(ModbusMaster& master, IdentificationRecords& records)
      : master_(master), records_(records), node_(records.node) {}

  std::optional<int32_t> read(int reg, int words = 1) {
    ReadResult result;
    if (master_.ReadNWords(node_, reg, words, result) != 0) return std::nullopt;
    return result.value;
  }

  ConnectOutcome run();

 private:
  void readType(ConnectOutcome& out);
  void bootState(ConnectOutcome& out);
  void normalState(ConnectOutcome& out);
  std::string versionField(int reg);

  ModbusMaster& master_;
  IdentificationRecords& records_;
  int node_;
};

// Also sets FirmwareWord, to 0 when the read fails; normalState later uses that word for the
// option symbol and the object table.
std::string Identification::versionField(int reg) {
  const auto word = read(reg);
  records_.identity.FirmwareWord = word ? static_cast<uint32_t>(*word) : 0;
  return word ? VersionText(static_cast<uint32_t>(*word)) : kFailedField;
}

// The low byte of the word is the subtype and the next byte up is the type: 0x1201 gives type 18,
// subtype 1, model "PKR02 (01)". A failed read marks the board as K7B, with type and subtype 0.
void Identification::readType(ConnectOutcome& out) {
  DriveIdentity& id = records_.identity;
  const auto typeWord = read(0x40BC);
  if (!typeWord) {
    out.info.model = kFailedField;
    records_.flags.IsK7BBoard = true;
    id.DriveType = 0;
    id.DriveSubtype = 0;
    return;
  }
  id.DriveSubtype = static_cast<uint32_t>(*typeWord) & 0xFF;
  id.DriveType = (static_cast<uint32_t>(*typeWord) >> 8) & 0xFF;
  out.info.model = ModelText(id.DriveType, id.DriveSubtype);
  if (IsBoardType(id.DriveType)) records_.flags.IsK7BBoard = true;
}

// The boot loader gives no serial, status or measurement fields, so they show the empty mark. The
// optional-register flags are cleared so that ReadFlaggedRegister and the poll skip those
// registers.
void Identification::bootState(ConnectOutcome& out) {
  DriveIdentity& id = records_.identity;
  ConnectionFlags& link = records_.flags;
  out.info.firmware = out.info.checksum = out.info.temperature = out.info.voltage = kEmptyField;
  out.info.status = out.info.serialNumber = out.info.configurationCode = kEmptyField;

  // Only the family: the boot loader does not know the model.
  if (const auto typeWord = read(0x40BC)) {
    id.DriveSubtype = static_cast<uint32_t>(*typeWord) & 0xFF;
    id.DriveType = (static_cast<uint32_t>(*typeWord) >> 8) & 0xFF;
    // Types 48..127 get no family text here, so the model that readType gave stays.
    if (id.DriveType >= 16 && id.DriveType <= 47) {
      out.info.model = "PKR";
    } else if (id.DriveType >= 128) {
      out.info.model = "KZW";
    } else if (id.DriveType < 16) {
      out.info.model = "K7B";
    }
  } else {
    out.info.model = kFailedField;
  }

  id.ProductCode = 0;
  link.HasDriveRegister = link.HasDriveRegisterExt = link.HasStatusWord2 = link.HasAnalogIn = false;

  // Firmware is read only for types 51, 68 and 128 and up, and the checksum only for 128 and up;
  // other types keep the empty mark.
  if (id.DriveType == 51 || id.DriveType == 68) {
    out.info.firmware = versionField(0x40BB);
  } else if (id.DriveType >= 128) {
    const auto checksum = read(0x4098);
    out.info.checksum = checksum ? Format("%04XH", static_cast<uint32_t>(*checksum)) : kFailedField;
    out.info.firmware = versionField(0x40BB);
  }
  // The object table stays as it is.
}

void Identification::normalState(ConnectOutcome& out) {
  DriveIdentity& id = records_.identity;
  ConnectionFlags& link = records_.flags;
  // These flags are assumed present; ReadFlaggedRegister, in run and in the poll, clears each one
  // the drive fails to answer.
  link.HasDriveRegister = link.HasDriveRegisterExt = link.HasStatusWord2 = true;

  const auto serial = read(0x40A2, 2);
  // A missing serial shows the empty mark rather than the failed one.
  out.info.serialNumber = serial ? Format("%08X", static_cast<uint32_t>(*serial)) : kEmptyField;

  if (const auto productCode = read(0x40BA)) {
    id.ProductCode = static_cast<uint32_t>(*productCode);
    // Product code 0x470 or 0x471 with subtype 4 makes the board N682, which moves the firmware,
    // temperature and voltage registers into the 0x31xx block.
    if ((id.ProductCode == 0x470 || id.ProductCode == 0x471) && id.DriveSubtype == 4) {
      link.IsN682Board = true;
      link.IsK7BBoard = false;
      out.info.firmware = versionField(0x3109);
    } else {
      out.info.firmware = versionField(0x40BB);
    }
  } else {
    // With no product code the firmware field is only the high byte of 0x3000 and FirmwareWord is
    // 0. Temperature, voltage and boot version are then not read.
    id.ProductCode = kProductCodeUnknown;
    const auto version = read(0x3000);
    out.info.firmware =
        version ? Format("%02X", (static_cast<uint32_t>(*version) >> 8) & 0xFF) : kFailedField;
    id.FirmwareWord = 0;
  }

  // Configuration code: variant letter, option symbol, product code.
  const auto variant = read(0x40BD);
  // A failed variant read gives the letter C. The option symbol stays Z unless the firmware word
  // is at least 0x125 or the drive is a Varello. Example: letter A, option word 8 and product code
  // 0x470 give "A4470".
  const char letter = variant ? static_cast<char>(*variant & 0xFF) : 'C';
  char symbol = 'Z';
  if (id.FirmwareWord >= 0x125 || id.IsVarelloDrive()) {
    const auto options = read(0xAAAA, 2);
    symbol = options ? OptionSymbol(static_cast<uint32_t>(*options)) : '?';
  }
  // A variant byte of 0 has no character to show.
  out.info.configurationCode = (letter != '\0' ? std::string(1, letter) : std::string()) + symbol +
                               Format("%03X", id.ProductCode);

  // Chosen only here, so a boot-state run leaves objectTable empty and the app keeps its current
  // table.
  records_.objectTable =
      AutomaticTableChoice(link.IsK7BBoard, link.IsN682Board, static_cast<int>(id.DriveType),
                           static_cast<int>(id.FirmwareWord));

  const auto checksum = read(0x4098);
  out.info.checksum = checksum ? Format("%04XH", static_cast<uint32_t>(*checksum)) : kFailedField;

  if (id.ProductCode != kProductCodeUnknown) {
    const auto temperature = read(TemperatureRegister(link.IsN682Board));
    // The temperature word is read as signed 16 bits: 0xFFF6 shows as -10.
    out.info.temperature =
        temperature ? std::to_string(static_cast<int16_t>(*temperature)) : kFailedField;
    const auto voltage = read(VoltageRegister(link.IsN682Board));
    out.info.voltage = voltage ? std::to_string(*voltage) : kFailedField;
  }

  link.HasAnalogIn = read(0x1120).has_value();
}

ConnectOutcome Identification::run() {
  ConnectOutcome out;
  DriveIdentity& id = records_.identity;
  ConnectionFlags& link = records_.flags;

  // On TCP the link is closed and reopened before any read.
  if (records_.tcpChannel) {
    master_.CloseLink();
    if (master_.OpenLink() != 0) {
      out.error = "Unable to contact Host!";
      return out;
    }
  }
  // Set before the status read, so even a failed run carries the new node back into the app.
  link.NodeId = node_;
  // Cleared so that a product code left by an earlier drive does not carry over.
  id.ProductCode = 0;

  const auto status = read(0x4000);
  if (!status) {
    out.error = "Unable to establish a connection with the drive!";
    return out;
  }
  id.DriveStatusWord = static_cast<uint32_t>(*status);
  out.info.status = Format("%08XH", id.DriveStatusWord);

  link.IsK7BBoard = false;
  link.IsN682Board = false;
  readType(out);

  // Offline mode overrides the model, the type and the board flags after readType, so normalState
  // sees type 16.
  if (records_.offline) {
    out.info.model = "SIM (00)";
    link.IsK7BBoard = false;
    link.IsN682Board = false;
    id.DriveType = 16;
  }

  if (id.BootState()) {
    bootState(out);
  } else {
    normalState(out);
  }

  if (id.ProductCode != kProductCodeUnknown) {
    const auto boot = read(0x4099);
    out.info.bootVersion = boot ? VersionText(static_cast<uint32_t>(*boot)) : kFailedField;
  }

  link.DriveConnected = true;
  out.connected = true;

  // Taken before the read. With the flag clear nothing is read and the value is whatever the
  // copied identity held, so that value cannot raise the emergency.
  const bool hadDriveRegister = link.HasDriveRegister;
  ReadFlaggedRegister(master_, node_, kDriveRegister, link.HasDriveRegister, id.DriveRegisterValue);
  ReadFlaggedRegister(master_, node_, kDriveRegisterExt, link.HasDriveRegisterExt,
                      id.DriveRegisterExtValue);
  out.emergency = hadDriveRegister && (id.DriveRegisterValue & kEmergencyBit) != 0;
  return out;
}

}  // namespace

// Example: 0x010A gives "V01 r0A"; only the low 16 bits count.
std::string VersionText(uint32_t word) {
  char text[16];
  std::snprintf(text, sizeof text, "V%02X r%02X", (word >> 8) & 0xFF, word & 0xFF);
  return text;
}

std::string ModelText(uint32_t type, uint32_t subtype) {
  const std::string sub = Format("%02X", subtype) + ")";
  if (IsBoardType(type)) {
    const char* prefix = type == 2 ? "ZRB (" : type < 128 ? "K7B (" : "KZW (";
    return prefix + sub;
  }
  switch (type) {
    case 17:
      return (subtype == 2 ? "PKR01H (" : "PKR01L (") + sub;
    case 20:
      return (subtype != 0 ? "PKR30H (" : "PKR30L (") + sub;
    case 21:
      return (subtype != 0 ? "PKR31H (" : "PKR31L (") + sub;
    default:
      break;
  }
  for (const ModelPrefix& model : kModels)
    if (model.type == type) return model.prefix + sub;
  return "???? (" + sub;
}

// The zero and all-ones words are tested first, and a word with more than one bit set fails the
// power-of-two test. For a single bit, its position plus one indexes the symbols: 0x8 is bit 3 and
// gives '4', and bit 31 gives 'Y', so Z never comes from a single bit.
char OptionSymbol(uint32_t optionWord) {
  if (optionWord == 0) return '0';
  if (optionWord == 0xFFFFFFFFu) return 'Z';
  if ((optionWord & (optionWord - 1)) != 0) return '?';
  int bit = 0;
  while ((optionWord >> bit) != 1u)
    ++bit;
  return kOptionSymbols[bit + 1];
}

int TemperatureRegister(bool n682Board) {
  return n682Board ? 0x3106 : 0x100C;
}

int VoltageRegister(bool n682Board) {
  return n682Board ? 0x3105 : 0x100B;
}

int TemperatureRegister(const LinkState& link) {
  return TemperatureRegister(link.IsN682Board);
}

int VoltageRegister(const LinkState& link) {
  return VoltageRegister(link.IsN682Board);
}

// When present is already false nothing is read and value is left as it was. A failure clears
// present, so later calls skip the register.
void ReadFlaggedRegister(ModbusMaster& master, int node, int reg, bool& present, uint32_t& value) {
  if (!present) return;
  ReadResult result;
  const bool failed = master.ReadNWords(node, reg, 1, result) != 0;
  if (failed) present = false;
  value = failed ? 0 : static_cast<uint32_t>(result.value);
}

void ReadDriveRegisters(AppState& app, int node) {
  LinkState& link = app.link;
  ReadFlaggedRegister(app.master, node, kDriveRegister, link.HasDriveRegister,
                      app.identity.DriveRegisterValue);
  ReadFlaggedRegister(app.master, node, kDriveRegisterExt, link.HasDriveRegisterExt,
                      app.identity.DriveRegisterExtValue);
}

// Only copies, so the worker's reads never touch the app. The channel counts as TCP when the
// settings' channel byte equals Channel::ModbusTcp.
IdentificationRecords IdentificationStart(const AppState& app, int node) {
  IdentificationRecords records;
  records.node = node;
  records.tcpChannel = app.settings.channel == static_cast<uint8_t>(Channel::ModbusTcp);
  records.offline = app.link.OfflineMode;
  records.identity = app.identity;
  const LinkState& link = app.link;
  records.flags = ConnectionFlags{
      link.NodeId,         link.DriveConnected, link.HasDriveRegister, link.HasDriveRegisterExt,
      link.HasStatusWord2, link.HasAnalogIn,    link.IsK7BBoard,       link.IsN682Board};
  return records;
}

// The table choice is reset first, so a run that never reaches normalState asks for no change of
// table.
void IdentifyDrive(ModbusMaster& master, IdentificationRecords& records) {
  records.objectTable.reset();
  records.outcome = Identification(master, records).run();
}

// Copies the identity and every connection flag back; the object table is selected only when the
// run chose one.
ConnectOutcome RecordIdentification(AppState& app, const IdentificationRecords& records) {
  app.identity = records.identity;
  LinkState& link = app.link;
  const ConnectionFlags& flags = records.flags;
  link.NodeId = flags.NodeId;
  link.DriveConnected = flags.DriveConnected;
  link.HasDriveRegister = flags.HasDriveRegister;
  link.HasDriveRegisterExt = flags.HasDriveRegisterExt;
  link.HasStatusWord2 = flags.HasStatusWord2;
  link.HasAnalogIn = flags.HasAnalogIn;
  link.IsK7BBoard = flags.IsK7BBoard;
  link.IsN682Board = flags.IsN682Board;
  if (records.objectTable) app.objects.SelectObjectTable(*records.objectTable);
  return records.outcome;
}

ConnectOutcome ConnectDrive(AppState& app, int node) {
  IdentificationRecords records = IdentificationStart(app, node);
  IdentifyDrive(app.master, records);
  return RecordIdentification(app, records);
}

void DisconnectDrive(AppState& app) {
  app.link.DriveConnected = false;
}

}  // namespace tessar
