/*
 * Checks how FaultInjector picks a fault for each request. With nothing set, every next() yields
 * FaultKind::None. Counted faults from injectNext and appendNext are served first, in order, and
 * rate faults drawn from a seeded generator come after them. The draw helper gathers the kinds
 * from a run of next() calls, so a whole sequence can be compared at once.
 */
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "sim/FaultInjector.h"

namespace sim {
namespace {

// Each next() call uses up one counted fault or one random draw, so the vector keeps the exact
// order the injector produced.
std::vector<FaultKind> draw(FaultInjector& faults, int count) {
  std::vector<FaultKind> kinds;
  for (int i = 0; i < count; ++i)
    kinds.push_back(faults.next().kind);
  return kinds;
}

// Sets only the kind, so fields such as delayMs keep their defaults.
Fault fault(FaultKind kind) {
  return Fault{kind};
}

TEST(FaultInjector, NothingSetMeansNoFault) {
  FaultInjector faults;
  EXPECT_EQ(draw(faults, 3), std::vector<FaultKind>(3, FaultKind::None));
}

TEST(FaultInjector, CountedFaultsHitTheNextRequestsOnly) {
  FaultInjector faults;
  Fault delay{FaultKind::Delay};
  delay.delayMs = 70;
  // Two requests get the 70 ms delay, and the third finds the count used up and sees None.
  faults.injectNext(delay, 2);
  EXPECT_EQ(faults.next().delayMs, 70);
  EXPECT_EQ(faults.next().kind, FaultKind::Delay);
  EXPECT_EQ(faults.next().kind, FaultKind::None);
}

TEST(FaultInjector, InjectReplacesWhileAppendQueuesBehind) {
  FaultInjector faults;
  faults.injectNext(fault(FaultKind::Drop), 5);
  // injectNext throws away the five pending Drops, so Noise comes first. appendNext then queues
  // two BadCrc behind it, and a count of zero adds nothing, which leaves None for the fourth draw.
  faults.injectNext(fault(FaultKind::Noise), 1);
  faults.appendNext(fault(FaultKind::BadCrc), 2);
  faults.appendNext(fault(FaultKind::Drop), 0);  // nothing
  EXPECT_EQ(draw(faults, 4), (std::vector<FaultKind>{FaultKind::Noise, FaultKind::BadCrc,
                                                     FaultKind::BadCrc, FaultKind::None}));
}

TEST(FaultInjector, CountedFaultsComeBeforeTheRates) {
  FaultInjector faults;
  // A rate of 1.0 hits every request, yet the counted Truncate still takes the first draw.
  faults.setRate(fault(FaultKind::Drop), 1.0);
  faults.injectNext(fault(FaultKind::Truncate), 1);
  EXPECT_EQ(draw(faults, 3),
            (std::vector<FaultKind>{FaultKind::Truncate, FaultKind::Drop, FaultKind::Drop}));
  // clear() drops the rate as well as any counted faults.
  faults.clear();
  EXPECT_EQ(faults.next().kind, FaultKind::None);
}

TEST(FaultInjector, RatesAreReproducibleFromTheSeed) {
  FaultInjector first;
  FaultInjector second;
  FaultInjector other;
  // The same seed and rate must give the same 64 draws. Seed 43 at rate 0.5 is expected to differ
  // somewhere in those 64.
  first.setRate(fault(FaultKind::Drop), 0.5, 42);
  second.setRate(fault(FaultKind::Drop), 0.5, 42);
  other.setRate(fault(FaultKind::Drop), 0.5, 43);
  const auto sequence = draw(first, 64);
  EXPECT_EQ(draw(second, 64), sequence);
  EXPECT_NE(draw(other, 64), sequence);

  // Reseeding restarts the generator, so the sequence repeats from its start.
  first.reseed(42);
  EXPECT_EQ(draw(first, 64), sequence);
}

TEST(FaultInjector, RatesHitTheirShareOfRequests) {
  FaultInjector faults;
  // addRate adds Noise alongside Drop instead of replacing it. Over 20000 draws each share must
  // land within 0.02 of its rate, and a zero rate never fires.
  faults.setRate(fault(FaultKind::Drop), 0.2, 7);
  faults.addRate(fault(FaultKind::Noise), 0.1);
  faults.addRate(fault(FaultKind::BadCrc), 0.0);
  std::map<FaultKind, int> seen;
  constexpr int kDraws = 20000;
  for (FaultKind kind : draw(faults, kDraws))
    ++seen[kind];
  EXPECT_NEAR(seen[FaultKind::Drop] / double{kDraws}, 0.2, 0.02);
  EXPECT_NEAR(seen[FaultKind::Noise] / double{kDraws}, 0.1, 0.02);
  EXPECT_EQ(seen[FaultKind::BadCrc], 0);
  // Each request yields at most one fault, so None, Drop and Noise account for every draw.
  EXPECT_EQ(seen[FaultKind::None] + seen[FaultKind::Drop] + seen[FaultKind::Noise], kDraws);
}

TEST(FaultInjector, SetRateReplacesEarlierRates) {
  FaultInjector faults;
  faults.setRate(fault(FaultKind::Drop), 1.0);
  // setRate replaces all earlier rates, so Drop stops firing even at 1.0. Setting Noise to 0.0
  // then leaves no active rate.
  faults.setRate(fault(FaultKind::Noise), 1.0);
  EXPECT_EQ(faults.next().kind, FaultKind::Noise);
  faults.setRate(fault(FaultKind::Noise), 0.0);
  EXPECT_EQ(faults.next().kind, FaultKind::None);
}

}  // namespace
}  // namespace sim
