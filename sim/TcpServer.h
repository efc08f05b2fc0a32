// The Modbus TCP side of the simulator: a listening socket and its clients, all
// non-blocking and driven by the simulator's poll loop. A client that closes, stalls or
// sends something that is not Modbus TCP is dropped on its own; the others go on.
#pragma once

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/OutputSchedule.h"

namespace sim {

class TcpServer {
 public:
  using Clock = std::chrono::steady_clock;

  struct Reply {
    std::vector<uint8_t> bytes;
    Clock::time_point due;
    // Nothing is sent: the connection is closed at once (what was queued before goes too).
    bool close = false;
  };
  // Gets one whole request frame (MBAP header included); returns what to send back.
  using FrameHandler = std::function<std::optional<Reply>(std::span<const uint8_t>)>;

  TcpServer() = default;
  ~TcpServer();
  TcpServer(const TcpServer&) = delete;
  TcpServer& operator=(const TcpServer&) = delete;

  bool listen(const std::string& host, uint16_t port, std::string* error);
  void close();
  bool listening() const { return listener_ >= 0; }
  // The address actually bound, numeric.
  const std::string& host() const { return host_; }
  uint16_t port() const { return port_; }

  // Adds our descriptors to `fds`; handleEvents() gets back the same entries.
  void addPollFds(std::vector<pollfd>& fds) const;
  void handleEvents(std::span<const pollfd> fds, const FrameHandler& handler);
  // Moves replies that are due into the clients' send buffers and sends what it can.
  void flushDue(Clock::time_point now);
  std::optional<Clock::time_point> nextDue() const;

 private:
  struct Client {
    int fd = -1;
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;
    OutputSchedule schedule;
    bool gone = false;
  };

  void accept();
  void receive(Client& client, const FrameHandler& handler);
  void send(Client& client);
  void removeGone();

  int listener_ = -1;
  std::string host_;
  uint16_t port_ = 0;
  std::vector<std::unique_ptr<Client>> clients_;
};

}  // namespace sim
