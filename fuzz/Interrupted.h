// Blocking calls in the fuzz targets, made again when a signal cut them short: libFuzzer's
// time-out alarm (SIGALRM, every half time-out) lands in whatever call is waiting, and a
// wait cut short is neither a reply nor a closed connection.
#pragma once

#include <cerrno>

namespace fuzz {

template <typename Call>
auto RetryInterrupted(Call call) {
  for (;;) {
    const auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

}  // namespace fuzz
