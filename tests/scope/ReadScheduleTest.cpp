// The sampling worker's schedule against a model of the drive's buffer: a record every 4 ms,
// the last four kept. Reads start when the schedule says (or at once when that has passed),
// take the block a little after they start, later still when the worker is held up, and take
// the line's time to come back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "scope/ReadSchedule.h"

namespace tessar::testing {
namespace {

using namespace std::chrono_literals;
using scope::ReadSchedule;
using Clock = ReadSchedule::Clock;
using Us = std::chrono::microseconds;

struct Outcome {
  int64_t taken = 0;
  int64_t lost = 0;
  int64_t reads = 0;
  double meanGapMs = 0;  // between reads that brought records
};

struct Drive {
  Us phase;  // the first record comes this long after time 0
  Us period = 4ms;
  // Records taken in (from, to].
  int64_t recordsUpTo(Us t) const { return t < phase ? 0 : (t - phase) / period + 1; }
};

// `late(k)`: how much later than its start the kth read takes the block (the worker held up,
// the drive slow to look); `readTime`: from the block taken to the reply in; `held(k)`: how
// much longer the kth reply takes (the drive busy elsewhere).
template <typename Late, typename Held>
Outcome run(const Drive& drive, Us readTime, int reads, Late late, Held held, int perRead = 3) {
  const ReadSchedule schedule(4ms, 4, perRead);
  const Clock::time_point zero{};
  Outcome o;
  Clock::time_point start = zero + 100ms;
  Us taken{0};
  int64_t handedOver = 0;
  double firstFull = -1, lastFull = 0;
  int64_t fullReads = 0;
  for (int k = 0; k < reads; ++k) {
    const Us snap = std::chrono::duration_cast<Us>(start - zero) + Us(200) + late(k);
    const int64_t upTo = drive.recordsUpTo(snap);
    const int64_t waiting = upTo - handedOver;
    const int64_t got = std::min<int64_t>(waiting, 4);
    // What the buffer dropped before the first read is nobody's loss.
    if (k > 0) o.lost += waiting - got;
    o.taken += got;
    handedOver = upTo;
    ++o.reads;
    const double ms = std::chrono::duration<double, std::milli>(snap).count();
    if (got > 0) {
      if (firstFull < 0) firstFull = ms;
      lastFull = ms;
      ++fullReads;
    }
    taken = snap;
    const Clock::time_point end = zero + snap + readTime + held(k);
    start = std::max(schedule.next(start, static_cast<int>(got), k == 0), end);
  }
  o.meanGapMs = fullReads > 1 ? (lastFull - firstFull) / static_cast<double>(fullReads - 1) : 0;
  return o;
}

TEST(ReadScheduleTest, FollowsTheDriveAndLosesNothingWhileReadsAreHeldUpWithinTheBuffer) {
  struct Case {
    const char* name;
    Us readTime;
    Us jitter;  // each read takes its block up to this much late, at random
  };
  // 460800 and 115200 baud: a 57-register read takes about 3 and 11.5 ms on the wire; the
  // slow line reads back to back and has only what is left of the buffer's 16 ms in hand.
  for (const Case c :
       {Case{"fast line, on time", 3ms, 0us}, Case{"fast line, 1 ms late", 3ms, 1ms},
        Case{"fast line, 6 ms late", 3ms, 6ms}, Case{"slow line, on time", 11500us, 0us},
        Case{"slow line, 3 ms late", 11500us, 3ms}}) {
    for (const Us phase : {Us(0), Us(1300), Us(2999), Us(3950)}) {
      SCOPED_TRACE(std::string(c.name) + ", drive phase " + std::to_string(phase.count()) + " us");
      std::mt19937 rng(7);
      std::uniform_int_distribution<int64_t> late(0, c.jitter.count());
      const Outcome o = run(
          Drive{phase}, c.readTime, 20000, [&](int) { return Us(late(rng)); },
          [](int) { return 0us; });
      EXPECT_EQ(o.lost, 0);
      // On the drive's rhythm: three records a read, every 12 ms, unless the line is too slow
      // for that (then back to back, and a few more records a read). Reads held up a lot
      // make the next ones come sooner.
      if (c.jitter > 1ms) continue;
      const double perRead = static_cast<double>(o.taken) / static_cast<double>(o.reads);
      const double gap =
          std::max(12.0, std::chrono::duration<double, std::milli>(c.readTime).count() + 0.2);
      EXPECT_NEAR(perRead, gap / 4, 0.15);
      EXPECT_NEAR(o.meanGapMs, gap, 0.5);
    }
  }
}

TEST(ReadScheduleTest, AReplyHeldUpIsFollowedByAReadAtOnce) {
  struct Case {
    Us held;  // one reply comes this much later
    int64_t lost;
  };
  // The held read took its block just behind one of the drive's records; the next read goes
  // as soon as the reply is in (3 ms of line later) and finds what came meanwhile. Nothing is
  // lost while the buffer's four records last: up to a wait of about 16 ms. Beyond it, one
  // record for every 4 ms more.
  for (const Case c :
       {Case{2ms, 0}, Case{10ms, 0}, Case{16ms, 0}, Case{24ms, 2}, Case{100ms, 21}}) {
    SCOPED_TRACE("held " + std::to_string(c.held.count()) + " us");
    const Outcome o = run(
        Drive{Us(1000)}, 3ms, 400, [](int) { return 0us; },
        [&](int k) { return k == 200 ? c.held : 0us; });
    EXPECT_EQ(o.lost, c.lost);
  }
}

// A fast line reads as often as it can carry a read, and so has most of the buffer spare for
// a read held up on its way: at 460800 baud a read and its pause take about 4 ms.
TEST(ReadScheduleTest, AFastLineAimsAtFewerRecordsAReadAndToleratesLongerHolds) {
  struct PerRead {
    Us readTime;
    int records;
  };
  for (const PerRead c : {PerRead{0us, 1}, PerRead{3910us, 1}, PerRead{4000us, 1},
                          PerRead{4001us, 2}, PerRead{11630us, 3}, PerRead{12630us, 3}}) {
    SCOPED_TRACE(std::to_string(c.readTime.count()) + " us a read");
    EXPECT_EQ(ReadSchedule::RecordsPerRead(c.readTime, 4ms), c.records);
  }
  struct Case {
    int perRead;
    Us jitter;
    bool loses;
  };
  // Three records a read leave 7.5 ms for a read held up; one leaves about 12 ms once the
  // line's own 4 ms are taken.
  for (const Case c :
       {Case{3, 6ms, false}, Case{3, 10ms, true}, Case{1, 10ms, false}, Case{1, 11ms, false}}) {
    SCOPED_TRACE(std::to_string(c.perRead) + " a read, up to " + std::to_string(c.jitter.count()) +
                 " us late");
    std::mt19937 rng(11);
    std::uniform_int_distribution<int64_t> late(0, c.jitter.count());
    const Outcome o = run(
        Drive{Us(1300)}, 3900us, 20000, [&](int) { return Us(late(rng)); }, [](int) { return 0us; },
        c.perRead);
    EXPECT_EQ(o.lost > 0, c.loses) << o.lost << " lost";
  }
}

}  // namespace
}  // namespace tessar::testing
