// The Modbus master's TCP reply path: a real connection on loopback whose far end answers
// whatever the input says: good replies, other transaction or protocol ids, wrong lengths,
// other units and functions, wrong counts, exception replies, replies cut short by a closed
// connection, noise, and replies spread over several writes. The far end never leaves the
// master waiting: a reply the channel would wait on is followed by a closed
// connection, so that no execution costs a time-out.
//
// A read the master accepts took a reply of the transaction, unit and function asked, of
// protocol id 0, a length that fits it and the right byte count, and its value holds exactly
// that reply's registers; a write it accepts was answered by the echo the function asks;
// a failure leaves no part of a new value; every request is counted, every failure too.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "FuzzInput.h"
#include "Interrupted.h"
#include "MasterOperation.h"
#include "comm/CommSettings.h"
#include "comm/LinkState.h"
#include "comm/ModbusMaster.h"
#include "comm/TSerial.h"

namespace {

using fuzz::FuzzInput;
using tessar::ModbusMaster;

using fuzz::kOldByte;
using fuzz::kOldValue;
using fuzz::PutWord;

unsigned wordAt(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<unsigned>(bytes[at] << 8 | bytes[at + 1]);
}

struct Operation {
  enum class Kind { Read, WriteMany, WriteOne, Reconnect } kind = Kind::Read;
  int node = 1;
  int reg = 0;
  int words = 1;
  std::vector<uint8_t> data;  // writes: the register values in wire order
  bool ownResult = false;

  uint8_t function() const {
    return kind == Kind::Read ? 0x03 : kind == Kind::WriteOne ? 0x06 : 0x10;
  }
  // The request's PDU as it must go out.
  std::vector<uint8_t> pdu() const {
    std::vector<uint8_t> out{function()};
    PutWord(out, static_cast<unsigned>(reg));
    if (kind == Kind::WriteOne) {
      out.insert(out.end(), data.begin(), data.end());
      return out;
    }
    PutWord(out, static_cast<unsigned>(words));
    if (kind == Kind::WriteMany) {
      out.push_back(static_cast<uint8_t>(2 * words));
      out.insert(out.end(), data.begin(), data.end());
    }
    return out;
  }
};

// The frame of `reply` that the channel judges as the answer to `request`, as it reads
// them: a header, then the length it gives; a frame of an earlier transaction is passed over
// for the next one. Nothing when it would wait for more than `reply` holds.
struct Judged {
  size_t at = 0;      // where the frame starts
  size_t length = 0;  // header and PDU
};
std::optional<Judged> judgedFrame(std::span<const uint8_t> request,
                                  std::span<const uint8_t> reply) {
  const auto transaction = static_cast<uint16_t>(wordAt(request, 0));
  for (size_t at = 0;;) {
    if (reply.size() < at + 7) return std::nullopt;
    const size_t length = wordAt(reply, at + 4);
    if (length < 2 || length > 254) return Judged{at, 7};  // refused from its header
    if (reply.size() < at + 6 + length) return std::nullopt;
    const auto behind = static_cast<uint16_t>(transaction - wordAt(reply, at));
    if (behind != 0 && behind < 0x8000) {
      at += 6 + length;
      continue;
    }
    return Judged{at, 6 + length};
  }
}

// One thread for the far end of every connection in turn (a thread per connection would
// cost the sanitizers memory without end).
class Worker {
 public:
  static Worker& instance() {
    static Worker* worker = new Worker;
    return *worker;
  }
  void start(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    job_ = std::move(job);
    done_ = false;
    changed_.notify_all();
  }
  // Waits until the job has returned.
  void finish() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return done_; });
  }

 private:
  Worker() {
    std::thread([this] { loop(); }).detach();
  }
  [[noreturn]] void loop() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return job_ != nullptr; });
        job = std::move(job_);
        job_ = nullptr;
      }
      job();
      std::lock_guard lock(mutex_);
      done_ = true;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> job_;
  bool done_ = true;
};

