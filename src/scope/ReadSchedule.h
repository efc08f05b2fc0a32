// When the sampling worker reads the drive's block next, from what the last read brought.
//
// The drive keeps its last four records; a fifth pushes the oldest out. Reading on a plain
// clock that runs beside the drive's own would now and then take five records' worth of time
// between two reads whenever a read starts a little late, and lose one. So the reads follow
// the drive instead, aiming at a number of new records a read (three, every 12 ms for the
// feedback loop's 4 ms records, on a line that needs that long for a read; fewer on a faster
// one, see RecordsPerRead): a block that brought them means the next read goes a hair
// under that many record periods later, so that the reads creep towards the moment the drive
// takes a record; a block one short shows that moment was just passed, and the next read goes
// right behind the drive's record that completes the aim. The reads then stay just behind the
// drive's records, on its rhythm, with the buffer's spare records and most of a period in hand
// (about 7.5 ms at three records a read) for a read that is held up on its way: on a busy machine the serial line's
// path through the system can hold a request for several milliseconds. The first read finds
// the buffer full whenever it comes and says nothing of the drive's rhythm. A read whose time
// has passed when the previous one ends goes at once.
#pragma once

#include <chrono>

namespace tessar::scope {

class ReadSchedule {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ReadSchedule(std::chrono::microseconds recordPeriod, int bufferRecords = 4,
                        int recordsPerRead = 3)
      : period_(recordPeriod), buffer_(bufferRecords), perRead_(recordsPerRead) {}

  // The time for the next read after one that started at `start` and brought `records`.
  // `first`: the acquisition's first read, whose block holds whatever the buffer kept and
  // so says nothing of when the drive takes its records.
  Clock::time_point next(Clock::time_point start, int records, bool first = false) const;

  // How many new records a read aims at when one read (its request, the reply and the pause
  // after it) takes `readTime`: as few as the line can carry, and never more than one short of
  // the buffer. Every record a read leaves spare in the buffer is a period that a read held up
  // on its way may be late without losing anything: three a read leave 7.5 ms, one leaves
  // about 15 ms.
  static int RecordsPerRead(std::chrono::microseconds readTime, std::chrono::microseconds period,
                            int bufferRecords = 4);

  // How much earlier than the aim a read after a block that met it goes, and how long after
  // the drive's record a read that follows a short block aims to be.
  static constexpr std::chrono::microseconds kCreep{50};
  static constexpr std::chrono::microseconds kBehind{500};

 private:
  std::chrono::microseconds period_;
  int buffer_;
  int perRead_;
};

}  // namespace tessar::scope
