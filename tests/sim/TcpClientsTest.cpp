// The TCP side: several clients, clients that misbehave, pipelined requests.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "LibmodbusClient.h"
#include "sim/Simulator.h"

namespace sim {
namespace {

using namespace sim::testing;
using Bytes = std::vector<uint8_t>;

// A plain socket, for what libmodbus would never send.
class RawClient {
 public:
  // If socket() fails, fd_ is -1, connect fails and connected() reports false.
  explicit RawClient(uint16_t port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawClient() { close(); }
  // Not copyable, so the socket is closed only once.
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  bool send(const Bytes& bytes) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of SIGPIPE.
    // The send succeeds only if every byte goes out in one call.
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }
  Bytes read(size_t count, milliseconds wait = milliseconds(2000)) {
    return readBytes(fd_, count, wait);
  }
  // True when the server closed the connection within `wait`.
  bool closedByServer(milliseconds wait) {
    pollfd entry{fd_, POLLIN, 0};
    if (poll(&entry, 1, static_cast<int>(wait.count())) <= 0) return false;
    uint8_t byte = 0;
    return recv(fd_, &byte, 1, 0) == 0;
  }
  // Safe to call twice: the descriptor is set to -1 after closing.
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
  bool connected_ = false;
};

class TcpClients : public ::testing::Test {
 protected:
  void SetUp() override {
    SimulatorOptions options;
    options.rtu = false;
    options.tcp = true;
    options.nodes = {1, 2, 3, 4};
    simulator = std::make_unique<Simulator>(options);
    std::string error;
    ASSERT_TRUE(simulator->start(&error)) << error;
    // Port 0 would mean no listener was bound.
    ASSERT_NE(simulator->tcpPort(), 0);
    // With RTU off, no pseudo-terminal is made.
    EXPECT_TRUE(simulator->ptyPath().empty());
  }

  // A fresh libmodbus client reads what the bank holds.
  void expectServed() {
    simulator->bank(1).set(0x0042, 0x4242);
    auto client = openTcp(simulator->tcpPort());
    ASSERT_TRUE(client) << modbus_strerror(errno);
    uint16_t value = 0;
    EXPECT_EQ(modbus_read_registers(client.get(), 0x0042, 1, &value), 1) << modbus_strerror(errno);
    EXPECT_EQ(value, 0x4242);
  }