// The far end of one connection, on the worker thread. It reads requests and answers each
// as the input says; the fuzzer's thread touches the input only while no request is being
// answered.
class Server {
 public:
  Server(int fd, FuzzInput& input, const Operation*& current)
      : fd_(fd), input_(input), current_(current) {
    Worker::instance().start([this] { run(); });
  }
  ~Server() {
    ::shutdown(fd_, SHUT_RDWR);
    Worker::instance().finish();
    ::close(fd_);
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  struct Exchange {
    std::vector<uint8_t> request;
    std::vector<uint8_t> reply;
  };

  // Waits until every request received has been answered; returns and forgets them.
  std::vector<Exchange> settle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return !busy_; });
    return std::exchange(exchanges_, {});
  }

 private:
  bool receive(uint8_t* buffer, size_t count) {
    size_t got = 0;
    while (got < count) {
      const ssize_t n =
          fuzz::RetryInterrupted([&] { return ::recv(fd_, buffer + got, count - got, 0); });
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
    return true;
  }

  void run() {
    for (;;) {
      std::vector<uint8_t> request(7);
      if (!receive(request.data(), 7)) break;
      {
        std::lock_guard lock(mutex_);
        busy_ = true;
      }
      const size_t length = wordAt(request, 4);
      request.resize(6 + std::max<size_t>(length, 1));
      const bool whole = receive(request.data() + 7, request.size() - 7);
      bool open = whole;
      std::vector<uint8_t> reply;
      if (whole) {
        reply = makeReply(request, open);
        send(reply);
      }
      if (!open) ::shutdown(fd_, SHUT_WR);
      {
        std::lock_guard lock(mutex_);
        exchanges_.push_back({std::move(request), std::move(reply)});
        busy_ = false;
      }
      idle_.notify_all();
      if (!open) break;
    }
    std::lock_guard lock(mutex_);
    busy_ = false;
    idle_.notify_all();
  }

  std::vector<uint8_t> makeReply(std::span<const uint8_t> request, bool& open) {
    const Operation* op = current_;
    const uint8_t shape = input_.byte();
    std::vector<uint8_t> pdu;
    switch (shape & 0x07) {
      case 0:  // nothing, then the connection closes
        open = false;
        return {};
      case 1:  // an exception
        pdu = {static_cast<uint8_t>(request[7] | 0x80), input_.byte()};
        break;
      case 2: {  // whatever the input holds
        const auto raw = input_.bytes(input_.below(300));
        open = (shape & 0x80) != 0;
        std::vector<uint8_t> reply(raw.begin(), raw.end());
        if (!judgedFrame(request, reply)) open = false;
        return reply;
      }
      default:
        if (op != nullptr && op->kind == Operation::Kind::Read) {
          pdu = {0x03, static_cast<uint8_t>(2 * op->words)};
          for (int i = 0; i < 2 * op->words; ++i)
            pdu.push_back(input_.byte());
        } else {
          pdu.assign(request.begin() + 7, request.begin() + std::min<size_t>(request.size(), 12));
        }
        break;
    }
    std::vector<uint8_t> reply(request.begin(), request.begin() + 7);  // same MBAP header
    reply.insert(reply.end(), pdu.begin(), pdu.end());
    reply[4] = static_cast<uint8_t>((pdu.size() + 1) >> 8);
    reply[5] = static_cast<uint8_t>(pdu.size() + 1);
    if ((shape & 0x08) != 0) {
      // One byte changed: transaction, protocol, length, unit, function, count or data.
      const size_t at = input_.below(static_cast<unsigned>(reply.size()));
      reply[at] ^= std::max<uint8_t>(input_.byte(), 1);
    }
    if ((shape & 0x10) != 0) reply.resize(input_.below(static_cast<unsigned>(reply.size() + 1)));
    if ((shape & 0x20) != 0) {
      const auto more = input_.bytes(input_.below(300));
      reply.insert(reply.end(), more.begin(), more.end());
    }
    open = (shape & 0x40) == 0 && judgedFrame(request, reply).has_value();
    // In one to four writes.
    const unsigned runs = (shape & 0x80) != 0 ? 1 + input_.below(4) : 1;
    for (unsigned i = 1; i < runs; ++i)
      splits_.push_back(input_.below(static_cast<unsigned>(reply.size() + 1)));
    std::sort(splits_.begin(), splits_.end());
    // A connection that stays open gets its reply in one write: the part the master leaves
    // unread has then arrived, and is thrown away, before the master's next request. (Later
    // writes could still be on their way and meet the next request, which would make the
    // outcome depend on timing.)
    if (open) splits_.clear();
    return reply;
  }

  void send(std::span<const uint8_t> reply) {
    size_t done = 0;
    splits_.push_back(reply.size());
    // Each write whole: a signal may cut one short after part of it went out.
    for (const size_t end : splits_) {
      while (done < end) {
        const ssize_t n = fuzz::RetryInterrupted(
            [&] { return ::send(fd_, reply.data() + done, end - done, MSG_NOSIGNAL); });
        if (n <= 0) {
          splits_.clear();
          return;
        }
        done += static_cast<size_t>(n);
      }
    }
    splits_.clear();
  }

  int fd_;
  FuzzInput& input_;
  const Operation*& current_;
  std::vector<size_t> splits_;
  std::mutex mutex_;
  std::condition_variable idle_;
  bool busy_ = false;
  std::vector<Exchange> exchanges_;
};

