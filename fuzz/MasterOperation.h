// What the two master targets share: the size and data of a register operation as the input
// chooses them, and the marks that show whether a failed operation left anything behind.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "FuzzInput.h"
#include "comm/LinkState.h"
#include "comm/ModbusMaster.h"

namespace fuzz {

// Filled into the value and the buffer before each operation: what a failure must leave.
inline constexpr int32_t kOldValue = 0x5A5A5A5A;
inline constexpr uint8_t kOldByte = 0xA5;

inline void PutWord(std::vector<uint8_t>& out, unsigned value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

enum class Function { Read, WriteMany, WriteOne, None };

// The number of registers of an operation (1, 2, 3..the most the function takes, or a few),
// and for a write its register values in wire order.
inline void ChooseWordsAndData(FuzzInput& input, Function function, int& words,
                               std::vector<uint8_t>& data) {
  const bool read = function == Function::Read;
  const int maxWords = read ? tessar::kMaxReadWords : tessar::kMaxWriteWords;
  switch (input.below(4)) {
    case 0:
      words = 1;
      break;
    case 1:
      words = 2;
      break;
    case 2:
      words = 3 + static_cast<int>(input.below(static_cast<unsigned>(maxWords - 2)));
      break;
    default:
      words = 1 + static_cast<int>(input.below(8));
      break;
  }
  if (function == Function::WriteOne) words = 1;
  data.clear();
  if (function == Function::WriteMany || function == Function::WriteOne) {
    for (int i = 0; i < 2 * words; ++i)
      data.push_back(input.byte());
  }
}

// Marks the master's shared value and buffer and `result` as old, then runs one operation
// (the ReadResult form of a read when `ownResult`); returns what the master returned. A
// write of one or two registers goes in the host-order form those take.
inline int RunOnMaster(tessar::ModbusMaster& master, tessar::LinkState& link, Function function,
                       int node, int reg, int words, const std::vector<uint8_t>& data,
                       bool ownResult, tessar::ReadResult& result) {
  link.RxValue = kOldValue;
  std::memset(master.RxBuffer, kOldByte, sizeof master.RxBuffer);
  result.value = kOldValue;
  result.bytes.fill(kOldByte);
  const auto wordAt = [&data](size_t at) {
    return static_cast<uint16_t>(data[at] << 8 | data[at + 1]);
  };
  switch (function) {
    case Function::Read:
      return ownResult ? master.ReadNWords(node, reg, words, result)
                       : master.ReadNWords(node, reg, words);
    case Function::WriteMany:
      if (words == 1) {
        const uint16_t word = wordAt(0);
        return master.WriteNWords(node, reg, 1, &word);
      }
      if (words == 2) {
        const uint32_t value = static_cast<uint32_t>(wordAt(0)) << 16 | wordAt(2);
        return master.WriteNWords(node, reg, 2, &value);
      }
      return master.WriteNWords(node, reg, words, data.data());
    case Function::WriteOne: {
      const uint16_t word = wordAt(0);
      return master.WriteOneWord(node, reg, &word);
    }
    case Function::None:
      break;
  }
  return 1;
}

}  // namespace fuzz
