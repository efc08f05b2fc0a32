/*
 * Hands out the fault for each reply under one mutex, so the setters and next may be called from
 * different threads. next checks the single register fault against the request's range, then
 * consumes the front of the queue, and only then draws once from the seeded generator against the
 * rates.
 */
#include "sim/FaultInjector.h"

namespace sim {

void FaultInjector::injectNext(const Fault& fault, int count) {
  std::lock_guard lock(mutex_);
  queue_.clear();
  // A count of zero or less just empties the queue.
  if (count > 0) queue_.push_back({fault, count});
}

void FaultInjector::appendNext(const Fault& fault, int count) {
  std::lock_guard lock(mutex_);
  if (count > 0) queue_.push_back({fault, count});
}

void FaultInjector::setRate(const Fault& fault, double probability, uint32_t seed) {
  std::lock_guard lock(mutex_);
  rates_.clear();
  if (probability > 0.0) rates_.push_back({fault, probability});
  // Reseeding here makes a run repeat the same fault sequence.
  rng_.seed(seed);
}

void FaultInjector::addRate(const Fault& fault, double probability) {
  std::lock_guard lock(mutex_);
  if (probability > 0.0) rates_.push_back({fault, probability});
}

void FaultInjector::reseed(uint32_t seed) {
  std::lock_guard lock(mutex_);
  rng_.seed(seed);
}

void FaultInjector::setRegisterFault(uint16_t address, const Fault& fault) {
  std::lock_guard lock(mutex_);
  // emplace replaces any register fault set before, so only one is kept at a time.
  registerFault_.emplace(address, fault);
}

void FaultInjector::clear() {
  std::lock_guard lock(mutex_);
  queue_.clear();
  rates_.clear();
  registerFault_.reset();
}

Fault FaultInjector::next(uint16_t address, uint16_t count) {
  std::lock_guard lock(mutex_);
  // The sum is widened to 32 bits so that address 0xFFFF with count 2 does not wrap; a count of 0
  // leaves the range empty and never matches.
  if (registerFault_ && registerFault_->first >= address &&
      registerFault_->first < uint32_t{address} + count) {
    return registerFault_->second;
  }
  if (!queue_.empty()) {
    const Fault fault = queue_.front().fault;
    if (--queue_.front().count <= 0) queue_.pop_front();
    return fault;
  }
  if (rates_.empty()) return {};
  // Computed from the raw 32-bit draw rather than a standard distribution, whose
  // output the library may choose: the same seed gives the same faults everywhere.
  const double draw = static_cast<double>(rng_()) / 4294967296.0;
  // Probabilities add up cumulatively: with 0.1 and 0.2, a draw of 0.25 picks the second fault and
  // a draw of 0.35 picks none.
  double threshold = 0.0;
  for (const Rated& rated : rates_) {
    threshold += rated.probability;
    if (draw < threshold) return rated.fault;
  }
  return {};
}

}  // namespace sim