int listener() {
  static const int fd = [] {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(s, 16) != 0) {
      fuzz::Broken("cannot listen on 127.0.0.1");
    }
    return s;
  }();
  return fd;
}

uint16_t listenerPort() {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  ::getsockname(listener(), reinterpret_cast<sockaddr*>(&address), &size);
  return ntohs(address.sin_port);
}

Operation chooseOperation(FuzzInput& input) {
  Operation op;
  const unsigned kind = input.below(16);
  op.kind = kind < 8    ? Operation::Kind::Read
            : kind < 12 ? Operation::Kind::WriteMany
            : kind < 15 ? Operation::Kind::WriteOne
                        : Operation::Kind::Reconnect;
  op.node = input.below(4) == 0 ? input.byte() : 1;
  op.reg = input.below(2) == 0 ? tessar::kLongWaitTcpRegister : input.word();
  // The kinds of operation name the functions in the same order.
  static_assert(
      static_cast<int>(Operation::Kind::WriteOne) == static_cast<int>(fuzz::Function::WriteOne) &&
      static_cast<int>(Operation::Kind::Reconnect) == static_cast<int>(fuzz::Function::None));
  fuzz::ChooseWordsAndData(input, static_cast<fuzz::Function>(op.kind), op.words, op.data);
  op.ownResult = input.below(2) == 1;
  return op;
}

bool untouchedFrom(std::span<const uint8_t> buffer, size_t from) {
  return std::all_of(buffer.begin() + static_cast<std::ptrdiff_t>(from), buffer.end(),
                     [](uint8_t b) { return b == kOldByte; });
}

// The reply that the master took for `request`, when it accepted one: checked whole.
void checkAccepted(const Operation& op, const Server::Exchange& exchange) {
  const auto& request = exchange.request;
  const auto judged = judgedFrame(request, exchange.reply);
  FUZZ_CHECK(judged.has_value());
  const std::span<const uint8_t> reply = std::span(exchange.reply).subspan(judged->at);
  const size_t taken = judged->length;
  FUZZ_CHECK(taken >= 8);
  FUZZ_CHECK(reply[0] == request[0] && reply[1] == request[1]);  // transaction
  FUZZ_CHECK(reply[2] == 0 && reply[3] == 0);                    // protocol
  FUZZ_CHECK(wordAt(reply, 4) == taken - 6);                     // length
  FUZZ_CHECK(reply[6] == op.node);                               // unit
  FUZZ_CHECK(reply[7] == op.function());
  if (op.kind == Operation::Kind::Read) {
    FUZZ_CHECK(reply[8] == 2 * op.words && taken == 9u + 2 * op.words);
  } else {
    // 06 echoes register and value, 16 register and count.
    FUZZ_CHECK(taken == 12 &&
               std::equal(reply.begin() + 7, reply.begin() + 12, request.begin() + 7));
  }
}

