/*
 * Frames Modbus TCP: scanMbap decides from the start of a stream whether a whole frame has
 * arrived, and mbapFrame wraps a reply PDU in the seven-byte header.
 */
#include "sim/Mbap.h"

namespace sim {

namespace {

constexpr size_t kMinLength = 2;    // unit id + function code
constexpr size_t kMaxLength = 254;  // unit id + the longest PDU

}  // namespace

MbapScan scanMbap(std::span<const uint8_t> bytes) {
  // The protocol id is checked as soon as four bytes are in, so a foreign stream is dropped early.
  if (bytes.size() >= 4 && (bytes[2] != 0 || bytes[3] != 0)) {
    return {MbapScan::Status::Invalid, 0};
  }
  if (bytes.size() < 6) return {};
  const size_t length = static_cast<size_t>(bytes[4] << 8 | bytes[5]);
  if (length < kMinLength || length > kMaxLength) return {MbapScan::Status::Invalid, 0};
  if (bytes.size() < 6 + length) return {};
  // The length field counts from the unit id, so a length of 6 gives a 12-byte frame.
  return {MbapScan::Status::Frame, 6 + length};
}

std::vector<uint8_t> mbapFrame(uint16_t transaction, uint8_t unit, std::span<const uint8_t> pdu) {
  // Counts the unit id as well as the PDU.
  const size_t length = pdu.size() + 1;
  std::vector<uint8_t> frame;
  frame.reserve(kMbapHeaderSize + pdu.size());
  for (const size_t value : {size_t{transaction}, size_t{0}, length}) {
    frame.push_back(static_cast<uint8_t>(value >> 8));
    frame.push_back(static_cast<uint8_t>(value & 0xFF));
  }
  frame.push_back(unit);
  frame.insert(frame.end(), pdu.begin(), pdu.end());
  return frame;
}

}  // namespace sim
