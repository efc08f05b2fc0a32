// The MBAP header that frames Modbus requests on TCP: transaction id, protocol id (0),
// length of what follows (unit id + PDU), unit id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sim {

constexpr size_t kMbapHeaderSize = 7;

struct MbapScan {
  enum class Status { NeedMore, Frame, Invalid };
  Status status = Status::NeedMore;
  size_t length = 0;  // whole frame, header included, when status is Frame
};

// Looks at the start of a client's byte stream. Invalid means the stream cannot be a
// Modbus TCP stream (protocol id not 0, impossible length) and the client should go.
MbapScan scanMbap(std::span<const uint8_t> bytes);

std::vector<uint8_t> mbapFrame(uint16_t transaction, uint8_t unit, std::span<const uint8_t> pdu);

}  // namespace sim
