/*
 * Turns the drive's raw error-history bytes into list lines. ErrorText maps a code to its text,
 * and WorkingTimeText formats seconds as hours, minutes and seconds. ErrorHistoryLines walks the
 * eight records newest first, skips empty ones, and joins each padded text with either the
 * absolute working time or the time elapsed up to currentSeconds. The functions hold no state and
 * can be called in any order.
 */
#include "main/ErrorHistory.h"

#include <cstdio>
#include <cstdlib>

namespace tessar {

namespace {

// clang-format off
constexpr const char* kErrorTexts[] = {
    "NO ERROR",  // 00
    "DIVIDE 0",  // 01
    "STACK FULL",  // 02
    "TOO MANY RET",  // 03
    "LINE NOT EXIST",  // 04
    "NO PROGRAM IN MEMORY",  // 05
    "VARIABLE NUMBER OUT RANGE",  // 06
    "TOO MANY BREAKPOINTS",  // 07
    "VALUE OUT RANGE",  // 08
    "NOT RECOGNIZED COMMAND",  // 09
    "END OF PROGRAM EXECUTION",  // 0A
    "TOO MANY ARGUMENTS",  // 0B
    "VARIABLE VALUE OUT OF RANGE",  // 0C
    "SPEED TOO HIGH",  // 0D
    "NOT VALID STEPS PER REV",  // 0E
    "NOT ALLOCATED MEMORY",  // 0F
    "OUT OF MEMORY",  // 10
    "NOT RECOGNIZED INTERRUPT",  // 11
    "CPU BUS ERROR",  // 12
    "ILLEGAL INSTRUCTION",  // 13
    "SPURIOUS INTERRUPT",  // 14
    "THERMAL PROTECTION",  // 15
    "VOLTAGE PROTECTION",  // 16
    "CURRENT PROTECTION",  // 17
    "AC FAIL",  // 18
    "SYSTEM HALTED",  // 19
    "WATCHDOG OCCURRED",  // 1A
    "CAN BUS COMMUNICATION ERROR",  // 1B
    "IRQ6 OCCURRED",  // 1C
    "ERROR PROGRAMMING/ERASING EXT FLASH",  // 1D
    "SYSTEM SWITCHED OFF",  // 1E
    "IRQ7 OCCURRED",  // 1F
    "MISSING SETUP",  // 20
    "RESET SYSTEM!",  // 21
    "ERROR PROGRAMMING/ERASING INT FLASH",  // 22
    "SETUP DISABLED",  // 23
    "OBJECT NOT AVAILABLE",  // 24
    "NOT DEFINED INTERRUPT VECTOR",  // 25
    "VARIABLE INTERRUPTS BUFFER FULL",  // 26
    "A/D CONVERTER FAILURE",  // 27
    "MISSING CALIBRATION",  // 28
    "CPU NMI",  // 29
    "CPU STACK OVERFLOW",  // 2A
    "CPU STACK UNDERFLOW",  // 2B
    "CPU UNDEFINED OPCODE",  // 2C
    "CPU PROTECTION FAULT",  // 2D
    "CPU ILLEGAL WORD OPERAND ACCESS",  // 2E
    "CPU ILLEGAL INSTRUCTION ACCESS",  // 2F
    "CPU ILLEGAL EXTERNAL BUS ACCESS",  // 30
    "STORED DATA LOST!",  // 31
    "VOLTAGE RIPPLE OUT OF RANGE",  // 32
    "OPEN PHASE",  // 33
    "LOW BATTERY",  // 34
    "CAN BUS INITIALIZATION ERROR",  // 35
    "NOT VALID MOTOR PARAMETERS",  // 36
    "UNAVAILABLE HW RESOURCE",  // 37
    "STEP TIME OVERRUN",  // 38
    "HARDWARE RESET",  // 39
    "MASKABLE INTERRUPT LEVEL1",  // 3A
    "MASKABLE INTERRUPT LEVEL2",  // 3B
    "MASKABLE INTERRUPT LEVEL3",  // 3C
    "MASKABLE INTERRUPT LEVEL4",  // 3D
    "MASKABLE INTERRUPT LEVEL5",  // 3E
    "MASKABLE INTERRUPT LEVEL6",  // 3F
    "SW",  // 40
    "MISALIGNED LONGWORD ACCESS",  // 41
    "ONCE STEP COUNTER",  // 42
    "ONCE BREAKPOINT UNIT",  // 43
    "ONCE TRACE BUFFER",  // 44
    "ONCE RX EMPTY",  // 45
    "ONCE RX FULL",  // 46
    "RESERVED 0",  // 47
    "INT LVI",  // 48
    "INT PLL",  // 49
    "INT HFM ERR",  // 4A
    "INT HFM CC",  // 4B
    "INT HFM CBE",  // 4C
    "MSCAN INTERRUPT",  // 4D
    "GPIO INTERRUPT",  // 4E
    "QSPI INTERRUPT",  // 4F
    "QSCI INTERRUPT",  // 50
    "I2C INTERRUPT",  // 51
    "TMR INTERRUPT",  // 52
    "CMP INTERRUPT",  // 53
    "PIT INTERRUPT",  // 54
    "ADC INTERRUPT",  // 55
    "PWM INTERRUPT",  // 56
    "LP INTERRUPT",  // 57
    "BAD TRAP 30 USER SW INT",  // 58
    "EEPROM R/W ERROR",  // 59
    "MOTOR THERMAL PROTECTION",  // 5A
    "MOTOR PARAMETERS OUT OF RANGE ",  // 5B
    "ADC OFFSETS OUT OF RANGE ",  // 5C
    "KVPLC APPLICATION ERROR",  // 5D
    "ENCODER CALIBRATION ERROR",  // 5E, ours
    "MOTOR FEEDBACK ERROR",  // 5F
    "FOLLOWING ERROR",  // 60, ours
    "MOTOR STALL DETECTED",  // 61, ours
    "EEPROM WRITE OVERRUN",  // 62
    "MOTOR IMPACTED",  // 63
    "IP 402 TIMEOUT SYNC",  // 64
    "FORWARD LIMIT SWITCH REACHED",  // 65
    "BACKWARD LIMIT SWITCH REACHED",  // 66
    "GUARDING FAIL",  // 67
    "MISSING TORQUE ENABLE",  // 68
    "I2T EMERGENCY",  // 69
};
// clang-format on
static_assert(std::size(kErrorTexts) == 0x6A);

}  // namespace

// Codes 0 to 0x69 index the table directly; anything else, negative codes included, falls through
// to the formatted text.
std::string ErrorText(int code) {
  if (code >= 0 && code < static_cast<int>(std::size(kErrorTexts))) return kErrorTexts[code];
  char text[48];
  // Only the low byte is printed: code 0x6A gives "Undefined Error #6AH !" with its trailing
  // spaces, 0x16A gives the same text, and -1 gives "#FFH".
  std::snprintf(text, sizeof text, "Undefined Error #%02XH !        ", code & 0xFF);
  return text;
}

// Division truncates toward zero, so for a negative input every part is negative or zero and
// std::llabs makes each positive: 3725 gives "1h.2m.5s", and -3725 gives hours -1, minutes -2 and
// seconds -5, printed as the same "1h.2m.5s".
std::string WorkingTimeText(int64_t seconds) {
  const int64_t hours = seconds / 3600;
  const int64_t minutes = seconds % 3600 / 60;
  const int64_t rest = seconds % 60;
  char text[64];
  std::snprintf(text, sizeof text, "%lldh.%lldm.%llds", static_cast<long long>(std::llabs(hours)),
                static_cast<long long>(std::llabs(minutes)),
                static_cast<long long>(std::llabs(rest)));
  return text;
}

std::vector<std::string> ErrorHistoryLines(const std::array<uint8_t, kErrorHistoryBytes>& bytes,
                                           uint32_t currentSeconds, bool relative) {
  std::vector<std::string> lines;
  // Counts down so that record 7 comes first in the list.
  for (int record = kErrorRecords - 1; record >= 0; --record) {
    const uint8_t* r = bytes.data() + 8 * record;
    const int code = r[3];
    // A code of 0 marks an unused record; if all eight codes are 0 the list comes back empty.
    if (code == 0) continue;
    // Bytes 4..7 are little-endian: bytes 0x10, 0x0E, 0x00, 0x00 give 0x0E10, which is 3600
    // seconds.
    const uint32_t time = static_cast<uint32_t>(r[4]) | static_cast<uint32_t>(r[5]) << 8 |
                          static_cast<uint32_t>(r[6]) << 16 | static_cast<uint32_t>(r[7]) << 24;
    char padded[64];
    // Left-justified to at least 30 characters so the times line up; a longer text, such as the
    // 35-character external flash one, is kept whole and pushes its time to the right.
    std::snprintf(padded, sizeof padded, "%-30s", ErrorText(code).c_str());
    std::string line = padded;
    if (relative) {
      // Widening the record time to int64_t before subtracting keeps the difference signed instead
      // of letting it wrap as uint32_t: time 1000 and currentSeconds 4600 give -3600, written as "
      // at -1h.0m.0s".
      line += " at -" + WorkingTimeText(static_cast<int64_t>(time) - currentSeconds);
    } else {
      line += " at " + WorkingTimeText(time);
    }
    lines.push_back(line);
  }
  return lines;
}

}  // namespace tessar
