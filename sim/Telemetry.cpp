/*
 * Models a drive's self-kept records: identity words, per-alarm, memory and communication
 * counters, and on Varello drives a guarded motor type. The constructor seeds the counters from a
 * fixed per-profile table. build() claims the registers, refresh() copies the counters into the
 * map as byte-swapped words, and checkWrite()/written() vet and apply writes to the motor type and
 * the telemetry reset command.
 */
#include "sim/Telemetry.h"

#include "shared/DriveCommands.h"

namespace sim {

namespace {

struct Record {
  DriveProfileId profile;
  uint32_t productId;  // model code << 16 | board version
  uint32_t revision;   // maintenance level in bits 16..23, PCB revision in the low byte
  // Alarm counters by word: P0 P1 P2 P3 P6 at 1..5, S1 S3 S6 S7 at 7..10, the trigger noise at
  // 11 and 12, SRV SRC at 13 and 14, F0..F4 at 15..19, P7 at 21, F7 at 22.
  std::array<uint16_t, 23> alarms;
  // Placed in peripherals_ at 1 to 4 by the constructor.
  uint16_t eepromStatus, writeTimeouts, verifyCount, spiTimeouts;
  // Split over peripherals_ 10 (low half) and 11 (high half).
  uint32_t domainErrors;
  // Placed in comm_ at 3 and 4.
  uint16_t rxFailures, canBusOff;
};

// clang-format off
constexpr Record kRecords[] = {
    {DriveProfileId::Tessar,    0x05060003, 0x00020005,
     {0, 3, 0, 1, 0, 2, 0, 0, 1, 0, 0, 4, 7, 0, 1, 0, 0, 2, 0, 0, 0, 0, 0}, 0, 1, 0, 0, 0x00000000, 4, 0},
    {DriveProfileId::VarelloV1, 0x06120001, 0x00010002,
     {0, 1, 0, 0, 2, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0}, 0, 0, 2, 0, 0x00000021, 9, 1},
    {DriveProfileId::VarelloV2, 0x06280002, 0x00030001,
     {0, 2, 1, 0, 0, 5, 0, 0, 0, 3, 0, 1, 0, 0, 0, 4, 0, 0, 0, 0, 0, 1, 0}, 0, 0, 0, 1, 0x80000001, 2, 0},
    {DriveProfileId::K7b,       0xFFFFFFFF, 0xFFFFFFFF, {}, 0, 0, 0, 0, 0, 0, 0},
    {DriveProfileId::Zrb,       0x04830003, 0x00000001, {}, 0, 0, 0, 0, 0, 0, 0},
    {DriveProfileId::N682,      0x05670001, 0x00010001, {}, 0, 0, 0, 0, 0, 0, 0},
    {DriveProfileId::Kzw,       0x0ABC0001, 0x00000000, {}, 0, 0, 0, 0, 0, 0, 0},
};
// clang-format on

const Record& RecordOf(DriveProfileId profile) {
  for (const Record& record : kRecords)
    if (record.profile == profile) return record;
  // A profile not in the table takes the first record's values.
  return kRecords[0];
}

uint16_t LittleEndian(uint16_t value) {
  // Swaps the two bytes, so 0x0003 becomes 0x0300, to match the drive's little-endian image.
  return static_cast<uint16_t>(value << 8 | value >> 8);
}

}  // namespace

Telemetry::Telemetry(DriveProfileId profile, bool varello, uint8_t motorTypeGuard)
    : varello_(varello), guard_(motorTypeGuard) {
  const Record& record = RecordOf(profile);
  productId_ = record.productId;
  revision_ = record.revision;
  alarms_ = record.alarms;
  peripherals_[1] = record.eepromStatus;
  peripherals_[2] = record.writeTimeouts;
  peripherals_[3] = record.verifyCount;
  peripherals_[4] = record.spiTimeouts;
  // For 0x80000001 this gives peripherals_[10] = 0x0001 and peripherals_[11] = 0x8000.
  peripherals_[10] = static_cast<uint16_t>(record.domainErrors & 0xFFFF);
  peripherals_[11] = static_cast<uint16_t>(record.domainErrors >> 16);
  comm_[3] = record.rxFailures;
  comm_[4] = record.canBusOff;
}

uint16_t Telemetry::word(uint16_t address) const {
  const auto in = [address](const Block& block) {
    // Half-open range: the alarm block holds 0x42B0 up to 0x42C6, and 0x42C7 is outside it.
    return address >= block.address && address < block.address + block.words;
  };
  // For example 0x42B5 reads alarms_[5], byte-swapped.
  if (in(kAlarmBlock)) return LittleEndian(alarms_[address - kAlarmBlock.address]);
  if (in(kPeripheralBlock)) return LittleEndian(peripherals_[address - kPeripheralBlock.address]);
  if (in(kCommBlock)) return LittleEndian(comm_[address - kCommBlock.address]);
  return 0;
}

void Telemetry::countRequest() {
  // The drive's counters are 16 bits and wrap.
  ++comm_[2];
  ++comm_[1];
}

bool Telemetry::acceptsMotorType(uint16_t value) const {
  // Needs the guard byte on top and a type below 4: with guard 0x5A, 0x5A03 passes, while 0x5A04
  // and 0x4B01 fail; a non-Varello drive takes none.
  return varello_ && (value >> 8) == guard_ && (value & 0xFF) < 4;
}

// Only the counters clear; the product id, revision and motor type are kept.
void Telemetry::reset() {
  alarms_.fill(0);
  peripherals_.fill(0);
  comm_.fill(0);
}

void Telemetry::build(RegisterMap& map) {
  using Kind = RegisterMap::Kind;
  // Each range is claimed before its registers are added, so RegisterMap can attribute it to
  // "telemetry".
  map.claim(kProductIdRegister, 2, "telemetry");
  map.addFixed32(kProductIdRegister, productId_);
  map.claim(kRevisionRegister, 2, "telemetry");
  map.addFixed32(kRevisionRegister, revision_);
  if (varello_) {
    map.claim(kMotorTypeRegister, 1, "telemetry");
    map.add(kMotorTypeRegister, Kind::Plain);
  }
  for (const Block& block : kBlocks) {
    map.claim(block.address, block.words, "telemetry");
    for (int i = 0; i < block.words; ++i)
      map.add(block.address + i, Kind::Computed);
  }
}

// Every block word is rewritten on each call, so a reset() or countRequest() shows on the next
// refresh.
void Telemetry::refresh(RegisterMap& map, double /*uptime*/) {
  for (const Block& block : kBlocks) {
    for (int i = 0; i < block.words; ++i)
      map[static_cast<size_t>(block.address + i)].value =
          word(static_cast<uint16_t>(block.address + i));
  }
  if (varello_) map[kMotorTypeRegister].value = motorType_;
}

uint8_t Telemetry::checkWrite(const RegisterWrite& write) const {
  // The motor type changes only with the guard byte above it.
  if (varello_ && write.touches(kMotorTypeRegister) &&
      !acceptsMotorType(write.value(kMotorTypeRegister))) {
    // Any non-zero return rejects the whole write; 0 lets it through.
    return 0x03;  // illegal data value
  }
  return 0;
}

void Telemetry::written(RegisterMap& /*map*/, const RegisterWrite& write) {
  namespace drive = tessar::drive;
  if (write.touches(drive::kCommandRegister) &&
      write.value(drive::kCommandRegister) == drive::kCommandResetTelemetry) {
    // Only the exact reset command value clears the counters; other command values leave them
    // alone.
    reset();
  }
  // setMotorType() keeps the low byte only, so 0x5A03 stores type 3.
  if (varello_ && write.touches(kMotorTypeRegister)) setMotorType(write.value(kMotorTypeRegister));
}

}  // namespace sim
