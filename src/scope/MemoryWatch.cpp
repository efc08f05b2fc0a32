/*
 * Reads the MemTotal and MemAvailable lines of a meminfo file and returns the available share in
 * whole percent.
 */
#include "scope/MemoryWatch.h"

#include <fstream>
#include <sstream>

namespace tessar::scope {

std::optional<int> FreeMemoryPercent(const std::string& meminfoPath) {
  std::ifstream in(meminfoPath);
  if (!in) return std::nullopt;
  long long total = -1, available = -1;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string key;
    long long kb = 0;
    if (!(fields >> key >> kb)) continue;
    if (key == "MemTotal:") total = kb;
    if (key == "MemAvailable:") available = kb;
  }
  // A file without both keys, or with more available memory than total, yields nothing.
  if (total <= 0 || available < 0 || available > total) return std::nullopt;
  // Integer division rounds down: 4000000 kB available of 16000000 kB gives 25.
  return static_cast<int>(available * 100 / total);
}

}  // namespace tessar::scope
