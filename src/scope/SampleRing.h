// The single-producer, single-consumer ring between the sampling worker and the window:
// 1024 slots, at most 1023 waiting. Each side writes only its own index and publishes it
// after the slot is written (producer) or read (consumer), so no lock is needed and nothing
// is ever dropped: a full ring makes the producer wait.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>

namespace tessar::scope {

template <typename T, size_t N = 1024>
class SampleRing {
 public:
  void reset() {
    write_.store(0, std::memory_order_relaxed);
    read_.store(0, std::memory_order_relaxed);
  }

  bool full() const {
    return (write_.load(std::memory_order_relaxed) + 1) % N ==
           read_.load(std::memory_order_acquire);
  }
  bool empty() const {
    return read_.load(std::memory_order_relaxed) == write_.load(std::memory_order_acquire);
  }
  size_t pending() const {
    return (write_.load(std::memory_order_acquire) + N - read_.load(std::memory_order_acquire)) % N;
  }

  // Stores `item`, waiting in 1 ms steps while the ring is full. The wait ends unstored when
  // `keepWaiting` says so (the acquisition was stopped); false then.
  template <typename Predicate>
  bool push(const T& item, Predicate keepWaiting) {
    while (full()) {
      if (!keepWaiting()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const size_t next = (write_.load(std::memory_order_relaxed) + 1) % N;
    slots_[next] = item;
    write_.store(next, std::memory_order_release);
    return true;
  }

  bool pop(T& item) {
    if (empty()) return false;
    const size_t next = (read_.load(std::memory_order_relaxed) + 1) % N;
    item = slots_[next];
    read_.store(next, std::memory_order_release);
    return true;
  }

  static constexpr size_t capacity() { return N - 1; }

 private:
  std::array<T, N> slots_{};
  std::atomic<size_t> write_{0};
  std::atomic<size_t> read_{0};
};

}  // namespace tessar::scope
