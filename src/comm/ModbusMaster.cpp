#include "comm/ModbusMaster.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "comm/ModbusTcpChannel.h"
#include "comm/TickCount.h"

namespace tessar {

// Waits for the bus, holds it for one exchange and releases it on every path.
class ModbusMaster::BusHold {
 public:
  explicit BusHold(std::atomic_flag& busy) : busy_(busy) {
    while (busy_.test_and_set(std::memory_order_acquire)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ~BusHold() { busy_.clear(std::memory_order_release); }
  BusHold(const BusHold&) = delete;
  BusHold& operator=(const BusHold&) = delete;

 private:
  std::atomic_flag& busy_;
};

namespace {

bool validRequest(int node, int reg, int words, int maxWords) {
  return node >= 0 && node <= 255 && reg >= 0 && reg <= 0xFFFF && words >= 1 && words <= maxWords;
}

uint16_t loadWord(const void* data) {
  uint16_t value;
  std::memcpy(&value, data, sizeof value);
  return value;
}

uint32_t loadLong(const void* data) {
  uint32_t value;
  std::memcpy(&value, data, sizeof value);
  return value;
}

bool longWaitRegister(int reg) {
  return reg == kFlashCommandRegister || reg == kStoreCommandRegister;
}

// A reply later still than the wait before a node's next request can only be told by what
// comes after it: for a while after the node missed a time-out (`lateUntilMs`, 0: never), a
// reply is taken only if the line stays quiet behind it. Two replies in a row for one
// request mean that the first may be an earlier request's. Elsewhere this costs nothing.
bool SecondReplyFollows(TSerial& serial, int64_t lateUntilMs) {
  constexpr int64_t kSuspectMs = 5000;
  constexpr int kQuietMs = 5;
  if (lateUntilMs == 0 || serial.TickMs() >= lateUntilMs + kSuspectMs) return false;
  serial.SleepMs(kQuietMs);
  return serial.RXPending();
}

}  // namespace

ModbusMaster::ModbusMaster(LinkState& link, const CommSettings& settings, TSerial& serial)
    : link_(link), settings_(settings), serial_(serial), tcp_(new ModbusTcpChannel) {}

ModbusMaster::~ModbusMaster() = default;

bool ModbusMaster::tcpChannel() const {
  return settings_.channel == static_cast<uint8_t>(Channel::ModbusTcp);
}

void ModbusMaster::ByteSwapWords(uint16_t* words, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    words[i] = static_cast<uint16_t>(words[i] << 8 | words[i] >> 8);
  }
}

void ModbusMaster::putHeader(int node, uint8_t function, int reg, uint16_t field) {
  TxFrame[0] = static_cast<uint8_t>(node);
  TxFrame[1] = function;
  TxFrame[2] = static_cast<uint8_t>(reg >> 8);
  TxFrame[3] = static_cast<uint8_t>(reg);
  TxFrame[4] = static_cast<uint8_t>(field >> 8);
  TxFrame[5] = static_cast<uint8_t>(field);
}

int ModbusMaster::putCrc(int length) {
  const uint16_t crc = ModbusCrc16(TxFrame, static_cast<size_t>(length));
  TxFrame[length] = static_cast<uint8_t>(crc >> 8);
  TxFrame[length + 1] = static_cast<uint8_t>(crc);
  return length + 2;
}

int32_t ModbusMaster::logStamp() const {
  return static_cast<int32_t>(TickCountMs() - link_.LogClockBase);
}

bool ModbusMaster::OpenLog(const std::string& path) {
  BusHold hold(link_.BusBusy);  // no exchange writes to the log while it changes
  link_.CommLog.close();
  link_.LogEnabled = false;
  if (!link_.CommLog.open(path)) return false;
  link_.CommLog.print("--TESSAR MODBUS MONITOR COMMUNICATION LOG FILE--\r\n\n");
  link_.LogEnabled = true;
  link_.LogClockBase = TickCountMs();
  return true;
}

void ModbusMaster::CloseLog() {
  BusHold hold(link_.BusBusy);
  link_.CommLog.close();
  link_.LogEnabled = false;
}

// ---------------------------------------------------------------------------------------
// Serial internals

int ModbusMaster::ReadByteTimed(int limitMs) {
  if (link_.LinkUnavailable) return -1;
  // The port's clock: the program's, or an in-memory line's own.
  const int64_t start = serial_.TickMs();
  for (;;) {
    if (serial_.TickMs() - start >= limitMs) return -1;
    if (!serial_.opened()) {
      // A closed port answers at once; wait the way an open one would, without spinning.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    uint8_t byte = 0;
    const int64_t before = serial_.TickMs();
    if (serial_.Read(&byte, 1)) return byte;
    // A read that fails at once (a hung-up line, an unplugged adapter) must not turn this
    // loop into a busy one.
    if (serial_.TickMs() == before) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void ModbusMaster::settleLine(int node) {
  if (link_.LinkUnavailable || !serial_.opened()) return;
  // Nothing on an RTU line tells which request a reply answers: a reply that missed its
  // time-out would pass for the answer to the node's next request (same node, function and
  // length). So that request waits until the late reply would have come, one more time-out,
  // and what came meanwhile goes. Requests to other nodes need not wait: the node address of
  // a late reply does not match theirs.
  if (node > 0 && node < static_cast<int>(lateUntilMs_.size())) {
    const int64_t until = lateUntilMs_[static_cast<size_t>(node)];
    while (serial_.TickMs() < until)
      serial_.SleepMs(1);
  }
  if (!lineUnsettled_) return;
  lineUnsettled_ = false;
  // A spoiled reply may still be coming in (noise, the rest of a cut frame, a reply queued
  // behind them): the request goes out once the line has been quiet for a moment, or after
  // one time-out at most on a line that never falls silent.
  constexpr int kQuietMs = 5;
  const int64_t giveUp = serial_.TickMs() + link_.FirstByteTimeoutMs.load();
  for (;;) {
    serial_.PurgeRx();
    serial_.SleepMs(kQuietMs);
    if (!serial_.RXPending() || serial_.TickMs() >= giveUp) break;
  }
}

void ModbusMaster::noteFailedAttempt(int node, int received) {
  lineUnsettled_ = true;
  // An exception is a whole reply; silence or a cut frame may still be followed by the rest.
  const bool wholeException = received != 0 && link_.RxCount == 5 && (RxFrame[1] & 0x80) != 0;
  const bool noWholeReply = received != 0 && !wholeException;
  if (noWholeReply && node > 0 && node < static_cast<int>(lateUntilMs_.size())) {
    lateUntilMs_[static_cast<size_t>(node)] = serial_.TickMs() + link_.FirstByteTimeoutMs.load();
  }
}

void ModbusMaster::SendFrame(int length) {
  if (link_.LinkUnavailable) return;
  const bool offline = link_.OfflineMode;
  if (!offline) settleLine(TxFrame[0]);
  if (!offline) serial_.PurgeRx();
  link_.TxCount += 1;
  if (!offline) serial_.Write(TxFrame, static_cast<size_t>(length));
  if (link_.LogEnabled) {
    link_.CommLog.printBytes("[%7d] TX: ", logStamp(), TxFrame, static_cast<size_t>(length));
  }
  if (!offline && settings_.echoOption != 0) {
    // The converter sends every byte back; throw them away unseen.
    for (int i = 0; i < length; ++i)
      ReadByteTimed(50);
  }
}

int ModbusMaster::ReceiveFrame(int expected, bool longWait) {
  const int64_t start = serial_.TickMs();
  const int first = ReadByteTimed(longWait ? kLongWaitMs : link_.FirstByteTimeoutMs.load());

  const auto elapsed = static_cast<int32_t>(serial_.TickMs() - start);
  if (link_.TxCount == 1) {
    link_.MinReplyMs = elapsed;
    link_.MaxReplyMs = elapsed;
  } else if (elapsed < link_.MinReplyMs) {
    link_.MinReplyMs = elapsed;
  } else if (elapsed > link_.MaxReplyMs) {
    link_.MaxReplyMs = elapsed;
  }

  if (first < 0) {
    if (link_.LogEnabled) link_.CommLog.print("[%7d]!RX: !!NO RESPONSE!!\r\n", logStamp());
    return 1;
  }

  RxFrame[0] = static_cast<uint8_t>(first);
  int count = 1;
  bool complete = false;
  // `expected` is at most 255 (a 125-register reply), the size of RxFrame.
  while (count < expected && count < kFrameBufferSize) {
    const int byte = ReadByteTimed(link_.InterByteTimeoutMs);
    if (byte < 0) break;
    RxFrame[count++] = static_cast<uint8_t>(byte);
    if (count == expected) {
      complete = true;
      break;
    }
    // An exception reply is five bytes long: it fails the attempt at once.
    if (count == 5 && (RxFrame[1] & 0x80) != 0) break;
  }
  link_.RxCount = count;

  if (!complete) {
    if (link_.LogEnabled) {
      link_.CommLog.printBytes("[%7d]!RX: ", logStamp(), RxFrame, static_cast<size_t>(count));
    }
    return 1;
  }
  if (link_.LogEnabled) {
    link_.CommLog.printBytes("[%7d] RX: ", logStamp(), RxFrame, static_cast<size_t>(count));
  }
  serial_.DelaymSec(SettingsFrameGapMs(settings_));
  return 0;
}

void ModbusMaster::logRetry(AttemptError error) {
  if (!link_.LogEnabled) return;
  static constexpr const char* kRetryLines[] = {
      "[%7d] Error on RX...Retrying..\n",
      "[%7d] Error on answer length...Retrying..\n",
      "[%7d] Wrong Checksum...Retrying..\n",
      "[%7d] Wrong Answer...Retrying..\n",
  };
  link_.CommLog.print(kRetryLines[static_cast<int>(error)], logStamp());
}

int ModbusMaster::failedAttempt(int& attempt, AttemptError error) {
  if (attempt == 2) {
    link_.ErrCount += 1;
    return 1;
  }
  attempt += 1;
  link_.ErrCount += 1;
  // A wrong answer is logged even when no retry follows.
  if (error == AttemptError::WrongAnswer) logRetry(error);
  if (link_.SingleAttempt) return 1;
  if (error != AttemptError::WrongAnswer) logRetry(error);
  return 0;
}

int ModbusMaster::serialRead(int node, int reg, int words, int32_t& value, uint8_t* buffer,
                             bool& noReply) {
  putHeader(node, 0x03, reg, static_cast<uint16_t>(words));
  const int length = putCrc(6);
  if (link_.LogEnabled) {
    link_.CommLog.print("\nRead N Words (03): Id: %d Reg: %04X Words: %d\n", node, reg, words);
  }

  const int expected = 2 * words + 5;
  noReply = true;
  for (int attempt = 0;;) {
    SendFrame(length);
    value = 0;
    buffer[0] = 0;
    if (link_.OfflineMode) {
      recordSerialExchange(length, false);
      return 0;
    }

    AttemptError error;
    link_.RxCount = 0;
    const int received = ReceiveFrame(expected, false);
    recordSerialExchange(length, true);
    if (link_.RxCount > 0) noReply = false;
    if (received != 0 || RxFrame[0] != TxFrame[0] || RxFrame[1] != TxFrame[1]) {
      error = AttemptError::RxError;
    } else if (RxFrame[2] != 2 * words) {
      error = AttemptError::LengthError;
    } else if (ModbusCrc16(RxFrame, static_cast<size_t>(expected - 2)) !=
               (RxFrame[expected - 2] << 8 | RxFrame[expected - 1])) {
      error = AttemptError::ChecksumError;
    } else if (SecondReplyFollows(serial_, lateUntilMs_[static_cast<size_t>(node)])) {
      error = AttemptError::RxError;
    } else {
      const uint8_t* d = RxFrame + 3;
      if (words == 1) {
        value = d[0] << 8 | d[1];
      } else if (words == 2) {
        value = static_cast<int32_t>(static_cast<uint32_t>(d[0]) << 24 |
                                     static_cast<uint32_t>(d[1]) << 16 |
                                     static_cast<uint32_t>(d[2]) << 8 | d[3]);
      } else {
        std::memcpy(buffer, d, static_cast<size_t>(2 * words));
      }
      return 0;
    }
    noteFailedAttempt(node, received);
    if (failedAttempt(attempt, error) != 0) return 1;
  }
}

int ModbusMaster::serialWrite(int node, int reg, int length, bool longWait, const char* header) {
  if (link_.LogEnabled) link_.CommLog.print(header, node, reg, TxFrame[5]);
  for (int attempt = 0;;) {
    SendFrame(length);
    if (link_.OfflineMode || node == 0) {
      if (node == 0) link_.RxCount = 0;
      recordSerialExchange(length, false);
      return 0;
    }
    AttemptError error;
    link_.RxCount = 0;
    const int received = ReceiveFrame(8, longWait);
    recordSerialExchange(length, true);
    if (received != 0) {
      error = AttemptError::RxError;
    } else if (std::memcmp(RxFrame, TxFrame, 6) != 0) {
      error = AttemptError::WrongAnswer;
    } else {
      return 0;
    }
    noteFailedAttempt(node, received);
    if (failedAttempt(attempt, error) != 0) return 1;
  }
}

void ModbusMaster::recordSerialExchange(int requestLength, bool replied) {
  ExchangeRecord record;
  record.request.assign(TxFrame, TxFrame + requestLength);
  if (replied) {
    const int count = std::clamp<int>(link_.RxCount, 0, kFrameBufferSize);
    record.reply.assign(RxFrame, RxFrame + count);
    // An exception reply: the node's address, the function with its top bit, the code, CRC.
    if (count == 5 && RxFrame[0] == TxFrame[0] && RxFrame[1] == (TxFrame[1] | 0x80) &&
        ModbusCrc16(RxFrame, 3) == (RxFrame[3] << 8 | RxFrame[4])) {
      record.exceptionCode = RxFrame[2];
    }
  }
  keepRecord(std::move(record));
}

void ModbusMaster::recordTcpExchange() {
  ExchangeRecord record;
  record.tcp = true;
  record.request = tcp_->lastRequest();
  record.reply = tcp_->lastReply();
  record.exceptionCode = tcp_->lastExceptionCode();
  keepRecord(std::move(record));
}

void ModbusMaster::keepRecord(ExchangeRecord record) {
  const auto self = std::this_thread::get_id();
  std::lock_guard lock(recordsMutex_);
  for (auto& [thread, kept] : records_) {
    if (thread == self) {
      kept = std::move(record);
      return;
    }
  }
  // A thread not seen before takes the oldest place.
  records_[nextRecord_] = {self, std::move(record)};
  nextRecord_ = (nextRecord_ + 1) % records_.size();
}

ExchangeRecord ModbusMaster::LastExchange() const {
  const auto self = std::this_thread::get_id();
  std::lock_guard lock(recordsMutex_);
  for (const auto& [thread, kept] : records_)
    if (thread == self) return kept;
  return {};
}

// ---------------------------------------------------------------------------------------
// TCP internals

int ModbusMaster::tcpRead(int node, int reg, int words, int32_t& value, uint8_t* buffer,
                          bool& noReply) {
  uint16_t values[kMaxReadWords];
  link_.TxCount += 1;
  const bool ok = tcp_->readHoldingRegisters(node, reg, words, values);
  recordTcpExchange();
  if (!ok) {
    link_.ErrCount += 1;
    noReply = !tcp_->lastFailureWasAnswer();
    return 1;
  }
  if (words == 1) {
    value = values[0];
  } else if (words == 2) {
    value = static_cast<int32_t>(static_cast<uint32_t>(values[0]) << 16 | values[1]);
  } else {
    // Same wire order as on the serial line: each register high byte first.
    for (int i = 0; i < words; ++i) {
      buffer[2 * i] = static_cast<uint8_t>(values[i] >> 8);
      buffer[2 * i + 1] = static_cast<uint8_t>(values[i]);
    }
  }
  return 0;
}

int ModbusMaster::tcpWrite(int node, int reg, int words, const uint16_t* values, bool single) {
  // Restores the reply time-out on every path.
  struct TimeOutScope {
    ModbusTcpChannel& channel;
    int saved;
    ~TimeOutScope() { channel.setTimeOutMs(saved); }
  } scope{*tcp_, tcp_->timeOutMs()};
  if (reg == kFlashCommandRegister || reg == kStoreCommandRegister || reg == kLongWaitTcpRegister) {
    tcp_->setTimeOutMs(kLongWaitMs);
  }
  link_.TxCount += 1;
  const bool ok = single ? tcp_->writeRegister(node, reg, values[0])
                         : tcp_->writeRegisters(node, reg, words, values);
  recordTcpExchange();
  if (!ok) {
    link_.ErrCount += 1;
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------
// Operations

void ModbusMaster::setExchangeGate(std::function<void()> gate) {
  gate_ = std::move(gate);
  gateThread_ = std::this_thread::get_id();
}

void ModbusMaster::passGate() {
  if (gate_ && std::this_thread::get_id() == gateThread_) gate_();
}

int ModbusMaster::readWords(int node, int reg, int words, int32_t& value, uint8_t* buffer,
                            bool& noReply) {
  noReply = false;
  // Refused before anything goes out: no attempt, so nothing to count.
  if (!validRequest(node, reg, words, kMaxReadWords)) return 1;
  passGate();
  BusHold hold(link_.BusBusy);
  if (tcpChannel()) return tcpRead(node, reg, words, value, buffer, noReply);
  return serialRead(node, reg, words, value, buffer, noReply);
}

int ModbusMaster::ReadNWords(int node, int reg, int words) {
  bool noReply = false;
  return readWords(node, reg, words, link_.RxValue, RxBuffer, noReply);
}

int ModbusMaster::ReadNWords(int node, int reg, int words, ReadResult& result) {
  return readWords(node, reg, words, result.value, result.bytes.data(), result.noReply);
}

int ModbusMaster::WriteNWords(int node, int reg, int words, const void* data) {
  if (!validRequest(node, reg, words, kMaxWriteWords) || data == nullptr) return 1;
  passGate();
  const auto* bytes = static_cast<const uint8_t*>(data);
  BusHold hold(link_.BusBusy);

  if (tcpChannel()) {
    uint16_t values[kMaxWriteWords];
    if (words == 1) {
      values[0] = loadWord(data);
    } else if (words == 2) {
      const uint32_t value = loadLong(data);
      values[0] = static_cast<uint16_t>(value >> 16);
      values[1] = static_cast<uint16_t>(value);
    } else {
      for (int i = 0; i < words; ++i) {
        values[i] = static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
      }
    }
    return tcpWrite(node, reg, words, values, false);
  }

  putHeader(node, 0x10, reg, static_cast<uint16_t>(words));
  TxFrame[6] = static_cast<uint8_t>(2 * words);
  uint8_t* out = TxFrame + 7;
  if (words == 1) {
    const uint16_t value = loadWord(data);
    out[0] = static_cast<uint8_t>(value >> 8);
    out[1] = static_cast<uint8_t>(value);
  } else if (words == 2) {
    const uint32_t value = loadLong(data);
    out[0] = static_cast<uint8_t>(value >> 24);
    out[1] = static_cast<uint8_t>(value >> 16);
    out[2] = static_cast<uint8_t>(value >> 8);
    out[3] = static_cast<uint8_t>(value);
  } else {
    std::memcpy(out, bytes, static_cast<size_t>(2 * words));
  }
  return serialWrite(node, reg, putCrc(7 + 2 * words), longWaitRegister(reg),
                     "\nWrite N Words (16): Id: %d Reg: %04X Words: %d\n");
}

int ModbusMaster::WriteOneWord(int node, int reg, const uint16_t* data) {
  if (!validRequest(node, reg, 1, 1) || data == nullptr) return 1;
  const uint16_t value = loadWord(data);
  passGate();
  BusHold hold(link_.BusBusy);
  if (tcpChannel()) return tcpWrite(node, reg, 1, &value, true);

  putHeader(node, 0x06, reg, value);
  return serialWrite(node, reg, putCrc(6), longWaitRegister(reg),
                     "\nWrite One Word (06): Id: %d Reg: %04X\n");
}

int ModbusMaster::OpenLink() {
  passGate();
  BusHold hold(link_.BusBusy);
  openError_.clear();
  if (tcpChannel()) {
    tcp_->disconnect();
    const std::string host(settings_.ipAddress,
                           strnlen(settings_.ipAddress, sizeof settings_.ipAddress));
    if (!tcp_->connect(host, static_cast<uint16_t>(settings_.tcpPort & 0xFFFF))) {
      openError_ = tcp_->errorText();
      link_.LinkOpen = false;  // the old connection is gone too
      return 1;
    }
  } else {
    if (!serial_.Open(SerialDevicePath(settings_), SettingsBaudRate(settings_),
                      settings_.frameFormat)) {
      openError_ = serial_.errorText();
      link_.LinkOpen = false;  // a port that was open has been closed by the attempt
      return 1;
    }
    serial_.PurgeRxTx();
  }
  link_.LinkOpen = true;
  return 0;
}

int ModbusMaster::CloseLink() {
  passGate();
  BusHold hold(link_.BusBusy);
  if (link_.LinkOpen) {
    if (tcpChannel()) {
      tcp_->disconnect();
    } else {
      serial_.Close();
    }
  }
  link_.LinkOpen = false;
  return 0;
}

void ModbusMaster::CaptureStrayBytes() {
  if (!link_.LogEnabled) return;
  BusHold hold(link_.BusBusy);
  // Only a serial line carries unasked bytes.
  if (tcpChannel() || !serial_.opened()) return;
  int byte = ReadByteTimed(50);
  if (byte < 0) return;
  int count = 0;
  while (byte >= 0 && count < kFrameBufferSize) {
    RxFrame[count++] = static_cast<uint8_t>(byte);
    if (count == kFrameBufferSize) break;
    byte = ReadByteTimed(link_.InterByteTimeoutMs);
  }
  link_.CommLog.printBytes("[%6d] Captured RX: ", logStamp(), RxFrame, static_cast<size_t>(count));
}

}  // namespace tessar
