// The simulator's RTU framer fed arbitrary chunks at arbitrary gaps. Every frame it lets out
// has a good CRC and the length its function gives; and whatever came before, a good
// request sent after a silence is always found. The slave behind it answers every frame for
// a node it serves with a reply of a good CRC and the length and contents that the request's
// function allows.
#include <algorithm>
#include <array>
#include <chrono>

#include "FuzzInput.h"
#include "sim/Crc16.h"
#include "sim/ModbusSlave.h"
#include "sim/RegisterBank.h"
#include "sim/RtuFramer.h"

namespace {

using Clock = sim::RtuFramer::Clock;
constexpr auto kSilence = std::chrono::microseconds(1750);

unsigned WordAt(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<unsigned>(bytes[at] << 8 | bytes[at + 1]);
}

sim::ModbusSlave& Slave() {
  static sim::RegisterBank* bank = new sim::RegisterBank;
  static sim::ModbusSlave* slave = [] {
    auto* s = new sim::ModbusSlave;
    s->serve(1, bank);
    s->serve(5, bank);
    return s;
  }();
  return *slave;
}

// The slave's reply to one request frame, as it goes on the line.
void CheckReply(std::span<const uint8_t> request) {
  const uint8_t node = request[0];
  const auto pdu = request.subspan(1, request.size() - 3);
  const auto answer = Slave().handle(node, pdu);
  FUZZ_CHECK(answer.has_value() == (node == 1 || node == 5));
  if (!answer) return;
  std::vector<uint8_t> reply{node};
  reply.insert(reply.end(), answer->begin(), answer->end());
  sim::appendCrc(reply);
  FUZZ_CHECK(sim::hasValidCrc(reply) && reply.size() <= 256);
  const uint8_t function = pdu[0];
  if (reply[1] == (function | 0x80)) {
    FUZZ_CHECK(reply.size() == 5 && reply[2] >= 1 && reply[2] <= 4);
    return;
  }
  FUZZ_CHECK(reply[1] == function);
  if (function == 0x03) {
    FUZZ_CHECK(pdu.size() == 5 && reply.size() == 5u + 2 * WordAt(pdu, 3) &&
               reply[2] == 2 * WordAt(pdu, 3));
  } else if (function == 0x06) {
    FUZZ_CHECK(reply.size() == 8 && std::equal(reply.begin(), reply.end() - 2, request.begin()));
  } else if (function == 0x10) {
    FUZZ_CHECK(reply.size() == 8 && std::equal(reply.begin(), reply.end() - 2, request.begin()));
  } else {
    fuzz::Broken("a function that the slave does not know was answered");
  }
}

void CheckFrames(const std::vector<sim::RtuFramer::Frame>& frames) {
  for (const auto& frame : frames) {
    const auto& bytes = frame.bytes;
    FUZZ_CHECK(bytes.size() >= 4 && bytes.size() <= 256);
    FUZZ_CHECK(sim::hasValidCrc(bytes));
    if (bytes[1] == 0x03 || bytes[1] == 0x06) FUZZ_CHECK(bytes.size() == 8);
    if (bytes[1] == 0x10) FUZZ_CHECK(bytes.size() == 9u + bytes[6]);
    CheckReply(bytes);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzInput input(data, size);
  sim::RtuFramer framer(kSilence);
  Clock::time_point now{};
  while (!input.empty()) {
    // A chunk of up to 64 bytes after a gap of 0 to 4 ms in 50 µs steps.
    now += std::chrono::microseconds(50 * input.below(81));
    const auto chunk = input.bytes(input.below(65));
    CheckFrames(framer.feed(chunk, now));
    CheckFrames(framer.poll(now));
  }

  // After a silence, one good read request must come out, alone.
  now += 2 * kSilence;
  CheckFrames(framer.poll(now));
  std::array<uint8_t, 8> request{0x01, 0x03, 0x10, 0x00, 0x00, 0x02, 0, 0};
  const uint16_t crc = sim::crc16Modbus(std::span(request).first(6));
  request[6] = static_cast<uint8_t>(crc & 0xFF);
  request[7] = static_cast<uint8_t>(crc >> 8);
  const auto frames = framer.feed(request, now);
  FUZZ_CHECK(frames.size() == 1);
  FUZZ_CHECK(frames[0].bytes == std::vector<uint8_t>(request.begin(), request.end()));
  return 0;
}
