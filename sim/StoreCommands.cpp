/*
 * Enforces a drive's store and restore commands on its register map: build claims both register
 * pairs, checkWrite refuses a bad signature with exception 0x03 before anything changes, and
 * written then carries the command out.
 */
#include "sim/StoreCommands.h"

#include <algorithm>

#include "shared/DriveCommands.h"
#include "sim/LinkSettings.h"

namespace sim {

namespace {

namespace drive = tessar::drive;

constexpr const char* kOwner = "store and restore commands";

}  // namespace

void StoreCommands::build(RegisterMap& map) {
  map.claim(drive::kStoreRegister, 2, kOwner);
  map.claim(drive::kRestoreRegister, 2, kOwner);
  for (int i = 0; i < 2; ++i) {
    map.add(drive::kStoreRegister + i, RegisterMap::Kind::Command);
    map.add(drive::kRestoreRegister + i, RegisterMap::Kind::Command);
  }
}

uint8_t StoreCommands::checkWrite(const RegisterWrite& write) const {
  constexpr uint8_t kIllegalDataValue = 0x03;
  // Checking only when the second register is written lets the first half arrive alone; values
  // from acceptCommand pass here but store nothing.
  if (write.touches(drive::kStoreRegister + 1)) {
    const uint32_t value = write.value32(drive::kStoreRegister);
    if (value != drive::kStoreSignature &&
        std::find(others_.begin(), others_.end(), value) == others_.end())
      return kIllegalDataValue;
  }
  if (write.touches(drive::kRestoreRegister + 1) &&
      write.value32(drive::kRestoreRegister) != drive::kRestoreSignature) {
    return kIllegalDataValue;
  }
  return 0;
}

void StoreCommands::written(RegisterMap& map, const RegisterWrite& write) {
  if (write.touches(drive::kStoreRegister + 1) &&
      write.value32(drive::kStoreRegister) == drive::kStoreSignature) {
    // Copies each Stored cell's live value into its non-volatile copy, then reports through the
    // stored callback.
    for (RegisterMap::Cell& cell : map) {
      if (cell.kind == RegisterMap::Kind::Stored) cell.stored = cell.value;
    }
    if (stored_) stored_();
  }
  // checkWrite has already refused any other value, so no signature test is needed here.
  if (write.touches(drive::kRestoreRegister + 1)) {
    for (size_t address = 0; address < map.size(); ++address) {
      RegisterMap::Cell& cell = map[address];
      // Link settings are skipped, so a restore leaves the communication parameters as they are.
      if (cell.kind == RegisterMap::Kind::Stored && !LinkSettings::isLinkSetting(address))
        cell.value = cell.stored = cell.factory;
    }
    if (restored_) restored_();
  }
}

}  // namespace sim
