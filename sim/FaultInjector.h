// Faults the simulated slave can put on its replies, for the next N requests or at a rate.
// A faulted request is still carried out (the reply is what goes wrong on the way back),
// except with Exception, where the slave refuses the request.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <random>
#include <utility>
#include <vector>

namespace sim {

enum class FaultKind {
  None,
  Drop,       // no reply at all
  BadCrc,     // reply with a corrupted CRC (RTU); TCP: reply with a wrong transaction id
  Truncate,   // only the first part of the reply is sent
  Delay,      // reply sent after `delayMs`
  Exception,  // Modbus exception reply with `exceptionCode`
  WrongNode,  // reply carries another node / unit id, CRC correct
  Noise,      // 255 bytes of random noise instead of the reply
  Close,      // TCP: the connection is closed instead of replying; RTU: no reply (as Drop)
};

struct Fault {
  FaultKind kind = FaultKind::None;
  int delayMs = 0;            // Delay
  uint8_t exceptionCode = 4;  // Exception
  int truncateTo = -1;        // Truncate: bytes kept; -1 = half the reply
};

class FaultInjector {
 public:
  // The next `count` requests get `fault` (replaces whatever was queued).
  void injectNext(const Fault& fault, int count = 1);
  // Then `count` more requests get `fault`, after those already queued.
  void appendNext(const Fault& fault, int count);
  // Each request gets `fault` with the given probability (0 disables), deterministic seed.
  // Replaces every rate set before.
  void setRate(const Fault& fault, double probability, uint32_t seed = 1);
  // Another fault at its own probability, beside those already set (one draw per request
  // picks at most one of them; the probabilities should add up to 1 at most).
  void addRate(const Fault& fault, double probability);
  void reseed(uint32_t seed);
  // Every request that reads or writes `address` gets `fault`, until clear(): a register whose
  // replies go astray while the rest of the map answers.
  void setRegisterFault(uint16_t address, const Fault& fault);
  void clear();
  // Called by the slave for every request it would answer; returns the fault to apply.
  // A register fault comes first, then the queued faults, then the rates. `address` and
  // `count` are the registers the request touches (count 0: not known).
  Fault next(uint16_t address = 0, uint16_t count = 0);

 private:
  struct Queued {
    Fault fault;
    int count;
  };
  struct Rated {
    Fault fault;
    double probability;
  };

  std::mutex mutex_;
  std::deque<Queued> queue_;
  std::vector<Rated> rates_;
  std::optional<std::pair<uint16_t, Fault>> registerFault_;
  std::mt19937 rng_{1};
};

}  // namespace sim
