#include "app/Delays.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <thread>

namespace tessar {

namespace {

using Clock = std::chrono::steady_clock;

// A sleep wakes up late, by the timer slack and the time the system takes to run the thread
// again (some 0.1 ms, more on a busy machine): a wait of a few ms between requests would grow
// by several percent. So the thread sleeps until shortly before the end and spins the rest:
// the wait ends on its time, never before it.
constexpr auto kSpinMargin = std::chrono::microseconds(300);

void sleepUntil(Clock::time_point end) {
  if (end - Clock::now() > kSpinMargin) std::this_thread::sleep_until(end - kSpinMargin);
  while (Clock::now() < end) {
  }
}

}  // namespace

void Delays::wait(int ms, bool pumpEvents) const {
  const auto scaled = static_cast<qint64>(ms * scale_ + 0.5);
  if (scaled <= 0) {
    if (pumpEvents && QCoreApplication::instance()) QCoreApplication::processEvents();
    return;
  }
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(scaled);
  if (pumpEvents && QCoreApplication::instance() != nullptr) {
    // Pending messages run while there is time for them; the last moment is slept and spun
    // as above, so that the wait ends on its time.
    constexpr auto kSlice = std::chrono::milliseconds(1);
    for (auto left = end - Clock::now(); left > kSpinMargin; left = end - Clock::now()) {
      const auto spare = std::chrono::duration_cast<std::chrono::milliseconds>(left - kSpinMargin);
      QCoreApplication::processEvents(QEventLoop::AllEvents,
                                      static_cast<int>(std::min<qint64>(spare.count(), 10)));
      std::this_thread::sleep_until(std::min(Clock::now() + kSlice, end - kSpinMargin));
    }
  }
  sleepUntil(end);
}

void Delays::busyWait(int ms) const {
  const bool gui = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
  if (gui) QApplication::setOverrideCursor(Qt::WaitCursor);
  const auto scaled = static_cast<qint64>(ms * scale_ + 0.5);
  QDeadlineTimer deadline(scaled);
  do {
    if (QCoreApplication::instance() != nullptr)
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (!deadline.hasExpired())
      QThread::msleep(static_cast<unsigned long>(std::min<qint64>(deadline.remainingTime(), 10)));
  } while (!deadline.hasExpired());
  if (gui) QApplication::restoreOverrideCursor();
}

}  // namespace tessar
