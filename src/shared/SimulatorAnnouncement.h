// Where a running tessar-sim announces its pseudo-terminal, so that the program can offer it
// among the serial ports: one file a simulator, named after its process id, holding the
// device path on its first line and, when the simulator made one, its link on the second.
// The simulator removes its file when it stops.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace tessar::shared {

inline std::string SimulatorAnnouncementFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/tessar-sim";
  return "/tmp/tessar-sim-" + std::to_string(static_cast<unsigned long>(::getuid()));
}

}  // namespace tessar::shared
