// The master against replies that no well-behaved slave sends, played byte by byte on the
// other end of a pseudo-terminal or of a loopback connection.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "app/AppState.h"
#include "comm/ModbusCrc.h"
#include "support/PtyPair.h"
#include "support/ScriptedPrompter.h"

namespace tessar::testing {
namespace {

using namespace std::chrono_literals;

// Appends ModbusCrc16's high byte first, which is the order the CRC travels on the wire.
std::vector<uint8_t> withCrc(std::vector<uint8_t> frame) {
  const uint16_t crc = ModbusCrc16(frame.data(), frame.size());
  frame.push_back(static_cast<uint8_t>(crc >> 8));
  frame.push_back(static_cast<uint8_t>(crc));
  return frame;
}

// Runs the master on the slave side of a PtyPair, while the test plays the far end byte by byte.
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
    // The thread owns a copy of the replies. It stops when fewer than 8 request bytes arrive
    // within two seconds, and stays silent for an empty reply.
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
  // The process id keeps the log name apart from other test runs sharing the temporary directory.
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
  // Seven bytes of a well-formed reply are followed by seven more. The master takes the first
  // seven, so RxCount is 7, and purges the rest, so the next read gets 0x5678.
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
  // A 125-register reply is 3 + 250 + 2 = 255 bytes, and all 255 noise bytes are taken.
  EXPECT_EQ(state->master.ReadNWords(1, 0x4000, 125), 1);  // 255 bytes, wrong CRC
  EXPECT_EQ(state->link.RxCount, 255);
  EXPECT_EQ(state->master.ReadNWords(1, 0x4000, 125), 1);  // 300 bytes of noise
  // Of the 300 noise bytes only 255 are taken: reception stops at the largest frame.
  EXPECT_EQ(state->link.RxCount, 255);
  peer.join();
}

TEST_F(WireMaster, AGapLongerThanTheInterByteTimeOutCutsTheReply) {
  std::thread peer([this] {
    pty.read(8, 2000ms);
    pty.write({0x01, 0x03, 0x02});
    // A 150 ms pause is three times the 50 ms inter-byte time-out, so only the first 3 bytes are
    // kept.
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
  // RUSAGE_THREAD counts only this thread's CPU time, which is where the master's wait runs.
  getrusage(RUSAGE_THREAD, &before);
  EXPECT_EQ(state->master.ReadNWords(1, 0x4000, 1), 1);
  rusage after{};
  getrusage(RUSAGE_THREAD, &after);
  // User and system time, each converted from seconds and microseconds to milliseconds.
  const long cpuMs = (after.ru_utime.tv_sec - before.ru_utime.tv_sec) * 1000 +
                     (after.ru_utime.tv_usec - before.ru_utime.tv_usec) / 1000 +
                     (after.ru_stime.tv_sec - before.ru_stime.tv_sec) * 1000 +
                     (after.ru_stime.tv_usec - before.ru_stime.tv_usec) / 1000;
  // The wait lasted the first-byte time-out (300 ms); burning it would cost as much CPU.
  EXPECT_LT(cpuMs, 100);
  EXPECT_EQ(state->link.ErrCount, 1);
}

// The master on Modbus TCP against a server on loopback that answers each request with a
// reply made from the request by the test.
class WireTcpMaster : public ::testing::Test {
 protected:
  using Shape = std::function<std::vector<uint8_t>(const std::vector<uint8_t>& request)>;

  void SetUp() override {
    // The socket is bound on loopback with port 0, so the kernel picks a free port, which
    // getsockname then reads back. listen comes before OpenLink so the master's connect succeeds,
    // and accept then takes that connection.
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t size = sizeof address;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);

    state = std::make_unique<AppState>(std::make_unique<ScriptedPrompter>());
    SetDefaultCommSettings(state->settings);
    state->settings.channel = static_cast<uint8_t>(Channel::ModbusTcp);
    std::snprintf(state->settings.ipAddress, sizeof state->settings.ipAddress, "127.0.0.1");
    state->settings.tcpPort = ntohs(address.sin_port);
    ASSERT_EQ(state->master.OpenLink(), 0) << state->master.openErrorText();
    server = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(server, 0);
  }

  void TearDown() override {
    // state is reset first so the master closes its end before the server's sockets close.
    state.reset();
    if (server >= 0) ::close(server);
    if (listener >= 0) ::close(listener);
  }

  // Answers the next request with shape(request).
  std::thread answer(Shape shape) {
    return std::thread([this, shape] {
      // A single recv of up to 260 bytes takes the whole request. At least 8 bytes are needed: the
      // 7-byte header and the function code.
      std::vector<uint8_t> request(260);
      const ssize_t got = ::recv(server, request.data(), request.size(), 0);
      if (got < 8) return;
      request.resize(static_cast<size_t>(got));
      const std::vector<uint8_t> reply = shape(request);
      ::send(server, reply.data(), reply.size(), MSG_NOSIGNAL);
    });
  }

  int listener = -1;
  int server = -1;
  std::unique_ptr<AppState> state;
};

// A good reply to a one-register read, 0x1234, from the header of the request.
std::vector<uint8_t> goodReply(const std::vector<uint8_t>& request) {
  // The transaction id and unit are copied from the request, the protocol id is 0, and the length
  // 5 covers unit, function, byte count and two data bytes.
  return {request[0], request[1], 0x00, 0x00, 0x00, 0x05, request[6], 0x03, 0x02, 0x12, 0x34};
}

TEST_F(WireTcpMaster, AReplyIsTakenOnlyWithTheWholeHeaderOfItsRequest) {
  struct Case {
    const char* name;
    size_t at;  // the byte of the good reply that differs
    uint8_t value;
  };
  // Each case changes exactly one header byte of an otherwise good reply, and each such reply must
  // fail the read.
  const Case cases[] = {
      {"protocol id 1", 3, 0x01},   {"protocol id 256", 2, 0x01},  {"another unit", 6, 0x02},
      {"a longer length", 5, 0x06}, {"a shorter length", 5, 0x04}, {"another transaction", 1, 0xEE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A failed read must leave the preset -7 in place.
    state->link.RxValue = -7;
    auto peer = answer([&c](const std::vector<uint8_t>& request) {
      std::vector<uint8_t> reply = goodReply(request);
      reply[c.at] = c.value;
      return reply;
    });
    EXPECT_EQ(state->master.ReadNWords(1, 0x4000, 1), 1);
    peer.join();
    EXPECT_EQ(state->link.RxValue, -7);
  }
  // Six rejected replies, one error each.
  EXPECT_EQ(state->link.ErrCount, 6);
  // The same connection then takes a good reply.
  auto peer = answer(goodReply);
  EXPECT_EQ(state->master.ReadNWords(1, 0x4000, 1), 0);
  peer.join();
  EXPECT_EQ(state->link.RxValue, 0x1234);
}

TEST_F(WireTcpMaster, AWriteIsTakenOnlyWithTheEchoOfItsRequest) {
  const auto echo = [](size_t at, uint8_t value) {
    return [at, value](const std::vector<uint8_t>& request) {
      // The reply echoes the first 12 request bytes: the header, the function, the register and
      // the value.
      std::vector<uint8_t> reply(request.begin(), request.begin() + 12);
      // Byte 5, the low byte of the header length, is set to 6: unit, function, two register bytes
      // and two value bytes.
      reply[5] = 6;
      if (at < reply.size()) reply[at] = value;
      return reply;
    };
  };
  const uint16_t word = 0xBEEF;
  // An index of 99 is past the 12 bytes, so this echo goes back unchanged and the write succeeds.
  auto peer = answer(echo(99, 0));
  EXPECT_EQ(state->master.WriteOneWord(1, 0x1300, &word), 0);
  peer.join();
  // Byte 11 is the value's low byte, so the echo no longer matches the value written.
  peer = answer(echo(11, 0xEE));  // another value
  EXPECT_EQ(state->master.WriteOneWord(1, 0x1300, &word), 1);
  peer.join();
  peer = answer(echo(6, 0x09));  // another unit
  EXPECT_EQ(state->master.WriteNWords(1, 0x1300, 1, &word), 1);
  peer.join();
  // Only the two altered echoes count as errors.
  EXPECT_EQ(state->link.ErrCount, 2);
}

}  // namespace
}  // namespace tessar::testing
