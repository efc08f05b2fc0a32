// Indexed object access: an entry of the drive's CANopen object dictionary reached over
// Modbus through the gateway registers: the index goes to 0xFE00, the subindex to 0xFE01, and
// the 32-bit value (high word first) is read from or written to 0xFE02. Each step is a whole
// exchange of the master; the first that fails ends the access and the later ones are not
// sent, so a value never goes to an entry other than the one asked for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tessar {

class ModbusMaster;
struct LinkState;

inline constexpr int kIndexRegister = 0xFE00;
inline constexpr int kSubindexRegister = 0xFE01;
inline constexpr int kIndexedValueRegister = 0xFE02;

// The step of an access that failed.
enum class IndexedStep { None, Index, Subindex, Value };
const char* IndexedStepName(IndexedStep step);

class IndexedObjectAccess {
 public:
  IndexedObjectAccess(ModbusMaster& master, LinkState& link) : master_(master), link_(link) {}

  // 0 = success, with the value in RxValue and IndexedObjectValue; 1 = failure.
  int ReadIndexedObject(int node, uint16_t index, uint8_t subindex);
  // 0 = success; 1 = failure.
  int WriteIndexedObject(int node, uint16_t index, uint8_t subindex, uint32_t value);

  // The step that ended the last access, None after a success.
  IndexedStep failedStep() const { return failed_; }

 private:
  int select(int node, uint16_t index, uint8_t subindex);

  ModbusMaster& master_;
  LinkState& link_;
  IndexedStep failed_ = IndexedStep::None;
};

struct ObjectAddress {
  uint16_t index = 0;
  uint8_t subindex = 0;
};

// "6041:00", "0x6060:0", "6041h:0", "6041.0": index and subindex in hexadecimal as CANopen
// users write them; nothing when the text is not such an address.
std::optional<ObjectAddress> ParseObjectAddress(const std::string& text);
// "6041:00" as the program shows an address.
std::string FormatObjectAddress(ObjectAddress address);

// A 32-bit entry value: decimal (negative ones as their two's complement), or hexadecimal
// with an H suffix or a 0x prefix; nothing when the text is not one or does not fit 32 bits.
std::optional<uint32_t> ParseEntryValue(const std::string& text);

}  // namespace tessar
