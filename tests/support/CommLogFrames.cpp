/*
 * Turns the TX lines of a communication log into SentFrame records, and formats a frame's written
 * value as text. ReadSentFrames gives the frames in log order, with each stamp taken from between
 * the leading '[' and the ']'. WriteText folds a frame's data bytes, most significant first, into
 * one number.
 */
#include "support/CommLogFrames.h"

#include <fstream>
#include <sstream>

namespace tessar::testing {

std::vector<SentFrame> ReadSentFrames(const std::filesystem::path& log) {
  std::ifstream in(log);
  std::vector<SentFrame> frames;
  std::string line;
  while (std::getline(in, line)) {
    const size_t at = line.find("] TX: ");
    // Only lines of the form "[stamp] TX: bytes" count, so received lines and any other text are
    // skipped.
    if (at == std::string::npos || line.empty() || line[0] != '[') continue;
    std::istringstream hex(line.substr(at + 6));
    std::vector<uint8_t> bytes;
    unsigned byte = 0;
    while (hex >> std::hex >> byte)
      bytes.push_back(static_cast<uint8_t>(byte));
    // Hex parsing stops at the first token that is not hex, and a frame of fewer than eight bytes
    // is dropped.
    if (bytes.size() < 8) continue;
    SentFrame frame;
    frame.stampMs = std::stoi(line.substr(1, at - 1));
    frame.node = bytes[0];
    frame.function = bytes[1];
    frame.reg = bytes[2] << 8 | bytes[3];
    if (frame.function == 0x10 && bytes.size() >= 9) {
      // Function 16 data begins at byte 7, after the register, word count and byte count, and ends
      // before the last two bytes.
      frame.data.assign(bytes.begin() + 7, bytes.end() - 2);
    } else if (frame.function == 0x06) {
      frame.data.assign(bytes.begin() + 4, bytes.begin() + 6);
    }
    frames.push_back(frame);
  }
  return frames;
}

std::string WriteText(const SentFrame& frame) {
  std::ostringstream text;
  // The stream stays in hex for the value too, so register 0x2000 with data 00 0A gives "2000=A".
  text << std::uppercase << std::hex << frame.reg << '=';
  uint32_t value = 0;
  for (uint8_t byte : frame.data)
    value = value << 8 | byte;
  text << value;
  return text.str();
}

}  // namespace tessar::testing
