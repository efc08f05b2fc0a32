// The RTU line itself: the pseudo-terminal, framing against garbage, echo, pacing, the link.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "LibmodbusClient.h"
#include "sim/Crc16.h"
#include "sim/Simulator.h"

namespace sim {
namespace {

using namespace sim::testing;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Appends the CRC from Crc16.h so that frames built by hand are valid on the line.
Bytes withCrc(Bytes frame) {
  appendCrc(frame);
  return frame;
}

Bytes join(const Bytes& first, const Bytes& second) {
  Bytes all = first;
  all.insert(all.end(), second.begin(), second.end());
  return all;
}

// The slave device opened the way a plain serial program opens it, in raw mode.
class RawPort {
 public:
  // O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal. cfmakeraw
  // turns off echo and line-end translation, so bytes pass as sent. If open or tcgetattr fails, no
  // settings are changed and isOpen reports false.
  explicit RawPort(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY)) {
    termios tio{};
    if (fd_ >= 0 && tcgetattr(fd_, &tio) == 0) {
      cfmakeraw(&tio);
      tcsetattr(fd_, TCSANOW, &tio);
    }
  }
  ~RawPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawPort(const RawPort&) = delete;
  RawPort& operator=(const RawPort&) = delete;

  bool isOpen() const { return fd_ >= 0; }
  // True only when a single write call takes every byte.
  bool write(const Bytes& bytes) {
    return ::write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  // Delegates to readBytes, with a default wait of two seconds.
  Bytes read(size_t count, milliseconds wait = milliseconds(2000)) {
    return readBytes(fd_, count, wait);
  }

 private:
  int fd_;
};

class RtuLine : public ::testing::Test {
 protected:
  // Forces RTU on whatever the options say and replaces any simulator already running. Tests that
  // need other options therefore call this after SetUp has started the default one.
  void start(SimulatorOptions options) {
    options.rtu = true;
    simulator = std::make_unique<Simulator>(options);
    std::string error;
    ASSERT_TRUE(simulator->start(&error)) << error;
  }
  void SetUp() override { start({}); }

  std::unique_ptr<Simulator> simulator;
};

// Node 1 reads one register at 0x4000. The reply carries a byte count of 2 and the value 0x1234
// that the tests put there.
const Bytes kReadRequest = withCrc({0x01, 0x03, 0x40, 0x00, 0x00, 0x01});
const Bytes kReadReply = withCrc({0x01, 0x03, 0x02, 0x12, 0x34});

TEST_F(RtuLine, GarbageBeforeARequestIsSkipped) {
  struct Case {
    const char* name;
    Bytes garbage;
  };
  // Fixed-seed linear congruential noise, the same on every run, taking the top byte of each
  // state.
  Bytes noise(600);
  uint32_t state = 99;
  for (uint8_t& byte : noise) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<uint8_t>(state >> 24);
  }
  Bytes badCrc = kReadRequest;
  // Byte 6 is the first CRC byte after the six request bytes, so the frame keeps its length but
  // fails the check.
  badCrc[6] ^= 0x40;
  const Case cases[] = {
      {"lone byte", {0x01}},
      {"random bytes", {0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0xFF, 0x10}},
      {"request with a bad CRC", badCrc},
      {"write header with a huge byte count", {0x01, 0x10, 0x00, 0x00, 0x00, 0x7B, 0xF6, 0x00}},
      {"another node's reply", withCrc({0x02, 0x03, 0x02, 0x00, 0x00})},
      {"long noise", noise},
  };
  simulator->bank(1).set(0x4000, 0x1234);
  auto client = openRtu(simulator->ptyPath());
  ASSERT_TRUE(client);
  // The raw descriptor under the libmodbus context lets garbage go onto the same line the client
  // reads and writes.
  const int fd = modbus_get_socket(client.get());
  uint64_t expectedRequests = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each garbage runs twice: once directly ahead of the request and once followed by a 20 ms
    // pause. This covers both a burst with no gap and recovery after quiet.
    for (const bool pause : {false, true}) {
      SCOPED_TRACE(pause ? "then a pause" : "back to back");
      ASSERT_EQ(::write(fd, c.garbage.data(), c.garbage.size()),
                static_cast<ssize_t>(c.garbage.size()));
      if (pause) std::this_thread::sleep_for(milliseconds(20));
      uint16_t value = 0;
      EXPECT_EQ(modbus_read_registers(client.get(), 0x4000, 1, &value), 1)
          << modbus_strerror(errno);
      EXPECT_EQ(value, 0x1234);
      // The count grows by exactly one per case and pass, so no garbage counts as a request, not
      // even another node's reply.
      EXPECT_EQ(simulator->requestCount(), ++expectedRequests);
    }
  }
}

