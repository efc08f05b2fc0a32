/*
 * Serves Modbus TCP on one non-blocking listening socket and any number of non-blocking clients,
 * all driven from outside by a poll loop. A round goes addPollFds() to fill the poll array, then
 * handleEvents() with that same array. handleEvents() reads requests, cuts them into MBAP frames
 * and passes each to the handler, whose replies wait in a per-client OutputSchedule. flushDue()
 * and nextDue() let the loop release those replies when they fall due. A client that errs is only
 * marked gone and is closed and erased at the end of each pass, so indices stay valid while a pass
 * runs.
 */
#include "sim/TcpServer.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "sim/Mbap.h"

namespace sim {

namespace {

// A client that does not read its replies is dropped before it costs us memory.
constexpr size_t kMaxPendingOut = 1 << 20;

// Writing the message is optional: callers that pass no string only get the false return.
void fail(std::string* error, const std::string& message) {
  if (error != nullptr) *error = message;
}

// Any family other than AF_INET6 is read as IPv4, which covers the families a TCP listen can bind.
std::string numericHost(const sockaddr_storage& address) {
  std::array<char, INET6_ADDRSTRLEN> text{};
  if (address.ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address);
    inet_ntop(AF_INET6, &in6->sin6_addr, text.data(), text.size());
  } else {
    const auto* in4 = reinterpret_cast<const sockaddr_in*>(&address);
    inet_ntop(AF_INET, &in4->sin_addr, text.data(), text.size());
  }
  // inet_ntop writes a terminated string into the zeroed buffer, so the text stops at the first
  // NUL.
  return text.data();
}

uint16_t boundPort(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
  }
  return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
}

}  // namespace

TcpServer::~TcpServer() {
  close();
}

// Drops any earlier listener and all its clients first, then binds the first resolved address that
// will take both bind() and listen(); with port 0 the system picks one, and host()/port() report
// it afterwards.
bool TcpServer::listen(const std::string& host, uint16_t port, std::string* error) {
  close();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
    fail(error, "cannot resolve " + host + ": " + gai_strerror(rc));
    return false;
  }
  // Stays as this text only when no candidate got as far as bind(), for example when every
  // socket() call failed.
  std::string lastError = "no address for " + host;
  for (addrinfo* candidate = found; candidate != nullptr; candidate = candidate->ai_next) {
    const int fd =
        socket(candidate->ai_family, candidate->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    const int on = 1;
    // SO_REUSEADDR lets a restarted simulator bind the same port while old connections are still
    // in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, candidate->ai_addr, candidate->ai_addrlen) != 0 || ::listen(fd, 16) != 0) {
      lastError = "cannot listen on " + host + ":" + service + ": " + std::strerror(errno);
      ::close(fd);
      continue;
    }
    listener_ = fd;
    break;
  }
  freeaddrinfo(found);
  if (listener_ < 0) {
    fail(error, lastError);
    return false;
  }
  // The address is read back from the socket, so a name such as "localhost" or port 0 resolves to
  // the numeric host and real port.
  sockaddr_storage bound{};
  socklen_t size = sizeof bound;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &size);
  host_ = numericHost(bound);
  port_ = boundPort(bound);
  return true;
}

// Safe to call more than once: the listener is closed only while it is open and is then reset to
// -1.
void TcpServer::close() {
  for (auto& client : clients_)
    ::close(client->fd);
  clients_.clear();
  if (listener_ >= 0) ::close(listener_);
  listener_ = -1;
}

void TcpServer::addPollFds(std::vector<pollfd>& fds) const {
  // With no listener nothing is added, and handleEvents() returns early for the same reason, so
  // both stay in step.
  if (listener_ < 0) return;
  fds.push_back({listener_, POLLIN, 0});
  for (const auto& client : clients_) {
    // POLLOUT is asked for only while bytes wait to be sent; otherwise an idle writable socket
    // would wake the loop every round.
    const short events = static_cast<short>(POLLIN | (client->out.empty() ? 0 : POLLOUT));
    fds.push_back({client->fd, events, 0});
  }
}

