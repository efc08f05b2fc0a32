/*
 * Reads the drive's telemetry blocks through the Modbus master and turns them into display texts
 * kept by name in one field map. Each read method decodes its registers into a member and then
 * runs the matching show method to rewrite its fields. Most read methods change nothing when a
 * read fails. readIdentity instead shows, register by register, whether each one answered. The
 * peripherals' writes-per-hour figure uses the working seconds from the last successful
 * working-parameters read, so that read belongs first.
 */
#include "diag/DriveTelemetry.h"

#include <cstdio>

#include "app/AppState.h"
#include "comm/ModbusMaster.h"

namespace tessar {

namespace {

constexpr const char* kUnread = "???";
constexpr const char* kFailed = "????";

struct BoardModel {
  uint16_t code;
  const char* name;
};

// ProductCodeLabel looks up models here by the upper 16 bits of a product code. A code that is not
// listed has no name.
constexpr BoardModel kBoardModels[] = {
    {1155, "PKR00"}, {1286, "PKR01"}, {1305, "PKR02"},    {1121, "PKR10"}, {1345, "PKR30"},
    {1383, "PKR31"}, {1398, "JHZ00"}, {1590, "VYX00_XX"}, {1570, "GJU00"}, {1396, "HVX00"},
    {1393, "YLB00"}, {1413, "ZNT00"}, {1537, "ZNT01"},    {1538, "ZNT02"}, {1552, "ZNT03"},
    {1559, "ZNT04"}, {1573, "ZNT05"}, {1587, "ZNT07"},    {1591, "ZNT08"}, {1633, "ZNT09"},
    {1635, "ZNT10"}, {1593, "YLB01"}, {1554, "WQF00"},    {1576, "WQF01"}, {1623, "WQF02"},
    {1558, "BXQ02"}, {1601, "OXP00"}, {1603, "UQM00"},    {1609, "TZK00"}, {1608, "RJV00"},
    {1621, "RJV01"}, {1634, "RJV02"}, {1637, "NFY00"},
};

// The blocks are byte images of the drive's records: little-endian fields over the reply.
int16_t Word(const ReadResult& r, int w) {
  // The low byte comes first and the result is signed: bytes 0x34 0x12 give 0x1234, and bytes 0xFF
  // 0xFF give -1.
  return static_cast<int16_t>(r.bytes[2 * w] | r.bytes[2 * w + 1] << 8);
}
uint32_t Long(const ReadResult& r, int w) {
  // Word w is the low half and w+1 the high half. Going through uint16_t stops the low word's sign
  // from filling the upper bits, so words 0x5678 and 0x1234 give 0x12345678.
  return static_cast<uint32_t>(static_cast<uint16_t>(Word(r, w))) |
         static_cast<uint32_t>(static_cast<uint16_t>(Word(r, w + 1))) << 16;
}

std::string Decimal(long long value) {
  return std::to_string(value);
}

std::string Hex2(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", value & 0xFF);
  return text;
}

}  // namespace

std::string BoardModelName(uint32_t modelCode) {
  for (const BoardModel& model : kBoardModels)
    if (model.code == modelCode) return model.name;
  return "???";
}

std::string ProductCodeLabel(uint32_t productCode) {
  if (productCode == kNotWritten) return "";
  return BoardModelName(productCode >> 16) + "V" + Hex2(productCode & 0xFF);
}

std::string RevisionLabel(uint32_t revisionNumber) {
  if (revisionNumber == kNotWritten) return "";
  // Hex2 keeps only one byte, so "Mnt" shows bits 16..23 and "PCB" shows bits 0..7: 0x00030012
  // gives "Mnt03 PCB12".
  return "Mnt" + Hex2(revisionNumber >> 16) + " PCB" + Hex2(revisionNumber & 0xFF);
}

std::string Hex8(uint32_t value) {
  char text[12];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

std::string DomainErrorHint(uint32_t bits) {
  std::string hint;
  for (int bit = 0; bit < 32; ++bit)
    if ((bits >> bit & 1U) != 0) hint += "Bit #" + std::to_string(bit) + " ";
  return hint;
}

WorkingTimeParts SplitWorkingTime(uint32_t seconds) {
  // The count is taken as signed, so counts from 0x80000000 up split into negative parts. 3725
  // splits into 1 hour, 2 minutes and 5 seconds.
  const auto signedSeconds = static_cast<int32_t>(seconds);
  return {signedSeconds / 3600, signedSeconds % 3600 / 60, signedSeconds % 60};
}

uint32_t WritesPerHour(uint32_t writes, uint32_t workingSeconds) {
  const uint32_t hours = workingSeconds / 3600;
  // Only whole hours count, so under an hour gives 0 instead of dividing by zero. For example,
  // 7200 writes over 7300 seconds is 2 hours and gives 3600.
  return hours == 0 ? 0 : writes / hours;
}

DriveTelemetry::DriveTelemetry(AppState& app)
    : master_(app.master), link_(app.link), identity_(app.identity) {
  for (const char* name : {"MIN_TEMP",
                           "MAX_TEMP",
                           "AVG_TEMP",
                           "WORK_HH",
                           "WORK_HM",
                           "WORK_HS",
                           "BURN_H",
                           "SWON_CNT",
                           "PCODE",
                           "RNUM",
                           "SNUM",
                           "EESPI_STATUS",
                           "EESPI_WR_CNT",
                           "EESPI_VER_CNT",
                           "EESPI_TIMEOUT_CNT",
                           "EESPI_WRITE_CNT",
                           "EESPI_DOM_ERR",
                           "WH_WC_RATIO",
                           "SCI_TX_CNT",
                           "SCI_RX_CNT",
                           "SCI_RX_FAIL",
                           "CAN_BUSOFF_CNT"}) {
    // The preset makes a block that was never read show the failure text rather than an empty one.
    fields_[name] = kFailed;
  }
  for (const AlarmCounterField& alarm : kAlarmCounterFields)
    fields_[alarm.field] = kFailed;
  fields_["PCODE_LAB"] = kUnread;
  fields_["RNUM_LAB"] = kUnread;
}

std::string DriveTelemetry::field(const std::string& name) const {
  const auto it = fields_.find(name);
  return it == fields_.end() ? std::string() : it->second;
}

bool DriveTelemetry::varello() const {
  // Drive types from 48 to 127, both included, count here. For these drives the identity and
  // peripheral reads take extra registers.
  return identity_.DriveType >= 48 && identity_.DriveType <= 127;
}

int DriveTelemetry::readDriveType(int node) {
  // A read that failed leaves in the master whatever the exchange before it brought: no drive
  // type of this drive. Every window takes the drive type from here, so it stays as it was.
  ReadResult result;
  if (master_.ReadNWords(node, kDriveTypeRegister, 1, result) != 0) return 1;
  const auto value = static_cast<uint32_t>(result.value);
  // The high byte is the type and the low byte the subtype: 0x3005 gives type 48, subtype 5.
  identity_.DriveType = value >> 8 & 0xFF;
  identity_.DriveSubtype = value & 0xFF;
  return 0;
}

int DriveTelemetry::readWorkingParameters(int node) {
  // On failure, working_ and the fields keep their last values.
  if (ReadWorkingParameters(master_, node, identity_, working_) != 0) return 1;
  showWorkingParameters();
  return 0;
}

void DriveTelemetry::showWorkingParameters() {
  fields_["MIN_TEMP"] = Decimal(working_.minTemperature);
  fields_["MAX_TEMP"] = Decimal(working_.maxTemperature);
  fields_["AVG_TEMP"] = Decimal(working_.averageTemperature);
  const WorkingTimeParts time = SplitWorkingTime(working_.workingSeconds);
  fields_["WORK_HH"] = Decimal(time.hours);
  fields_["WORK_HM"] = Decimal(time.minutes);
  fields_["WORK_HS"] = Decimal(time.seconds);
  fields_["BURN_H"] = Decimal(static_cast<int32_t>(working_.burnInSeconds) / 3600);
  fields_["SWON_CNT"] = Decimal(working_.switchOnCount);
}

int DriveTelemetry::readAlarmCounters(int node) {
  ReadResult block;
  if (master_.ReadNWords(node, kAlarmCountersRegister, kAlarmCountersWords, block) != 0) return 1;
  // Every word is kept, and each alarm field then shows the word at its own index.
  for (int w = 0; w < kAlarmCountersWords; ++w)
    alarms_[static_cast<size_t>(w)] = Word(block, w);
  for (const AlarmCounterField& alarm : kAlarmCounterFields)
    fields_[alarm.field] = Decimal(alarms_[static_cast<size_t>(alarm.word)]);
  return 0;
}

int DriveTelemetry::readIdentity(int node) {
  const auto read32 = [&](int reg, uint32_t& value) {
    ReadResult result;
    if (master_.ReadNWords(node, reg, 2, result) != 0) return false;
    value = static_cast<uint32_t>(result.value);
    return true;
  };
  // All three registers are read even after one fails, so each field reports on its own register.
  product_.serialRead = read32(kSerialNumberRegister, product_.serialNumber);
  product_.productRead = read32(kProductIdRegister, product_.productCode);
  product_.revisionRead = read32(kRevisionNumberRegister, product_.revisionNumber);
  // Resetting the motor type keeps a value from an earlier read from staying. It is read only for
  // varello drives, and a failed read leaves -1 without failing the method.
  product_.motorType = -1;
  if (varello()) {
    ReadResult result;
    if (master_.ReadNWords(node, kMotorTypeRegister, 1, result) == 0)
      product_.motorType = static_cast<int>(result.value);
  }
  showIdentity();
  // Returns 0 only when serial, product and revision all answered.
  return product_.serialRead && product_.productRead && product_.revisionRead ? 0 : 1;
}

void DriveTelemetry::showIdentity() {
  // A register that did not answer shows that it did not, never an older value.
  fields_["PCODE"] = product_.productRead ? Hex8(product_.productCode) : kFailed;
  fields_["RNUM"] = product_.revisionRead ? Hex8(product_.revisionNumber) : kFailed;
  fields_["SNUM"] = product_.serialRead ? Hex8(product_.serialNumber) : kFailed;
  fields_["PCODE_LAB"] = product_.productRead ? ProductCodeLabel(product_.productCode) : "";
  fields_["RNUM_LAB"] = product_.revisionRead ? RevisionLabel(product_.revisionNumber) : "";
}

int DriveTelemetry::readPeripherals(int node) {
  ReadResult block;
  if (master_.ReadNWords(node, kPeripheralsRegister, kPeripheralsWords, block) != 0) return 1;
  PeripheralCounters read;
  read.eepromStatus = Word(block, 1);
  read.eepromWriteTimeouts = Word(block, 2);
  read.eepromVerifyCount = Word(block, 3);
  read.spiTimeouts = Word(block, 4);
  read.domainErrors = Long(block, 10);
  // Values go into locals and are stored only after the last read succeeds, so a failed read
  // changes no member. The write count starts from the last stored count and keeps it when no
  // newer one is read.
  uint32_t writes = eepromWrites_;
  if (varello()) {
    ReadResult record;
    // For varello drives the write count is the long at words 8..9 of the working-parameters
    // record. A failure here fails the whole method.
    if (master_.ReadNWords(node, drive::kWorkingParametersRegister, 16, record) != 0) return 1;
    writes = Long(record, 8);
  } else if (identity_.FirmwareWord >= kExtendedCountersFirmware) {
    ReadResult counters;
    // Here a failed read keeps the previous write count without failing. Firmware below
    // kExtendedCountersFirmware never reads a count.
    if (master_.ReadNWords(node, kExtendedCountersRegister, 4, counters) == 0)
      writes = Long(counters, 2);
  }
  ReadResult comm;
  if (master_.ReadNWords(node, kCommCountersRegister, kCommCountersWords, comm) != 0) return 1;
  read.modbusTx = Word(comm, 1);
  read.modbusRx = Word(comm, 2);
  read.modbusRxFail = Word(comm, 3);
  read.canBusOff = Word(comm, 4);
  peripherals_ = read;
  eepromWrites_ = writes;
  showPeripherals();
  return 0;
}

void DriveTelemetry::showPeripherals() {
  fields_["EESPI_STATUS"] = Decimal(peripherals_.eepromStatus);
  fields_["EESPI_WR_CNT"] = Decimal(peripherals_.eepromWriteTimeouts);
  fields_["EESPI_VER_CNT"] = Decimal(peripherals_.eepromVerifyCount);
  fields_["EESPI_TIMEOUT_CNT"] = Decimal(peripherals_.spiTimeouts);
  fields_["EESPI_WRITE_CNT"] = Decimal(eepromWrites_);
  // Uses the working seconds from the last successful readWorkingParameters, not anything read in
  // this call.
  fields_["WH_WC_RATIO"] = Decimal(WritesPerHour(eepromWrites_, working_.workingSeconds));
  fields_["EESPI_DOM_ERR"] = Hex8(peripherals_.domainErrors);
  domainHint_ = DomainErrorHint(peripherals_.domainErrors);
  fields_["SCI_TX_CNT"] = Decimal(peripherals_.modbusTx);
  fields_["SCI_RX_CNT"] = Decimal(peripherals_.modbusRx);
  fields_["SCI_RX_FAIL"] = Decimal(peripherals_.modbusRxFail);
  fields_["CAN_BUSOFF_CNT"] = Decimal(peripherals_.canBusOff);
}

}  // namespace tessar
