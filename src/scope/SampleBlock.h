// The feedback sample block as a drive returns it: 57 registers at 0x2440, four 28-byte
// sample records followed by the count of valid ones, every field little-endian. The bytes
// are used as they arrive on the wire, without swapping the register words.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tessar::scope {

inline constexpr int kBlockRegister = 0x2440;
inline constexpr int kBlockWords = 57;
inline constexpr size_t kBlockBytes = kBlockWords * 2;  // 114
inline constexpr size_t kRecordBytes = 28;
inline constexpr int kRecordsPerBlock = 4;
inline constexpr size_t kCountOffset = kRecordsPerBlock * kRecordBytes;  // 112
inline constexpr int kSeriesCount = 10;
// One count of the drive's sample counter.
inline constexpr int kSamplePeriodMs = 4;

// The mode register's values: 0x0200 puts the drive on 460800 baud, 0 back on 115200.
inline constexpr uint16_t kModeHighSpeed = 0x0200;
inline constexpr uint16_t kModeNormal = 0x0000;
// Firmware from which a drive knows the high-speed mode.
inline constexpr uint32_t kHighSpeedFirmware = 658;
inline constexpr int kFirmwareRegister = 0x40BB;
inline constexpr int kBaudIndexNormal = 7;  // 115200
inline constexpr int kBaudIndexHigh = 9;    // 460800

using RawRecord = std::array<uint8_t, kRecordBytes>;

// One sample, the ten line values after the record's scaling.
struct SampleValues {
  std::array<double, kSeriesCount> values{};
  uint16_t counter = 0;
};

// Records of the block to take: its count, but never more than the block holds.
int RecordsInBlock(const uint8_t* block);
SampleValues DecodeRecord(const uint8_t* record);
// The inverse, as a drive lays a sample out (the simulator and the tests build blocks with it).
struct SampleFields {
  float refSpeed = 0;
  float realSpeed = 0;
  uint16_t refCurrent = 0;
  uint16_t realCurrent = 0;
  uint16_t busVoltage = 0;
  int16_t stallError = 0;  // 0.01 Rad
  int32_t refPosition = 0;
  int32_t realPosition = 0;
  int16_t speedError = 0;  // 0.1 RPM
  uint16_t counter = 0;
};
RawRecord EncodeRecord(const SampleFields& fields);

// The line titles, in series order.
extern const char* const kSeriesTitles[kSeriesCount];

}  // namespace tessar::scope
