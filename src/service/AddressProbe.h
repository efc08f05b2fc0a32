// Probing many IPv4 addresses for a Modbus TCP device at once: non-blocking connects, a
// bounded number in flight, each connect and each read bounded by its own time-out. A probe
// reads the type word (0x40BC) and the status word (0x4000) and, unless the device runs its
// boot loader, the product code (0x40BA), as the serial scan does one node at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace tessar {

struct AddressProbeLimits {
  int inFlight = 64;
  int connectTimeoutMs = 200;
  int readTimeoutMs = 50;
};

struct AddressProbeResult {
  bool answered = false;  // type and status word both read
  uint16_t typeWord = 0;
  uint16_t statusWord = 0;
  uint16_t productCode = 0;  // 0 in the boot loader, or when the read failed
};

// Probes `addresses` (host byte order) at `port`, asking unit `unit`. `done` gets the index
// of each address as its probe ends, in any order. `keepGoing` is asked every few
// milliseconds; false stops at once, closing what is still open. Returns false when it was
// stopped that way.
bool ProbeAddresses(const std::vector<uint32_t>& addresses, uint16_t port, int unit,
                    const AddressProbeLimits& limits,
                    const std::function<void(size_t, const AddressProbeResult&)>& done,
                    const std::function<bool()>& keepGoing);

}  // namespace tessar
