// The drive's error history: eight records of eight bytes (byte 3 the error code, bytes 4..7
// the working time in seconds, little-endian), and their texts.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tessar {

inline constexpr int kErrorRecords = 8;
inline constexpr int kErrorHistoryBytes = 8 * kErrorRecords;

// The text of an error code; codes beyond the table give "Undefined Error #6AH !        ".
std::string ErrorText(int code);
// "1234h.5m.9s"; a negative time gives the absolute value of each part.
std::string WorkingTimeText(int64_t seconds);
// The list lines, newest record (7) first, empty records skipped: the text padded to 30
// characters and " at " + the record's working time, or with `relative` " at -" + the time
// since then.
std::vector<std::string> ErrorHistoryLines(const std::array<uint8_t, kErrorHistoryBytes>& bytes,
                                           uint32_t currentSeconds, bool relative);

}  // namespace tessar