  std::unique_ptr<Simulator> simulator;
};

// Four threads, each with its own connection and node, write then read back register 0x0100 forty
// times. The server must keep every client's requests apart.
TEST_F(TcpClients, ServesSeveralClientsAtOnce) {
  constexpr int kClients = 4;
  constexpr int kRounds = 40;
  // Atomic because all four threads increment it.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int node = 1; node <= kClients; ++node) {
    threads.emplace_back([this, node, &failures] {
      auto client = openTcp(simulator->tcpPort(), node);
      if (!client) {
        ++failures;
        return;
      }
      for (int round = 0; round < kRounds; ++round) {
        const auto written = static_cast<uint16_t>(node * 1000 + round);
        uint16_t read = 0;
        if (modbus_write_register(client.get(), 0x0100, written) != 1 ||
            modbus_read_registers(client.get(), 0x0100, 1, &read) != 1 || read != written) {
          ++failures;
        }
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(failures, 0);
  for (int node = 1; node <= kClients; ++node) {
    // Each bank must hold its thread's last write, for example node 3 ends at 3000 + 39 = 3039.
    EXPECT_EQ(simulator->bank(node).get(0x0100), node * 1000 + kRounds - 1);
  }
  // 2 × 4 × 40 = 320: one write and one read per round.
  EXPECT_EQ(simulator->requestCount(), 2u * kClients * kRounds);
}

TEST_F(TcpClients, PipelinedRequestsKeepTheirTransactionIds) {
  RawClient client(simulator->tcpPort());
  ASSERT_TRUE(client.connected());
  simulator->bank(2).set(0x0000, 0x0202);
  simulator->bank(3).set(0x0000, 0x0303);
  // Two complete frames in one send: transaction 0x1234 for unit 2 and 0xBEEF for unit 3, each a
  // one-register read at 0.
  ASSERT_TRUE(client.send({0x12, 0x34, 0, 0, 0, 6, 0x02, 0x03, 0x00, 0x00, 0x00, 0x01,
                           0xBE, 0xEF, 0, 0, 0, 6, 0x03, 0x03, 0x00, 0x00, 0x00, 0x01}));
  // Each reply is 11 bytes: a 7-byte header whose length field is 5, then function, byte count and
  // one register. Each echoes its request's transaction id, and they come in request order.
  EXPECT_EQ(client.read(22), (Bytes{0x12, 0x34, 0, 0, 0, 5, 0x02, 0x03, 0x02, 0x02, 0x02,
                                    0xBE, 0xEF, 0, 0, 0, 5, 0x03, 0x03, 0x02, 0x03, 0x03}));
}

TEST_F(TcpClients, ClientsLeavingMidFrameDoNotHurtTheOthers) {
  auto steady = openTcp(simulator->tcpPort());
  ASSERT_TRUE(steady);
  for (const Bytes& partial :
       {Bytes{0x00, 0x01, 0x00}, Bytes{0x00, 0x01, 0, 0, 0, 6, 0x01, 0x03}}) {
    // Each raw client is destroyed at the end of its pass, so it disconnects mid-frame.
    RawClient leaving(simulator->tcpPort());
    ASSERT_TRUE(leaving.connected());
    ASSERT_TRUE(leaving.send(partial));
  }
  expectServed();
  uint16_t value = 0;
  EXPECT_EQ(modbus_read_registers(steady.get(), 0x0042, 1, &value), 1) << modbus_strerror(errno);
}

TEST_F(TcpClients, AClientSpeakingSomethingElseIsDroppedAlone) {
  auto steady = openTcp(simulator->tcpPort());
  ASSERT_TRUE(steady);
  for (const Bytes& garbage :
       {Bytes{'G', 'E', 'T', ' ', '/', ' ', 'H', 'T', 'T', 'P', '/', '1', '.', '0', '\r', '\n'},
        Bytes{0x00, 0x01, 0x00, 0x00, 0x00, 0xFF, 0x01}}) {
    RawClient stranger(simulator->tcpPort());
    ASSERT_TRUE(stranger.connected());
    ASSERT_TRUE(stranger.send(garbage));
    EXPECT_TRUE(stranger.closedByServer(milliseconds(2000)));
  }
  expectServed();
  uint16_t value = 0;
  EXPECT_EQ(modbus_read_registers(steady.get(), 0x0042, 1, &value), 1) << modbus_strerror(errno);
  // Only the two good reads count; the garbage counted for nothing.
  EXPECT_EQ(simulator->requestCount(), 2u);
}

TEST_F(TcpClients, AClientThatNeverReadsDoesNotStallTheOthers) {
  RawClient deaf(simulator->tcpPort());
  ASSERT_TRUE(deaf.connected());
  // Requests for 125 registers each, pipelined and never read: several hundred KiB of replies.
  Bytes requests;
  // Each reply is 7 + 2 + 250 = 259 bytes, so 2000 of them make 518,000 bytes, more than the
  // connection can buffer unread.
  for (int i = 0; i < 2000; ++i) {
    requests.insert(requests.end(), {0x00, 0x01, 0, 0, 0, 6, 0x01, 0x03, 0x00, 0x00, 0x00, 0x7D});
  }
  ASSERT_TRUE(deaf.send(requests));
  // Another client must still be answered while the unread replies pile up.
  expectServed();
}

TEST_F(TcpClients, StartFailsWithAMessageWhenThePortIsTaken) {
  SimulatorOptions options;
  options.rtu = false;
  options.tcp = true;
  // Asks for the port the fixture's simulator already holds.
  options.tcpPortRequested = simulator->tcpPort();
  Simulator second(options);
  std::string error;
  EXPECT_FALSE(second.start(&error));
  // The error message must name the port.
  EXPECT_NE(error.find(std::to_string(simulator->tcpPort())), std::string::npos) << error;
  second.stop();
  // The failed start must not disturb the running simulator.
  expectServed();
}

}  // namespace
}  // namespace sim