void runOperation(const Operation& op, ModbusMaster& master, tessar::LinkState& link,
                  Server& server) {
  const int32_t txBefore = link.TxCount;
  const int32_t errBefore = link.ErrCount;
  if (op.kind == Operation::Kind::Reconnect) return;
  tessar::ReadResult result;
  const int rc = fuzz::RunOnMaster(master, link, static_cast<fuzz::Function>(op.kind), op.node,
                                   op.reg, op.words, op.data, op.ownResult, result);
  const auto exchanges = server.settle();
  FUZZ_CHECK(rc == 0 || rc == 1);
  FUZZ_CHECK(link.TxCount - txBefore == 1);
  FUZZ_CHECK(link.ErrCount - errBefore == rc);
  FUZZ_CHECK(exchanges.size() <= 1);
  if (!exchanges.empty()) {
    // The request, as the drive must see it.
    const auto& request = exchanges[0].request;
    const std::vector<uint8_t> pdu = op.pdu();
    FUZZ_CHECK(request[2] == 0 && request[3] == 0);
    FUZZ_CHECK(wordAt(request, 4) == pdu.size() + 1);
    FUZZ_CHECK(request[6] == op.node);
    FUZZ_CHECK(std::equal(pdu.begin(), pdu.end(), request.begin() + 7, request.end()));
  }
  FUZZ_CHECK(rc == 1 || exchanges.size() == 1);
  if (rc == 0) checkAccepted(op, exchanges[0]);
  if (op.kind != Operation::Kind::Read) return;

  const int32_t value = op.ownResult ? result.value : link.RxValue;
  const std::span<const uint8_t> buffer = op.ownResult ? std::span<const uint8_t>(result.bytes)
                                                       : std::span<const uint8_t>(master.RxBuffer);
  if (op.ownResult) {
    FUZZ_CHECK(link.RxValue == kOldValue);
    FUZZ_CHECK(untouchedFrom(master.RxBuffer, 0));
    if (rc == 1 && (exchanges.empty() || exchanges[0].reply.empty())) FUZZ_CHECK(result.noReply);
  }
  if (rc == 1) {
    FUZZ_CHECK(value == kOldValue || value == 0);
    FUZZ_CHECK(buffer[0] == kOldByte || buffer[0] == 0);
    FUZZ_CHECK(untouchedFrom(buffer, 1));
    return;
  }
  const std::span<const uint8_t> data = std::span(exchanges[0].reply).subspan(9, 2u * op.words);
  if (op.words == 1) {
    FUZZ_CHECK(value == static_cast<int32_t>(wordAt(data, 0)));
  } else if (op.words == 2) {
    FUZZ_CHECK(value == static_cast<int32_t>(wordAt(data, 0) << 16 | wordAt(data, 2)));
  } else {
    FUZZ_CHECK(std::equal(data.begin(), data.end(), buffer.begin()));
  }
  FUZZ_CHECK(untouchedFrom(buffer, op.words <= 2 ? 1 : data.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  tessar::LinkState link;
  tessar::CommSettings settings = tessar::DefaultCommSettings();
  settings.channel = static_cast<uint8_t>(tessar::Channel::ModbusTcp);
  std::snprintf(settings.ipAddress, sizeof settings.ipAddress, "127.0.0.1");
  settings.tcpPort = listenerPort();
  tessar::TSerial serial;
  ModbusMaster master(link, settings, serial);

  const Operation* current = nullptr;
  std::unique_ptr<Server> server;
  const auto connect = [&] {
    server.reset();
    FUZZ_CHECK(master.OpenLink() == 0);
    const int fd = fuzz::RetryInterrupted(
        [] { return ::accept4(listener(), nullptr, nullptr, SOCK_CLOEXEC); });
    FUZZ_CHECK(fd >= 0);
    server = std::make_unique<Server>(fd, input, current);
  };
  connect();
  for (int i = 0; i < 6 && !input.empty(); ++i) {
    const Operation op = chooseOperation(input);
    if (op.kind == Operation::Kind::Reconnect) {
      connect();
      continue;
    }
    current = &op;
    runOperation(op, master, link, *server);
    current = nullptr;
  }
  master.CloseLink();
  server.reset();
  return 0;
}
