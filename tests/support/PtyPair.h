// A pseudo-terminal whose slave side the code under test opens as its serial port, while
// the test plays the other end of the line byte by byte.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace tessar::testing {

class PtyPair {
 public:
  PtyPair();  // fails the test when no pseudo-terminal can be made
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  const std::string& slavePath() const { return slavePath_; }
  int masterFd() const { return master_; }

  void write(const std::vector<uint8_t>& bytes);
  // Hangs the line up: the other end goes away, as an unplugged adapter does.
  void hangUp();
  // Reads until `count` bytes came or the time-out struck.
  std::vector<uint8_t> read(size_t count, std::chrono::milliseconds timeout);
  // Reads whatever arrives until the line has been quiet for `quiet`.
  std::vector<uint8_t> readUntilQuiet(std::chrono::milliseconds quiet);

 private:
  int master_ = -1;
  int keepSlave_ = -1;  // keeps the line up while the code under test reopens it
  std::string slavePath_;
};

}  // namespace tessar::testing
