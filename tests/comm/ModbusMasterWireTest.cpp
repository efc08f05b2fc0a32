// The master against replies that no well-behaved slave sends, played byte by byte on the
// other end of a pseudo-terminal.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/AppState.h"
#include "comm/ModbusCrc.h"
#include "support/PtyPair.h"
#include "support/ScriptedPrompter.h"

namespace tessar::testing {
namespace {

using namespace std::chrono_literals;

std::vector<uint8_t> withCrc(std::vector<uint8_t> frame) {
  const uint16_t crc = ModbusCrc16(frame.data(), frame.size());
  frame.push_back(static_cast<uint8_t>(crc >> 8));
  frame.push_back(static_cast<uint8_t>(crc));
  return frame;
}

class WireMaster : public ::testing::Test {
 protected:
  void SetUp() override {
    state = std::make_unique<AppState>(std::make_unique<ScriptedPrompter>());
    SetDefaultCommSettings(state->settings);
    ASSERT_TRUE(StoreSerialDevicePath(state->settings, pty.slavePath(), nullptr));
    state->link.FirstByteTimeoutMs = 300;
    state->link.InterByteTimeoutMs = 50;
    ASSERT_EQ(state->master.OpenLink(), 0) << state->master.openErrorText();
  }

  // Answers the next `requests` requests of 8 bytes with the given replies, in turn.
  std::thread answer(std::vector<std::vector<uint8_t>> replies) {
    return std::thread([this, replies] {
      for (const auto& reply : replies) {
        const auto request = pty.read(8, 2000ms);
        if (request.size() != 8) return;
        if (!reply.empty()) pty.write(reply);
      }
    });
  }

  PtyPair pty;
  std::unique_ptr<AppState> state;
};

TEST_F(WireMaster, WrongByteCountIsALengthError) {
  const std::string log = (std::filesystem::temp_directory_path() /
                           ("tessar-wire-" + std::to_string(::getpid()) + ".txt"))
                              .string();
  ASSERT_TRUE(state->master.OpenLog(log));
  // Right length for one register, but a byte count of 4.
  auto peer =
      answer({withCrc({0x01, 0x03, 0x04, 0x00, 0x07}), withCrc({0x01, 0x03, 0x02, 0x00, 0x07})});
  EXPECT_EQ(state->master.ReadNWords(1, 0x4000, 1), 0);
  peer.join();
  EXPECT_EQ(state->link.RxValue, 7);
  EXPECT_EQ(state->link.ErrCount, 1);
  state->master.CloseLog();
  std::ifstream file(log, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_NE(text.str().find(" Error on answer length...Retrying..\r\n"), std::string::npos);
  std::filesystem::remove(log);
}

TEST_F(WireMaster, LongerReplyIsTakenAtItsExpectedLengthAndTheRestPurged) {
  auto reply = withCrc({0x01, 0x03, 0x02, 0x12, 0x34});
  reply.insert(reply.end(), {0x01, 0x03, 0x02, 0x99, 0x99, 0x00, 0x00});
  auto peer = answer({reply, withCrc({0x01, 0x03, 0x02, 0x56, 0x78})});
  ASSERT_EQ(state->master.ReadNWords(1, 0x4000, 1), 0);
  EXPECT_EQ(state->link.RxValue, 0x1234);
  EXPECT_EQ(state->link.RxCount, 7);
  ASSERT_EQ(state->master.ReadNWords(1, 0x4000, 1), 0);
  EXPECT_EQ(state->link.RxValue, 0x5678);
  peer.join();
  EXPECT_EQ(state->link.ErrCount, 0);
}

TEST_F(WireMaster, NoiseNeverOverrunsTheFrameBuffers) {
  std::vector<uint8_t> noise(255);
  for (size_t i = 0; i < noise.size(); ++i)
    noise[i] = static_cast<uint8_t>(i * 151 + 7);
  noise[0] = 0x01;
  noise[1] = 0x03;
  noise[2] = 0xFA;                       // a byte count of 250
  std::vector<uint8_t> more(300, 0x6E);  // bit 7 clear: not an exception reply
  state->link.SingleAttempt = true;
  auto peer = answer({noise, more});
  EXPECT_EQ(state->master.ReadNWords(1, 0x4000, 125), 1);  // 255 bytes, wrong CRC
  EXPECT_EQ(state->link.RxCount, 255);
  EXPECT_EQ(state->master.ReadNWords(1, 0x4000, 125), 1);  // 300 bytes of noise
  EXPECT_EQ(state->link.RxCount, 255);
  peer.join();
}

TEST_F(WireMaster, AGapLongerThanTheInterByteTimeOutCutsTheReply) {
  std::thread peer([this] {
    pty.read(8, 2000ms);
    pty.write({0x01, 0x03, 0x02});
    std::this_thread::sleep_for(150ms);
    pty.write({0x12, 0x34});
  });
  state->link.SingleAttempt = true;
  EXPECT_EQ(state->master.ReadNWords(1, 0x4000, 1), 1);
  EXPECT_EQ(state->link.RxCount, 3);
  peer.join();
}

TEST_F(WireMaster, AHungUpLineFailsTheRequestWithoutSpinning) {
  pty.hangUp();
  state->link.SingleAttempt = true;
  rusage before{};
  getrusage(RUSAGE_THREAD, &before);
  EXPECT_EQ(state->master.ReadNWords(1, 0x4000, 1), 1);
  rusage after{};
  getrusage(RUSAGE_THREAD, &after);
  const long cpuMs = (after.ru_utime.tv_sec - before.ru_utime.tv_sec) * 1000 +
                     (after.ru_utime.tv_usec - before.ru_utime.tv_usec) / 1000 +
                     (after.ru_stime.tv_sec - before.ru_stime.tv_sec) * 1000 +
                     (after.ru_stime.tv_usec - before.ru_stime.tv_usec) / 1000;
  // The wait lasted the first-byte time-out (300 ms); burning it would cost as much CPU.
  EXPECT_LT(cpuMs, 100);
  EXPECT_EQ(state->link.ErrCount, 1);
}

}  // namespace
}  // namespace tessar::testing
