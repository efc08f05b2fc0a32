// The life-time records a drive keeps about itself, read from its telemetry blocks:
// temperatures, working and burn-in time, switch-on count, the per-alarm counters, the
// product identity written in production, and the error counters of its E²PROM, serial line
// and CAN controller. No widgets: the window and tessar-cli show the texts made here.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "diag/WorkingParameters.h"

namespace tessar {

class AppState;
class ModbusMaster;
struct DriveIdentity;
struct LinkState;

// Registers of the telemetry.
inline constexpr int kDriveTypeRegister = 0x40BC;
inline constexpr int kAlarmCountersRegister = 0x42B0;
inline constexpr int kAlarmCountersWords = 23;
inline constexpr int kSerialNumberRegister = 0x40A2;
inline constexpr int kProductIdRegister = 0x40B4;
inline constexpr int kRevisionNumberRegister = 0x40B6;
inline constexpr int kMotorTypeRegister = 0x40BE;
inline constexpr int kPeripheralsRegister = 0x42D0;
inline constexpr int kPeripheralsWords = 12;
inline constexpr int kCommCountersRegister = 0x42E0;
inline constexpr int kCommCountersWords = 6;
// A production value that was never written.
inline constexpr uint32_t kNotWritten = 0xFFFFFFFF;

// The motor types of a Varello drive, as the "Motor Type" list shows them.
inline constexpr const char* kMotorTypeNames[] = {"0 - Stepper 2P", "1 - Stepper 3P", "2 - BLAC",
                                                  "3 - BLDC"};
inline constexpr int kMotorTypeCount = 4;

// One alarm counter: its word in the alarm block, its field and its name in the report (empty
// for the counters the report leaves out).
struct AlarmCounterField {
  int word;
  const char* field;
  const char* reportName;
};
// In the report's order.
inline constexpr AlarmCounterField kAlarmCounterFields[] = {
    {1, "P0C", "P0"},    {2, "P1C", "P1"},    {3, "P2C", "P2"},   {4, "P3C", "P3"},
    {5, "P6C", "P6"},    {21, "P7C", "P7"},   {15, "F0C", "F0"},  {16, "F1C", "F1"},
    {17, "F2C", "F2"},   {18, "F3C", "F3"},   {19, "F4C", "F4"},  {22, "F7C", "F7"},
    {13, "SRVC", "SRV"}, {14, "SRCC", "SRC"}, {7, "S1C", "S1"},   {8, "S3C", "S3"},
    {9, "S6C", "S6"},    {10, "S7C", "S7"},   {11, "AL_W11", ""}, {12, "AL_W12", ""},
};

struct ProductIdentity {
  uint32_t serialNumber = 0;
  uint32_t productCode = 0;
  uint32_t revisionNumber = 0;
  // Which of the three registers answered at the last read.
  bool serialRead = false;
  bool productRead = false;
  bool revisionRead = false;
  int motorType = -1;  // −1: none (an older drive, or the read failed)
};

struct PeripheralCounters {
  int16_t eepromStatus = 0;
  int16_t eepromWriteTimeouts = 0;
  int16_t eepromVerifyCount = 0;
  int16_t spiTimeouts = 0;
  uint32_t domainErrors = 0;
  int16_t modbusTx = 0;
  int16_t modbusRx = 0;
  int16_t modbusRxFail = 0;
  int16_t canBusOff = 0;
};

// The name of a board model code (the high half of the product code); "???" when unknown.
std::string BoardModelName(uint32_t modelCode);
// "PKR00V03": model name and board version; empty for a product code never written.
std::string ProductCodeLabel(uint32_t productCode);
// "Mnt02 PCB05": maintenance level and PCB revision; empty for a revision never written.
std::string RevisionLabel(uint32_t revisionNumber);
// Eight upper-case hexadecimal digits.
std::string Hex8(uint32_t value);
// "Bit #0 Bit #31 ": the set bits of the E²PROM domain-error set, in ascending order.
std::string DomainErrorHint(uint32_t bits);
// A working time in hours, minutes and seconds, as the drive counts it: signed 32-bit seconds.
struct WorkingTimeParts {
  int32_t hours;
  int32_t minutes;
  int32_t seconds;
};
WorkingTimeParts SplitWorkingTime(uint32_t seconds);
// E²PROM writes per working hour (0 below one hour).
uint32_t WritesPerHour(uint32_t writes, uint32_t workingSeconds);

// The telemetry of the drive at one node: each read fills its part and returns 0, or returns
// 1 and leaves the part as it was. `fields()` gives the texts of the window's fields by their
// control names; fields not yet read show "???" or "????".
class DriveTelemetry {
 public:
  explicit DriveTelemetry(AppState& app);

  // Reads the type register into DriveType and DriveSubtype; a read that fails leaves both as
  // they were.
  int readDriveType(int node);
  int readWorkingParameters(int node);
  int readAlarmCounters(int node);
  // All three identity registers; a register that does not answer is a failed read (its
  // field then shows "????"). On a Varello drive the motor type too, −1 when it fails.
  int readIdentity(int node);
  int readPeripherals(int node);

  bool varello() const;
  const WorkingParameters& workingParameters() const { return working_; }
  const std::array<int16_t, kAlarmCountersWords>& alarmCounters() const { return alarms_; }
  const ProductIdentity& identity() const { return product_; }
  const PeripheralCounters& peripherals() const { return peripherals_; }

  // Field texts by control name (MIN_TEMP, WORK_HH, P0C, PCODE, PCODE_LAB, EESPI_DOM_ERR ...)
  // and the domain-error hint.
  const std::map<std::string, std::string>& fields() const { return fields_; }
  std::string field(const std::string& name) const;
  std::string domainErrorHint() const { return domainHint_; }

 private:
  void showWorkingParameters();
  void showIdentity();
  void showPeripherals();

  ModbusMaster& master_;
  LinkState& link_;
  DriveIdentity& identity_;
  WorkingParameters working_;
  std::array<int16_t, kAlarmCountersWords> alarms_{};
  ProductIdentity product_;
  PeripheralCounters peripherals_;
  uint32_t eepromWrites_ = 0;  // the peripherals' own copy, from their read
  std::map<std::string, std::string> fields_;
  std::string domainHint_;
};

}  // namespace tessar
