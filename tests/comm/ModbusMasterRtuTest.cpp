// The Modbus master on the RTU channel, against the simulated bus over a pseudo-terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "MasterFixture.h"
#include "support/Elapsed.h"
#include "support/Eventually.h"

namespace tessar::testing {
namespace {

using sim::Fault;
using sim::FaultKind;

using RtuMaster = MasterFixture;

// A single register comes back unsigned, so 0xFFFF gives 65535 and not -1. Two registers put the
// first one high: 0x1234 and 0x5678 give 0x12345678, and 0xFFFE and 0x0001 give 0xFFFE0001,
// compared after a cast because RxValue is signed.
TEST_F(RtuMaster, ValueLayoutsOfOneTwoAndManyRegisters) {
  bank().set(0x4000, 0xFFFF);
  bank().set(0x1000, 0x1234);
  bank().set(0x1001, 0x5678);
  bank().set(0x2000, 0xFFFE);
  bank().set(0x2001, 0x0001);
  for (int i = 0; i < 125; ++i)
    bank().set(static_cast<uint16_t>(0x3000 + i), 0xA000 + i);

  ASSERT_EQ(master().ReadNWords(1, 0x4000, 1), 0);
  EXPECT_EQ(link().RxValue, 65535);
  ASSERT_EQ(master().ReadNWords(1, 0x1000, 2), 0);
  EXPECT_EQ(link().RxValue, 0x12345678);
  ASSERT_EQ(master().ReadNWords(1, 0x2000, 2), 0);
  EXPECT_EQ(static_cast<uint32_t>(link().RxValue), 0xFFFE0001u);

  // 125 registers is the largest read the master accepts, since 126 is refused. RxBuffer keeps the
  // raw bytes high byte first, so register 0x3000 + i, which holds 0xA000 + i, gives the bytes
  // 0xA0 and i.
  ASSERT_EQ(master().ReadNWords(1, 0x3000, 125), 0);
  for (int i = 0; i < 125; ++i) {
    ASSERT_EQ(master().RxBuffer[2 * i], 0xA0) << i;
    ASSERT_EQ(master().RxBuffer[2 * i + 1], i) << i;
  }

  // The caller-owned form gives the same values and leaves the shared ones alone.
  link().RxValue = -7;
  ReadResult result;
  ASSERT_EQ(master().ReadNWords(1, 0x1000, 2, result), 0);
  EXPECT_EQ(result.value, 0x12345678);
  ASSERT_EQ(master().ReadNWords(1, 0x3000, 3, result), 0);
  // The third register, 0xA002, fills bytes 4 and 5, and byte 5 is 0x02.
  EXPECT_EQ(result.bytes[5], 2);
  EXPECT_EQ(link().RxValue, -7);
  EXPECT_EQ(link().ErrCount, 0);
}

TEST_F(RtuMaster, WritesPutHighWordsAndHighBytesFirst) {
  startLog();
  // The 32-bit value 0x00010002 is sent high word first: 1 goes to 0x1100 and 2 goes to 0x1101.
  const uint32_t value = 1 * 65536 + 2;
  ASSERT_EQ(master().WriteNWords(1, 0x1100, 2, &value), 0);
  EXPECT_EQ(bank().get(0x1100), 1);
  EXPECT_EQ(bank().get(0x1101), 2);

  const uint16_t word = 0xBEEF;
  ASSERT_EQ(master().WriteNWords(1, 0x1200, 1, &word), 0);
  EXPECT_EQ(bank().get(0x1200), 0xBEEF);
  const uint16_t one = 0x0102;
  ASSERT_EQ(master().WriteOneWord(1, 0x1300, &one), 0);
  EXPECT_EQ(bank().get(0x1300), 0x0102);

  // For many words the data is a byte array already in wire order, and each register becomes
  // byte[2i] << 8 | byte[2i+1]. 123 is the largest write count, since 124 is refused.
  uint8_t wire[2 * 123];
  for (int i = 0; i < 123; ++i) {
    wire[2 * i] = static_cast<uint8_t>(i);
    wire[2 * i + 1] = static_cast<uint8_t>(0xFF - i);
  }
  ASSERT_EQ(master().WriteNWords(5, 0x5000, 123, wire), 0);
  EXPECT_EQ(bank(5).get(0x5000), 0x00FF);
  EXPECT_EQ(bank(5).get(0x5000 + 122), (122 << 8) | (0xFF - 122));
  // The write went to node 5 only.
  EXPECT_EQ(bank(1).get(0x5000), 0);

  const std::string log = logText();
  EXPECT_NE(log.find("[T] TX: 01 10 11 00 00 02 04 00 01 00 02 "), std::string::npos) << log;
  // A single-word write goes out as function 06 with the register and the value, each high byte
  // first.
  EXPECT_NE(log.find("[T] TX: 01 06 13 00 01 02 "), std::string::npos) << log;
  EXPECT_EQ(link().ErrCount, 0);
}

TEST_F(RtuMaster, BroadcastWriteDoesNotWaitButBroadcastReadDoes) {
  // RxCount is preset so that the broadcast is seen to reset it to zero.
  link().RxCount = 99;
  const uint16_t word = 77;
  const auto start = Clock::now();
  ASSERT_EQ(master().WriteOneWord(0, 0x1400, &word), 0);
  // A broadcast write to node 0 returns without waiting out a first-byte time-out.
  EXPECT_LT(MsSince(start), link().FirstByteTimeoutMs);
  EXPECT_EQ(link().RxCount, 0);
  // Every node took it.
  Eventually([&] { return bank(1).get(0x1400) == 77 && bank(5).get(0x1400) == 77; });
  EXPECT_EQ(bank(1).get(0x1400), 77);
  EXPECT_EQ(bank(5).get(0x1400), 77);

  // No node answers a broadcast read, so its single attempt waits out the whole first-byte
  // time-out and fails.
  link().SingleAttempt = true;
  const auto readStart = Clock::now();
  EXPECT_EQ(master().ReadNWords(0, 0x1400, 1), 1);
  EXPECT_GE(MsSince(readStart), link().FirstByteTimeoutMs - kClockSlackMs);
}

TEST_F(RtuMaster, ExceptionRepliesEndAfterFiveBytesAndAreRetried) {
  startLog();
  // The exception code 0x02 is injected for the next three requests, which is every attempt:
  // TxCount grows by three.
  faults().injectNext(Fault{FaultKind::Exception, 0, 0x02, -1}, 3);
  const int errorsBefore = link().ErrCount;
  const int sentBefore = link().TxCount;
  const auto start = Clock::now();
  EXPECT_EQ(master().ReadNWords(1, 0x4000, 1), 1);
  // No inter-byte time-out was waited for: an exception reply ends at once.
  EXPECT_LT(MsSince(start), 3 * link().InterByteTimeoutMs);
  EXPECT_EQ(link().ErrCount - errorsBefore, 3);
  EXPECT_EQ(link().TxCount - sentBefore, 3);
  // RxCount is the length of the last reply: 5 bytes of exception reply.
  EXPECT_EQ(link().RxCount, 5);

  const std::string log = logText();
  // "!RX" marks a reply that failed. A retry line follows each failed attempt except the last.
  EXPECT_EQ(log,
            "--TESSAR MODBUS MONITOR COMMUNICATION LOG FILE--\r\r\n\r\n"
            "\r\nRead N Words (03): Id: 1 Reg: 4000 Words: 1\r\n"
            "[T] TX: 01 03 40 00 00 01 91 CA \r\r\n"
            "[T]!RX: 01 83 02 C0 F1 \r\r\n"
            "[T] Error on RX...Retrying..\r\n"
            "[T] TX: 01 03 40 00 00 01 91 CA \r\r\n"
            "[T]!RX: 01 83 02 C0 F1 \r\r\n"
            "[T] Error on RX...Retrying..\r\n"
            "[T] TX: 01 03 40 00 00 01 91 CA \r\r\n"
            "[T]!RX: 01 83 02 C0 F1 \r\r\n");

  // One exception, then a good reply.
  faults().injectNext(Fault{FaultKind::Exception, 0, 0x04, -1}, 1);
  bank().set(0x4000, 0x0123);
  // One failed attempt adds one error, taking the total to 4 even though the call succeeds.
  EXPECT_EQ(master().ReadNWords(1, 0x4000, 1), 0);
  EXPECT_EQ(link().RxValue, 0x0123);
  EXPECT_EQ(link().ErrCount - errorsBefore, 4);
}

// Each fault hits only the first attempt, so the retry succeeds and the call costs exactly one
// error. What differs per fault is how its failed reply is logged and which retry line follows it.
TEST_F(RtuMaster, EveryInjectedFaultFailsAnAttemptWithItsOwnLogLine) {
  struct Case {
    const char* name;
    Fault fault;
    const char* rxLine;     // the reply line the attempt logs
    const char* retryLine;  // the retry line that follows it
  };
  const Case cases[] = {
      {"drop",
       {FaultKind::Drop, 0, 0, -1},
       "[T]!RX: !!NO RESPONSE!!\r\r\n",
       "[T] Error on RX...Retrying..\r\n"},
      {"bad crc",
       {FaultKind::BadCrc, 0, 0, -1},
       "[T] RX: 01 03 02 ",
       "[T] Wrong Checksum...Retrying..\r\n"},
      {"truncated",
       {FaultKind::Truncate, 0, 0, 3},
       "[T]!RX: 01 03 02 \r\r\n",
       "[T] Error on RX...Retrying..\r\n"},
      // Past the 300 ms first-byte time-out, and well inside the retry's own 300 ms.
      {"too late",
       {FaultKind::Delay, 450, 0, -1},
       "[T]!RX: !!NO RESPONSE!!\r\r\n",
       "[T] Error on RX...Retrying..\r\n"},
      {"wrong node",
       {FaultKind::WrongNode, 0, 0, -1},
       "[T] RX: 02 03 02 ",
       "[T] Error on RX...Retrying..\r\n"},
      {"noise", {FaultKind::Noise, 0, 0, -1}, "[T]", "[T] Error on RX...Retrying..\r\n"},
  };
  bank().set(0x4000, 0x0A0B);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts a new log file, so the searches below see only that case's lines.
    std::filesystem::remove(tempDir / "MODBUS_LOG.txt");
    startLog();
    faults().injectNext(c.fault, 1);
    const int errorsBefore = link().ErrCount;
    ASSERT_EQ(master().ReadNWords(1, 0x4000, 1), 0);
    EXPECT_EQ(link().RxValue, 0x0A0B);
    EXPECT_EQ(link().ErrCount - errorsBefore, 1);
    const std::string log = logText();
    // The search starts at the first TX line, so the reply line cannot match anything in the
    // header.
    const size_t rx = log.find(c.rxLine, log.find("TX:"));
    ASSERT_NE(rx, std::string::npos) << log;
    EXPECT_NE(log.find(c.retryLine, rx), std::string::npos) << log;
    // The successful retry's reply, carrying 0x0A0B.
    EXPECT_NE(log.find("[T] RX: 01 03 02 0A 0B "), std::string::npos) << log;
    // The log is closed so the next case can delete the file and start it again.
    master().CloseLog();
    // A late reply of the previous request must not be taken for the next one.
    std::this_thread::sleep_for(
        std::chrono::milliseconds(c.fault.kind == FaultKind::Delay ? 400 : 0));
  }
}

// Nothing in an RTU reply says which request it answers: a reply that missed its time-out
// must not be taken for the answer to the node's next request, whether that is a new read or
// the retry of the same one.
TEST_F(RtuMaster, AReplyPastItsTimeOutIsNotTakenForTheNextRequest) {
  bank().set(0x4000, 0x1111);
  bank().set(0x4001, 0x2222);
  link().SingleAttempt = true;
  // A delay of 450 ms misses the 300 ms first-byte time-out, and the single attempt fails.
  faults().injectNext(Fault{FaultKind::Delay, 450, 0, -1}, 1);
  EXPECT_EQ(master().ReadNWords(1, 0x4000, 1), 1);
  // The late reply with 0x1111 arrives during this read, yet the read returns 0x2222.
  ASSERT_EQ(master().ReadNWords(1, 0x4001, 1), 0);
  EXPECT_EQ(link().RxValue, 0x2222);

  // With retries: the first attempt's reply comes late, the retry's right behind it.
  link().SingleAttempt = false;
  faults().injectNext(Fault{FaultKind::Delay, 450, 0, -1}, 1);
  // The first attempt times out at 300 ms, its reply lands at 450 ms and the retry's reply comes
  // right behind it. The call succeeds, and the following read is not thrown off by either reply.
  ASSERT_EQ(master().ReadNWords(1, 0x4000, 1), 0);
  EXPECT_EQ(link().RxValue, 0x1111);
  ASSERT_EQ(master().ReadNWords(1, 0x4001, 1), 0);
  EXPECT_EQ(link().RxValue, 0x2222);
  // Later than even that wait: the stale reply comes with the next request's own right
  // behind it, and the two in a row fail the attempt; the retry gets the right one.
  link().SingleAttempt = true;
  faults().injectNext(Fault{FaultKind::Delay, 750, 0, -1}, 1);
  // 750 ms exceeds even a first attempt plus its retry wait, so the stale reply reaches the next
  // call.
  EXPECT_EQ(master().ReadNWords(1, 0x4000, 1), 1);
  link().SingleAttempt = false;
  ASSERT_EQ(master().ReadNWords(1, 0x4001, 1), 0);
  EXPECT_EQ(link().RxValue, 0x2222);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));

  // Another node need not wait: the late reply's node does not match its own.
  link().SingleAttempt = true;
  faults().injectNext(Fault{FaultKind::Delay, 450, 0, -1}, 1);
  EXPECT_EQ(master().ReadNWords(1, 0x4000, 1), 1);
  const auto start = Clock::now();
  // Node 1's late reply arrives during node 5's single attempt and fails it, but the attempt ends
  // in less than two first-byte time-outs.
  EXPECT_EQ(master().ReadNWords(5, 0x4000, 1), 1);  // the late reply is node 1's
  EXPECT_LT(MsSince(start), 2 * link().FirstByteTimeoutMs);
}

