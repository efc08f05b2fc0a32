/*
 * Runs one job at a time on a dedicated thread. run hands the job and its completion to loop under
 * the mutex. loop runs the job, queues the completion to the context's thread and then clears
 * busy_. waitIdle lets that thread keep processing events while it waits.
 */
#include "main/PollWorker.h"

#include <QCoreApplication>
#include <chrono>

namespace tessar {

// thread_ is declared last, so the mutex, condition variables and flags already exist when loop
// starts.
PollWorker::PollWorker(QObject* context) : context_(context), thread_([this] { loop(); }) {}

PollWorker::~PollWorker() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

bool PollWorker::run(std::function<void()> job, std::function<void()> done) {
  {
    std::lock_guard lock(mutex_);
    if (busy_) return false;
    busy_ = true;
    job_ = std::move(job);
    done_ = std::move(done);
  }
  wake_.notify_all();
  return true;
}

bool PollWorker::busy() const {
  std::lock_guard lock(mutex_);
  return busy_;
}

void PollWorker::waitIdle() {
  using namespace std::chrono_literals;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      // Waits in 10 ms slices and processes events between them, so painting and timers keep
      // running during the wait.
      if (idle_.wait_for(lock, 10ms, [this] { return !busy_; })) return;
    }
    if (QCoreApplication::instance() != nullptr)
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
}

void PollWorker::loop() {
  for (;;) {
    std::function<void()> job;
    std::function<void()> done;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return quit_ || job_; });
      // Only an empty job_ ends the loop: a job handed in before quit_ was set still runs first.
      if (!job_) return;  // quit with nothing to do
      job = std::move(job_);
      done = std::move(done_);
      job_ = nullptr;
      done_ = nullptr;
    }
    job();
    if (done) {
      QMetaObject::invokeMethod(context_, std::move(done), Qt::QueuedConnection);
    }
    {
      std::lock_guard lock(mutex_);
      busy_ = false;
    }
    idle_.notify_all();
  }
}

}  // namespace tessar
