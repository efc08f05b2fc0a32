// One hand-made Modbus request to any node and register, for checking a drive, a module or
// the wiring: a read (03), a one-register write (06) or a write of one or two registers
// (16). The bytes shown are the master's own record of the exchange, never rebuilt here.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "comm/ModbusMaster.h"
#include "objects/TypedNumber.h"

namespace tessar {

enum class ProtocolCommand { ReadRegisters, WriteOneRegister, WriteRegisters };

struct ProtocolRequest {
  ProtocolCommand command = ProtocolCommand::ReadRegisters;
  int node = 1;
  int reg = 0;
  int words = 2;       // 1 or 2; a one-register write always sends one
  uint32_t value = 0;  // what a write sends: the low 16 bits for one register
};

struct ProtocolOutcome {
  bool ok = false;
  int32_t value = 0;  // what a read got (two registers: the first one high)
  ExchangeRecord exchange;
};

// Sends the request with the master and returns the exchange as it went.
ProtocolOutcome SendProtocolRequest(ModbusMaster& master, const ProtocolRequest& request);

// The value text of a write: decimal, or hexadecimal with an H after it (0x in front works
// too); anything that is not a whole 32-bit number is refused with the reader's message.
TypedNumber ParseProtocolValue(const QString& text);

// Bytes as the window shows them: each one a blank and two upper-case hexadecimal digits.
QString FrameBytesText(const std::vector<uint8_t>& bytes);
// A value read: "%d (%XH)".
QString ProtocolValueText(int32_t value);
// "Exception 02: Illegal data address" for an exception reply's code.
QString ExceptionText(int code);

// Keeps the master at single attempts while it lives, so that every request of the program
// is one exchange; the setting it found comes back at its end.
class SingleAttemptScope {
 public:
  explicit SingleAttemptScope(LinkState& link);
  ~SingleAttemptScope();
  SingleAttemptScope(const SingleAttemptScope&) = delete;
  SingleAttemptScope& operator=(const SingleAttemptScope&) = delete;

 private:
  LinkState& link_;
  bool saved_;
};

}  // namespace tessar