// The reply comes from node 2, so the write's single attempt fails. Both the reply and the "Wrong
// Answer" line still reach the log, though no retry follows.
TEST_F(RtuMaster, WrongAnswerToAWriteIsLoggedEvenWithoutARetry) {
  startLog();
  faults().injectNext(Fault{FaultKind::WrongNode, 0, 0, -1}, 1);
  link().SingleAttempt = true;
  const uint16_t word = 5;
  EXPECT_EQ(master().WriteOneWord(1, 0x1500, &word), 1);
  EXPECT_EQ(link().ErrCount, 1);
  const std::string log = logText();
  EXPECT_NE(log.find("[T] RX: 02 06 15 00 00 05 "), std::string::npos) << log;
  EXPECT_NE(log.find("[T] Wrong Answer...Retrying..\r\n"), std::string::npos) << log;
}

TEST_F(RtuMaster, SingleAttemptCostsOneTimeOutAndOneError) {
  link().SingleAttempt = true;
  const int errorsBefore = link().ErrCount;
  const int sentBefore = link().TxCount;
  const auto start = Clock::now();
  EXPECT_EQ(master().ReadNWords(9, 0x4000, 1), 1);  // nobody at node 9
  // kClockSlackMs allows for timer rounding below the time-out.
  const long waited = MsSince(start);
  EXPECT_GE(waited, link().FirstByteTimeoutMs - kClockSlackMs);
  EXPECT_LT(waited, 2 * link().FirstByteTimeoutMs);
  EXPECT_EQ(link().ErrCount - errorsBefore, 1);
  EXPECT_EQ(link().TxCount - sentBefore, 1);
}

