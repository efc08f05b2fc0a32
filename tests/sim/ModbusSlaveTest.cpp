/*
 * Feeds ModbusSlave::handle bare PDUs addressed to a node and compares each reply PDU, or the lack
 * of one, with what Modbus requires. The slave serves two RegisterBanks at nodes 1 and 5 and a
 * PickyDevice at node 7, whose refusals show device exception codes passing through. Parameter
 * cases cover count limits, malformed requests, unsupported functions and broadcasts. Fixture
 * tests check where writes land, that refused writes change nothing, that broadcasts reach every
 * served node, and that a removed node falls silent.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "sim/ModbusSlave.h"
#include "sim/RegisterBank.h"

namespace sim {
namespace {

using Bytes = std::vector<uint8_t>;

// A device with a hole and a read-only register, as a drive model will have: reads at
// 0x8000 and above answer 02, writes to 0x0100 answer 04.
class PickyDevice : public RegisterDevice {
 public:
  // address + count is computed in int, so 0x7FFF with count 1 reaches 0x8000 and passes, while
  // count 2 gets 02. Each register reads back its own address.
  uint8_t readRegisters(uint16_t address, uint16_t count, uint16_t* out) override {
    if (address + count > 0x8000) return 0x02;
    for (uint16_t i = 0; i < count; ++i)
      out[i] = static_cast<uint16_t>(address + i);
    return 0;
  }
  // Refuses with 04 any range that covers 0x0100, such as 0x00FF with count 2. Every other write
  // is accepted and discarded.
  uint8_t writeRegisters(uint16_t address, uint16_t count, const uint16_t*) override {
    if (address <= 0x0100 && address + count > 0x0100) return 0x04;
    return 0;
  }
};

class ModbusSlaveTest : public ::testing::Test {
 protected:
  // Node 9 is left unserved for the NodeNotServed case.
  ModbusSlaveTest() {
    slave.serve(1, &node1);
    slave.serve(5, &node5);
    slave.serve(7, &picky);
  }

  RegisterBank node1;
  RegisterBank node5;
  PickyDevice picky;
  // Declared last, so it is destroyed before the devices whose addresses it holds.
  ModbusSlave slave;
};

struct ReplyCase {
  std::string name;
  uint8_t node;
  Bytes request;
  std::optional<Bytes> reply;
};

void PrintTo(const ReplyCase& c, std::ostream* os) {
  *os << c.name;
}

class ModbusSlaveReplies : public ModbusSlaveTest,
                           public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ModbusSlaveReplies, AnswersAsTheProtocolSays) {
  // Node 1 gets values at 0x1000, 0x1001 and the last address 0xFFFF for the read cases. Node 5's
  // bank stays all zero.
  node1.set(0x1000, 0x1234);
  node1.set(0x1001, 0xABCD);
  node1.set(0xFFFF, 0x7777);
  EXPECT_EQ(slave.handle(GetParam().node, GetParam().request), GetParam().reply);
}

// The 125 registers from 0xFF83 end at 0xFFFF. Only that last one holds 0x7777, and its two bytes
// sit at reply positions 250 and 251, after the function and byte-count bytes.
Bytes readReply125AtTop() {
  Bytes reply(2 + 250, 0);
  reply[0] = 0x03;
  reply[1] = 250;
  reply[250] = reply[251] = 0x77;
  return reply;
}

// Builds a function 0x10 request whose register count, byte count and number of data bytes (each
// 0x11) can disagree, so malformed forms can be made on purpose.
Bytes writeMultiple(uint16_t address, uint16_t count, uint8_t byteCount, size_t dataBytes) {
  // Built byte by byte: GCC 12 misreads an initializer list grown afterwards at -O3.
  Bytes request(6 + dataBytes, 0x11);
  request[0] = 0x10;
  request[1] = static_cast<uint8_t>(address >> 8);
  request[2] = static_cast<uint8_t>(address);
  request[3] = static_cast<uint8_t>(count >> 8);
  request[4] = static_cast<uint8_t>(count);
  request[5] = byteCount;
  return request;
}

// Reads allow 1 to 125 registers, so counts 0 and 126 get 03. Writes allow up to 123, so 124 gets
// 03. A range running past 0xFFFF gets 02, and a stray or missing byte gets 03. Functions 01, 04
// and 0x2B get 01. Broadcasts and unserved nodes get no reply at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModbusSlaveReplies,
    ::testing::Values(
        ReplyCase{"ReadOne", 1, {0x03, 0x10, 0x00, 0x00, 0x01}, Bytes{0x03, 0x02, 0x12, 0x34}},
        ReplyCase{"ReadTwo",
                  1,
                  {0x03, 0x10, 0x00, 0x00, 0x02},
                  Bytes{0x03, 0x04, 0x12, 0x34, 0xAB, 0xCD}},
        ReplyCase{"Read125EndingAtTheLastRegister",
                  1,
                  {0x03, 0xFF, 0x83, 0x00, 0x7D},
                  readReply125AtTop()},
        ReplyCase{"ReadsComeFromTheAddressedNode",
                  5,
                  {0x03, 0x10, 0x00, 0x00, 0x01},
                  Bytes{0x03, 0x02, 0x00, 0x00}},
        ReplyCase{"ReadZero", 1, {0x03, 0x10, 0x00, 0x00, 0x00}, Bytes{0x83, 0x03}},
        ReplyCase{"Read126", 1, {0x03, 0x10, 0x00, 0x00, 0x7E}, Bytes{0x83, 0x03}},
        ReplyCase{"ReadPastTheLastRegister", 1, {0x03, 0xFF, 0xFF, 0x00, 0x02}, Bytes{0x83, 0x02}},
        ReplyCase{"ReadWithAStrayByte", 1, {0x03, 0x10, 0x00, 0x00, 0x01, 0x00}, Bytes{0x83, 0x03}},
        ReplyCase{"WriteSingleEchoes",
                  1,
                  {0x06, 0xFF, 0xFF, 0xBE, 0xEF},
                  Bytes{0x06, 0xFF, 0xFF, 0xBE, 0xEF}},
        ReplyCase{"WriteSingleTooShort", 1, {0x06, 0x00, 0x01, 0x00}, Bytes{0x86, 0x03}},
        ReplyCase{"WriteMultiple123EndingAtTheLastRegister", 1,
                  writeMultiple(0xFF85, 123, 246, 246), Bytes{0x10, 0xFF, 0x85, 0x00, 0x7B}},
        ReplyCase{"WriteMultipleZero", 1, writeMultiple(0x0000, 0, 0, 0), Bytes{0x90, 0x03}},
        ReplyCase{"WriteMultiple124", 1, writeMultiple(0x0000, 124, 248, 248), Bytes{0x90, 0x03}},
        ReplyCase{"ByteCountNotTwiceTheCount", 1, writeMultiple(0x0000, 2, 3, 3),
                  Bytes{0x90, 0x03}},
        ReplyCase{"FewerDataBytesThanTheByteCount", 1, writeMultiple(0x0000, 2, 4, 2),
                  Bytes{0x90, 0x03}},
        ReplyCase{"WriteMultiplePastTheLastRegister", 1, writeMultiple(0xFFFF, 2, 4, 4),
                  Bytes{0x90, 0x02}},
        ReplyCase{"ReadCoils", 1, {0x01, 0x00, 0x00, 0x00, 0x01}, Bytes{0x81, 0x01}},
        ReplyCase{"ReadInputRegisters", 1, {0x04, 0x00, 0x00, 0x00, 0x01}, Bytes{0x84, 0x01}},
        ReplyCase{"EncapsulatedInterface", 1, {0x2B, 0x0E, 0x01, 0x00}, Bytes{0xAB, 0x01}},
        ReplyCase{"DeviceRefusesARead", 7, {0x03, 0x7F, 0xFF, 0x00, 0x02}, Bytes{0x83, 0x02}},
        ReplyCase{
            "DeviceRefusesASingleWrite", 7, {0x06, 0x01, 0x00, 0x00, 0x01}, Bytes{0x86, 0x04}},
        ReplyCase{"DeviceRefusesAMultipleWrite", 7, writeMultiple(0x00FF, 2, 4, 4),
                  Bytes{0x90, 0x04}},
        ReplyCase{"DeviceAnswersAroundItsHole",
                  7,
                  {0x03, 0x7F, 0xFF, 0x00, 0x01},
                  Bytes{0x03, 0x02, 0x7F, 0xFF}},
        ReplyCase{"NodeNotServed", 9, {0x03, 0x10, 0x00, 0x00, 0x01}, std::nullopt},
        ReplyCase{"BroadcastRead", 0, {0x03, 0x10, 0x00, 0x00, 0x01}, std::nullopt},
        ReplyCase{"BroadcastWrite", 0, {0x06, 0x10, 0x00, 0x00, 0x01}, std::nullopt},
        ReplyCase{"BroadcastOfAnUnknownFunction", 0, {0x2B, 0x0E}, std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST_F(ModbusSlaveTest, WritesLandInTheAddressedBankOnly) {
  // handle returns an optional reply, so this only checks that one came back.
  ASSERT_TRUE(slave.handle(1, Bytes{0x06, 0x20, 0x00, 0x12, 0x34}));
  // Node 5 takes 0xAABB and 0xCCDD at 0x2001–0x2002. The registers on either side must stay zero,
  // and node 1 must not see them.
  ASSERT_TRUE(slave.handle(5, Bytes{0x10, 0x20, 0x01, 0x00, 0x02, 0x04, 0xAA, 0xBB, 0xCC, 0xDD}));

  EXPECT_EQ(node1.get(0x2000), 0x1234);
  EXPECT_EQ(node1.get(0x2001), 0);
  EXPECT_EQ(node5.get(0x2000), 0);
  EXPECT_EQ(node5.get(0x2001), 0xAABB);
  EXPECT_EQ(node5.get(0x2002), 0xCCDD);
  EXPECT_EQ(node5.get(0x2003), 0);
}

TEST_F(ModbusSlaveTest, RefusedWritesChangeNothing) {
  // Each request is refused before anything is stored, including the write at 0xFFFF whose first
  // register is in range.
  slave.handle(1, writeMultiple(0x3000, 2, 3, 3));  // byte count wrong
  slave.handle(1, writeMultiple(0xFFFF, 2, 4, 4));  // past the end
  slave.handle(1, Bytes{0x06, 0x30, 0x00, 0x12});   // too short
  for (uint16_t address : {0x3000, 0x3001, 0xFFFF})
    EXPECT_EQ(node1.get(address), 0);
}

TEST_F(ModbusSlaveTest, BroadcastWritesReachEveryServedNode) {
  // No node answers a broadcast, so handle returns no reply, yet both banks take the single and
  // the multiple write.
  EXPECT_FALSE(slave.handle(kBroadcastNode, Bytes{0x06, 0x40, 0x00, 0x00, 0x2A}));
  EXPECT_FALSE(slave.handle(kBroadcastNode,
                            Bytes{0x10, 0x40, 0x01, 0x00, 0x02, 0x04, 0x00, 0x01, 0x00, 0x02}));

  for (RegisterBank* bank : {&node1, &node5}) {
    EXPECT_EQ(bank->get(0x4000), 42);
    EXPECT_EQ(bank->get(0x4001), 1);
    EXPECT_EQ(bank->get(0x4002), 2);
  }
}

TEST_F(ModbusSlaveTest, ANodeTakenOffTheBusFallsSilent) {
  EXPECT_TRUE(slave.answers(5));
  // Serving nullptr takes node 5 off the bus. The broadcast address is expected never to count as
  // answering.
  slave.serve(5, nullptr);
  EXPECT_FALSE(slave.answers(5));
  EXPECT_FALSE(slave.handle(5, Bytes{0x03, 0x00, 0x00, 0x00, 0x01}));
  EXPECT_FALSE(slave.answers(kBroadcastNode));
}

}  // namespace
}  // namespace sim
