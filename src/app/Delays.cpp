#include "app/Delays.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <algorithm>

namespace tessar {

void Delays::wait(int ms, bool pumpEvents) const {
  const auto scaled = static_cast<qint64>(ms * scale_ + 0.5);
  if (scaled <= 0) {
    if (pumpEvents && QCoreApplication::instance()) QCoreApplication::processEvents();
    return;
  }
  if (!pumpEvents || QCoreApplication::instance() == nullptr) {
    QThread::msleep(static_cast<unsigned long>(scaled));
    return;
  }
  QDeadlineTimer deadline(scaled);
  while (!deadline.hasExpired()) {
    QCoreApplication::processEvents(
        QEventLoop::AllEvents, static_cast<int>(std::min<qint64>(deadline.remainingTime(), 10)));
    QThread::msleep(1);
  }
}

}  // namespace tessar
