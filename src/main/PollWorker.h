// The thread on which the main window's poll reads the drive. One job at a time: the job
// runs on the worker, its completion afterwards on the thread of the context object (the
// user-interface thread), through that thread's event queue.
#pragma once

#include <QObject>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace tessar {

class PollWorker {
 public:
  explicit PollWorker(QObject* context);
  // Lets a job in progress finish first.
  ~PollWorker();
  PollWorker(const PollWorker&) = delete;
  PollWorker& operator=(const PollWorker&) = delete;

  // Starts `job` on the worker; `done` follows on the context's thread. False (and nothing
  // starts) while another job runs.
  bool run(std::function<void()> job, std::function<void()> done);
  // A job is running on the worker.
  bool busy() const;
  // Waits until no job runs. The window keeps painting and its timers keep running
  // meanwhile; what the user types or clicks waits until the job is over.
  void waitIdle();

 private:
  void loop();

  QObject* context_;  // outlives the worker
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::function<void()> job_;
  std::function<void()> done_;
  bool busy_ = false;
  bool quit_ = false;
  std::thread thread_;
};

}  // namespace tessar
