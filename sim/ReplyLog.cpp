/*
 * Keeps reply records in a bounded deque under one mutex: add numbers and appends while enabled,
 * dropping the oldest when full, and take() moves everything out.
 */
#include "sim/ReplyLog.h"

#include <utility>

namespace sim {

void ReplyLog::enable(size_t capacity) {
  std::lock_guard lock(mutex_);
  enabled_ = true;
  // A capacity of 0 becomes 1, so the newest record is always kept.
  capacity_ = capacity > 0 ? capacity : 1;
}

void ReplyLog::disable() {
  std::lock_guard lock(mutex_);
  enabled_ = false;
  // The sequence and dropped counters survive, so numbering goes on after re-enabling.
  records_.clear();
}

bool ReplyLog::enabled() const {
  std::lock_guard lock(mutex_);
  return enabled_;
}

void ReplyLog::add(ReplyRecord record) {
  std::lock_guard lock(mutex_);
  if (!enabled_) return;
  record.sequence = ++sequence_;
  // A while rather than an if, so lowering the capacity on a later enable trims the log.
  while (records_.size() >= capacity_) {
    records_.pop_front();
    ++dropped_;
  }
  records_.push_back(std::move(record));
}

std::vector<ReplyRecord> ReplyLog::take() {
  std::lock_guard lock(mutex_);
  std::vector<ReplyRecord> taken(std::make_move_iterator(records_.begin()),
                                 std::make_move_iterator(records_.end()));
  records_.clear();
  return taken;
}

uint64_t ReplyLog::dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

}  // namespace sim
