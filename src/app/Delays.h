// The waits that the drives ask for (a pause between stores, seconds after a reset, a few
// ms per flash block) go through here, so that tests can shorten them. The serial
// time-outs of the Modbus master are not delays and stay real time.
#pragma once

namespace tessar {

class Delays {
 public:
  // Waits `ms` milliseconds (scaled), ending on its time and never before it; with
  // `pumpEvents`, pending window messages keep running during the wait.
  void wait(int ms, bool pumpEvents = false) const;
  // A wait the user sees: the busy cursor shows and the windows keep painting (a question
  // that led to the wait disappears at once), while clicks and keys wait until it is over.
  void busyWait(int ms) const;

  // 1.0 in the program; a test may shorten every wait (0 = no wait at all).
  void setScale(double scale) { scale_ = scale < 0 ? 0 : scale; }
  double scale() const { return scale_; }

 private:
  double scale_ = 1.0;
};

}  // namespace tessar
