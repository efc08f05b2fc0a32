// Bytes waiting to go out on a line, each block at its own time, in order. With a
// character time set, the line is paced like a real serial line: a block starts when the
// line is free and each of its bytes goes out one character time after the previous one.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace sim {

class OutputSchedule {
 public:
  using Clock = std::chrono::steady_clock;

  // A zero character time sends every block as a whole, as soon as it is due.
  explicit OutputSchedule(Clock::duration charTime = Clock::duration::zero());

  // Queues `bytes` to start no earlier than `earliest`.
  void add(const std::vector<uint8_t>& bytes, Clock::time_point earliest);
  // When the next byte is due, if any is waiting.
  std::optional<Clock::time_point> nextDue() const;
  // Takes the bytes due at `now`, in order.
  std::vector<uint8_t> takeDue(Clock::time_point now);
  bool empty() const { return blocks_.empty(); }

 private:
  struct Block {
    Clock::time_point due;
    std::vector<uint8_t> bytes;
  };

  Clock::duration charTime_;
  Clock::time_point lineFreeAt_{};
  std::deque<Block> blocks_;
};

}  // namespace sim
