// The parsers of typed values that tessar-cli reads (registers, values, decimal numbers,
// typed integers and speeds, addresses, octets, time-outs, subnets, object addresses and
// entry values) on any text and any bounds. A result always lies within the bounds asked
// for; the number printed back in each notation the parser knows parses to itself; and no
// text makes the arithmetic overflow (UndefinedBehaviorSanitizer watches).
#include <QString>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <string>

#include "FuzzInput.h"
#include "cli/CliValues.h"
#include "motion/DirectCommands.h"
#include "motion/IndexedObject.h"
#include "service/DeviceConfig.h"
#include "service/NetworkScan.h"

namespace {

// Both bounds are drawn from this table independently, so the minimum can exceed the maximum; the
// entries sit on the edges of the usual signed and unsigned widths, and UINT32_MAX still fits an
// int64_t.
constexpr int64_t kBounds[] = {INT64_MIN, INT32_MIN, -32768, -1,        0,          1,
                               127,       255,       65535,  INT32_MAX, UINT32_MAX, INT64_MAX};

template <typename... Args>
std::string Printed(const char* format, Args... args) {
  // 64 bytes hold any 64-bit number in decimal or hex with its prefix or suffix; snprintf
  // truncates rather than overruns.
  char text[64];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

void CheckRegister(const std::string& text) {
  const auto reg = tessar::ParseRegister(text);
  if (!reg) return;
  FUZZ_CHECK(*reg >= 0 && *reg <= 0xFFFF);
  // The same register must come back from every hex spelling: bare, lower case, zero-padded, with
  // a 0x or 0X prefix and with an H or h suffix.
  for (const char* format : {"%X", "%x", "%04X", "0x%X", "0X%x", "%XH", "%xh"})
    FUZZ_CHECK(tessar::ParseRegister(Printed(format, static_cast<unsigned>(*reg))) == reg);
}

void CheckValue(const std::string& text, int64_t minimum, int64_t maximum) {
  const auto value = tessar::ParseValue(text, minimum, maximum);
  if (!value) return;
  FUZZ_CHECK(*value >= minimum && *value <= maximum);
  FUZZ_CHECK(tessar::ParseValue(std::to_string(*value), minimum, maximum) == value);
  // Hex is tried only for non-negative values, since a negative one cast to uint64_t would print
  // as a huge number outside the bounds.
  if (*value >= 0) {
    FUZZ_CHECK(tessar::ParseValue(Printed("0x%" PRIX64, static_cast<uint64_t>(*value)), minimum,
                                  maximum) == value);
    FUZZ_CHECK(tessar::ParseValue(Printed("%" PRIx64 "h", static_cast<uint64_t>(*value)), minimum,
                                  maximum) == value);
  }
}

void CheckDecimal(const std::string& text, int64_t minimum, int64_t maximum) {
  const auto value = tessar::ParseDecimal(text, minimum, maximum);
  if (!value) return;
  FUZZ_CHECK(*value >= minimum && *value <= maximum);
  FUZZ_CHECK(tessar::ParseDecimal(std::to_string(*value), minimum, maximum) == value);
}

void CheckTypedInteger(const std::string& text) {
  const auto value = tessar::ParseTypedInteger(QString::fromLatin1(text));
  if (!value) return;
  FUZZ_CHECK(tessar::ParseTypedInteger(QString::number(*value)) == value);
  // The value is printed as 32-bit two's complement with an H suffix, so the check demands that a
  // negative result such as -1 comes back from "FFFFFFFFH".
  FUZZ_CHECK(tessar::ParseTypedInteger(QString::fromStdString(
                 Printed("%" PRIX32 "H", static_cast<uint32_t>(*value)))) == value);
}

void CheckSpeed(const std::string& text, bool rpm, int32_t stepsPerRevolution) {
  // Each text is parsed against the number fields of both velocity objects, since their ranges can
  // differ.
  for (const auto object :
       {tessar::DirectObject::MinVelocity, tessar::DirectObject::ProfileVelocity}) {
    const tessar::NumberField field = tessar::DirectFieldOf(object);
    const auto hz = tessar::ParseSpeed(QString::fromLatin1(text), rpm, stepsPerRevolution, field);
    if (!hz) continue;
    FUZZ_CHECK(*hz >= field.lowest() && *hz <= field.highest());
    if (rpm) continue;  // in RPM only the conversion and the range are watched
    // In Hz the shown text is parsed again with the same steps per revolution and must give the
    // same result.
    const QString shown = tessar::SpeedText(static_cast<int32_t>(*hz), false, stepsPerRevolution);
    FUZZ_CHECK(tessar::ParseSpeed(shown, false, stepsPerRevolution, field).value == hz.value);
  }
}

void CheckAddresses(const std::string& text) {
  if (const auto address = tessar::ParseDottedAddress(text)) {
    FUZZ_CHECK(tessar::ParseDottedAddress(tessar::DottedAddress(*address)) == address);
  }
  if (const auto octet = tessar::ParseOctet(text)) {
    FUZZ_CHECK(tessar::ParseOctet(std::to_string(*octet)) == octet);
  }
  if (const auto timeout = tessar::ParseTimeout(text)) {
    FUZZ_CHECK(tessar::ParseTimeout(std::to_string(*timeout)) == timeout);
  }
  // A subnet is three octets; printed dotted and parsed again, it must fill the same three octets.
  std::array<uint8_t, 3> octets{};
  if (tessar::ParseScanSubnet(text, &octets)) {
    std::array<uint8_t, 3> again{};
    FUZZ_CHECK(tessar::ParseScanSubnet(
        Printed("%u.%u.%u", unsigned{octets[0]}, unsigned{octets[1]}, unsigned{octets[2]}),
        &again));
    FUZZ_CHECK(again == octets);
  }
}

void CheckObjectAddress(const std::string& text) {
  if (const auto address = tessar::ParseObjectAddress(text)) {
    const auto again = tessar::ParseObjectAddress(tessar::FormatObjectAddress(*address));
    FUZZ_CHECK(again && again->index == address->index && again->subindex == address->subindex);
  }
  if (const auto value = tessar::ParseEntryValue(text)) {
    FUZZ_CHECK(tessar::ParseEntryValue(std::to_string(*value)) == value);
    FUZZ_CHECK(tessar::ParseEntryValue(Printed("%" PRIX32 "H", *value)) == value);
    FUZZ_CHECK(tessar::ParseEntryValue(Printed("0x%" PRIx32, *value)) == value);
    // The same 32 bits read as a signed number must also be accepted, so 0xFFFFFFFF must parse
    // back from "-1".
    const auto asSigned = static_cast<int32_t>(*value);
    FUZZ_CHECK(tessar::ParseEntryValue(std::to_string(asSigned)) == value);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzInput input(data, size);
  // The first byte picks the check, the next two pick the bounds, and a word gives the steps per
  // revolution; whatever is left is the text.
  const uint8_t which = input.byte();
  const int64_t minimum = kBounds[input.byte() % std::size(kBounds)];
  const int64_t maximum = kBounds[input.byte() % std::size(kBounds)];
  const auto steps = static_cast<int32_t>(input.word()) + 1;  // 1..65536
  const auto rest = input.rest();
  const std::string text(rest.begin(), rest.end());
  switch (which % 8) {
    case 0:
      CheckRegister(text);
      break;
    case 1:
      CheckValue(text, minimum, maximum);
      break;
    case 2:
      CheckDecimal(text, minimum, maximum);
      break;
    case 3:
      CheckTypedInteger(text);
      break;
    // Cases 4 and 5 both run the speed check, 5 in RPM and 4 in Hz; the default takes the
    // remaining selector 7.
    case 4:
    case 5:
      CheckSpeed(text, which % 8 == 5, steps);
      break;
    case 6:
      CheckAddresses(text);
      break;
    default:
      CheckObjectAddress(text);
      break;
  }
  return 0;
}
