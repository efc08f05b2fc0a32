// When the sampling worker reads the drive's block next, from what the last read brought.
//
// The drive keeps its last four records; a fifth pushes the oldest out. Reading on a plain
// 16 ms clock that runs beside the drive's own would sometimes take five records' worth of
// time between two reads whenever a read starts a little late, and lose one. So the reads
// follow the drive instead: a block that came back full means the buffer was full when it was
// taken, and the next read goes a hair under four record periods later, so that the reads
// creep towards the moment the drive takes a record; a block one short shows that moment was
// just passed, and the next read goes three periods (and a little) after it, right behind
// the drive's fourth record. The reads then stay just behind the drive's records, on its
// rhythm, with most of a record period in hand for a read that starts late. The first read
// finds the buffer full whenever it comes; the one after it goes three periods later. A read
// whose time has passed when the previous one ends goes at once.
#pragma once

#include <chrono>

namespace tessar::scope {

class ReadSchedule {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ReadSchedule(std::chrono::microseconds recordPeriod, int bufferRecords = 4)
      : period_(recordPeriod), buffer_(bufferRecords) {}

  // The time for the next read after one that started at `start` and brought `records`.
  // `first`: the acquisition's first read, whose block holds whatever the buffer kept and
  // so says nothing of when the drive takes its records.
  Clock::time_point next(Clock::time_point start, int records, bool first = false) const;

  // How much earlier than a full buffer a read after a full block goes, and how long after
  // the drive's record a read that follows a short block aims to be.
  static constexpr std::chrono::microseconds kCreep{50};
  static constexpr std::chrono::microseconds kBehind{500};

 private:
  std::chrono::microseconds period_;
  int buffer_;
};

}  // namespace tessar::scope
