// The simulator's slave as libmodbus sees it, the same cases on the RTU line and on TCP.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "LibmodbusClient.h"
#include "sim/Simulator.h"

namespace sim {
namespace {

using namespace sim::testing;
using Clock = std::chrono::steady_clock;

enum class Channel { Rtu, Tcp };

class SimulatorBus : public ::testing::TestWithParam<Channel> {
 protected:
  // Exactly one channel is switched on per run, so every test body runs once over the
  // pseudo-terminal RTU line and once over TCP, against nodes 1 and 5. An ASSERT failing here ends
  // the test before its body runs.
  void SetUp() override {
    SimulatorOptions options;
    options.rtu = rtu();
    options.tcp = !rtu();
    options.nodes = {1, 5};
    simulator = std::make_unique<Simulator>(options);
    std::string error;
    ASSERT_TRUE(simulator->start(&error)) << error;
    // The RTU client opens the simulator's pty path and the TCP client its port, so the client
    // matches the one channel that was started.
    client = rtu() ? openRtu(simulator->ptyPath()) : openTcp(simulator->tcpPort());
    ASSERT_TRUE(client) << modbus_strerror(errno);
  }

  bool rtu() const { return GetParam() == Channel::Rtu; }
  modbus_t* ctx() { return client.get(); }
  // Defaults to node 1, the node the tests address unless they call modbus_set_slave.
  RegisterBank& bank(int node = 1) { return simulator->bank(node); }

  // Reads `count` registers at `address` of the current node; empty on failure.
  std::vector<uint16_t> read(uint16_t address, int count) {
    // The buffer is sized to `count`. A short count or -1 from libmodbus yields an empty vector,
    // so a failure compares unequal to any expected values while errno still holds libmodbus's
    // reason.
    std::vector<uint16_t> values(static_cast<size_t>(count));
    if (modbus_read_registers(ctx(), address, count, values.data()) != count) return {};
    return values;
  }

