// Indexed object access: an entry of the drive's CANopen object dictionary reached over
// Modbus through the gateway registers: the index goes to 0xFE00, the subindex to 0xFE01, and
// the 32-bit value (high word first) is read from or written to 0xFE02. Each step is a whole
// exchange of the master; the first that fails ends the access and the later ones are not
// sent, so a value never goes to an entry other than the one asked for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "comm/ModbusMaster.h"
#include "objects/TypedNumber.h"

namespace tessar {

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
  // The same for a thread other than the user-interface thread: the value goes to `result`
  // only, neither to RxValue nor to IndexedObjectValue.
  int ReadIndexedObject(int node, uint16_t index, uint8_t subindex, ReadResult& result);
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

// "607Ah.0": an entry as the windows name it in their messages and captions.
std::string ObjectName(ObjectAddress address);

// An entry whose type nothing tells: any 32-bit pattern, as a signed or an unsigned number
// (-2147483648..4294967295), named "Object 2000h.0".
NumberField RawEntryField(ObjectAddress address);

// A value typed for an entry, as the gateway carries it: 32 bits, a negative number as its
// two's complement. Or the message that says why the text is none.
struct EntryValue {
  std::optional<uint32_t> value;
  std::string message;

  explicit operator bool() const { return value.has_value(); }
  uint32_t operator*() const { return *value; }
};

// The whole text as a number of `field`'s type: decimal, or hexadecimal with an H suffix or a
// 0x prefix (the entry's bit pattern).
EntryValue ParseEntryValue(const std::string& text, const NumberField& field);
// Any 32-bit value (a raw entry); nothing when the text is not one.
std::optional<uint32_t> ParseEntryValue(const std::string& text);

}  // namespace tessar
