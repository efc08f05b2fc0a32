// How much of the machine's memory is still free, from /proc/meminfo (MemAvailable against
// MemTotal): the acquisitions stop before a long recording eats it all.
#pragma once

#include <optional>
#include <string>

namespace tessar::scope {

// Free memory in percent (0..100); nothing when the file cannot be read or makes no sense.
std::optional<int> FreeMemoryPercent(const std::string& meminfoPath = "/proc/meminfo");
// The acquisition stops when more than this much of the memory is in use.
inline constexpr int kMemoryLoadLimit = 90;

}  // namespace tessar::scope