// An 800 ms delay passes for registers 0x2300 and 0x4063, which get the long wait, but fails for
// 0x2301. The 32-bit write puts its high word 0x1234 at 0x4063.
TEST_F(RtuMaster, LongWaitRegistersWaitTenSecondsForTheirReply) {
  faults().injectNext(Fault{FaultKind::Delay, 800, 0, -1}, 1);
  const uint16_t store = 0x6576;
  link().SingleAttempt = true;
  EXPECT_EQ(master().WriteOneWord(1, 0x2300, &store), 0);
  faults().injectNext(Fault{FaultKind::Delay, 800, 0, -1}, 1);
  const uint32_t command = 0x12345678;
  EXPECT_EQ(master().WriteNWords(1, 0x4063, 2, &command), 0);
  EXPECT_EQ(bank().get(0x4063), 0x1234);

  // Any other register keeps the normal first-byte time-out.
  faults().injectNext(Fault{FaultKind::Delay, 800, 0, -1}, 1);
  EXPECT_EQ(master().WriteOneWord(1, 0x2301, &store), 1);
}

TEST_F(RtuMaster, OfflineModeLogsRequestsButTouchesNoLine) {
  startLog();
  link().OfflineMode = true;
  bank().set(0x4000, 0x1111);
  // Nonzero presets show that offline reads clear RxValue and RxBuffer.
  link().RxValue = 5;
  master().RxBuffer[0] = 9;
  const uint64_t seen = simulator->requestCount();
  EXPECT_EQ(master().ReadNWords(1, 0x4000, 1), 0);
  EXPECT_EQ(link().RxValue, 0);
  EXPECT_EQ(master().ReadNWords(1, 0x4000, 10), 0);
  EXPECT_EQ(master().RxBuffer[0], 0);
  const uint16_t word = 3;
  EXPECT_EQ(master().WriteOneWord(1, 0x4000, &word), 0);
  // The three offline requests are still counted as sent; SetUp itself sends nothing.
  EXPECT_EQ(link().TxCount, 3);
  // Gives any request that did reach the line time to be counted by the simulator.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(simulator->requestCount(), seen);
  EXPECT_EQ(bank().get(0x4000), 0x1111);

  const std::string log = logText();
  // The log holds request and TX lines only; no RX line appears in offline mode.
  EXPECT_EQ(log.find("RX"), std::string::npos) << log;
  EXPECT_NE(
      log.find("\r\nRead N Words (03): Id: 1 Reg: 4000 Words: 10\r\n[T] TX: 01 03 40 00 00 0A "),
      std::string::npos)
      << log;
  EXPECT_NE(log.find("\r\nWrite One Word (06): Id: 1 Reg: 4000\r\n[T] TX: 01 06 40 00 00 03 "),
            std::string::npos)
      << log;
}

