// Time stamps and lost samples from the drive's 16-bit sample counter (one count is 4 ms).
//
// The first sample of an acquisition is at 0 ms and is not compared with anything: the
// counter left by an earlier acquisition says nothing about samples that this one expected.
// After it, a step of d counts (taken modulo 65536, so 65535 -> 0 is a step of 1) advances
// the time by 4·d ms and means that d − 1 samples in between never reached us.
#pragma once

#include <cstdint>

namespace tessar::scope {

class SampleClock {
 public:
  void restart() { first_ = true; }
  // The time of the sample with this counter, in ms since the first sample.
  int32_t take(uint16_t counter);
  // Whether a sample with this counter was the last one taken (the same record again).
  bool seen(uint16_t counter) const { return !first_ && counter == last_; }

  int64_t lost() const { return lost_; }
  void resetLost() { lost_ = 0; }
  uint16_t lastCounter() const { return last_; }
  int32_t time() const { return time_; }

 private:
  bool first_ = true;
  uint16_t last_ = 0;
  int32_t time_ = 0;
  int64_t lost_ = 0;
};

}  // namespace tessar::scope
