/*
 * Holds the three LED tables of the drive-status window and the test that decides whether an LED
 * is lit. Each row names the drive value it reads, the bit within it, its label, and its colours
 * for set and clear. The window takes the rows in table order from the three span accessors. It
 * passes each row, together with one LedValues snapshot, to LedIsSet.
 */
#include "main/StatusLeds.h"

namespace tessar {

namespace {

// Short aliases keep each table row on one line.
constexpr LampColor Red = LampColor::Red;
constexpr LampColor Green = LampColor::Green;
constexpr LampColor Grey = LampColor::Grey;

// clang-format off
constexpr LedLayout kStatus[] = {
    {"S0",  LedSource::Status, 0,  " Drive Thermal Protection:",   Red, Green},
    {"S1",  LedSource::Status, 1,  " Drive Voltage Protection:",   Red, Green},
    {"S2",  LedSource::Status, 2,  " Current Protection:",         Red, Green},
    {"S3",  LedSource::Status, 3,  " Watchdog Occurred:",          Red, Green},
    {"S4",  LedSource::Status, 4,  " Internal Software Error:",    Red, Green},
    {"S5",  LedSource::Status, 5,  " Motor Running:",              Red, Green},
    {"S6",  LedSource::Status, 6,  " User Software Error:",        Red, Green},
    {"S7",  LedSource::Status, 7,  " Open Phase:",                 Red, Green},
    {"S8",  LedSource::Status, 8,  " Application Execution:",      Red, Green},
    {"S9",  LedSource::Status, 9,  " EEPROM Fail:",                Red, Green},
    {"S10", LedSource::Status, 10, " Missing OS:",                 Red, Green},
    {"S11", LedSource::Status, 11, " Current Regulation Prot.:",   Red, Green},
    {"S12", LedSource::Status, 12, " Warn Drv Volt. Near Lim.:",   Red, Green},
    {"S13", LedSource::Status, 13, " Warn Drv Temp. Near Lim.:",   Red, Green},
    {"S14", LedSource::Status, 14, " Warn Voltage Ripple:",        Red, Green},
    {"S15", LedSource::Status, 15, " Warn Current Ripple:",        Red, Green},
    {"S16", LedSource::Status, 16, " Missing Calibration:",        Red, Green},
    {"E7",  LedSource::Error,  7,  " Open Transistor Protection:", Red, Green},
    {"S17", LedSource::Status, 17, " Warn EEPROM Write Ovr:",      Red, Green},
    {"S18", LedSource::Status, 18, " EEPROM Write Overrun:",       Red, Green},
    {"S19", LedSource::Status, 19, " Warn EEPROM near EOL:",       Red, Green},
    {"S24", LedSource::Status, 24, " I Nominal not computed:",     Red, Green},
};

// Mostly bits of the drive register, with error-register bit 4 and extended-register bits 5 and 6
// placed among them in display order. Every row is red when set and grey when clear, except X6,
// which shows green when set.
constexpr LedLayout kRegister[] = {
    {"R0",  LedSource::Register,    0,  " Motor Running",             Red,   Grey},
    {"R1",  LedSource::Register,    1,  " Motor Direction:",          Red,   Grey},
    {"R2",  LedSource::Register,    2,  "Motor Feedback Error:",      Red,   Grey},
    {"R3",  LedSource::Register,    3,  " Motor Busy:",               Red,   Grey},
    {"R4",  LedSource::Register,    4,  " Motor Impacted:",           Red,   Grey},
    {"R5",  LedSource::Register,    5,  " Motor Overrun:",            Red,   Grey},
    {"R6",  LedSource::Register,    6,  " Mot. Lim. Sw. Not Found:",  Red,   Grey},
    {"R7",  LedSource::Register,    7,  " Motor Mov. Not Executed:",  Red,   Grey},
    {"R8",  LedSource::Register,    8,  " Drive Protection:",         Red,   Grey},
    {"R9",  LedSource::Register,    9,  " SYNC Armed:",               Red,   Grey},
    {"R10", LedSource::Register,    10, " Start Trigger Armed:",      Red,   Grey},
    {"R11", LedSource::Register,    11, " Stop Trigger Armed:",       Red,   Grey},
    {"R12", LedSource::Register,    12, " Fast Stop Active:",         Red,   Grey},
    {"R13", LedSource::Register,    13, " Motor Standby:",            Red,   Grey},
    {"R14", LedSource::Register,    14, " Master Watchdog Timeot:",   Red,   Grey},
    {"E4",  LedSource::Error,       4,  " Missing Torque Enable:",    Red,   Grey},
    {"R15", LedSource::Register,    15, " Drive Watchdog:",           Red,   Grey},
    {"X5",  LedSource::RegisterExt, 5,  " Fast Stop Active:",         Red,   Grey},
    {"X6",  LedSource::RegisterExt, 6,  " Motor Stall Check Enabled:", Green, Grey},
};

// Feedback-status bits 0 to 15, one row per bit; only F0 and F15 show green when set, the rest
// red.
constexpr LedLayout kFeedback[] = {
    {"F0",  LedSource::Feedback, 0,  "Calibration in Progress",    Green, Grey},
    {"F1",  LedSource::Feedback, 1,  "Calibration Error",          Red,   Grey},
    {"F2",  LedSource::Feedback, 2,  "Encoder Direction Error",    Red,   Grey},
    {"F3",  LedSource::Feedback, 3,  "Encoder not Present",        Red,   Grey},
    {"F4",  LedSource::Feedback, 4,  "Hall Sensors Fail",          Red,   Grey},
    {"F5",  LedSource::Feedback, 5,  "Calibration Aborted",        Red,   Grey},
    {"F6",  LedSource::Feedback, 6,  "Torque Limit Speed Reached", Red,   Grey},
    {"F7",  LedSource::Feedback, 7,  "Reserved",                   Red,   Grey},
    {"F8",  LedSource::Feedback, 8,  "Encoder Fault",              Red,   Grey},
    {"F9",  LedSource::Feedback, 9,  "Following Error",            Red,   Grey},
    {"F10", LedSource::Feedback, 10, "Motor Stall Detected",       Red,   Grey},
    {"F11", LedSource::Feedback, 11, "Gain out of Range",          Red,   Grey},
    {"F12", LedSource::Feedback, 12, "Reserved",                   Red,   Grey},
    {"F13", LedSource::Feedback, 13, "Absolute Encoder Error",     Red,   Grey},
    {"F14", LedSource::Feedback, 14, "Motor Stall Conflict",       Red,   Grey},
    {"F15", LedSource::Feedback, 15, "Feedback Active",            Green, Grey},
};
// clang-format on

}  // namespace

// Each span views a namespace-scope constexpr array, so it stays valid for the whole program.
std::span<const LedLayout> DriveStatusLeds() {
  return kStatus;
}
std::span<const LedLayout> DriveRegisterLeds() {
  return kRegister;
}
std::span<const LedLayout> FeedbackLeds() {
  return kFeedback;
}

// Picks the 32-bit word named by the row's source and tests one bit of it; a source value outside
// the five cases would leave the word at 0 and read as clear.
bool LedIsSet(const LedLayout& led, const LedValues& values, bool board) {
  uint32_t word = 0;
  int bit = led.bit;
  switch (led.source) {
    case LedSource::Status:
      word = values.status;
      // Boards swap status bits 0 and 2: S0 reads bit 2 and S2 reads bit 0. So with status 0x4 on
      // a board, S0 is lit and S2 is not. S1 and every other row are untouched.
      if (board && (bit == 0 || bit == 2)) bit = 2 - bit;
      break;
    case LedSource::Register:
      word = values.driveRegister;
      break;
    case LedSource::RegisterExt:
      word = values.driveRegisterExt;
      break;
    case LedSource::Error:
      word = values.errorRegister;
      break;
    case LedSource::Feedback:
      word = values.feedback;
      break;
  }
  // Every bit in the tables is between 0 and 24, inside the 32-bit word, so the shift is defined;
  // for example R12 with driveRegister 0x1000 gives 1.
  return ((word >> bit) & 1u) != 0;
}

}  // namespace tessar
