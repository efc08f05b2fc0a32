// The capping cycle's recording: the 49-register block of four 24-byte records (reference and
// actual speed, reference and actual current, cycle phase, a free value, reference and actual
// position), 2 ms apart and without a counter, and the eight lines of its chart.
#pragma once

#include <array>
#include <cstdint>

#include "scope/FeedbackSeries.h"
#include "scope/SampleLayout.h"

namespace tessar::scope {

inline constexpr int kCappingBlockWords = 49;
inline constexpr size_t kCappingBlockBytes = kCappingBlockWords * 2;  // 98
inline constexpr size_t kCappingRecordBytes = 24;
inline constexpr size_t kCappingCountOffset = kRecordsPerBlock * kCappingRecordBytes;  // 96
inline constexpr int kCappingSeriesCount = 8;
inline constexpr int kCappingRecordPeriodMs = 2;
// The drive takes a record every 2 ms.
inline constexpr int kCappingRecordsPerSecond = 1000 / kCappingRecordPeriodMs;

SampleValues DecodeCappingRecord(const uint8_t* record);

inline constexpr SampleLayout kCappingLayout{kCappingBlockWords,
                                             kCappingRecordBytes,
                                             kCappingCountOffset,
                                             kCappingSeriesCount,
                                             kCappingRecordPeriodMs,
                                             false,
                                             false,
                                             &DecodeCappingRecord};

// One record as the drive lays it out (the tests build blocks with it).
struct CappingFields {
  float refSpeed = 0;
  float realSpeed = 0;
  uint16_t refCurrent = 0;
  uint16_t realCurrent = 0;
  uint16_t phase = 0;
  uint16_t free = 0;
  int32_t refPosition = 0;
  int32_t realPosition = 0;
};
std::array<uint8_t, kCappingRecordBytes> EncodeCappingRecord(const CappingFields& fields);

extern const std::array<LineSetup, kCappingSeriesCount> kCappingLines;

}  // namespace tessar::scope