TEST_F(RtuMaster, UnavailableLinkFailsAtOnceWithoutSending) {
  startLog();
  // With the link marked unavailable, each of the three attempts fails at once: no bytes are sent,
  // each attempt counts one error, and each is logged as no response.
  link().LinkUnavailable = true;
  const int sentBefore = link().TxCount;
  const int errorsBefore = link().ErrCount;
  const auto start = Clock::now();
  EXPECT_EQ(master().ReadNWords(1, 0x4000, 1), 1);
  EXPECT_LT(MsSince(start), 100);
  EXPECT_EQ(link().TxCount, sentBefore);
  EXPECT_EQ(link().ErrCount - errorsBefore, 3);
  const std::string log = logText();
  EXPECT_EQ(log.find("TX:"), std::string::npos);
  EXPECT_NE(log.find("[T]!RX: !!NO RESPONSE!!"), std::string::npos);
}

// Refused inputs: zero or more than 125 registers read, a register above 0xFFFF, node 256, zero or
// more than 123 words written, and null data. Each returns 1.
TEST_F(RtuMaster, WordCountsOutsideTheProtocolAreRefusedWithoutTouchingTheLine) {
  const uint64_t seen = simulator->requestCount();
  const int sentBefore = link().TxCount;
  const int errorsBefore = link().ErrCount;
  uint8_t data[2 * 130] = {};
  EXPECT_EQ(master().ReadNWords(1, 0x4000, 0), 1);
  EXPECT_EQ(master().ReadNWords(1, 0x4000, 126), 1);
  EXPECT_EQ(master().ReadNWords(1, 0x10000, 1), 1);
  EXPECT_EQ(master().ReadNWords(256, 0x4000, 1), 1);
  EXPECT_EQ(master().WriteNWords(1, 0x4000, 0, data), 1);
  EXPECT_EQ(master().WriteNWords(1, 0x4000, 124, data), 1);
  EXPECT_EQ(master().WriteNWords(1, 0x4000, 2, nullptr), 1);
  EXPECT_EQ(master().WriteOneWord(1, 0x4000, nullptr), 1);
  // Nothing went out: no attempt to count either way.
  EXPECT_EQ(link().TxCount, sentBefore);
  EXPECT_EQ(link().ErrCount, errorsBefore);
  // Gives any request that did go out time to reach the simulator before it is counted.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(simulator->requestCount(), seen);
}

