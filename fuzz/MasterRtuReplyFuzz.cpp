// The Modbus master's RTU reply path, against a line that answers whatever the input says:
// good replies, replies from other nodes or functions, wrong counts and CRCs, exception
// replies, noise, replies cut short or spread over several chunks and gaps, on a clock of
// the line's own so that no time-out costs real time.
//
// Whatever came, a read the master accepts took a reply of the node and function asked, of
// the right byte count and with a good CRC, and its value holds exactly that reply's
// registers; a write it accepts was answered by the echo of its request; a failure leaves
// no part of a new value; the counters count every request and every failed attempt.
#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <vector>

#include "FuzzInput.h"
#include "MasterOperation.h"
#include "comm/CommSettings.h"
#include "comm/LinkState.h"
#include "comm/ModbusMaster.h"
#include "comm/TSerial.h"
#include "sim/Crc16.h"

namespace {

using fuzz::FuzzInput;
using tessar::ModbusMaster;

std::vector<uint8_t> withCrc(std::vector<uint8_t> frame) {
  sim::appendCrc(frame);
  return frame;
}

using fuzz::kOldByte;
using fuzz::kOldValue;
using fuzz::PutWord;

// One operation of the master, as the input chose it.
struct Operation {
  enum class Kind { Read, WriteMany, WriteOne, Stray } kind = Kind::Read;
  int node = 1;
  int reg = 0;
  int words = 1;
  std::vector<uint8_t> data;  // writes: the register values in wire order
  bool ownResult = false;     // reads: the ReadResult form

  // The request as it must go out, CRC included.
  std::vector<uint8_t> request() const {
    std::vector<uint8_t> frame{static_cast<uint8_t>(node)};
    if (kind == Kind::Read) {
      frame.push_back(0x03);
      PutWord(frame, static_cast<unsigned>(reg));
      PutWord(frame, static_cast<unsigned>(words));
    } else if (kind == Kind::WriteOne) {
      frame.push_back(0x06);
      PutWord(frame, static_cast<unsigned>(reg));
      frame.insert(frame.end(), data.begin(), data.end());
    } else {
      frame.push_back(0x10);
      PutWord(frame, static_cast<unsigned>(reg));
      PutWord(frame, static_cast<unsigned>(words));
      frame.push_back(static_cast<uint8_t>(2 * words));
      frame.insert(frame.end(), data.begin(), data.end());
    }
    return withCrc(frame);
  }
  // The length of a complete reply.
  size_t replyLength() const { return kind == Kind::Read ? 2u * words + 5 : 8u; }
};

// The far end of the line: every request it is sent gets the reply the input describes,
// byte runs arriving at chosen times on a microsecond clock.
class ScriptedLine : public tessar::SerialLine {
 public:
  ScriptedLine(FuzzInput& input, bool echo) : input_(input), echo_(echo) {}

  void expect(const Operation& operation) {
    operation_ = &operation;
    requests_.clear();
    consumed_.clear();
  }
  // Bytes that arrive unasked, now.
  void strayBytes(std::span<const uint8_t> bytes) { deliver(now_, bytes); }

  const std::vector<std::vector<uint8_t>>& requests() const { return requests_; }
  // What the master read since the line was last purged.
  const std::vector<uint8_t>& consumed() const { return consumed_; }

  void write(const uint8_t* data, size_t count) override {
    requests_.emplace_back(data, data + count);
    if (echo_) deliver(now_, requests_.back());
    reply();
  }

  size_t read(uint8_t* buffer, size_t count, uint32_t waitMs) override {
    if (arrived() == 0) {
      const int64_t limit = now_ + int64_t{waitMs} * 1000;
      if (queue_.empty() || queue_.front().atUs > limit) {
        now_ = limit;
        return 0;
      }
      now_ = queue_.front().atUs;
    }
    size_t n = 0;
    while (n < count && !queue_.empty() && queue_.front().atUs <= now_) {
      buffer[n++] = queue_.front().value;
      consumed_.push_back(queue_.front().value);
      queue_.erase(queue_.begin());
    }
    return n;
  }

