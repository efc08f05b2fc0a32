// How a drive lays out one kind of sample block at 0x2440: its length, its records, where the
// count of valid records sits, how a record becomes line values and how its time is known.
// The feedback loop's records carry a 4 ms sample counter; the capping program's records carry
// none and are 2 ms apart.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scope/SampleBlock.h"

namespace tessar::scope {

struct SampleLayout {
  int words;           // registers read at kBlockRegister
  size_t recordBytes;  // one record
  size_t countOffset;  // the count of valid records, unsigned 16-bit
  int seriesCount;     // lines a record gives
  int recordPeriodMs;  // time between two records
  bool counted;        // the record's bytes 26..27 are the drive's sample counter
  bool modeRegister;   // the block's first register sets the drive's link speed
  SampleValues (*decode)(const uint8_t* record);
};

inline constexpr SampleLayout kFeedbackLayout{kBlockWords,  kRecordBytes,    kCountOffset,
                                              kSeriesCount, kSamplePeriodMs, true,
                                              true,         &DecodeRecord};

// The number of valid records of a block laid out so, never more than the four it holds.
int RecordsInBlock(const uint8_t* block, const SampleLayout& layout);

}  // namespace tessar::scope
