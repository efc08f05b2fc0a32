// A recording without a window: a worker reads the drive's sample block and hands the
// samples through a ring to whoever drains it (the window's drawing timer, the command line's
// loop). The block's layout says what a read brings: the feedback loop's counted 4 ms samples
// (the default), or the capping cycle's 2 ms records.
//
// The drive's buffer holds four records. The feedback worker reads on the drive's own rhythm
// (ReadSchedule: about every 12 ms, just after the drive takes its third new record, so that
// a read held up on its way has the buffer's fourth record in hand), and a read that is late
// when the previous one ends goes at once: no period is ever skipped. The
// capping worker reads back to back, at most once per record period. The first tick comes
// 100 ms after start() and the first read 20 ticks later, so that the drive's buffer holds
// fresh samples. The worker asks the system for a real-time priority where the user may have
// one (WorkerPriority). A record whose counter shows it was taken already is not taken twice.
// On its first read, and only when asked, the worker puts a drive with firmware 658 or later
// on 460800 baud (serial channel only); stop() brings it back.
//
// The worker reads with the master's own-result form, so that nothing it does touches
// RxValue or RxBuffer of the user-interface thread.
//
// A read that gets no answer at all ends the acquisition at once: the drive is gone (or no
// longer at this speed), and the master's two retries, each a time-out long, would only
// delay saying so while the drive's buffer overflows anyway. A reply that came spoiled shows
// that the drive is there: it is tried again, three times in all, as the master would. Once
// a read has failed, the worker itself takes the drive out of the high-speed mode and puts
// the link back, so that whoever shows the failure need not wait for that.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "scope/SampleBlock.h"
#include "scope/SampleClock.h"
#include "scope/SampleLayout.h"
#include "scope/SampleRing.h"
#include "scope/WorkerPriority.h"

namespace tessar {
class ModbusMaster;
struct CommSettings;
struct LinkState;
struct ReadResult;
}  // namespace tessar

namespace tessar::scope {

struct AcquisitionTiming {
  std::chrono::milliseconds firstTick{100};
  // The start delay's tick, and the capping worker's shortest time between two reads; the
  // feedback worker's reads follow the drive (ReadSchedule).
  std::chrono::milliseconds period{16};
  int startDelayTicks = 20;
  // Reads back to back, at most once a period, rather than on the drive's rhythm: for a
  // block without a counter whose buffer lasts only a few milliseconds.
  bool catchUp = false;
};

// The capping recording reads back to back from the first moment, at most once per record
// period: its records carry no counter, so a read that waited would lose records without
// anyone knowing, and the drive's buffer of four lasts only 8 ms.
inline constexpr AcquisitionTiming kCappingTiming{std::chrono::milliseconds(0),
                                                  std::chrono::milliseconds(2), 0, true};

struct RingEntry {
  RawRecord record{};
  int32_t time = 0;
};

class FeedbackAcquisition {
 public:
  FeedbackAcquisition(ModbusMaster& master, CommSettings& settings, LinkState& link,
                      AcquisitionTiming timing = {}, const SampleLayout& layout = kFeedbackLayout);
  ~FeedbackAcquisition();
  FeedbackAcquisition(const FeedbackAcquisition&) = delete;
  FeedbackAcquisition& operator=(const FeedbackAcquisition&) = delete;

  // Starts an acquisition of drive `node`. `highSpeed`: try the 460800-baud mode.
  void start(int node, bool highSpeed);
  // Ends the acquisition: the worker is stopped and joined (no read is in flight after it),
  // the drive is told to leave the high-speed mode, and the link goes back to 115200 baud
  // when it was switched (after a read failure the worker has done both already). `modeNode`
  // is the node that gets the mode write. Samples still in the ring stay there for drain().
  void stop(int modeNode);

  bool running() const { return running_.load(); }
  // A read failed; the worker stopped reading. The owner runs stop().
  bool readError() const { return readError_.load(); }
  // Exchanges of this acquisition that failed (each also counts in the link's ErrCount):
  // samples lost in an acquisition with failures are the link's doing.
  int64_t linkErrors() const { return linkErrors_.load(); }
  // Samples the drive took that never reached us in this acquisition.
  int64_t lost() const { return lost_.load(); }
  // The firmware word the high-speed switch read, 0 when it read none.
  uint32_t firmwareRead() const { return firmware_.load(); }
  bool switchedToHighSpeed() const { return switched_.load(); }
  uint64_t blocksRead() const { return blocks_.load(); }
  // Records taken from the drive in this acquisition.
  uint64_t recordsRead() const { return records_.load(); }
  const SampleLayout& layout() const { return layout_; }
  // The scheduling priority the worker of the last acquisition got.
  WorkerPriority priority() const { return priority_.load(); }

  // Hands every waiting sample (its time and its line values) to `take`; returns how many.
  size_t drain(const std::function<void(int32_t time, const SampleValues& values)>& take);
  size_t pending() const { return ring_.pending(); }

 private:
  void run();
  // One read of the block; the records it brought, or -1 when it failed (the worker stops).
  int tick();
  int fetch();
  bool switchSpeed();
  // One read for the worker, under the rule above.
  bool read(int reg, int words, ReadResult& result);
  // The drive out of the high-speed mode, and the link back on 115200 baud if it was switched.
  void leaveHighSpeed(int modeNode);

  ModbusMaster& master_;
  CommSettings& settings_;
  LinkState& link_;
  const AcquisitionTiming timing_;
  const SampleLayout layout_;

  SampleRing<RingEntry> ring_;
  SampleClock clock_;  // worker only while running
  std::array<uint8_t, kBlockBytes> block_{};

  std::thread worker_;
  std::mutex wakeMutex_;
  std::condition_variable wake_;
  bool quit_ = false;  // under wakeMutex_

  std::atomic<bool> running_{false};
  std::atomic<bool> readError_{false};
  std::atomic<int64_t> lost_{0};
  std::atomic<uint32_t> firmware_{0};
  std::atomic<bool> switched_{false};
  std::atomic<uint64_t> blocks_{0};
  std::atomic<uint64_t> records_{0};
  std::atomic<int64_t> linkErrors_{0};
  std::atomic<WorkerPriority> priority_{WorkerPriority::Normal};
  std::atomic<bool> left_{false};  // the worker ran leaveHighSpeed() after a failure
  int node_ = 1;
  bool highSpeed_ = false;
  bool switchDone_ = false;
  int startDelay_ = 0;
};

}  // namespace tessar::scope
