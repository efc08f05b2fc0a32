// The kinds of drive that the simulator can be, and what each one says about itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/RegisterGuards.h"

namespace sim {

enum class DriveProfileId { Tessar, VarelloV1, VarelloV2, K7b, Zrb, N682, Kzw };

inline constexpr DriveProfileId kAllDriveProfiles[] = {
    DriveProfileId::Tessar, DriveProfileId::VarelloV1, DriveProfileId::VarelloV2,
    DriveProfileId::K7b,    DriveProfileId::Zrb,       DriveProfileId::N682,
    DriveProfileId::Kzw};

// The fixed facts of one kind of drive. A register that is not there answers exception 02.
struct DriveProfile {
  DriveProfileId id;
  const char* name;         // as on the command line: "varello-v2"
  const char* description;  // one line for --help
  int objectTable;          // the object table whose objects the drive serves
  uint8_t type;             // high byte of the type register (0x40BC)
  uint8_t subtype;          // its low byte
  // Product code (0x40BA); nothing: the register is not there.
  std::optional<uint16_t> productCode;
  // Firmware version word: at 0x40BB, at 0x3109 on the N682 boards; the K7B boards have
  // neither and give only the version byte, as the high byte of 0x3000.
  uint16_t firmware;
  bool hasStatusWord2;  // 0x4001
  bool hasOptionWord;   // 0xAAAA, 32 bits
  uint32_t optionWord;
  char variant;           // low byte of 0x40BD
  uint32_t serialNumber;  // 0x40A2, 32 bits
  uint16_t checksum;      // 0x4098
  uint16_t bootVersion;   // 0x4099
  bool hasTemperature;    // temperature and supply voltage (0x100C and 0x100B, or 0x31xx)
  int16_t temperature;    // °C at rest
  uint16_t voltage;       // Vdc
  bool board;      // a board, not a drive: the protection bits of the status word swap places
  bool n682;       // identity, temperature and direct commands in the 0x31xx block
  bool varelloV2;  // target-reached and stall-check bits of the drive registers
};

const DriveProfile& driveProfile(DriveProfileId id);
std::optional<DriveProfileId> driveProfileByName(std::string_view name);

// One drive on the simulated bus, as the command line gives it.
struct DriveSetup {
  int node = 1;
  DriveProfileId profile = DriveProfileId::VarelloV2;
  // The drive starts in its boot loader (status bit 10, only the boot registers answer), and
  // stays there until it is programmed with a new application.
  bool boot = false;
  // The boot loader's erase never finishes: its status register stays 0x0000.
  bool eraseFails = false;
  // Overrides of the type register's two bytes.
  std::optional<uint8_t> type;
  std::optional<uint8_t> subtype;
  // An error code latched at power-on (0: none), as if the drive had just tripped.
  uint8_t alarm = 0;
  // Override of the firmware version word (high byte version, low byte revision).
  std::optional<uint16_t> firmware;
  // Whether the drive keeps the extended counters (working time, E²PROM writes) at 0x42F0,
  // where its working-parameters record then stops counting the working time. Nothing: as
  // the older drives do, from a firmware word of V01 r59 on.
  std::optional<bool> counters;
  // The guard byte a Varello drive expects above a new motor type (nothing: the simulator's).
  std::optional<uint8_t> motorGuard;
  // A Varello drive's CANopen profile comes up in Fault with this error code (0: no fault).
  uint16_t cia402Fault = 0;
  // A Varello drive runs the labelling application with this application code (0x4004.7):
  // 96 for the Z771 firmware, 66 for the Z805 one. Nothing: no application.
  std::optional<uint8_t> labelling;
  // A Varello drive runs the capping program (its parameters in the user variables, its
  // cycle and its 2 ms recording block) in place of the feedback sampler.
  bool capping = false;
  // A Varello drive runs a kvPLC application (its runtime takes programs, see KvPlcRuntime),
  // busy for this long after the store command.
  bool kvplc = false;
  std::chrono::milliseconds kvplcStoreBusy{600};
  // Such a drive keeps a cam table too (see CamMemory), busy for this long after the cam
  // store command (CamMemory::kBusyForEver: it never reports the table written).
  std::chrono::milliseconds camStoreBusy{400};
  // A Varello drive's sampled feedback loop oscillates around a sine reference of its own,
  // rather than showing what the motion commands do.
  bool oscillate = false;
  // Every Nth feedback sample reports an actual speed that is not a number, as a drive's
  // speed estimate does when it divides by a zero interval (0: never).
  int nanSpeedEvery = 0;
  // How long the drive is silent after the reset command, and how long it takes to answer
  // the store command (its non-volatile memory is slow).
  std::chrono::milliseconds resetTime{1500};
  std::chrono::milliseconds storeTime{1500};
  // Registers that answer exception 02 (a firmware older than the object table), and objects
  // whose written values the drive keeps within a range.
  std::vector<uint16_t> refused;
  std::vector<ClampRange> clamps;
  // Override of the product code (0x40BA) of a profile that has one.
  std::optional<uint16_t> productCode;
  // Override of the board version, the low byte of the product id written in production
  // (0x40B4), which with the model code above it picks the firmware at the customization.
  std::optional<uint8_t> boardVersion;
  // The serial rate the drive's UART runs at; 0: it understands the line at any rate.
  uint32_t baud = 0;
  // A Modbus TCP endpoint of the drive's own ("127.0.0.5:1502"; port 0: the simulator's
  // TCP port). There the drive answers whatever unit id is asked, as a device with one
  // Modbus server does. Empty: the drive is reached through the simulator's endpoint only.
  std::string tcpHost;
  uint16_t tcpPort = 0;
  // A drive with the Ethernet settings has the connection time-out register too.
  bool connectionTimeout = true;
};

// "node=1,profile=varello-v2[,boot][,erase-fails][,type=N][,subtype=N][,alarm=N]
// [,firmware=N][,counters=0|1][,motor-guard=N]
// [,cia402-fault=CODE][,app=labelling|labelling-z805|capping][,app-code=N][,motion=oscillate|follow][,refuse=REG+REG...][,clamp=REG:LOW:HIGH+...]
// [,nan-speed=N][,product=N][,board=N][,cam-busy=MS|never][,baud=N][,tcp=HOST[:PORT]]"; nothing
// with a reason in *error when the text is not such a description.
std::optional<DriveSetup> parseDriveSetup(std::string_view text, std::string* error);

}  // namespace sim