// The first exchange, delayed by 120 ms, sets both the minimum and the maximum. The second,
// undelayed one lowers only the minimum.
TEST_F(RtuMaster, ReplyTimeExtremesAreSeededByTheFirstExchange) {
  faults().injectNext(Fault{FaultKind::Delay, 120, 0, -1}, 1);
  ASSERT_EQ(master().ReadNWords(1, 0x4000, 1), 0);
  EXPECT_EQ(link().TxCount, 1);
  EXPECT_GE(link().MinReplyMs, 110);
  EXPECT_EQ(link().MinReplyMs, link().MaxReplyMs);
  ASSERT_EQ(master().ReadNWords(1, 0x4000, 1), 0);
  EXPECT_LT(link().MinReplyMs, 110);
  EXPECT_GE(link().MaxReplyMs, 110);
}

TEST_F(RtuMaster, GarbageOnTheLineIsPurgedBeforeTheNextRequest) {
  bank().set(0x4000, 0x4242);
  // These unasked bytes wait on the line before the request; the master discards them, so the
  // reply is read cleanly and no error is counted.
  sendUnasked({0x01, 0x03, 0x02, 0xFF, 0xFF, 0x00, 0x00, 0x55});
  ASSERT_EQ(master().ReadNWords(1, 0x4000, 1), 0);
  EXPECT_EQ(link().RxValue, 0x4242);
  EXPECT_EQ(link().ErrCount, 0);
}

