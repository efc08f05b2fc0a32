// What the simulated bus answered, request by request: the node and registers asked for, the
// register values the reply carried and the fault put on it. A soak test compares what the
// program shows with these records, so it is a side channel that no master on the line
// sees. Off until enabled; it keeps at most a given number of records (the oldest go first),
// so that a reader that falls behind costs no more memory than that. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "sim/FaultInjector.h"

namespace sim {

struct ReplyRecord {
  uint64_t sequence = 0;  // counts every recorded request from 1
  bool tcp = false;       // the request came over TCP (else the RTU line)
  uint8_t node = 0;       // the node asked
  uint8_t function = 0;
  uint16_t address = 0;
  uint16_t count = 0;
  // A read that the drive carried out: the register values of the reply as it was built,
  // before the fault was put on it. Empty for writes and refused requests.
  std::vector<uint16_t> values;
  bool exception = false;  // the reply is an exception
  FaultKind fault = FaultKind::None;

  // The master got this reply as the drive built it (at once or late).
  bool delivered() const { return fault == FaultKind::None || fault == FaultKind::Delay; }
};

class ReplyLog {
 public:
  static constexpr size_t kDefaultCapacity = 1 << 16;

  void enable(size_t capacity = kDefaultCapacity);
  void disable();
  bool enabled() const;

  void add(ReplyRecord record);
  // Every record kept since the last take(), oldest first.
  std::vector<ReplyRecord> take();
  // Records that went because the log was full.
  uint64_t dropped() const;

 private:
  mutable std::mutex mutex_;
  bool enabled_ = false;
  size_t capacity_ = kDefaultCapacity;
  uint64_t sequence_ = 0;
  uint64_t dropped_ = 0;
  std::deque<ReplyRecord> records_;
};

}  // namespace sim
