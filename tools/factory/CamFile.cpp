/*
 * Builds the bytes of a cam table file. A zero-filled record of production::kCamRecordBytes gets
 * each CamTable field written little-endian at its fixed offset, and a text header goes in front;
 * SimulatedCamTable supplies the table that the factory tree writes.
 */
#include "CamFile.h"

#include <bit>
#include <cstdint>

namespace tessar::factory {

namespace {

// Offsets in the record, as the cam editor lays it out.
constexpr size_t kOptionsAt = 0;
constexpr size_t kOffsetAt = 6;
constexpr size_t kPprAt = 10;
constexpr size_t kMaxPositionAt = 14;
constexpr size_t kVelocityAt = 30;
constexpr size_t kSmoothingAt = 34;
constexpr size_t kPointsAt = 5958;

// Writes the low `bytes` bytes of `bits`, least significant first: 90 over 4 bytes at 6 gives 5A
// 00 00 00 in bytes 6..9. The caller must keep at + bytes within the record.
void Put(std::string& record, size_t at, uint64_t bits, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i)
    record[at + i] = static_cast<char>(bits >> (8 * i) & 0xFF);
}

}  // namespace

std::string CamFileBytes(const production::CamTable& table) {
  std::string record(production::kCamRecordBytes, '\0');
  Put(record, kOptionsAt, table.options, 2);
  Put(record, kOffsetAt, table.offset, 4);
  Put(record, kPprAt, table.encoderPpr, 2);
  Put(record, kMaxPositionAt, std::bit_cast<uint32_t>(table.maxPosition), 4);
  Put(record, kVelocityAt, table.maxProfileVelocity, 4);
  Put(record, kSmoothingAt, table.accelerationSmoothing, 2);
  for (size_t i = 0; i < table.points.size(); ++i)
    Put(record, kPointsAt + 8 * i, std::bit_cast<uint64_t>(table.points[i]), 8);
  // The header is 20 characters plus a NUL, so the record starts at byte 21 of the file.
  return std::string("RQX CAM EDITOR V1.0\n", 20) + '\0' + record;
}

production::CamTable SimulatedCamTable() {
  production::CamTable table;
  table.options = 0x0005;
  table.offset = 90;
  table.encoderPpr = 2048;
  table.maxPosition = 3600.0f;
  table.maxProfileVelocity = 150000;
  table.accelerationSmoothing = 12;
  for (size_t i = 0; i < table.points.size(); ++i)
    table.points[i] = 20.0 * static_cast<double>(i);
  return table;
}

}  // namespace tessar::factory
