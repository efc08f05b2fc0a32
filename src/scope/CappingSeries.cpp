/*
 * Reads one 24-byte capping record into its eight chart values and builds such records from named
 * fields, using the same field offsets in both directions. It also holds the settings for the
 * eight chart lines.
 */
#include "scope/CappingSeries.h"

#include "scope/RecordBytes.h"

namespace tessar::scope {

namespace {

using record::put;
using record::take;

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x008000, kBlue = 0x0000FF, kMaroon = 0x800000,
                   kPurple = 0x800080, kNavy = 0x000080, kTeal = 0x008080, kBlack = 0x000000;

}  // namespace

// Odd lines have their axis on the right, even ones on the left; all start drawn.
const std::array<LineSetup, kCappingSeriesCount> kCappingLines = {{
    {"RefSpeed", kRed, "RPM", -1500, 1500, true, false, 0, true},
    {"RealSpeed", kGreen, "RPM", -1500, 1500, false, true, 0, true},
    {"RefCurrent", kBlue, "mAmps", 0, 8000, true, false, 0, true},
    {"RealCurrent", kMaroon, "mAmps", 0, 8000, false, true, 0, true},
    {"Cap_Phase", kPurple, "", 0, 16, false, false, 0, true},
    {"Cap_Free", kNavy, "", 0, 15000, false, true, 0, true},
    {"RefPosition", kTeal, "0.1deg", 0, 36000, true, false, 0, true},
    {"RealPosition", kBlack, "0.1deg", 0, 36000, false, true, 0, true},
}};

// The offsets follow the record's layout: two floats at 0 and 4, four uint16 at 8 to 14 and two
// int32 at 16 and 20, ending at byte 24. `r` must point to at least kCappingRecordBytes bytes.
SampleValues DecodeCappingRecord(const uint8_t* r) {
  SampleValues s;
  s.values[0] = take<float>(r + 0);
  s.values[1] = take<float>(r + 4);
  s.values[2] = take<uint16_t>(r + 8);
  s.values[3] = take<uint16_t>(r + 10);
  s.values[4] = take<uint16_t>(r + 12);
  s.values[5] = take<uint16_t>(r + 14);
  s.values[6] = take<int32_t>(r + 16);
  s.values[7] = take<int32_t>(r + 20);
  return s;
}

// Does the reverse of DecodeCappingRecord: each field goes at the offset the decoder reads it
// from, so a record built here decodes to the same values.
std::array<uint8_t, kCappingRecordBytes> EncodeCappingRecord(const CappingFields& f) {
  std::array<uint8_t, kCappingRecordBytes> r{};
  put(r.data() + 0, f.refSpeed);
  put(r.data() + 4, f.realSpeed);
  put(r.data() + 8, f.refCurrent);
  put(r.data() + 10, f.realCurrent);
  put(r.data() + 12, f.phase);
  put(r.data() + 14, f.free);
  put(r.data() + 16, f.refPosition);
  put(r.data() + 20, f.realPosition);
  return r;
}

}  // namespace tessar::scope