TEST_F(RtuMaster, StrayBytesAreCapturedIntoTheLogOnlyWhenLogging) {
  sendUnasked({0x55, 0xAA});
  // The first two bytes remain pending and are captured later together with the next three, in a
  // single line.
  master().CaptureStrayBytes();  // log off: the bytes stay where they are

  startLog();
  sendUnasked({0x10, 0x20, 0x30});
  master().CaptureStrayBytes();
  master().CaptureStrayBytes();  // nothing more came: no line
  const std::string log = logText();
  EXPECT_EQ(log,
            "--TESSAR MODBUS MONITOR COMMUNICATION LOG FILE--\r\r\n\r\n"
            "[T] Captured RX: 55 AA 10 20 30 \r\r\n");
}

TEST_F(RtuMaster, LogTimeStampsAreSevenAndSixCharactersWide) {
  startLog();
  ASSERT_EQ(master().ReadNWords(1, 0x4000, 1), 0);
  sendUnasked({0x01});
  master().CaptureStrayBytes();
  // The raw file is read directly, not through logText, so the stamps keep their widths.
  std::ifstream file(tempDir / "MODBUS_LOG.txt", std::ios::binary);
  std::stringstream raw;
  raw << file.rdbuf();
  const std::string text = raw.str();
  EXPECT_TRUE(HasStampedLine(text, 7, " TX: ")) << text;
  EXPECT_TRUE(HasStampedLine(text, 7, " RX: ")) << text;
  EXPECT_TRUE(HasStampedLine(text, 6, " Captured RX: ")) << text;
  EXPECT_FALSE(HasStampedLine(text, 6, " TX: ")) << text;
}

