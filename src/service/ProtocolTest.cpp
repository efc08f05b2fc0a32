/*
 * Turns one ProtocolRequest into a single master call and reports its success, the value read and
 * the master's exchange record. The text helpers format frames, values and exception codes for
 * display. SingleAttemptScope sets the link's single-attempt flag for its lifetime and puts the
 * previous setting back.
 */
#include "service/ProtocolTest.h"

namespace tessar {

ProtocolOutcome SendProtocolRequest(ModbusMaster& master, const ProtocolRequest& request) {
  ProtocolOutcome outcome;
  // Every command case overwrites this; a value outside the three cases stays 1 and is reported as
  // not ok.
  int result = 1;
  switch (request.command) {
    case ProtocolCommand::ReadRegisters: {
      ReadResult read;
      result = master.ReadNWords(request.node, request.reg, request.words, read);
      outcome.value = read.value;
      break;
    }
    case ProtocolCommand::WriteOneRegister: {
      // Only the low 16 bits are sent, and words is ignored.
      const auto word = static_cast<uint16_t>(request.value);
      result = master.WriteOneWord(request.node, request.reg, &word);
      break;
    }
    case ProtocolCommand::WriteRegisters:
      // Any words value other than 1 writes two registers from the 32-bit value.
      if (request.words == 1) {
        const auto word = static_cast<uint16_t>(request.value);
        result = master.WriteNWords(request.node, request.reg, 1, &word);
      } else {
        result = master.WriteNWords(request.node, request.reg, 2, &request.value);
      }
      break;
  }
  outcome.ok = result == 0;
  // Taken after the call whether it succeeded or not.
  outcome.exchange = master.LastExchange();
  return outcome;
}

TypedNumber ParseProtocolValue(const QString& text) {
  NumberField field;
  field.name = "Value";
  field.bits = 32;
  field.sign = FieldSign::Either;
  return ParseTypedNumber(text.toStdString(), field);
}

QString FrameBytesText(const std::vector<uint8_t>& bytes) {
  QString text;
  for (uint8_t byte : bytes)
    text += QStringLiteral(" %1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
  return text;
}

// Hexadecimal of the unsigned bit pattern, upper-cased: -1 gives "-1 (FFFFFFFFH)", 255 gives "255
// (FFH)".
QString ProtocolValueText(int32_t value) {
  return QStringLiteral("%1 (%2H)").arg(value).arg(static_cast<uint32_t>(value), 0, 16).toUpper();
}

QString ExceptionText(int code) {
  static const char* const kNames[] = {
      "",
      "Illegal function",
      "Illegal data address",
      "Illegal data value",
      "Slave device failure",
      "Acknowledge",
      "Slave device busy",
      "Negative acknowledge",
      "Memory parity error",
      "",
      "Gateway path unavailable",
      "Gateway target device failed to respond",
  };
  const QString number = QStringLiteral("%1").arg(code, 2, 16, QLatin1Char('0')).toUpper();
  // Code 0, 9, anything from 12 up or a negative code reads "Unknown exception"; the number is
  // hexadecimal, so 10 shows as "0A".
  const bool known = code > 0 && code < static_cast<int>(std::size(kNames)) && *kNames[code];
  return QStringLiteral("Exception %1: %2")
      .arg(number, known ? QString::fromLatin1(kNames[code]) : QStringLiteral("Unknown exception"));
}

// exchange sets the flag and returns its old value in one step; the destructor stores that value
// back.
SingleAttemptScope::SingleAttemptScope(LinkState& link)
    : link_(link), saved_(link.SingleAttempt.exchange(true)) {}

SingleAttemptScope::~SingleAttemptScope() {
  link_.SingleAttempt = saved_;
}

}  // namespace tessar