// fds[0] is the listener and fds[i + 1] is clients_[i], the order addPollFds() used; with 1
// listener and 3 clients that is 4 entries and known = 3.
void TcpServer::handleEvents(std::span<const pollfd> fds, const FrameHandler& handler) {
  if (listener_ < 0 || fds.empty()) return;
  // Entries follow addPollFds(): the listener, then the clients as they were then.
  const size_t known = std::min(fds.size() - 1, clients_.size());
  for (size_t i = 0; i < known; ++i) {
    const short events = fds[i + 1].revents;
    Client& client = *clients_[i];
    // POLLHUP and POLLERR also go through receive(), where recv() returns 0 or fails and marks the
    // client gone.
    if ((events & (POLLIN | POLLHUP | POLLERR)) != 0) receive(client, handler);
    if ((events & POLLOUT) != 0 && !client.gone) send(client);
  }
  // Accepting comes after the client loop, so new clients are appended only once every index has
  // been used.
  if ((fds[0].revents & POLLIN) != 0) accept();
  removeGone();
}

// A client with nothing scheduled is skipped; a client whose send buffer grows past the limit is
// marked gone by send() and removed here.
void TcpServer::flushDue(Clock::time_point now) {
  for (auto& client : clients_) {
    if (client->gone || client->schedule.empty()) continue;
    const std::vector<uint8_t> due = client->schedule.takeDue(now);
    client->out.insert(client->out.end(), due.begin(), due.end());
    send(*client);
  }
  removeGone();
}

// Earliest due time over all clients, or no value when no reply is pending.
std::optional<TcpServer::Clock::time_point> TcpServer::nextDue() const {
  std::optional<Clock::time_point> earliest;
  for (const auto& client : clients_) {
    const auto due = client->schedule.nextDue();
    if (due && (!earliest || *due < *earliest)) earliest = due;
  }
  return earliest;
}

void TcpServer::accept() {
  while (true) {
    // The listener is non-blocking, so the loop takes every waiting connection and stops when
    // accept4() fails, normally with EAGAIN.
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;  // nothing more waiting, or the client gave up already
    const int on = 1;
    // Nagle's delay is turned off so short replies go out at once rather than waiting to be
    // merged.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    auto client = std::make_unique<Client>();
    client->fd = fd;
    clients_.push_back(std::move(client));
  }
}

// Reads until the socket would block, appending to the client's input buffer and handing each
// complete MBAP frame to the handler in arrival order.
void TcpServer::receive(Client& client, const FrameHandler& handler) {
  std::array<uint8_t, 4096> buffer{};
  while (!client.gone) {
    const ssize_t got = recv(client.fd, buffer.data(), buffer.size(), 0);
    // A return of 0 is an orderly close by the peer; any error other than would-block or EINTR
    // also drops the client.
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      client.gone = true;
      return;
    }
    // Would-block or EINTR: stop reading until the next poll round says there is more.
    if (got < 0) break;
    client.in.insert(client.in.end(), buffer.begin(), buffer.begin() + got);
    while (!client.gone) {
      const MbapScan scan = scanMbap(client.in);
      if (scan.status == MbapScan::Status::Invalid) {
        client.gone = true;
        return;
      }
      // A partial frame stays in client.in and is completed by later reads.
      if (scan.status == MbapScan::Status::NeedMore) break;
      const auto end = client.in.begin() + static_cast<std::ptrdiff_t>(scan.length);
      const std::vector<uint8_t> frame(client.in.begin(), end);
      client.in.erase(client.in.begin(), end);
      // The frame is copied out and erased from the buffer before the handler runs, so the handler
      // never sees bytes that later frames will reuse.
      auto reply = handler(frame);
      if (reply && reply->close) {
        client.gone = true;
        return;
      }
      // Replies are scheduled, not sent; flushDue() moves them into client.out once their due time
      // has passed.
      if (reply) client.schedule.add(reply->bytes, reply->due);
    }
  }
}

void TcpServer::send(Client& client) {
  while (!client.out.empty()) {
    // MSG_NOSIGNAL keeps a peer that has closed from raising SIGPIPE; the error comes back as a
    // failed send instead.
    const ssize_t sent =
        ::send(client.fd, client.out.data(), client.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      if (errno == EINTR) continue;
      client.gone = true;
      return;
    }
    // A partial send removes only the bytes that went out, and the loop offers the rest again.
    client.out.erase(client.out.begin(), client.out.begin() + sent);
  }
  // Whatever the socket would not take stays queued; more than kMaxPendingOut (1 MiB) left over
  // drops the client.
  if (client.out.size() > kMaxPendingOut) client.gone = true;
}

// The only place client sockets close apart from close(), so each descriptor is closed exactly
// once, when it is erased.
void TcpServer::removeGone() {
  std::erase_if(clients_, [](const std::unique_ptr<Client>& client) {
    if (client->gone) ::close(client->fd);
    return client->gone;
  });
}

}  // namespace sim
