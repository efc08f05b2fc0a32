/*
 * Decodes the drive's sample records from raw little-endian bytes at fixed offsets and encodes
 * them again, using the take() and put() copies of RecordBytes.
 */
#include "scope/SampleBlock.h"

#include <algorithm>

#include "scope/RecordBytes.h"
#include "scope/SampleLayout.h"

namespace tessar::scope {

namespace {

using record::put;
using record::take;

}  // namespace

const char* const kSeriesTitles[kSeriesCount] = {
    "RefSpeed",    "RealSpeed",    "RefCurrent",      "RealCurrent", "Vbus", "Mot Stall Act Error",
    "RefPosition", "RealPosition", "Following Error", "Err_Speed"};

// The single-argument form reads the count at the feedback layout's offset.
int RecordsInBlock(const uint8_t* block) {
  return RecordsInBlock(block, kFeedbackLayout);
}

int RecordsInBlock(const uint8_t* block, const SampleLayout& layout) {
  // A drive that says more than four would have us read beyond the block.
  return std::min<int>(take<uint16_t>(block + layout.countOffset), kRecordsPerBlock);
}

// The offsets are fixed for the 28-byte feedback record: speeds as floats at 0 and 4, currents and
// bus voltage as unsigned words, and the counter at 26.
SampleValues DecodeRecord(const uint8_t* r) {
  SampleValues s;
  s.values[0] = take<float>(r + 0);
  s.values[1] = take<float>(r + 4);
  s.values[2] = take<uint16_t>(r + 8);
  s.values[3] = take<uint16_t>(r + 10);
  s.values[4] = take<uint16_t>(r + 12);
  // The stored value is in hundredths, so 150 becomes 1.5.
  s.values[5] = take<int16_t>(r + 14) * 0.01;
  const int32_t ref = take<int32_t>(r + 16);
  const int32_t real = take<int32_t>(r + 20);
  s.values[6] = ref;
  s.values[7] = real;
  // The drive computes it in 32 bits, and so do we, wrap-around included.
  s.values[8] = static_cast<int32_t>(static_cast<uint32_t>(ref) - static_cast<uint32_t>(real));
  // The stored value is in tenths, so -25 becomes -2.5.
  s.values[9] = take<int16_t>(r + 24) * 0.1;
  s.counter = take<uint16_t>(r + 26);
  return s;
}

// Each put() writes as many bytes as its field's type in SampleFields, so those types set the
// record's widths.
RawRecord EncodeRecord(const SampleFields& f) {
  RawRecord r{};
  put(r.data() + 0, f.refSpeed);
  put(r.data() + 4, f.realSpeed);
  put(r.data() + 8, f.refCurrent);
  put(r.data() + 10, f.realCurrent);
  put(r.data() + 12, f.busVoltage);
  put(r.data() + 14, f.stallError);
  put(r.data() + 16, f.refPosition);
  put(r.data() + 20, f.realPosition);
  put(r.data() + 24, f.speedError);
  put(r.data() + 26, f.counter);
  return r;
}

}  // namespace tessar::scope