  void purge() override {
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(arrived()));
    consumed_.clear();
  }
  bool pending() const override { return arrived() > 0; }
  void wait(std::chrono::microseconds duration) override { now_ += duration.count(); }
  int64_t nowMs() const override { return now_ / 1000; }

 private:
  struct Byte {
    int64_t atUs;
    uint8_t value;
  };

  size_t arrived() const {
    size_t n = 0;
    while (n < queue_.size() && queue_[n].atUs <= now_)
      ++n;
    return n;
  }

  void deliver(int64_t atUs, std::span<const uint8_t> bytes) {
    // Bytes that arrive at the same time keep their order; the queue stays sorted by time.
    auto at = std::upper_bound(queue_.begin(), queue_.end(), atUs,
                               [](int64_t t, const Byte& byte) { return t < byte.atUs; });
    for (const uint8_t value : bytes) {
      at = queue_.insert(at, Byte{atUs, value}) + 1;
    }
  }

  // A gap in µs: mostly short, sometimes beyond any time-out.
  int64_t gapUs() {
    switch (input_.below(4)) {
      case 0:
        return 0;
      case 1:
        return input_.below(2000);
      case 2:
        return int64_t{input_.below(200)} * 1000;
      default:
        return int64_t{input_.below(12000)} * 1000;
    }
  }

  std::vector<uint8_t> goodReply() const {
    const Operation& op = *operation_;
    std::vector<uint8_t> frame;
    if (op.kind == Operation::Kind::Read) {
      frame = {static_cast<uint8_t>(op.node), 0x03, static_cast<uint8_t>(2 * op.words)};
      for (int i = 0; i < 2 * op.words; ++i)
        frame.push_back(input_.byte());
      return withCrc(frame);
    }
    const std::vector<uint8_t> request = op.request();
    frame.assign(request.begin(), request.begin() + 6);
    return withCrc(frame);
  }

  void reply() {
    if (operation_ == nullptr) return;
    std::vector<uint8_t> frame;
    const uint8_t shape = input_.byte();
    switch (shape & 0x07) {
      case 0:  // silence
        break;
      case 1:  // an exception reply
        frame = withCrc({static_cast<uint8_t>(operation_->node),
                         static_cast<uint8_t>(operation_->request()[1] | 0x80), input_.byte()});
        break;
      case 2: {  // whatever the input holds
        const auto raw = input_.bytes(input_.below(300));
        frame.assign(raw.begin(), raw.end());
        break;
      }
      default:
        frame = goodReply();
        break;
    }
    if ((shape & 0x08) != 0 && !frame.empty()) {
      // One byte changed: node, function, count, data or CRC.
      const size_t at = input_.below(static_cast<unsigned>(frame.size()));
      frame[at] ^= std::max<uint8_t>(input_.byte(), 1);
    }
    if ((shape & 0x10) != 0) frame.resize(input_.below(static_cast<unsigned>(frame.size() + 1)));
    if ((shape & 0x20) != 0) {
      const auto noise = input_.bytes(input_.below(8));
      frame.insert(frame.begin(), noise.begin(), noise.end());
    }
    if ((shape & 0x40) != 0) {
      const auto more = input_.bytes(input_.below(300));
      frame.insert(frame.end(), more.begin(), more.end());
    }
    // In one to four runs, each after a gap (the first one after the request).
    const unsigned runs = (shape & 0x80) != 0 ? 1 + input_.below(4) : 1;
    int64_t at = now_;
    size_t done = 0;
    for (unsigned run = 0; run < runs && done < frame.size(); ++run) {
      at += gapUs();
      const size_t size = run + 1 == runs
                              ? frame.size() - done
                              : input_.below(static_cast<unsigned>(frame.size() - done + 1));
      deliver(at, std::span(frame).subspan(done, size));
      done += size;
    }
  }

  FuzzInput& input_;
  bool echo_;
  const Operation* operation_ = nullptr;
  int64_t now_ = 0;
  std::vector<Byte> queue_;
  std::vector<std::vector<uint8_t>> requests_;
  std::vector<uint8_t> consumed_;
};

