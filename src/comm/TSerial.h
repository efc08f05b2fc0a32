// One serial port on POSIX termios: a fixed frame layout, a read that waits at most
// 50 ms for its first byte, RS-485 writes framed by RTS, modem lines and busy waits.
// Errors become a text of a prefix, "\n\r" and the system's message, and fire OnError.
// The class holds no lock: the Modbus master keeps its users one at a time.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace tessar {

enum class Parity : uint8_t { None = 0, Odd = 1, Even = 2 };
enum class StopBits : uint8_t { One = 0, Two = 2 };

// The frame layout last set on the port (the template for Open).
struct FrameLayout {
  uint32_t baudRate = 115200;
  uint8_t byteSize = 8;
  Parity parity = Parity::None;
  StopBits stopBits = StopBits::One;
  // Flow control and character handling, all off.
  bool ctsFlow = false;
  bool dsrFlow = false;
  bool dtrControl = false;
  bool rtsControl = false;
  bool xonXoff = false;
};

// Read and write time-outs in ms, with the usual meaning: an interval of kMaxTimeout with
// multiplier kMaxTimeout and a constant C returns the bytes already received at once or
// waits at most C for the first one; an interval of kMaxTimeout with zero total time-outs
// returns at once; otherwise total = multiplier × count + constant (0 = none) and the
// interval bounds the gap between two bytes (0 = none).
struct CommTimeouts {
  static constexpr uint32_t kMaxTimeout = 0xFFFFFFFFu;
  uint32_t readInterval = 0;
  uint32_t readTotalMultiplier = 0;
  uint32_t readTotalConstant = 0;
  uint32_t writeTotalMultiplier = 0;
  uint32_t writeTotalConstant = 0;
};

// Parity and stop bits of a frame-format index 0..5 ("8N1", "8E1", "8O1", "8N2", "8E2",
// "8O2"); any other index is "8N1".
void FrameFormatLayout(int frameFormat, Parity& parity, StopBits& stopBits);

// An in-memory line in place of a device, for tests and fuzzing that play the other end
// without a port or real time: it takes what the port writes, hands out what it holds, and
// its own clock runs the port's time-outs and waits.
class SerialLine {
 public:
  virtual ~SerialLine() = default;
  virtual void write(const uint8_t* data, size_t count) = 0;
  // Up to `count` bytes: those that have arrived, else those that arrive within waitMs of
  // the line's time (which moves to their arrival, or on by waitMs when none comes).
  virtual size_t read(uint8_t* buffer, size_t count, uint32_t waitMs) = 0;
  // Throws away what has arrived and not been read.
  virtual void purge() = 0;
  virtual bool pending() const = 0;
  virtual void wait(std::chrono::microseconds duration) = 0;
  virtual int64_t nowMs() const = 0;
};

// What a look at a device finds, without changing its settings.
enum class PortState { Missing, Available, InUse, NoAccess };

class TSerial {
 public:
  // Tries to take the device for a moment: free, locked by somebody else, not ours to open,
  // or not a serial port at all. Programs that hold it without a lock are not seen here
  // (FindPortHolders finds them).
  static PortState Probe(const std::string& path);

  using Event = std::function<void(TSerial& sender)>;

  TSerial();
  ~TSerial();
  TSerial(const TSerial&) = delete;
  TSerial& operator=(const TSerial&) = delete;

  // Opens a device path at a baud rate, 8 data bits, parity and stop bits of the
  // frame-format index, 1024-byte queues, the 50 ms first-byte read time-out. The port is
  // refused (EBUSY) while another process has it open, with or without a lock.
  bool Open(const std::string& portName, uint32_t baudRate, int frameFormat = 0);
  // Second form: the port's own layout with the given baud rate, byte size, parity
  // (0 none, 1 odd, 2 even) and stop bits (0 one, 2 two); 1 ms read interval and multiplier.
  bool Open(const std::string& portName, uint32_t baudRate, uint8_t byteSize, uint8_t parity,
            uint8_t stopBits);
  // Third form: an in-memory line instead of a device (see SerialLine), with the time-outs
  // and layout of the first form. The line must outlive the port or its Close.
  bool Open(SerialLine& line, uint32_t baudRate);
  bool Close();

  bool SetDCB(const FrameLayout& layout);
  bool GetDCB(FrameLayout& layout) const;
  bool SetTimeouts(const CommTimeouts& timeouts);
  bool GetTimeouts(CommTimeouts& timeouts) const;

  bool Write(const uint8_t* data, size_t count);
  bool Write485(const uint8_t* data, size_t count);
  // True only when exactly `count` bytes were read; *received (optional) gets how many came.
  bool Read(uint8_t* buffer, size_t count, size_t* received = nullptr);
  // True when received bytes are waiting.
  bool RXPending();
  // Discards what the driver holds: the receive queue, the transmit queue or both.
  bool PurgeRx();
  bool PurgeRxTx();

  void GetError(const std::string& prefix);
  bool SetRts(bool on);
  bool SetDtr(bool on);

  void DelayuSec(int microseconds) const;
  void DelaymSec(int milliseconds) const;
  // Waits without holding a processor: the thread sleeps (an in-memory line: its clock moves).
  void SleepMs(int milliseconds) const;
  // The millisecond clock that the port's time-outs run on: the program's tick count, or the
  // line's own time.
  int64_t TickMs() const;

  bool opened() const { return opened_; }
  uint32_t lastError() const { return lastError_; }
  const std::string& errorText() const { return errorText_; }
  uint32_t bitTimeUs() const { return bitTime_; }
  int fileDescriptor() const { return fd_; }

  Event OnError;
  Event OnTimeOutRx;
  Event OnTimeOutTx;

 private:
  // How a read waits, from the port's time-outs (see CommTimeouts).
  struct ReadRule {
    bool firstByte = false;  // whatever is there, else wait for the first byte up to the total
    bool immediate = false;  // whatever is there, no wait
    bool hasTotal = false;
    uint64_t totalMs = 0;
  };
  static ReadRule readRule(const CommTimeouts& timeouts, size_t count);

  bool openDevice(const std::string& portName);
  bool applyLayout(const FrameLayout& layout);
  bool applyQueues(size_t in, size_t out);
  bool fail(const std::string& prefix);  // GetError, then close the handle
  void releaseExclusive();
  void closeHandle();
  bool writeAll(const uint8_t* data, size_t count, size_t* written);
  bool finishRead(size_t got, size_t count, size_t* received);
  size_t readLine(uint8_t* buffer, size_t count, const ReadRule& rule);

  CommTimeouts timeouts_;
  FrameLayout layout_;
  int fd_ = -1;
  SerialLine* line_ = nullptr;
  uint32_t bitTime_ = 0;
  bool opened_ = false;
  bool exclusive_ = false;  // we put the terminal in exclusive mode
  uint32_t lastError_ = 0;
  std::string errorText_;
};

}  // namespace tessar
