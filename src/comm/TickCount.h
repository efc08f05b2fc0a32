#pragma once

#include <cstdint>

namespace tessar {

// The millisecond clock: milliseconds of the steady clock since the program started.
int64_t TickCountMs();

}  // namespace tessar
