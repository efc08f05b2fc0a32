#include "app/Delays.h"

#include <QApplication>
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