TEST_F(RtuLine, ClientsMayCloseAndReopenTheDevice) {
  simulator->bank(1).set(0x0010, 7);
  for (int round = 0; round < 3; ++round) {
    {
      // A plain raw open and close happens before each libmodbus client, and the client must still
      // get its answer afterwards.
      RawPort plain(simulator->ptyPath());
      ASSERT_TRUE(plain.isOpen());
    }
    auto client = openRtu(simulator->ptyPath());
    ASSERT_TRUE(client) << round;
    uint16_t value = 0;
    EXPECT_EQ(modbus_read_registers(client.get(), 0x0010, 1, &value), 1)
        << round << ": " << modbus_strerror(errno);
    EXPECT_EQ(value, 7);
  }
}

TEST_F(RtuLine, SendRawPutsBytesOnTheLineUnasked) {
  RawPort port(simulator->ptyPath());
  simulator->sendRaw({0x55, 0xAA, 0x00});
  simulator->sendRaw({0x0D, 0x0A});  // no translation of line ends
  EXPECT_EQ(port.read(5), (Bytes{0x55, 0xAA, 0x00, 0x0D, 0x0A}));
  // Raw output is not a request and leaves the count at zero.
  EXPECT_EQ(simulator->requestCount(), 0u);
}

TEST_F(RtuLine, EchoPutsTheRequestBackBeforeTheReply) {
  SimulatorOptions options;
  options.echo = true;
  start(options);
  simulator->bank(1).set(0x4000, 0x1234);
  RawPort port(simulator->ptyPath());
  ASSERT_TRUE(port.write(kReadRequest));
  // With echo on, the request comes back byte for byte ahead of the reply.
  EXPECT_EQ(port.read(kReadRequest.size() + kReadReply.size()), join(kReadRequest, kReadReply));
  // Whatever the line carries is echoed, even what gets no reply.
  const Bytes stray{0x7E, 0x0D};
  ASSERT_TRUE(port.write(stray));
  // The test asks for three bytes within 300 ms and expects only the two stray ones. This shows
  // the echo adds nothing and no reply follows.
  EXPECT_EQ(port.read(3, milliseconds(300)), stray);
}

// Time a request and its reply take on a real line of `baud` with `bits` per character.
milliseconds wireTime(size_t characters, int baud, int bits) {
  // Truncates to whole milliseconds: 263 characters of 10 bits at 9600 baud give 2630000 / 9600 =
  // 273 ms.
  return milliseconds(static_cast<long>(characters) * bits * 1000 / baud);
}

TEST_F(RtuLine, PacedReplyTakesAtLeastItsWireTime) {
  SimulatorOptions options;
  options.paceBaud = 9600;
  options.bitsPerChar = 10;
  start(options);
  auto client = openRtu(simulator->ptyPath());
  ASSERT_TRUE(client);
  setTimeouts(client.get(), milliseconds(2000), milliseconds(500));
  std::vector<uint16_t> values(125);
  for (int i = 0; i < 125; ++i)
    simulator->bank(1).set(static_cast<uint16_t>(0x100 + i), i);

  const auto start = Clock::now();
  ASSERT_EQ(modbus_read_registers(client.get(), 0x100, 125, values.data()), 125)
      << modbus_strerror(errno);
  const auto took = Clock::now() - start;
  // That is eight request bytes plus a 255-byte reply: address, function, byte count, 250 data
  // bytes for 125 registers and two CRC bytes.
  EXPECT_GE(took, wireTime(8 + 255, 9600, 10));
  EXPECT_EQ(values[124], 124);
}

