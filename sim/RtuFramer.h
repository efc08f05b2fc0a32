// Cuts the byte stream that reaches an RTU slave into request frames. The length of a
// read (03) or single write (06) is fixed and that of a multiple write (16) follows from
// its byte count; any other function ends on a silence of the line. Only frames with a
// good CRC come out: garbage is skipped one byte at a time, and whatever is still pending
// when the line falls silent is searched for a frame and then dropped, so a stream of
// noise can never keep the framer from seeing the next good request.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sim {

class RtuFramer {
 public:
  using Clock = std::chrono::steady_clock;

  struct Frame {
    std::vector<uint8_t> bytes;  // node, PDU, CRC
    Clock::time_point firstByte;
  };

  explicit RtuFramer(Clock::duration silence);

  // Adds bytes received at `now`; returns the frames they complete.
  std::vector<Frame> feed(std::span<const uint8_t> bytes, Clock::time_point now);
  // Call when the line may have gone silent; returns what ends on that silence.
  std::vector<Frame> poll(Clock::time_point now);
  // When poll() next has something to do.
  std::optional<Clock::time_point> silenceDeadline() const;

 private:
  void extractComplete(std::vector<Frame>& out);
  void flushOnSilence(std::vector<Frame>& out);
  void emit(size_t offset, size_t length, std::vector<Frame>& out) const;

  Clock::duration silence_;
  std::vector<uint8_t> buffer_;
  std::vector<Clock::time_point> arrival_;  // one per byte of buffer_
  Clock::time_point lastByte_{};
};

}  // namespace sim
