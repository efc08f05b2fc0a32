// The simulated QX419: what a write to a parameter's "+1000" register does, which registers
// refuse what, and a motor that runs on the command registers while its clock moves.
#include <gtest/gtest.h>

#include <chrono>

#include "sim/Qx419Model.h"

namespace sim {
namespace {

using namespace std::chrono_literals;

class Qx419Sim : public ::testing::Test {
 protected:
  Qx419Model::Clock::time_point now = Qx419Model::Clock::now();
  Qx419Model model{5, [this] { return now; }};

  uint8_t write(int reg, std::vector<uint16_t> words) {
    return model.writeRegisters(static_cast<uint16_t>(reg), static_cast<uint16_t>(words.size()),
                                words.data());
  }
  void write32(int reg, int32_t value) {
    const auto raw = static_cast<uint32_t>(value);
    ASSERT_EQ(write(reg, {static_cast<uint16_t>(raw & 0xFFFF), static_cast<uint16_t>(raw >> 16)}),
              0);
  }
};

TEST_F(Qx419Sim, AWriteAThousandHigherBecomesTheParameter) {
  EXPECT_EQ(model.reg32(52), 100000);
  EXPECT_EQ(model.reg(110), 5);  // ModbusAddr is the node it answers at
  write32(1052, -7);
  EXPECT_EQ(model.reg32(52), -7);
  EXPECT_EQ(model.reg32(1052), -7);
  // The "Read" register takes a write of its own too.
  ASSERT_EQ(write(11, {2200}), 0);
  EXPECT_EQ(model.reg(11), 2200);
}

TEST_F(Qx419Sim, RegistersRefuseWhatTheyCannotTake) {
  struct Case {
    int reg;
    int count;
    uint8_t read;   // exception of a read
    uint8_t write;  // exception of a write
  };
  const Case cases[] = {
      {1, 1, 2, 2},     // nothing there
      {14, 1, 2, 2},    // between parameters
      {130, 2, 0, 3},   // Hall table: read-only
      {2008, 2, 0, 3},  // status: read-only
      {2011, 2, 2, 2},  // 2012 is not there: the whole request is refused
      {500, 2, 0, 0},   // command registers
      {1070, 2, 0, 0},  // a gain's write register
  };
  for (const Case& c : cases) {
    std::vector<uint16_t> words(static_cast<size_t>(c.count), 1);
    EXPECT_EQ(model.readRegisters(static_cast<uint16_t>(c.reg), static_cast<uint16_t>(c.count),
                                  words.data()),
              c.read)
        << c.reg;
    EXPECT_EQ(write(c.reg, words), c.write) << c.reg;
  }
}

TEST_F(Qx419Sim, CommandedSpeedRunsTheMotorAndTheStatusFollows) {
  write32(500, 700000);  // 700 RPM
  ASSERT_EQ(write(506, {1}), 0);
  EXPECT_EQ(model.reg(2015) & 0x0001, 1);  // running at once
  // SrRPM 1400 per 2.00 s: 700 RPM after one second.
  now += 1s;
  EXPECT_EQ(model.reg32(2008), 700000);
  EXPECT_EQ(model.reg(2015) & 0x0402, 0x0402);  // at speed, pick-up pulses
  EXPECT_EQ(model.reg(2007), 233);              // 700 / 60 × 2 pole pairs, 0.1 Hz
  EXPECT_EQ(model.reg32(2010), 700000);         // 11.67 rev/s × 60 pulses, 0.001 Hz
  const int32_t position = model.reg32(2016);
  now += 1s;
  EXPECT_NEAR(model.reg32(2016) - position, 700 / 60.0 * 1024, 1);
  // Cleared, it ramps down at SrRPM per 1.50 s.
  ASSERT_EQ(write(506, {0}), 0);
  now += 500ms;
  EXPECT_NEAR(model.reg32(2008), 700000 - 1400000 / 3, 1);
  now += 1s;
  EXPECT_EQ(model.reg32(2008), 0);
  EXPECT_EQ(model.reg(2015), 0);
  // Above SmaxRPM: the speed stops there, with a warning.
  write32(500, -4000000);
  ASSERT_EQ(write(506, {1}), 0);
  now += 10s;
  EXPECT_EQ(model.reg32(2008), -3000000);
  EXPECT_EQ(model.reg(2053), 1);
}

TEST(Qx419Setup, OnlyNodeAndProfileDescribeIt) {
  EXPECT_EQ(parseQx419Setup("node=3,profile=qx419"), 3);
  EXPECT_EQ(parseQx419Setup("profile=qx419,node=12"), 12);
  for (const char* text :
       {"node=3", "profile=qx419", "node=3,profile=qx419,boot", "node=3,profile=varello-v2",
        "node=0,profile=qx419", "node=3x,profile=qx419", "node=3,node=4,profile=qx419"})
    EXPECT_FALSE(parseQx419Setup(text)) << text;
}

}  // namespace
}  // namespace sim