TEST_F(RtuLine, PacedEchoTakesTheWireTimeOfRequestAndReply) {
  SimulatorOptions options;
  options.paceBaud = 19200;
  options.bitsPerChar = 11;
  options.echo = true;
  start(options);
  simulator->bank(1).set(0x4000, 0x1234);
  RawPort port(simulator->ptyPath());
  const auto start = Clock::now();
  ASSERT_TRUE(port.write(kReadRequest));
  const Bytes echo = port.read(kReadRequest.size());
  const auto echoTook = Clock::now() - start;
  EXPECT_EQ(echo, kReadRequest);
  EXPECT_EQ(port.read(kReadReply.size()), kReadReply);
  const auto took = Clock::now() - start;
  // At 19200 baud and 11 bits, the 8-byte request takes at least 88000 / 19200 = 4 ms to echo.
  // Request and 7-byte reply together take at least 165000 / 19200 = 8 ms.
  EXPECT_GE(echoTook, wireTime(kReadRequest.size(), 19200, 11));
  EXPECT_GE(took, wireTime(kReadRequest.size() + kReadReply.size(), 19200, 11));
}

class RtuLink : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps concurrent test runs from sharing a directory.
    dir = fs::temp_directory_path() / ("tessar-sim-link-" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    std::error_code ignored;
    // The error_code overload keeps cleanup from throwing.
    fs::remove_all(dir, ignored);
  }
  static SimulatorOptions linkedAt(const fs::path& link) {
    SimulatorOptions options;
    options.ptyLink = link.string();
    return options;
  }

  fs::path dir;
};

TEST_F(RtuLink, FollowsTheLifeOfTheSimulator) {
  const fs::path link = dir / "ttySIM";
  fs::create_symlink("/dev/pts/no-such-device", link);  // left over by an earlier run
  Simulator simulator(linkedAt(link));
  std::string error;
  ASSERT_TRUE(simulator.start(&error)) << error;
  // start replaced the stale link with one pointing at the new pseudo-terminal.
  EXPECT_EQ(fs::read_symlink(link), simulator.ptyPath());

  simulator.bank(1).set(0x0001, 99);
  auto client = openRtu(link.string());
  ASSERT_TRUE(client);
  uint16_t value = 0;
  EXPECT_EQ(modbus_read_registers(client.get(), 0x0001, 1, &value), 1) << modbus_strerror(errno);
  EXPECT_EQ(value, 99);
  // The client is closed before stop.
  client.reset();

  simulator.stop();
  // stop removes the link, and the second stop must do no harm.
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(link)));
  simulator.stop();

  // Started again (a drive switched off and on): a new line, the same registers.
  ASSERT_TRUE(simulator.start(&error)) << error;
  // The link is made again and follows the new ptyPath.
  EXPECT_EQ(fs::read_symlink(link), simulator.ptyPath());
  client = openRtu(link.string());
  ASSERT_TRUE(client);
  value = 0;
  EXPECT_EQ(modbus_read_registers(client.get(), 0x0001, 1, &value), 1) << modbus_strerror(errno);
  // The value set before the stop is still served, so the registers outlive the restart.
  EXPECT_EQ(value, 99);
}

TEST_F(RtuLink, StartFailsWithAMessageWhenTheLinkCannotBeMade) {
  const fs::path file = dir / "taken";
  std::ofstream(file) << "a user's file";
  // A regular file in the way and a link whose parent directory does not exist both make start
  // fail, with a message naming the path.
  for (const fs::path& link : {file, dir / "missing" / "ttySIM"}) {
    SCOPED_TRACE(link);
    Simulator simulator(linkedAt(link));
    std::string error;
    EXPECT_FALSE(simulator.start(&error));
    EXPECT_NE(error.find(link.string()), std::string::npos) << error;
  }
  // The user's file must come through untouched.
  std::ifstream kept(file);
  std::string text;
  std::getline(kept, text);
  EXPECT_EQ(text, "a user's file");
}

}  // namespace
}  // namespace sim
