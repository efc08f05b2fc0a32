// The Modbus master: the only road to a drive. Three register operations (03, 16, 06) over
// Modbus RTU on the serial port or over Modbus TCP, with retries, counters, reply-time
// extremes, offline simulation and the communication log.
//
// Every operation holds the bus (LinkState::BusBusy) for its whole length, so exchanges of
// the user-interface thread and of the acquisition worker never interleave. The forms
// without a result argument leave their value in LinkState::RxValue / RxBuffer and are for
// the user-interface thread; a worker uses the forms that fill a ReadResult of its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comm/CommSettings.h"
#include "comm/LinkState.h"
#include "comm/ModbusCrc.h"
#include "comm/TSerial.h"

namespace tessar {

class ModbusTcpChannel;

inline constexpr int kMaxReadWords = 125;
inline constexpr int kMaxWriteWords = 123;
inline constexpr int kFrameBufferSize = 255;
inline constexpr int kRxBufferSize = 256;

// Registers whose command the drive may need up to 10 s to answer.
inline constexpr int kFlashCommandRegister = 0x4063;
inline constexpr int kStoreCommandRegister = 0x2300;
inline constexpr int kLongWaitTcpRegister = 0x5801;
inline constexpr int kLongWaitMs = 10000;

struct ReadResult {
  int32_t value = 0;  // one register: 0..65535; two: first × 65536 + second
  std::array<uint8_t, kRxBufferSize> bytes{};  // three or more: wire order
  // After a failure: no attempt got any answer at all (silence or a lost connection), as
  // opposed to a drive that answered wrongly or refused the request.
  bool noReply = false;
};

// One exchange as it went over the link: the request as sent and the reply as received by
// its last attempt (empty when nothing came back, or for a broadcast). On a serial link the
// RTU frames with their CRC; over Modbus TCP the frames with their MBAP header.
struct ExchangeRecord {
  std::vector<uint8_t> request;
  std::vector<uint8_t> reply;
  bool tcp = false;
  // The code of an exception reply (0: the reply was none).
  int exceptionCode = 0;
};

class ModbusMaster {
 public:
  ModbusMaster(LinkState& link, const CommSettings& settings, TSerial& serial);
  ~ModbusMaster();
  ModbusMaster(const ModbusMaster&) = delete;
  ModbusMaster& operator=(const ModbusMaster&) = delete;

  // 0 = success, 1 = failure.
  int ReadNWords(int node, int reg, int words);
  int ReadNWords(int node, int reg, int words, ReadResult& result);
  // words = 1: `data` points to a uint16_t; 2: to a uint32_t (high half to `reg`);
  // 3 or more: to 2 × words bytes in wire order.
  int WriteNWords(int node, int reg, int words, const void* data);
  int WriteOneWord(int node, int reg, const uint16_t* data);
  int OpenLink();
  int CloseLink();
  void CaptureStrayBytes();

  static void ByteSwapWords(uint16_t* words, size_t count);

  // Called before every operation that the thread which set it starts (not by other
  // threads): the main window lets a poll that is still reading on its worker finish first,
  // so that no sequence of the user-interface thread runs in the middle of a poll.
  void setExchangeGate(std::function<void()> gate);

  // The communication log: opened with its header, closed again.
  bool OpenLog(const std::string& path);
  void CloseLog();

  // The last exchange that the calling thread made, so that a window's exchange is not
  // confused with a poll that ran meanwhile on the worker.
  ExchangeRecord LastExchange() const;

  // What went wrong in the last failed OpenLink, for the caller's message.
  const std::string& openErrorText() const { return openError_; }
  bool tcpChannel() const;

  uint8_t TxFrame[kFrameBufferSize] = {};
  uint8_t RxFrame[kFrameBufferSize] = {};
  uint8_t RxBuffer[kRxBufferSize] = {};

 private:
  class BusHold;
  enum class AttemptError { RxError, LengthError, ChecksumError, WrongAnswer };

  int readWords(int node, int reg, int words, int32_t& value, uint8_t* buffer, bool& noReply);
  void passGate();
  int serialRead(int node, int reg, int words, int32_t& value, uint8_t* buffer, bool& noReply);
  int serialWrite(int node, int reg, int length, bool longWait, const char* header);
  int tcpRead(int node, int reg, int words, int32_t& value, uint8_t* buffer, bool& noReply);
  int tcpWrite(int node, int reg, int words, const uint16_t* values, bool single);
  // Retry rule of a failed attempt: 1 = give up now, 0 = try again.
  int failedAttempt(int& attempt, AttemptError error);
  void logRetry(AttemptError error);

  // Node, function, register and a 16-bit field (quantity or value), high bytes first.
  void putHeader(int node, uint8_t function, int reg, uint16_t field);
  // Appends the CRC of the first `length` bytes; returns the frame length.
  int putCrc(int length);
  void SendFrame(int length);
  // Before a request goes out on the serial line: waits out a reply to the same node that
  // may still come late, and lets a line that carried a spoiled reply fall silent.
  void settleLine(int node);
  // After a failed serial attempt: the line is unsettled, and when no whole reply came, the
  // node's reply may still be on its way.
  void noteFailedAttempt(int node, int received);
  int ReceiveFrame(int expected, bool longWait);
  int ReadByteTimed(int limitMs);
  int32_t logStamp() const;
  // Keeps the record of the exchange just made, as the calling thread's.
  void recordSerialExchange(int requestLength, bool replied);
  void recordTcpExchange();
  void keepRecord(ExchangeRecord record);

  LinkState& link_;
  const CommSettings& settings_;
  TSerial& serial_;
  std::unique_ptr<ModbusTcpChannel> tcp_;
  std::string openError_;
  std::function<void()> gate_;
  // Serial line state between exchanges: the tick count before which each node's next
  // request waits, and whether the last attempt left anything on the line.
  std::array<int64_t, 256> lateUntilMs_{};
  bool lineUnsettled_ = false;
  std::thread::id gateThread_;
  // The last exchange of each of the few threads that talk to the drive.
  static constexpr size_t kRecordedThreads = 8;
  mutable std::mutex recordsMutex_;
  std::array<std::pair<std::thread::id, ExchangeRecord>, kRecordedThreads> records_{};
  size_t nextRecord_ = 0;
};

}  // namespace tessar
