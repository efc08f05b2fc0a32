/*
 * Keeps the newest error records in a deque, oldest first, and lays them out over the error
 * history registers on every refresh. checkWrite refuses any value other than the clear key at the
 * clear register with exception 0x03. Once a write passes, written empties the deque and calls the
 * cleared callback, if one was given.
 */
#include "sim/ErrorHistory.h"

#include "shared/DriveCommands.h"

namespace sim {

namespace {

namespace drive = tessar::drive;

constexpr const char* kOwner = "error history";

// The records are byte images of little-endian fields: a 16-bit field lands in its register
// with its bytes swapped.
uint16_t littleEndian(uint16_t value) {
  // For example 0x1234 becomes 0x3412.
  return static_cast<uint16_t>(value << 8 | value >> 8);
}

}  // namespace

void ErrorHistory::add(ErrorRecord record) {
  errors_.push_back(record);
  // Trimming from the front drops the oldest records, so a longer list passed to assign keeps only
  // its newest ones.
  while (errors_.size() > kErrorHistoryRecords)
    errors_.pop_front();
}

void ErrorHistory::assign(const std::vector<ErrorRecord>& records) {
  errors_.assign(records.begin(), records.end());
  while (errors_.size() > kErrorHistoryRecords)
    errors_.pop_front();
}

void ErrorHistory::build(RegisterMap& map) {
  map.claim(drive::kErrorHistoryRegister, drive::kErrorHistoryWords, kOwner);
  for (int i = 0; i < drive::kErrorHistoryWords; ++i)
    map.add(drive::kErrorHistoryRegister + i, RegisterMap::Kind::Computed);
  map.claim(drive::kErrorHistoryClearRegister, 1, kOwner);
  map.add(drive::kErrorHistoryClearRegister, RegisterMap::Kind::Command);
}

void ErrorHistory::refresh(RegisterMap& map, double /*uptime*/) {
  // Byte 3 of a record is the code, bytes 4..7 the working time, little-endian.
  uint16_t words[drive::kErrorHistoryWords] = {};
  // Records are aligned to the end: with 3 records and 8 slots, first is 5 and slots 0 to 4 stay
  // zero; word 0 of each record is always zero.
  const size_t first = kErrorHistoryRecords - errors_.size();
  for (size_t i = 0; i < errors_.size(); ++i) {
    uint16_t* record = words + 4 * (first + i);
    record[1] = errors_[i].code;
    // The low half of the time goes in word 2 and the high half in word 3, each with its bytes
    // swapped.
    record[2] = littleEndian(static_cast<uint16_t>(errors_[i].time & 0xFFFF));
    record[3] = littleEndian(static_cast<uint16_t>(errors_[i].time >> 16));
  }
  for (int i = 0; i < drive::kErrorHistoryWords; ++i)
    map[static_cast<size_t>(drive::kErrorHistoryRegister + i)].value = words[i];
}

uint8_t ErrorHistory::checkWrite(const RegisterWrite& write) const {
  if (write.touches(drive::kErrorHistoryClearRegister) &&
      write.value(drive::kErrorHistoryClearRegister) != drive::kErrorHistoryClearKey) {
    // Refused before anything changes, so the history survives a wrong key.
    return 0x03;  // illegal data value
  }
  return 0;
}

void ErrorHistory::written(RegisterMap& /*map*/, const RegisterWrite& write) {
  if (!write.touches(drive::kErrorHistoryClearRegister)) return;
  errors_.clear();
  if (cleared_) cleared_();
}

}  // namespace sim