TEST_F(RtuMaster, SimultaneousCallersEachGetTheirOwnResults) {
  // No exchange may fail here, not even once and then be retried: a reply taken by the wrong
  // caller would show as such a failure. So the time-out is one that a loaded machine does not
  // reach by accident.
  link().FirstByteTimeoutMs = 3000;
  // Each register holds a distinct value, 0x1000 + i at 0x6000 + i and 0x2000 + i at 0x7000 + i,
  // so a reply handed to the wrong caller shows up as a mismatch.
  for (int i = 0; i < 16; ++i) {
    bank().set(static_cast<uint16_t>(0x6000 + i), static_cast<uint16_t>(0x1000 + i));
    bank().set(static_cast<uint16_t>(0x7000 + i), static_cast<uint16_t>(0x2000 + i));
  }
  std::atomic<int> workerMismatches{0};
  std::atomic<int> workerFailures{0};
  std::thread worker([&] {
    // The worker reads only through its own ReadResult, which leaves the shared RxValue and
    // RxBuffer to the main thread's reads.
    ReadResult result;
    for (int n = 0; n < 60; ++n) {
      const int i = n % 16;
      if (master().ReadNWords(1, 0x6000 + i, 1, result) != 0) {
        ++workerFailures;
      } else if (result.value != 0x1000 + i) {
        ++workerMismatches;
      }
      const uint16_t word = static_cast<uint16_t>(0x3000 + n);
      if (master().WriteOneWord(1, 0x6100, &word) != 0) ++workerFailures;
    }
  });
  int mismatches = 0;
  for (int n = 0; n < 60; ++n) {
    const int i = n % 16;
    ASSERT_EQ(master().ReadNWords(1, 0x7000 + i, 1), 0);
    if (link().RxValue != 0x2000 + i) ++mismatches;
    ASSERT_EQ(master().ReadNWords(1, 0x7000, 16), 0);
    // In the 16-register read, register 0x7000 + i holds 0x2000 + i, so its bytes are 0x20 and i.
    if (master().RxBuffer[2 * i] != 0x20 || master().RxBuffer[2 * i + 1] != i) ++mismatches;
  }
  worker.join();
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(workerMismatches, 0);
  EXPECT_EQ(workerFailures, 0);
  // Zero errors means no attempt failed, not even one that was then retried.
  EXPECT_EQ(link().ErrCount, 0);
}

TEST_F(RtuMaster, EchoOptionDiscardsTheConvertersCopyOfEachRequest) {
  sim::SimulatorOptions options;
  options.nodes = {1};
  options.echo = true;
  startSimulator(options);
  // Echo option 1 makes the master drop the converter's copy of each request before it reads the
  // reply.
  state->settings.echoOption = 1;
  bank().set(0x4000, 0x7777);
  ASSERT_EQ(master().ReadNWords(1, 0x4000, 1), 0);
  EXPECT_EQ(link().RxValue, 0x7777);
  const uint32_t value = 0xCAFEBABE;
  ASSERT_EQ(master().WriteNWords(1, 0x4100, 2, &value), 0);
  EXPECT_EQ(bank().get(0x4101), 0xBABE);

  // A converter that does not echo costs 50 ms per byte sent, and the reply is lost in it.
  options.echo = false;
  startSimulator(options);
  state->settings.echoOption = 1;
  link().SingleAttempt = true;
  const auto start = Clock::now();
  EXPECT_EQ(master().ReadNWords(9, 0x4000, 1), 1);  // a silent node: no reply hides the cost
  // The 8 request bytes at 50 ms each, plus the 300 ms first-byte time-out, give at least 700 ms.
  EXPECT_GE(MsSince(start), 8 * 50 + link().FirstByteTimeoutMs - kClockSlackMs);
}

TEST_F(RtuMaster, OpeningAMissingOrBusyPortFails) {
  master().CloseLink();
  EXPECT_FALSE(link().LinkOpen);
  ASSERT_TRUE(StoreSerialDevicePath(state->settings, "/dev/ttyUSB63", nullptr));
  EXPECT_EQ(master().OpenLink(), 1);
  // rfind with position 0 tests that the text starts with the path followed by ":\n\r".
  EXPECT_EQ(master().openErrorText().rfind("/dev/ttyUSB63:\n\r", 0), 0u);
  EXPECT_FALSE(link().LinkOpen);

  ASSERT_TRUE(StoreSerialDevicePath(state->settings, simulator->ptyPath(), nullptr));
  TSerial other;
  // A second open of the same pseudo-terminal makes the master's open fail with EBUSY until that
  // port is closed again.
  ASSERT_TRUE(other.Open(simulator->ptyPath(), 57600));
  EXPECT_EQ(master().OpenLink(), 1);
  EXPECT_EQ(state->serial.lastError(), static_cast<uint32_t>(EBUSY));
  other.Close();
  EXPECT_EQ(master().OpenLink(), 0);
  EXPECT_TRUE(link().LinkOpen);
}

}  // namespace
}  // namespace tessar::testing
