// The requests that the master sent, read back from its communication log: a test sees what
// went on the wire, in order and with the log's millisecond stamps.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tessar::testing {

struct SentFrame {
  int stampMs = 0;  // the log's clock
  int node = 0;
  int function = 0;
  int reg = 0;
  std::vector<uint8_t> data;  // the written bytes (16) or the value (06); empty for 03
};

std::vector<SentFrame> ReadSentFrames(const std::filesystem::path& log);
// A write as "REG=VALUE", both in hexadecimal (one- or two-word values).
std::string WriteText(const SentFrame& frame);

}  // namespace tessar::testing
