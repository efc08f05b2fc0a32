/*
 * Carries out the gateway access declared in the header and parses and formats object addresses
 * and entry values. Every read or write first calls select, which writes the index word and then
 * the subindex word; the value exchange at the value register follows only when both succeed. The
 * step that failed is kept in failed_, which every access resets to None first. The plain read
 * copies the link's RxValue into IndexedObjectValue. The overload taking a ReadResult touches
 * neither.
 */
#include "motion/IndexedObject.h"

#include <cctype>
#include <charconv>
#include <cstdio>

#include "comm/LinkState.h"
#include "comm/ModbusMaster.h"

namespace tessar {

namespace {

// Strips leading and trailing whitespace. The casts to unsigned char keep bytes above 127 from
// reaching isspace as negative values.
std::string trimmed(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
    ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
    --end;
  return text.substr(begin, end - begin);
}

// Hex digits only, at most `maxValue`.
std::optional<uint32_t> hexNumber(std::string text, uint32_t maxValue) {
  // The prefix is dropped only when something follows it. "0x" alone stays, from_chars stops at
  // the 'x', and the end check rejects it.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    text = text.substr(2);
  // Prefix and suffix may both be present: "0x6041h" reads as 6041. A lone "h" leaves nothing and
  // fails below.
  if (!text.empty() && (text.back() == 'h' || text.back() == 'H')) text.pop_back();
  // More than 8 digits could not fit 32 bits.
  if (text.empty() || text.size() > 8) return std::nullopt;
  uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  // from_chars takes no sign, so "-1" fails. The end check rejects trailing junk: "60G1" would
  // stop after "60". The limit rejects "10000" as an index (0x10000 > 0xFFFF).
  if (error != std::errc{} || end != text.data() + text.size() || value > maxValue)
    return std::nullopt;
  return value;
}

}  // namespace

// The text for the failed step in messages. A value outside the enum gives "?".
const char* IndexedStepName(IndexedStep step) {
  switch (step) {
    case IndexedStep::None:
      return "none";
    case IndexedStep::Index:
      return "writing the index to FE00H";
    case IndexedStep::Subindex:
      return "writing the subindex to FE01H";
    case IndexedStep::Value:
      return "the value at FE02H";
  }
  return "?";
}

// Writes each word on its own, index first. If the index write fails, the subindex is never sent.
int IndexedObjectAccess::select(int node, uint16_t index, uint8_t subindex) {
  const uint16_t words[] = {index, subindex};
  if (master_.WriteNWords(node, kIndexRegister, 1, &words[0]) != 0) {
    failed_ = IndexedStep::Index;
    return 1;
  }
  if (master_.WriteNWords(node, kSubindexRegister, 1, &words[1]) != 0) {
    failed_ = IndexedStep::Subindex;
    return 1;
  }
  return 0;
}

int IndexedObjectAccess::ReadIndexedObject(int node, uint16_t index, uint8_t subindex) {
  failed_ = IndexedStep::None;
  if (select(node, index, subindex) != 0) return 1;
  if (master_.ReadNWords(node, kIndexedValueRegister, 2) != 0) {
    failed_ = IndexedStep::Value;
    return 1;
  }
  // Per the header, a successful plain read leaves the value in both RxValue and
  // IndexedObjectValue.
  link_.IndexedObjectValue = link_.RxValue;
  return 0;
}

int IndexedObjectAccess::ReadIndexedObject(int node, uint16_t index, uint8_t subindex,
                                           ReadResult& result) {
  failed_ = IndexedStep::None;
  if (select(node, index, subindex) != 0) return 1;
  if (master_.ReadNWords(node, kIndexedValueRegister, 2, result) != 0) {
    failed_ = IndexedStep::Value;
    return 1;
  }
  return 0;
}

int IndexedObjectAccess::WriteIndexedObject(int node, uint16_t index, uint8_t subindex,
                                            uint32_t value) {
  failed_ = IndexedStep::None;
  if (select(node, index, subindex) != 0) return 1;
  if (master_.WriteNWords(node, kIndexedValueRegister, 2, &value) != 0) {
    failed_ = IndexedStep::Value;
    return 1;
  }
  return 0;
}

// Splits at the first ':' or '.', so "6041.0" and "0x6060:0" both work. "6041:0.1" fails because
// its subindex text "0.1" is not hex.
std::optional<ObjectAddress> ParseObjectAddress(const std::string& input) {
  const std::string text = trimmed(input);
  const size_t separator = text.find_first_of(":.");
  if (separator == std::string::npos) return std::nullopt;
  const auto index = hexNumber(trimmed(text.substr(0, separator)), 0xFFFF);
  const auto subindex = hexNumber(trimmed(text.substr(separator + 1)), 0xFF);
  if (!index || !subindex) return std::nullopt;
  return ObjectAddress{static_cast<uint16_t>(*index), static_cast<uint8_t>(*subindex)};
}

std::string FormatObjectAddress(ObjectAddress address) {
  char text[16];
  // "FFFF:FF" is the longest output and fits the buffer. {0x6041, 0} gives "6041:00".
  std::snprintf(text, sizeof text, "%04X:%02X", address.index, address.subindex);
  return text;
}

std::string ObjectName(ObjectAddress address) {
  char text[16];
  // The subindex has no padding: {0x607A, 0} gives "607Ah.0".
  std::snprintf(text, sizeof text, "%04Xh.%X", address.index, address.subindex);
  return text;
}

NumberField RawEntryField(ObjectAddress address) {
  return RegisterField("Object " + ObjectName(address), 2, FieldSign::Either);
}

// A failed parse passes ParseTypedNumber's message on unchanged. A success keeps the number as its
// 32-bit pattern, so -1 becomes 0xFFFFFFFF.
EntryValue ParseEntryValue(const std::string& text, const NumberField& field) {
  const TypedNumber number = ParseTypedNumber(text, field);
  if (!number) return {std::nullopt, number.message};
  // Two's complement in 32 bits, whatever the entry's width: the drive takes the low bits.
  return {static_cast<uint32_t>(*number), {}};
}

// The default address serves only to build the field. The message is dropped and only the value is
// kept.
std::optional<uint32_t> ParseEntryValue(const std::string& text) {
  return ParseEntryValue(text, RawEntryField({})).value;
}

}  // namespace tessar
