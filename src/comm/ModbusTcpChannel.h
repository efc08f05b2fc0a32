// The Modbus TCP client: one connection, synchronous requests, unit id per request.
// libmodbus makes and closes the connection; the requests are framed here, so that every
// field of a reply is checked against its request: transaction, protocol, unit, function,
// length and what a write echoes. A reply to an earlier request that arrives late is passed
// over; any other reply that does not match fails the request.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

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
  // The frames of the last request, MBAP header and all: as sent, and the last reply as
  // received (empty when none came); the code of an exception reply, 0 when it was none.
  const std::vector<uint8_t>& lastRequest() const { return lastRequest_; }
  const std::vector<uint8_t>& lastReply() const { return lastReply_; }
  int lastExceptionCode() const { return lastException_; }

 private:
  bool fail();
  // Sends `pdu` to `unit` and returns the reply's PDU, that of this very request and unit.
  bool exchange(int unit, std::span<const uint8_t> pdu, std::vector<uint8_t>& reply);
  // The reply is the function's own, or its exception (errorText says which).
  bool checkFunction(const std::vector<uint8_t>& reply, uint8_t function);
  bool failAnswer(const std::string& text);
  bool failSilent(const std::string& text);

  modbus_t* ctx_ = nullptr;
  int timeOutMs_ = kReplyTimeoutMs;
  std::string errorText_;
  bool lastFailureWasAnswer_ = false;
  uint16_t transaction_ = 0;
  std::vector<uint8_t> lastRequest_;
  std::vector<uint8_t> lastReply_;
  int lastException_ = 0;
};

}  // namespace tessar
