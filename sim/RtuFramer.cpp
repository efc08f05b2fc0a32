#include "sim/RtuFramer.h"

#include "sim/Crc16.h"

namespace sim {

namespace {

constexpr size_t kMinFrame = 4;    // node, function, CRC
constexpr size_t kMaxFrame = 256;  // longest RTU frame
// Beyond this, pending bytes cannot be the start of one frame any more.
constexpr size_t kMaxPending = 2 * kMaxFrame;

constexpr long kNeedMore = 0;
constexpr long kEndsOnSilence = -1;

// The length of the frame that starts `bytes`, kNeedMore when it does not show yet, or
// kEndsOnSilence for a function whose length is not known from its header.
long expectedLength(std::span<const uint8_t> bytes) {
  if (bytes.size() < 2) return kNeedMore;
  switch (bytes[1]) {
    case 0x03:
    case 0x06:
      return 8;
    case 0x10:
      return bytes.size() < 7 ? kNeedMore : 9 + static_cast<long>(bytes[6]);
    default:
      return kEndsOnSilence;
  }
}

}  // namespace

RtuFramer::RtuFramer(Clock::duration silence) : silence_(silence) {}

std::vector<RtuFramer::Frame> RtuFramer::feed(std::span<const uint8_t> bytes,
                                              Clock::time_point now) {
  std::vector<Frame> out;
  if (!buffer_.empty() && now - lastByte_ >= silence_) flushOnSilence(out);
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  arrival_.insert(arrival_.end(), bytes.size(), now);
  if (!bytes.empty()) lastByte_ = now;
  extractComplete(out);
  if (buffer_.size() > kMaxPending) {
    const auto excess = static_cast<std::ptrdiff_t>(buffer_.size() - kMaxFrame);
    buffer_.erase(buffer_.begin(), buffer_.begin() + excess);
    arrival_.erase(arrival_.begin(), arrival_.begin() + excess);
  }
  return out;
}

std::vector<RtuFramer::Frame> RtuFramer::poll(Clock::time_point now) {
  std::vector<Frame> out;
  if (!buffer_.empty() && now - lastByte_ >= silence_) flushOnSilence(out);
  return out;
}

std::optional<RtuFramer::Clock::time_point> RtuFramer::silenceDeadline() const {
  if (buffer_.empty()) return std::nullopt;
  return lastByte_ + silence_;
}

void RtuFramer::extractComplete(std::vector<Frame>& out) {
  while (buffer_.size() >= 2) {
    const long length = expectedLength(buffer_);
    if (length == kNeedMore || length == kEndsOnSilence) return;
    const auto size = static_cast<size_t>(length);
    if (buffer_.size() < size) return;
    // A bad CRC means we are not at the start of a frame: slide on by one byte.
    const size_t consumed = hasValidCrc(std::span(buffer_).first(size)) ? size : 1;
    if (consumed == size) emit(0, size, out);
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(consumed));
    arrival_.erase(arrival_.begin(), arrival_.begin() + static_cast<std::ptrdiff_t>(consumed));
  }
}

void RtuFramer::flushOnSilence(std::vector<Frame>& out) {
  const std::span<const uint8_t> all(buffer_);
  size_t offset = 0;
  while (offset + kMinFrame <= all.size()) {
    const std::span<const uint8_t> rest = all.subspan(offset);
    const long length = expectedLength(rest);
    if (length > 0 && static_cast<size_t>(length) <= rest.size() &&
        hasValidCrc(rest.first(static_cast<size_t>(length)))) {
      emit(offset, static_cast<size_t>(length), out);
      offset += static_cast<size_t>(length);
      continue;
    }
    if (length == kEndsOnSilence && rest.size() <= kMaxFrame && hasValidCrc(rest)) {
      emit(offset, rest.size(), out);
      break;
    }
    ++offset;
  }
  buffer_.clear();
  arrival_.clear();
}

void RtuFramer::emit(size_t offset, size_t length, std::vector<Frame>& out) const {
  const auto first = buffer_.begin() + static_cast<std::ptrdiff_t>(offset);
  out.push_back({{first, first + static_cast<std::ptrdiff_t>(length)}, arrival_[offset]});
}

}  // namespace sim
