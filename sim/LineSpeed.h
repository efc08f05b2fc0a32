// The rate a client has set on a terminal line, read as a UART would feel it.
#pragma once

#include <cstdint>

namespace sim {

// The output rate set on the terminal `fd` in baud (any rate, not only the standard ones);
// 0 when it cannot be read.
uint32_t terminalLineSpeed(int fd);

}  // namespace sim
