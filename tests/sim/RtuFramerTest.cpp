/*
 * Tests RtuFramer, which cuts a Modbus RTU byte stream into request frames. Some requests have a
 * length fixed by the function code, or by the byte count for multiple writes. These are emitted
 * by feed as soon as they are complete and carry the time of their first byte. Other functions
 * come out only after kSilence of quiet, noticed either by poll or by the next feed. Bytes that do
 * not make a frame with a good CRC are dropped without losing a good request that follows them,
 * but a request cut in two by a silence is lost.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "sim/Crc16.h"
#include "sim/RtuFramer.h"

namespace sim {
namespace {

using Bytes = std::vector<uint8_t>;
using std::chrono::milliseconds;

// This is the quiet time that ends a frame. The streams below use gaps both under it (2 ms) and
// over it (10 ms).
constexpr auto kSilence = milliseconds(4);

Bytes withCrc(Bytes frame) {
  appendCrc(frame);
  return frame;
}

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The fixtures are a read and a single write, each with a length known from its function code.
// Then come a multiple write whose length follows from its byte count of four, and a function the
// framer has to close on silence.
const Bytes kRead = withCrc({0x01, 0x03, 0x10, 0x00, 0x00, 0x02});
const Bytes kWrite = withCrc({0x05, 0x06, 0x20, 0x00, 0x12, 0x34});
const Bytes kWriteMultiple = withCrc({0x01, 0x10, 0x30, 0x00, 0x00, 0x02, 0x04, 1, 2, 3, 4});
const Bytes kOtherFunction = withCrc({0x01, 0x2B, 0x0E, 0x01, 0x00});

// Flipping a bit in the last byte, which is part of the CRC, keeps the length but breaks the
// check.
Bytes withBadCrc(Bytes frame) {
  frame.back() ^= 0x01;
  return frame;
}

class RtuFramerTest : public ::testing::Test {
 protected:
  // Feeds `bytes` at `ms` after the start and keeps every frame that comes out.
  void feed(const Bytes& bytes, int ms) {
    // Frames returned by each call are moved into `frames`, so a test sees everything emitted so
    // far.
    for (auto& frame : framer.feed(bytes, at(ms)))
      frames.push_back(std::move(frame));
  }
  void poll(int ms) {
    for (auto& frame : framer.poll(at(ms)))
      frames.push_back(std::move(frame));
  }
  std::vector<Bytes> frameBytes() const {
    std::vector<Bytes> out;
    for (const auto& frame : frames)
      out.push_back(frame.bytes);
    return out;
  }
  RtuFramer::Clock::time_point at(int ms) const { return start + milliseconds(ms); }

  RtuFramer framer{kSilence};
  RtuFramer::Clock::time_point start = RtuFramer::Clock::now();
  std::vector<RtuFramer::Frame> frames;
};

// What comes in at which time (ms), and the frames that must come out once the line has
// been quiet long enough.
struct Arrival {
  int ms;
  Bytes bytes;
};
struct StreamCase {
  std::string name;
  std::vector<Arrival> arrivals;
  std::vector<Bytes> frames;
};

void PrintTo(const StreamCase& c, std::ostream* os) {
  *os << c.name;
}

class RtuFramerStreams : public RtuFramerTest, public ::testing::WithParamInterface<StreamCase> {};

// Polling 50 ms after the last arrival is well past kSilence, so by then any pending bytes must
// have been either emitted or discarded.
TEST_P(RtuFramerStreams, FindsExactlyTheGoodRequests) {
  int last = 0;
  for (const Arrival& arrival : GetParam().arrivals) {
    feed(arrival.bytes, arrival.ms);
    last = arrival.ms;
  }
  poll(last + 50);
  EXPECT_EQ(frameBytes(), GetParam().frames);
  EXPECT_FALSE(framer.silenceDeadline()) << "bytes left pending after the silence";
}

// A fixed-seed linear congruential generator, so the noise is identical on every run. Each byte
// takes bits 16 to 23 of the state.
Bytes noise(size_t length) {
  Bytes bytes(length);
  uint32_t state = 12345;
  for (uint8_t& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(state >> 16);
  }
  return bytes;
}

// Each case is named after what it checks. `frames` lists exactly the requests expected, in order,
// and an empty list means nothing may come out.
INSTANTIATE_TEST_SUITE_P(
    Cases, RtuFramerStreams,
    ::testing::Values(
        StreamCase{"OneRead", {{0, kRead}}, {kRead}},
        StreamCase{"WriteMultipleByItsByteCount", {{0, kWriteMultiple}}, {kWriteMultiple}},
        StreamCase{"ThreeBackToBack",
                   {{0, join({kRead, kWriteMultiple, kWrite})}},
                   {kRead, kWriteMultiple, kWrite}},
        StreamCase{"SplitWithinTheSilence",
                   {{0, Bytes(kRead.begin(), kRead.begin() + 3)},
                    {2, Bytes(kRead.begin() + 3, kRead.end())}},
                   {kRead}},
        StreamCase{"OtherFunctionEndsOnSilence", {{0, kOtherFunction}}, {kOtherFunction}},
        StreamCase{"OtherFunctionWithBadCrc", {{0, withBadCrc(kOtherFunction)}}, {}},
        StreamCase{"BadCrcThenGoodBackToBack", {{0, join({withBadCrc(kRead), kWrite})}}, {kWrite}},
        StreamCase{"GarbageThenGoodBackToBack",
                   {{0, join({Bytes{0xAA, 0x55, 0x00, 0xFF, 0x13}, kRead})}},
                   {kRead}},
        StreamCase{"HugeByteCountSwallowsTheNextRequestUntilSilence",
                   {{0, Bytes{0x01, 0x10, 0x00, 0x00, 0x00, 0x7B, 0xF6, 0x00}}, {1, kRead}},
                   {kRead}},
        StreamCase{"PartialRequestDroppedAfterSilence",
                   {{0, Bytes(kWrite.begin(), kWrite.begin() + 5)}, {10, kRead}},
                   {kRead}},
        StreamCase{"RequestSplitByASilenceIsLost",
                   {{0, Bytes(kRead.begin(), kRead.begin() + 4)},
                    {10, Bytes(kRead.begin() + 4, kRead.end())},
                    {20, kWrite}},
                   {kWrite}},
        StreamCase{"LongNoiseWithoutSilenceThenRequest",
                   {{0, noise(300)}, {1, noise(300)}, {2, noise(300)}, {10, kRead}},
                   {kRead}},
        StreamCase{"NoiseRightBeforeARequest", {{0, join({noise(40), kWrite})}}, {kWrite}}),
    [](const auto& info) { return info.param.name; });

// The read comes out on the second feed at 1 ms, yet it is stamped at(0) and leaves no silence
// deadline pending.
TEST_F(RtuFramerTest, KnownLengthsComeOutAtOnceWithTheirFirstByteTime) {
  feed(Bytes(kRead.begin(), kRead.begin() + 2), 0);
  EXPECT_TRUE(frames.empty());
  feed(Bytes(kRead.begin() + 2, kRead.end()), 1);
  ASSERT_EQ(frameBytes(), std::vector<Bytes>{kRead});
  EXPECT_EQ(frames[0].firstByte, at(0));
  EXPECT_FALSE(framer.silenceDeadline());
}

TEST_F(RtuFramerTest, OtherFunctionsWaitForTheWholeSilence) {
  feed(kOtherFunction, 0);
  // The deadline is the last byte's time plus kSilence, here 0 + 4 ms. A poll at 3 ms emits
  // nothing and one at 4 ms emits the frame, so the deadline is inclusive.
  EXPECT_EQ(framer.silenceDeadline(), at(0) + kSilence);
  poll(3);
  EXPECT_TRUE(frames.empty());
  poll(4);
  EXPECT_EQ(frameBytes(), std::vector<Bytes>{kOtherFunction});
}

TEST_F(RtuFramerTest, ASilenceNoticedOnlyWhenTheNextBytesArriveStillSeparatesFrames) {
  feed(kOtherFunction, 0);
  feed(kRead, 20);  // nobody called poll() in between
  // With no poll in between, feed itself must see that 20 ms have passed and close the first frame
  // before taking the read.
  EXPECT_EQ(frameBytes(), (std::vector<Bytes>{kOtherFunction, kRead}));
}

}  // namespace
}  // namespace sim
