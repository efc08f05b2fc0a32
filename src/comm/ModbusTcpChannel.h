// The Modbus TCP client: one connection, synchronous requests, unit id per request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

typedef struct _modbus modbus_t;

namespace tessar {

class ModbusTcpChannel {
 public:
  static constexpr int kConnectTimeoutMs = 2000;
  static constexpr int kReplyTimeoutMs = 1500;

  ModbusTcpChannel() = default;
  ~ModbusTcpChannel();
  ModbusTcpChannel(const ModbusTcpChannel&) = delete;
  ModbusTcpChannel& operator=(const ModbusTcpChannel&) = delete;

  // Connects to host (an IPv4 address or a name) and port; false with errorText() set.
  bool connect(const std::string& host, uint16_t port);
  void disconnect();
  bool connected() const { return ctx_ != nullptr; }

  bool readHoldingRegisters(int unit, int reg, int count, uint16_t* values);
  bool writeRegisters(int unit, int reg, int count, const uint16_t* values);
  bool writeRegister(int unit, int reg, uint16_t value);

  // The reply time-out of the following requests.
  int timeOutMs() const { return timeOutMs_; }
  void setTimeOutMs(int ms);

  const std::string& errorText() const { return errorText_; }
  // The last failed request got an answer (an exception or a malformed reply), rather than
  // none at all (a time-out or a lost connection).
  bool lastFailureWasAnswer() const { return lastFailureWasAnswer_; }

 private:
  bool selectUnit(int unit);
  bool fail();
  // Sends one request PDU to `unit` and takes its reply PDU into `reply` (at most 253
  // bytes); returns its length, or 0 with errno set.
  size_t exchange(int unit, const uint8_t* pdu, size_t length, uint8_t* reply);
  bool failWith(int error);

  modbus_t* ctx_ = nullptr;
  int timeOutMs_ = kReplyTimeoutMs;
  std::string errorText_;
  bool lastFailureWasAnswer_ = false;
  uint16_t transaction_ = 0;
};

}  // namespace tessar