  std::unique_ptr<Simulator> simulator;
  ModbusContext client;
};

// Gives the instantiated tests the readable suffixes Rtu and Tcp instead of parameter indices.
std::string channelName(const ::testing::TestParamInfo<Channel>& info) {
  return info.param == Channel::Rtu ? "Rtu" : "Tcp";
}

TEST_P(SimulatorBus, ReadsWhatTheBankHolds) {
  struct Range {
    uint16_t address;
    int count;
  };
  // The last range ends exactly on the top register: 0xFF83 + 124 = 0xFFFF, and 125 is the largest
  // count one Modbus read may ask for.
  for (const Range range : {Range{0x0000, 1}, Range{0x1234, 2}, Range{0xFF83, 125}}) {
    SCOPED_TRACE(range.count);
    std::vector<uint16_t> expected;
    for (int i = 0; i < range.count; ++i) {
      // The sum is truncated to 16 bits, so high addresses wrap. For example 0x8000 + 0xFF83 + 0 =
      // 0x17F83 is stored as 0x7F83.
      const auto value = static_cast<uint16_t>(0x8000 + range.address + i * 7);
      bank().set(static_cast<uint16_t>(range.address + i), value);
      expected.push_back(value);
    }
    EXPECT_EQ(read(range.address, range.count), expected) << modbus_strerror(errno);
  }
  // The other node's bank is its own.
  modbus_set_slave(ctx(), 5);
  EXPECT_EQ(read(0x1234, 2), (std::vector<uint16_t>{0, 0}));
}

TEST_P(SimulatorBus, WritesLandInTheBank) {
  // Writes the highest register through the single-register function.
  ASSERT_EQ(modbus_write_register(ctx(), 0xFFFF, 0xBEEF), 1) << modbus_strerror(errno);
  EXPECT_EQ(bank().get(0xFFFF), 0xBEEF);

  const uint16_t one = 0x1234;
  ASSERT_EQ(modbus_write_registers(ctx(), 0x2000, 1, &one), 1) << modbus_strerror(errno);
  EXPECT_EQ(bank().get(0x2000), 0x1234);
  // The neighbour stays 0, showing that a one-register multiple write touches exactly one
  // register.
  EXPECT_EQ(bank().get(0x2001), 0);

  std::vector<uint16_t> values(123);
  for (size_t i = 0; i < values.size(); ++i)
    values[i] = static_cast<uint16_t>(0xA000 + i);
  // 123 is the largest count one multiple write may carry, and 0xFF85 + 122 = 0xFFFF, so the write
  // ends on the last register.
  ASSERT_EQ(modbus_write_registers(ctx(), 0xFF85, 123, values.data()), 123)
      << modbus_strerror(errno);
  for (size_t i = 0; i < values.size(); ++i) {
    ASSERT_EQ(bank().get(static_cast<uint16_t>(0xFF85 + i)), values[i]) << i;
  }
  // The register just below the written range must be untouched.
  EXPECT_EQ(bank().get(0xFF84), 0);
  EXPECT_EQ(bank(5).get(0x2000), 0);
  // One request for each of the three successful writes; the bank reads above do not go over the
  // bus.
  EXPECT_EQ(simulator->requestCount(), 3u);
}

TEST_P(SimulatorBus, RefusedRequestsReachTheMasterAsTheirException) {
  struct Case {
    const char* name;
    std::function<int(modbus_t*)> call;
    int expectedErrno;
  };
  uint16_t registers[4] = {};
  uint8_t bits[4] = {};
  std::vector<uint16_t> many(17);
  // Each case expects the call to fail with the libmodbus errno for its Modbus exception:
  // EMBXILFUN for an unsupported function, EMBXILVAL for a bad quantity or byte count, and
  // EMBXILADD for a range beyond 0xFFFF.
  const Case cases[] = {
      {"read input registers",
       [&](modbus_t* c) { return modbus_read_input_registers(c, 0, 1, registers); }, EMBXILFUN},
      {"read coils", [&](modbus_t* c) { return modbus_read_bits(c, 0, 1, bits); }, EMBXILFUN},
      {"function without a known length",
       [](modbus_t* c) {
         // A frame for node 1 with function 0x41, whose request length the slave cannot tell.
         return rawExchange(c, {0x01, 0x41, 0x00, 0x01, 0x02});
       },
       EMBXILFUN},
      {"read of 0 registers",
       [](modbus_t* c) {
         return rawExchange(c, {0x01, 0x03, 0x00, 0x00, 0x00, 0x00});
       },
       EMBXILVAL},
      {"read of 126 registers",
       [](modbus_t* c) {
         // 0x7E is 126, one above the 125-register read limit.
         return rawExchange(c, {0x01, 0x03, 0x00, 0x00, 0x00, 0x7E});
       },
       EMBXILVAL},
      {"write of 0 registers",
       [](modbus_t* c) {
         // A multiple write with quantity 0 and byte count 0.
         return rawExchange(c, {0x01, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00});
       },
       EMBXILVAL},
      {"byte count not twice the count",
       [](modbus_t* c) {
         // A quantity of 2 needs a byte count of 4; this frame declares 3.
         return rawExchange(c, {0x01, 0x10, 0x00, 0x00, 0x00, 0x02, 0x03, 0x01, 0x02, 0x03});
       },
       EMBXILVAL},
      {"read past the last register",
       [&](modbus_t* c) { return modbus_read_registers(c, 0xFFFF, 2, registers); }, EMBXILADD},
      {"write past the last register",
       [&](modbus_t* c) { return modbus_write_registers(c, 0xFFF0, 17, many.data()); }, EMBXILADD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared so that an errno left by an earlier case cannot satisfy the check.
    errno = 0;
    EXPECT_EQ(c.call(ctx()), -1);
    EXPECT_EQ(errno, c.expectedErrno) << modbus_strerror(errno);
  }
  // Shows that the write refused past the last register did not store its first values.
  EXPECT_EQ(bank().get(0xFFF0), 0);
  // Refused requests are still counted, once per case.
  EXPECT_EQ(simulator->requestCount(), std::size(cases));
}

TEST_P(SimulatorBus, NodesThatAreNotServedStaySilent) {
  // A short time-out, because the silent nodes make each of these reads wait until it expires.
  setTimeouts(ctx(), milliseconds(150));
  // Node 247 is the highest unicast address Modbus allows.
  for (int node : {9, 247}) {
    modbus_set_slave(ctx(), node);
    errno = 0;
    EXPECT_TRUE(read(0x0000, 1).empty());
    EXPECT_EQ(errno, ETIMEDOUT) << node;
  }
  // Requests for nodes that are not served are not counted.
  EXPECT_EQ(simulator->requestCount(), 0u);
  modbus_set_slave(ctx(), 5);
  bank(5).set(0x0000, 55);
  EXPECT_EQ(read(0x0000, 1), std::vector<uint16_t>{55});
  EXPECT_EQ(simulator->requestCount(), 1u);
}

// Node 0 is the Modbus broadcast address. Both broadcast writes must reach nodes 1 and 5, and none
// of the three frames may draw a reply, not even the read.
TEST_P(SimulatorBus, BroadcastWritesReachEveryNodeWithoutAReply) {
  std::vector<std::vector<uint8_t>> broadcasts = {
      {0x00, 0x06, 0x30, 0x00, 0x00, 0x2A},
      {0x00, 0x10, 0x30, 0x01, 0x00, 0x02, 0x04, 0x00, 0x01, 0x00, 0x02},
      {0x00, 0x03, 0x30, 0x00, 0x00, 0x01},  // a read has nobody to answer it
  };
  for (auto& request : broadcasts) {
    ASSERT_GT(modbus_send_raw_request(ctx(), request.data(), static_cast<int>(request.size())), 0);
  }
  // Expects no reply bytes to arrive on the client's connection for 200 ms.
  EXPECT_TRUE(quietFor(ctx(), milliseconds(200)));
  for (int node : {1, 5}) {
    EXPECT_EQ(bank(node).get(0x3000), 42) << node;
    EXPECT_EQ(bank(node).get(0x3001), 1) << node;
    EXPECT_EQ(bank(node).get(0x3002), 2) << node;
  }
  // Broadcasts do not count as requests.
  EXPECT_EQ(simulator->requestCount(), 0u);
  // The line still serves an ordinary request after the broadcasts.
  EXPECT_EQ(read(0x3000, 1), std::vector<uint16_t>{42});
}

// The expected errno differs by channel because libmodbus checks RTU and TCP replies differently.
// In `fault`, the second initializer is the delay in milliseconds, the third the exception code,
// and the fourth a truncation length.
struct FaultCase {
  const char* name;
  Fault fault;
  int rtuErrno;  // 0: the request succeeds; -1: fails, whatever the reason
  int tcpErrno;
};

// Shares the whole fixture; only the suite name is separate.
class SimulatorBusFaults : public SimulatorBus {};

// For each fault, the next request is spoiled once. The master must see the failure and its errno,
// and the following request on the same connection must be served normally.
TEST_P(SimulatorBusFaults, EveryFaultIsSeenByTheMasterAndServiceResumes) {
  const FaultCase cases[] = {
      {"drop", {FaultKind::Drop}, ETIMEDOUT, ETIMEDOUT},
      {"truncate", {FaultKind::Truncate}, ETIMEDOUT, ETIMEDOUT},
      {"truncate to 3", {FaultKind::Truncate, 0, 0, 3}, ETIMEDOUT, ETIMEDOUT},
      {"bad crc", {FaultKind::BadCrc}, EMBBADCRC, EMBBADDATA},
      {"exception", {FaultKind::Exception, 0, 6}, EMBXSBUSY, EMBXSBUSY},
      // libmodbus checks the node of an RTU reply only; see WrongNodeIsInTheReply.
      {"wrong node", {FaultKind::WrongNode}, EMBBADSLAVE, 0},
      {"noise", {FaultKind::Noise}, -1, -1},
      {"delay within the time-out", {FaultKind::Delay, 100}, 0, 0},
      {"delay past the time-out", {FaultKind::Delay, 500}, ETIMEDOUT, ETIMEDOUT},
  };
  bank().set(0x4000, 0x0A0B);
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Selects the expectation for the channel this run uses.
    const int expected = rtu() ? c.rtuErrno : c.tcpErrno;
    const uint64_t before = simulator->requestCount();
    // Set on every pass, because the recovery step below raises the time-out to 1000 ms.
    setTimeouts(ctx(), milliseconds(300));
    // The fault applies to one request only, so the recovery read is clean.
    simulator->faults().injectNext(c.fault, 1);
    const auto start = Clock::now();
    errno = 0;
    const std::vector<uint16_t> values = read(0x4000, 1);
    const auto took = Clock::now() - start;
    if (expected == 0) {
      EXPECT_EQ(values, std::vector<uint16_t>{0x0A0B}) << modbus_strerror(errno);
      // A delay within the 300 ms time-out still succeeds, but takes at least the delay. For the
      // 100 ms case that means at least 100 ms.
      EXPECT_GE(took, milliseconds(c.fault.delayMs));
    } else {
      EXPECT_TRUE(values.empty());
      if (expected > 0) {
        EXPECT_EQ(errno, expected) << modbus_strerror(errno);
      }
    }
    // Let whatever is still coming arrive, throw it away, and go on as normal.
    std::this_thread::sleep_for(milliseconds(c.fault.kind == FaultKind::Delay ? 300 : 50));
    // A 500 ms delay arrives 200 ms after the 300 ms time-out, so the 300 ms wait covers it. The
    // flush then discards any late or leftover bytes before the next request.
    modbus_flush(ctx());
    setTimeouts(ctx(), milliseconds(1000));
    EXPECT_EQ(read(0x4000, 1), std::vector<uint16_t>{0x0A0B}) << modbus_strerror(errno);
    // Two requests for each case, the faulted one and the recovery read: a spoiled reply still
    // counts its request.
    EXPECT_EQ(simulator->requestCount() - before, 2u);
  }
}

TEST_P(SimulatorBusFaults, WrongNodeIsInTheReply) {
  // Injected before the raw send, so this request is the one whose reply names the wrong node.
  simulator->faults().injectNext(Fault{FaultKind::WrongNode}, 1);
  modbus_set_slave(ctx(), 5);
  std::vector<uint8_t> request{0x05, 0x03, 0x00, 0x00, 0x00, 0x01};
  ASSERT_GT(modbus_send_raw_request(ctx(), request.data(), 6), 0);
  // Read past libmodbus, which drops such an RTU reply unseen.
  const size_t node = static_cast<size_t>(modbus_get_header_length(ctx())) - 1;
  const std::vector<uint8_t> reply =
      readBytes(modbus_get_socket(ctx()), node + 5, milliseconds(1000));
  ASSERT_EQ(reply.size(), node + 5);
  // The request went to node 5, and the reply names node 6.
  EXPECT_EQ(reply[node], 6);
  EXPECT_EQ(reply[node + 1], 0x03);
  EXPECT_EQ(reply[node + 2], 0x02);
}

TEST_P(SimulatorBusFaults, FaultsWaitForARequestThatWouldBeAnswered) {
  // The exception fault, with code 4, is armed for two requests.
  simulator->faults().injectNext(Fault{FaultKind::Exception, 0, 4}, 2);
  std::vector<uint8_t> broadcast{0x00, 0x06, 0x30, 0x00, 0x00, 0x2A};
  // A broadcast gets no reply, so it must not use up either fault.
  ASSERT_GT(modbus_send_raw_request(ctx(), broadcast.data(), 6), 0);
  setTimeouts(ctx(), milliseconds(150));
  // Node 9 is not served, so this read must not use up a fault either.
  modbus_set_slave(ctx(), 9);
  EXPECT_TRUE(read(0x0000, 1).empty());
  EXPECT_EQ(errno, ETIMEDOUT);

  setTimeouts(ctx(), milliseconds(1000));
  modbus_set_slave(ctx(), 1);
  for (int i = 0; i < 2; ++i) {
    errno = 0;
    EXPECT_TRUE(read(0x0000, 1).empty());
    // EMBXSFAIL is libmodbus's errno for exception code 4. It appears on both answerable reads.
    EXPECT_EQ(errno, EMBXSFAIL);
  }
  // The third read gets through once both faults are used.
  EXPECT_EQ(read(0x0000, 1), std::vector<uint16_t>{0});
  // The broadcast was carried out even while the faults were waiting.
  EXPECT_EQ(bank().get(0x3000), 42);
}

TEST_P(SimulatorBusFaults, ARequestWhoseReplyIsLostIsStillCarriedOut) {
  simulator->faults().injectNext(Fault{FaultKind::Drop}, 1);
  setTimeouts(ctx(), milliseconds(150));
  // The reply is dropped, so the master times out.
  EXPECT_EQ(modbus_write_register(ctx(), 0x0100, 77), -1);
  // The write itself still lands in the bank.
  EXPECT_EQ(bank().get(0x0100), 77);
}

TEST_P(SimulatorBusFaults, CloseEndsTheTcpConnectionAndIsSilenceOnTheLine) {
  bank().set(0x4000, 0x0A0B);
  simulator->faults().injectNext(Fault{FaultKind::Close}, 1);
  setTimeouts(ctx(), milliseconds(300));
  errno = 0;
  EXPECT_TRUE(read(0x4000, 1).empty());
  // On the RTU line there is no connection to end, so the fault acts as a missing reply and the
  // next read works.
  if (rtu()) {
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_EQ(read(0x4000, 1), std::vector<uint16_t>{0x0A0B}) << modbus_strerror(errno);
    return;
  }
  // Over TCP, the server closes the connection instead of staying silent, so the read fails before
  // the time-out.
  EXPECT_NE(errno, ETIMEDOUT) << "the connection should be gone at once";
  // The connection is gone for good; a new one is served as ever.
  EXPECT_TRUE(read(0x4000, 1).empty());
  // Replacing the context drops the dead connection; the read after it must succeed on a new one.
  client = openTcp(simulator->tcpPort());
  ASSERT_TRUE(client) << modbus_strerror(errno);
  EXPECT_EQ(read(0x4000, 1), std::vector<uint16_t>{0x0A0B}) << modbus_strerror(errno);
}

// The side channel of a soak: what each reply carried, as the drive built it, with the fault
// that was put on it.
TEST_P(SimulatorBusFaults, ReplyLogRecordsWhatEachReplyCarried) {
  bank().set(0x0010, 0x1111);
  bank().set(0x0011, 0x2222);
  // Fills the registers before the log is on, so this reply leaves no record.
  EXPECT_EQ(read(0x0010, 2).size(), 2u);  // before the log is on: not recorded
  // Keeps two records, so the third reply below pushes out the oldest.
  simulator->replyLog().enable(2);
  setTimeouts(ctx(), milliseconds(300));
  simulator->faults().injectNext(Fault{FaultKind::BadCrc}, 1);
  // The first reply recorded carries a bad CRC, and the read fails.
  EXPECT_TRUE(read(0x0010, 2).empty());
  simulator->faults().injectNext(Fault{FaultKind::Exception, 0, 4}, 1);
  EXPECT_TRUE(read(0x0011, 1).empty());
  // Discards whatever the faulted replies left on the connection before the write.
  modbus_flush(ctx());
  ASSERT_EQ(modbus_write_register(ctx(), 0x0010, 0x3333), 1) << modbus_strerror(errno);

  // Two records kept: the oldest went.
  const std::vector<ReplyRecord> records = simulator->replyLog().take();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(simulator->replyLog().dropped(), 1u);
  // The surviving records are the exception reply to the one-register read and the write's reply;
  // the bad-CRC record was dropped.
  EXPECT_EQ(records[0].sequence, 2u);
  EXPECT_EQ(records[0].tcp, !rtu());
  EXPECT_EQ(records[0].address, 0x0011);
  EXPECT_EQ(records[0].count, 1);
  EXPECT_TRUE(records[0].exception);
  EXPECT_TRUE(records[0].values.empty());
  EXPECT_EQ(records[0].fault, FaultKind::Exception);
  EXPECT_EQ(records[1].function, 0x06);
  // The write carried no fault, so its reply counts as delivered.
  EXPECT_TRUE(records[1].delivered());
  // take() empties the log.
  EXPECT_TRUE(simulator->replyLog().take().empty());

  // A read's values as the reply carried them, the registers changed just before by the hook.
  simulator->replyLog().enable();
  // The hook changes the first requested register before the reply is built. The logged values and
  // the values on the wire must both show 0x4444 at 0x0010 beside the unchanged 0x2222.
  simulator->setRequestHook([this](uint8_t node, uint8_t function, uint16_t address, uint16_t) {
    if (node == 1 && function == 0x03) bank().set(address, 0x4444);
  });
  EXPECT_EQ(read(0x0010, 2), (std::vector<uint16_t>{0x4444, 0x2222}));
  // Clears the hook so that later requests are answered from the bank alone.
  simulator->setRequestHook(nullptr);
  // This local `read` hides the fixture's read() for the rest of the test.
  const std::vector<ReplyRecord> read = simulator->replyLog().take();
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].node, 1);
  EXPECT_EQ(read[0].values, (std::vector<uint16_t>{0x4444, 0x2222}));
  EXPECT_EQ(read[0].fault, FaultKind::None);
}

// Each suite runs once per channel.
INSTANTIATE_TEST_SUITE_P(Channels, SimulatorBus, ::testing::Values(Channel::Rtu, Channel::Tcp),
                         channelName);
INSTANTIATE_TEST_SUITE_P(Channels, SimulatorBusFaults,
                         ::testing::Values(Channel::Rtu, Channel::Tcp), channelName);

}  // namespace
}  // namespace sim
