// The Modbus master on the TCP channel, against the simulated bus on a loopback socket.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "MasterFixture.h"
#include "support/Elapsed.h"

namespace tessar::testing {
namespace {

using sim::Fault;
using sim::FaultKind;

// The base SetUp starts the simulator with TCP enabled, and this fixture then moves the master
// onto its port.
class TcpMaster : public MasterFixture {
 protected:
  void SetUp() override {
    MasterFixture::SetUp();
    useTcp();
  }
};

TEST_F(TcpMaster, ValueLayoutsMatchTheSerialChannel) {
  bank().set(0x4000, 0xFFFF);
  bank().set(0x1000, 0x1234);
  bank().set(0x1001, 0x5678);
  for (int i = 0; i < 125; ++i)
    bank(5).set(static_cast<uint16_t>(0x3000 + i), 0xB000 + i);

  ASSERT_EQ(master().ReadNWords(1, 0x4000, 1), 0);
  EXPECT_EQ(link().RxValue, 65535);
  ASSERT_EQ(master().ReadNWords(1, 0x1000, 2), 0);
  EXPECT_EQ(link().RxValue, 0x12345678);
  ASSERT_EQ(master().ReadNWords(5, 0x3000, 125), 0);
  EXPECT_EQ(master().RxBuffer[0], 0xB0);
  EXPECT_EQ(master().RxBuffer[1], 0x00);
  EXPECT_EQ(master().RxBuffer[249], 124);

  const uint32_t value = 1 * 65536 + 2;
  ASSERT_EQ(master().WriteNWords(1, 0x1100, 2, &value), 0);
  EXPECT_EQ(bank().get(0x1100), 1);
  EXPECT_EQ(bank().get(0x1101), 2);
  // Three words from raw bytes: the third register, 0x1202, gets 0x05 << 8 | 0x06.
  const uint8_t wire[6] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
  ASSERT_EQ(master().WriteNWords(1, 0x1200, 3, wire), 0);
  EXPECT_EQ(bank().get(0x1202), 0x0506);
  const uint16_t word = 0xABCD;
  ASSERT_EQ(master().WriteOneWord(5, 0x1300, &word), 0);
  EXPECT_EQ(bank(5).get(0x1300), 0xABCD);
  EXPECT_EQ(bank(1).get(0x1300), 0);
  // Six requests, one exchange each, with no retries.
  EXPECT_EQ(link().TxCount, 6);
  EXPECT_EQ(link().ErrCount, 0);
}

// On TCP a failed exchange costs one transmission and one error, and the simulator sees exactly
// one request.
TEST_F(TcpMaster, FailuresAreCountedOnceAndNeverRetried) {
  faults().injectNext(Fault{FaultKind::Exception, 0, 0x02, -1}, 1);
  const uint64_t seen = simulator->requestCount();
  EXPECT_EQ(master().ReadNWords(1, 0x4000, 1), 1);
  EXPECT_EQ(link().ErrCount, 1);
  EXPECT_EQ(link().TxCount, 1);
  EXPECT_EQ(simulator->requestCount() - seen, 1u);
  // The next request is unaffected.
  EXPECT_EQ(master().ReadNWords(1, 0x4000, 1), 0);
}

TEST_F(TcpMaster, EveryInjectedFaultIsOneFailedCallAndTheNextCallWorks) {
  struct Case {
    const char* name;
    Fault fault;
  };
  const Case cases[] = {
      {"drop", {FaultKind::Drop, 0, 0, -1}},
      {"wrong transaction", {FaultKind::BadCrc, 0, 0, -1}},
      {"truncated", {FaultKind::Truncate, 0, 0, 5}},
      {"noise", {FaultKind::Noise, 0, 0, -1}},
      {"exception", {FaultKind::Exception, 0, 0x04, -1}},
      {"another unit", {FaultKind::WrongNode, 0, 0, -1}},
  };
  bank().set(0x4000, 0x0BAD);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    faults().injectNext(c.fault, 1);
    const int errorsBefore = link().ErrCount;
    const int sentBefore = link().TxCount;
    // Whatever the fault, the call makes exactly one attempt and counts exactly one error.
    EXPECT_EQ(master().ReadNWords(1, 0x4000, 1), 1);
    EXPECT_EQ(link().ErrCount - errorsBefore, 1);
    EXPECT_EQ(link().TxCount - sentBefore, 1);
    // The next call works on the same connection, whatever the fault left in the socket.
    EXPECT_EQ(master().ReadNWords(1, 0x4000, 1), 0);
    EXPECT_EQ(link().RxValue, 0x0BAD);
  }
}

TEST_F(TcpMaster, OfflineModeAndUnavailableLinkDoNotApply) {
  bank().set(0x4000, 0x0042);
  link().OfflineMode = true;
  link().LinkUnavailable = true;
  // On TCP both flags are ignored, and the read still reaches the simulator and its value.
  ASSERT_EQ(master().ReadNWords(1, 0x4000, 1), 0);
  EXPECT_EQ(link().RxValue, 0x42);
}

TEST_F(TcpMaster, LongWaitRegistersGetTenSecondsAndTheNormalTimeOutReturns) {
  const uint16_t word = 1;
  // All three registers get the long wait, so an 1800 ms delay still succeeds for each.
  for (int reg : {0x2300, 0x4063, 0x5801}) {
    faults().injectNext(Fault{FaultKind::Delay, 1800, 0, -1}, 1);
    EXPECT_EQ(master().WriteOneWord(1, reg, &word), 0) << std::hex << reg;
  }
  // 1500 ms again for everything else.
  faults().injectNext(Fault{FaultKind::Delay, 1800, 0, -1}, 1);
  const auto start = Clock::now();
  EXPECT_EQ(master().WriteOneWord(1, 0x2301, &word), 1);
  // The normal time-out ends the call before the delayed reply would arrive.
  EXPECT_LT(MsSince(start), 1800);
  // The late reply of that request is not taken for the next one.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  bank().set(0x4000, 0x0777);
  ASSERT_EQ(master().ReadNWords(1, 0x4000, 1), 0);
  // The read returns the new value 0x0777 and not whatever the late reply carried.
  EXPECT_EQ(link().RxValue, 0x0777);
}

TEST_F(TcpMaster, AClosedPortCannotBeContacted) {
  master().CloseLink();
  state->settings.tcpPort = 1;  // nothing listens there
  // Opening fails and leaves error text; the read that follows fails too and counts one error.
  EXPECT_EQ(master().OpenLink(), 1);
  EXPECT_FALSE(link().LinkOpen);
  EXPECT_FALSE(master().openErrorText().empty());
  EXPECT_EQ(master().ReadNWords(1, 0x4000, 1), 1);
  EXPECT_EQ(link().ErrCount, 1);
}

}  // namespace
}  // namespace tessar::testing
