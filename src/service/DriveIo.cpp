/*
 * Reads one refresh of a drive's I/O registers, turns the words into texts and switch states, and
 * changes single bits and analog outputs. DriveIoFactsOf copies what a refresh needs out of
 * AppState, so that ReadDriveIo touches only the master. Every read goes through ReadWord, which
 * gives nothing on failure rather than a value from an earlier read.
 */
#include "service/DriveIo.h"

#include <string>

#include "app/AppState.h"
#include "comm/ModbusMaster.h"

namespace tessar {

namespace {

std::optional<uint16_t> ReadWord(ModbusMaster& master, int node, int reg) {
  ReadResult result;
  if (master.ReadNWords(node, reg, 1, result) != 0) return std::nullopt;
  return static_cast<uint16_t>(result.value & 0xFFFF);
}

}  // namespace

DriveIoFacts DriveIoFactsOf(const AppState& app) {
  DriveIoFacts facts;
  facts.node = app.link.NodeId;
  facts.driveType = app.identity.DriveType;
  facts.firmwareWord = app.identity.FirmwareWord;
  facts.hasAnalogIn = app.link.HasAnalogIn;
  facts.k7bBoard = app.link.IsK7BBoard;
  facts.n682Board = app.link.IsN682Board;
  return facts;
}

DriveIoSnapshot ReadDriveIo(ModbusMaster& master, const DriveIoFacts& facts) {
  DriveIoSnapshot out;
  out.readFrom = std::chrono::steady_clock::now();
  const int node = facts.node;
  // Both analog inputs are read on every drive; the K filters are read only where HasAnalogIn is
  // set.
  for (int i = 0; i < 2; ++i)
    out.analogIn[static_cast<size_t>(i)] = ReadWord(master, node, kAnalogInRegister + i);
  out.filtersRead = facts.hasAnalogIn;
  if (facts.hasAnalogIn) {
    for (int i = 0; i < 2; ++i)
      out.kFilter[static_cast<size_t>(i)] = ReadWord(master, node, kAnalogKFilterRegister[i]);
  }
  out.b0Inputs = ReadWord(master, node, facts.b0InputsRegister());
  out.b0Outputs = ReadWord(master, node, kB0OutputsRegister);
  out.dips = ReadWord(master, node, kDipsRegister);
  // A type 18 drive shows its rotary switches but reads them only from firmware word 0x132 on.
  // Type 18 with firmware 0x132, on a K7B board with analog inputs, makes 2+2+3+1+4 = 12 reads.
  out.rotoShown = facts.driveType == 18;
  out.rotoRead = out.rotoShown && facts.firmwareWord >= kRotoSwitchesFirmware;
  if (out.rotoRead) out.roto = ReadWord(master, node, kRotoSwitchesRegister);
  out.b1 = facts.hasB1();
  if (out.b1) {
    out.b1Inputs = ReadWord(master, node, kB1InputsRegister);
    out.b1Outputs = ReadWord(master, node, kB1OutputsRegister);
    for (int i = 0; i < 2; ++i)
      out.analogOut[static_cast<size_t>(i)] = ReadWord(master, node, kAnalogOutRegister + i);
  }
  out.typesRead = facts.hasAnalogTypes();
  if (out.typesRead) {
    for (int i = 0; i < 2; ++i)
      out.analogType[static_cast<size_t>(i)] = ReadWord(master, node, kAnalogTypeRegister + i);
  }
  return out;
}

QString AnalogInText(uint16_t raw) {
  // The word is read as signed: 0xFFFF gives "-1", and 0x0064 gives "100".
  return QString::number(static_cast<int16_t>(raw));
}

int AnalogTypeIndex(uint16_t type) {
  return type == 1 ? 1 : 0;
}

QString AnalogTypeText(uint16_t type) {
  return AnalogTypeIndex(type) == 1 ? QStringLiteral("Potentiometer")
                                    : QStringLiteral("Differential \u00B110V");
}

bool Dip1Switch(uint16_t dips, int number) {
  // Switch 1 is bit 7 and switch 8 is bit 0; a number outside 1..8 gives false.
  return number >= 1 && number <= 8 && (dips >> (8 - number) & 1) != 0;
}

bool Dip2Switch(uint16_t dips, int number) {
  // Switch 1 is bit 11 and switch 4 is bit 8.
  return number >= 1 && number <= 4 && (dips >> (12 - number) & 1) != 0;
}

QString RotoSwitchText(uint16_t roto, int number) {
  // Switch 1 is the lowest nibble: 0x12AB gives "B" for switch 1 and "1" for switch 4.
  const int digit = roto >> (4 * (number - 1)) & 0xF;
  return QString::number(digit, 16).toUpper();
}

IoToggleResult SetIoBit(ModbusMaster& master, int node, int reg, int bit, bool on) {
  // Read, change one bit, write: 0x0005 with bit 1 on gives 0x0007, and with bit 0 off gives
  // 0x0004.
  const auto value = ReadWord(master, node, reg);
  if (!value) return IoToggleResult::ReadFailed;
  const auto mask = static_cast<uint16_t>(1u << bit);
  const auto word = static_cast<uint16_t>(on ? (*value | mask) : (*value & ~mask));
  if (master.WriteNWords(node, reg, 1, &word) != 0) return IoToggleResult::WriteFailed;
  return IoToggleResult::Done;
}

IoToggleResult ToggleIoBit(ModbusMaster& master, int node, int reg, int bit) {
  const auto value = ReadWord(master, node, reg);
  if (!value) return IoToggleResult::ReadFailed;
  // XOR flips the one bit: 0x0005 with bit 2 gives 0x0001.
  const auto word = static_cast<uint16_t>(*value ^ (1u << bit));
  if (master.WriteNWords(node, reg, 1, &word) != 0) return IoToggleResult::WriteFailed;
  return IoToggleResult::Done;
}

NumberField AnalogOutField(int output) {
  return RegisterField("Analog Output #" + std::to_string(output), 1, FieldSign::Either);
}

int WriteAnalogOut(ModbusMaster& master, int node, int output, int32_t value) {
  // Output 0 goes to 0x1112 and output 1 to 0x1113; the result is whatever WriteNWords returns.
  const auto word = static_cast<uint16_t>(value & 0xFFFF);
  return master.WriteNWords(node, kAnalogOutRegister + output, 1, &word);
}

int WriteSimulatedInputs(ModbusMaster& master, int node, bool on) {
  const uint16_t word = on ? 1 : 0;
  return master.WriteNWords(node, kSimulatedInputsRegister, 1, &word);
}

std::optional<bool> ReadSimulatedInputs(ModbusMaster& master, int node) {
  const auto value = ReadWord(master, node, kSimulatedInputsRegister);
  if (!value) return std::nullopt;
  // Any non-zero word counts as on.
  return *value != 0;
}

}  // namespace tessar