Operation chooseOperation(FuzzInput& input) {
  Operation op;
  const unsigned kind = input.below(8);
  op.kind = kind < 4   ? Operation::Kind::Read
            : kind < 6 ? Operation::Kind::WriteMany
            : kind < 7 ? Operation::Kind::WriteOne
                       : Operation::Kind::Stray;
  switch (input.below(8)) {
    case 0:
      op.node = 0;
      break;
    case 1:
      op.node = input.byte();
      break;
    default:
      op.node = 1;
      break;
  }
  static constexpr int kRegisters[] = {0x4000, tessar::kFlashCommandRegister,
                                       tessar::kStoreCommandRegister, 0xFFFF};
  op.reg = input.below(2) == 0 ? kRegisters[input.below(4)] : input.word();
  // The kinds of operation name the functions in the same order.
  static_assert(static_cast<int>(Operation::Kind::WriteOne) ==
                    static_cast<int>(fuzz::Function::WriteOne) &&
                static_cast<int>(Operation::Kind::Stray) == static_cast<int>(fuzz::Function::None));
  fuzz::ChooseWordsAndData(input, static_cast<fuzz::Function>(op.kind), op.words, op.data);
  op.ownResult = input.below(2) == 1;
  return op;
}

// The value the master's forms take for 1 and 2 registers of reply data.
int32_t valueOf(std::span<const uint8_t> data, int words) {
  if (words == 1) return data[0] << 8 | data[1];
  return static_cast<int32_t>(static_cast<uint32_t>(data[0]) << 24 |
                              static_cast<uint32_t>(data[1]) << 16 |
                              static_cast<uint32_t>(data[2]) << 8 | data[3]);
}

void checkRead(const Operation& op, const ScriptedLine& line, int rc, int32_t value,
               std::span<const uint8_t> buffer) {
  const size_t length = op.replyLength();
  if (rc == 0) {
    // The reply is the last `length` bytes the master read.
    const auto& got = line.consumed();
    FUZZ_CHECK(got.size() >= length);
    const std::span<const uint8_t> reply = std::span(got).last(length);
    FUZZ_CHECK(reply[0] == op.node);
    FUZZ_CHECK(reply[1] == 0x03);
    FUZZ_CHECK(reply[2] == 2 * op.words);
    FUZZ_CHECK(sim::hasValidCrc(reply));
    const auto data = reply.subspan(3, 2u * op.words);
    if (op.words <= 2) {
      FUZZ_CHECK(value == valueOf(data, op.words));
      FUZZ_CHECK(buffer[0] == 0);
      FUZZ_CHECK(
          std::all_of(buffer.begin() + 1, buffer.end(), [](uint8_t b) { return b == kOldByte; }));
    } else {
      FUZZ_CHECK(std::equal(data.begin(), data.end(), buffer.begin()));
      FUZZ_CHECK(std::all_of(buffer.begin() + 2 * op.words, buffer.end(),
                             [](uint8_t b) { return b == kOldByte; }));
    }
  } else {
    // Nothing of a reply is left behind: the value and the first byte are cleared (or kept),
    // the rest of the buffer is untouched.
    FUZZ_CHECK(value == 0 || value == kOldValue);
    FUZZ_CHECK(buffer[0] == 0 || buffer[0] == kOldByte);
    FUZZ_CHECK(
        std::all_of(buffer.begin() + 1, buffer.end(), [](uint8_t b) { return b == kOldByte; }));
  }
}

