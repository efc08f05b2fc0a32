// The RTU line of the simulator: a pseudo-terminal whose slave device the master opens as
// a serial port. We keep a slave descriptor of our own open for the whole life of the
// line, so that the master side keeps working (no EIO, no hang-up) while a client closes
// and reopens the device.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

class PseudoTerminal {
 public:
  PseudoTerminal() = default;
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // Creates the pair, puts the slave side in raw mode and, when `link` is not empty,
  // makes a symbolic link to the slave device there (replacing an old link).
  bool open(const std::string& link, std::string* error);
  // Closes both sides and removes the link if it still points at our device.
  void close();

  // Non-blocking; what the client writes is read here and what we write here it reads.
  int masterFd() const { return master_; }
  const std::string& slavePath() const { return slavePath_; }
  // The rate the client has set on the line (the settings of a terminal are shared by every
  // descriptor of it, ours included); 0 when it cannot be read.
  uint32_t lineSpeed() const;

 private:
  bool makeLink(const std::string& link, std::string* error);

  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
  std::string link_;
};

}  // namespace sim
