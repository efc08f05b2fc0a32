/*
 * Carries out the labelling drive's object-dictionary accesses at one node. Only read and write
 * reach the drive: each takes the gateway_ mutex and builds an IndexedObjectAccess over the shared
 * master and link for that one access. checkFirmware, readAll, writeAll and readDebug are built
 * from these two calls. They walk fixed address lists and report the first failed access as an
 * empty result or as a Transfer that names that entry.
 */
#include "apps/labelling/LabellingDrive.h"

namespace tessar::labelling {

std::optional<int32_t> LabellingDrive::read(int node, ObjectAddress address) {
  // The lock covers building the access object as well as the access, so one access's index,
  // subindex and value are never mixed with another thread's.
  std::lock_guard lock(gateway_);
  IndexedObjectAccess access(master_, link_);
  ReadResult result;
  // Any nonzero return counts as failure, and whatever is in result is then dropped.
  if (access.ReadIndexedObject(node, address.index, address.subindex, result) != 0)
    return std::nullopt;
  return result.value;
}

bool LabellingDrive::write(int node, ObjectAddress address, int32_t value) {
  std::lock_guard lock(gateway_);
  IndexedObjectAccess access(master_, link_);
  // The signed value goes out as its bit pattern: -1 is sent as 0xFFFFFFFF.
  return access.WriteIndexedObject(node, address.index, address.subindex,
                                   static_cast<uint32_t>(value)) == 0;
}

FirmwareCheck LabellingDrive::checkFirmware(int node) {
  FirmwareCheck check;
  if (const auto value = read(node, kApplicationCodeObject)) {
    // Only the low byte is kept: a read of 0x1234 gives code 0x34. On a failed read, code stays
    // empty and suits stays false.
    check.code = *value & 0xFF;
    check.suits = FirmwareSuits(*check.code);
  }
  return check;
}

Transfer LabellingDrive::readAll(int node, LabellingRecord& record) {
  // Zeroing first means the fields after a failure hold 0 rather than values left from an earlier
  // record.
  record.clear();
  for (const RecordObject& object : ReadAllOrder()) {
    const ObjectAddress address{object.index, object.subindex};
    const auto value = read(node, address);
    if (!value) return Transfer{false, address};
    record.set(object.offset, *value);
  }
  return {};
}

Transfer LabellingDrive::writeAll(int node, const LabellingRecord& record) {
  for (const RecordObject& object : WriteAllOrder()) {
    const ObjectAddress address{object.index, object.subindex};
    // Each write takes the lock on its own, so another thread's access may fall between two
    // entries of the transfer.
    if (!write(node, address, record.at(object.offset))) return Transfer{false, address};
  }
  return {};
}

std::optional<DebugValues> LabellingDrive::readDebug(int node, bool withRing,
                                                     ObjectAddress* failed) {
  DebugValues v;
  bool ok = true;
  const auto get = [&](ObjectAddress address) -> int32_t {
    // Once one read has failed, later calls send nothing to the drive and yield 0, so failed keeps
    // the first failing address.
    if (!ok) return 0;
    const auto value = read(node, address);
    if (!value) {
      ok = false;
      if (failed != nullptr) *failed = address;
      return 0;
    }
    return *value;
  };
  v.labelSpeed = get({0x3008, 0});
  v.labAfterFtc = get({0x3800, 0});
  // The 32-bit read is cut to its low 16 bits, so 0x0001FFFF becomes -1.
  v.labErrAfterFtc = static_cast<int16_t>(get({0x3801, 0}));
  v.labelAdjPos = static_cast<int16_t>(get({0x3804, 0}));
  v.position = get({0x1000, 2});
  v.current = get({0x1008, 1});
  v.labelsFromFtc = get({0x380A, 0});
  v.totalCounter = get({0x3808, 0});
  v.visualPosition = get({0x3805, 0});
  v.labelLength = get({0x3007, 0});
  v.status = static_cast<uint32_t>(get({0x3006, 0}));
  v.printCheck = static_cast<uint32_t>(get({0x380E, 0}));
  v.codeCheck = static_cast<uint32_t>(get({0x3810, 0}));
  if (withRing) {
    LabelRing ring;
    ring.pointerIn = static_cast<int16_t>(get({0x3010, 0}));
    ring.pointerOut = static_cast<int16_t>(get({0x3010, 1}));
    // Subindices 0 and 1 hold the pointers, so entry k is at subindex k+2: entry 0 is at 0x3010.2.
    for (int k = 0; k < kRingEntries; ++k)
      ring.entries[static_cast<size_t>(k)] =
          static_cast<int16_t>(get({0x3010, static_cast<uint8_t>(k + 2)}));
    v.ring = ring;
  }
  v.gearAdjust = get({0x2118, 0});
  // A failure anywhere, the ring included, discards every value read so far.
  if (!ok) return std::nullopt;
  return v;
}

}  // namespace tessar::labelling