void runOperation(const Operation& op, ModbusMaster& master, tessar::LinkState& link,
                  ScriptedLine& line, FuzzInput& input, bool echo) {
  line.expect(op);
  if (op.kind == Operation::Kind::Stray) {
    const auto stray = input.bytes(input.below(400));
    line.strayBytes(stray);
    master.CaptureStrayBytes();
    FUZZ_CHECK(line.requests().empty());
    FUZZ_CHECK(line.consumed().size() <= (link.LogEnabled ? 255u : 0u));
    return;
  }

  const int32_t txBefore = link.TxCount;
  const int32_t errBefore = link.ErrCount;
  tessar::ReadResult result;
  const int rc = fuzz::RunOnMaster(master, link, static_cast<fuzz::Function>(op.kind), op.node,
                                   op.reg, op.words, op.data, op.ownResult, result);
  FUZZ_CHECK(rc == 0 || rc == 1);

  // Every attempt sent the request, well formed; three at most, one without retries.
  const auto& requests = line.requests();
  const int attempts = static_cast<int>(requests.size());
  FUZZ_CHECK(attempts >= 1 && attempts <= 3);
  FUZZ_CHECK(!link.SingleAttempt || attempts == 1);
  FUZZ_CHECK(rc == 0 || link.SingleAttempt || attempts == 3);
  const std::vector<uint8_t> request = op.request();
  for (const auto& sent : requests)
    FUZZ_CHECK(sent == request);
  FUZZ_CHECK(link.TxCount - txBefore == attempts);
  FUZZ_CHECK(link.ErrCount - errBefore == attempts - (rc == 0 ? 1 : 0));
  // The master never reads beyond the reply it expects (and the echo of its request).
  const size_t length = op.replyLength();
  FUZZ_CHECK(line.consumed().size() <= length + (echo ? request.size() : 0));
  // A reply that never started leaves the count of the one before (a read starts from 0).
  FUZZ_CHECK(link.RxCount >= 0 && link.RxCount <= tessar::kFrameBufferSize);
  if (op.kind == Operation::Kind::Read) {
    FUZZ_CHECK(link.RxCount <= static_cast<int32_t>(length));
  }
  FUZZ_CHECK(link.MinReplyMs <= link.MaxReplyMs);

  if (op.kind == Operation::Kind::Read) {
    if (op.ownResult) {
      checkRead(op, line, rc, result.value, result.bytes);
      FUZZ_CHECK(link.RxValue == kOldValue);
      FUZZ_CHECK(std::all_of(std::begin(master.RxBuffer), std::end(master.RxBuffer),
                             [](uint8_t b) { return b == kOldByte; }));
    } else {
      checkRead(op, line, rc, link.RxValue, master.RxBuffer);
    }
    if (rc == 0) FUZZ_CHECK(link.RxCount == static_cast<int32_t>(length));
    return;
  }
  if (op.node == 0) {
    // A broadcast write is not answered.
    FUZZ_CHECK(rc == 0 && attempts == 1 && link.RxCount == 0);
    return;
  }
  if (rc == 0) {
    // The reply is the echo of the request's first six bytes (its CRC is not looked at).
    const auto& got = line.consumed();
    FUZZ_CHECK(got.size() >= 8 && link.RxCount == 8);
    const auto reply = std::span(got).last(8);
    FUZZ_CHECK(std::equal(reply.begin(), reply.begin() + 6, request.begin()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  tessar::LinkState link;
  tessar::CommSettings settings = tessar::DefaultCommSettings();
  settings.baudIndex = static_cast<int32_t>(input.below(tessar::kBaudTableSize));
  const uint8_t flags = input.byte();
  settings.echoOption = (flags & 0x01) != 0 ? 1 : 0;
  link.SingleAttempt = (flags & 0x02) != 0;
  link.FirstByteTimeoutMs = 1 + static_cast<int32_t>(input.below(1000));
  link.InterByteTimeoutMs = 1 + static_cast<int32_t>(input.below(200));

  tessar::TSerial serial;
  ScriptedLine line(input, settings.echoOption != 0);
  ModbusMaster master(link, settings, serial);
  FUZZ_CHECK(serial.Open(line, tessar::SettingsBaudRate(settings)));
  link.LinkOpen = true;
  if ((flags & 0x04) != 0) FUZZ_CHECK(master.OpenLog("/dev/null"));

  for (int i = 0; i < 6 && !input.empty(); ++i) {
    const Operation op = chooseOperation(input);
    runOperation(op, master, link, line, input, settings.echoOption != 0);
  }
  master.CloseLog();
  return 0;
}
