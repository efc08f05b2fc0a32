// An option module or board at node 128 on the drive's serial line: an EtherCAT module
// (WQF00CM), a Modbus TCP module, a first-generation DAV EtherCAT module, a drive with
// integrated EtherCAT (OXP00), the Profibus module or the QWV00 expansion board. Each has its
// identity registers, its fieldbus side (EtherCAT state, AL status code, station address and
// a station alias kept in its E²PROM; Modbus TCP counters that count; Profibus state and cycle
// time) and a boot loader that takes a new firmware or a new boot through the flash registers:
//
//   firmware: length (0x4060, 2 words), erase 257 at 0x4063 (0x4064 shows 256), block size at
//             0x4062 and start address 0 at 0x4060, then per block 32 words at 0x4040 and 258
//             at 0x4063 (the block keeps as many words as 0x4062 says), end 256
//   boot:     erase 0x8001 (0x4064 shows 0x8000), block size, blocks with 0x8002, end 0x8000
//
// A step out of this order is refused with exception 04. At the end the module is silent
// while it restarts, then runs what it received: its firmware checksum register reports the
// 16-bit sum of the received image, a new boot's version is the word at 0x3FFC. A module
// without firmware answers only its boot loader's registers, with the status 0x00000400.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/NvState.h"
#include "sim/RegisterBank.h"

namespace sim {

enum class ModuleKindId { Wqf00cm, ModbusTcp, Dav, Oxp00, Profibus, Qwv00 };

struct ModuleSetup {
  ModuleKindId kind = ModuleKindId::Wqf00cm;
  int node = 128;
  bool noFirmware = false;  // it comes with its boot loader only
  bool eraseFails = false;  // the erase is never confirmed
  // The value the module expects with its E²PROM restore command at register 0.
  uint32_t eepromGuard = 0x5EE0D0F7;
  std::optional<uint16_t> configuration;  // 0x40BA
  std::optional<uint16_t> firmware;       // 0x40BB, high byte major
  std::chrono::milliseconds restartTime{1000};
};

// "KIND[,node=N][,no-firmware][,erase-fails][,config=N][,firmware=N][,ee-guard=N]
// [,restart-ms=N]", KIND one of wqf00cm, modbus-tcp, dav, oxp00, profibus, qwv00; nothing with
// a reason in *error otherwise.
std::optional<ModuleSetup> parseModuleSetup(std::string_view text, std::string* error);
const char* moduleKindName(ModuleKindId kind);
// One line per kind for --help.
std::string moduleKindsHelp();

class OptionModule : public RegisterDevice {
 public:
  using Clock = std::chrono::steady_clock;
  using ClockFunction = std::function<Clock::time_point()>;

  static constexpr uint16_t kFactoryAlias = 0;
  static constexpr uint16_t kStationAddress = 1001;
  static constexpr uint16_t kBootVersion = 0x0103;
  static constexpr uint16_t kCycleTime = 30;  // 1.5 ms in 50 µs units

  explicit OptionModule(const ModuleSetup& setup, ClockFunction clock = Clock::now);

  uint8_t readRegisters(uint16_t address, uint16_t count, uint16_t* out) override;
  uint8_t writeRegisters(uint16_t address, uint16_t count, const uint16_t* in) override;
  bool responsive() override;

  const ModuleSetup& setup() const { return setup_; }
  std::string profileName() const;
  // The firmware it runs (empty: the one it came with), and whether it runs one at all.
  std::vector<uint8_t> firmwareImage();
  std::vector<uint8_t> bootImage();
  bool hasFirmware();
  uint16_t firmwareChecksum();
  uint16_t stationAlias();  // the alias in use (the stored one after a restart)
  // Switched off and on: the stored alias takes effect.
  void powerCycle();

  NvImage nvImage();
  void loadNvImage(const NvImage& image);
  bool takeNvChanged();

 private:
  enum class Phase { Idle, LengthSet, Erased, Ready };
  enum class Target { Firmware, Boot };

  bool etherCat() const;
  bool separateEtherCat() const;
  uint8_t read(uint16_t reg, uint16_t* value);
  uint8_t write(uint16_t address, uint16_t count, const uint16_t* in);
  uint8_t command(uint16_t code);
  void restart();
  void settle();
  bool silent();

  const ModuleSetup setup_;
  ClockFunction clock_;
  std::mutex mutex_;
  std::optional<Clock::time_point> silentUntil_;

  bool firmware_ = true;
  std::vector<uint8_t> image_;  // the firmware programmed (empty: the factory one)
  std::vector<uint8_t> boot_;
  uint16_t checksum_ = 0;
  uint16_t bootVersion_ = kBootVersion;
  uint16_t aliasStored_ = kFactoryAlias;
  uint16_t aliasActive_ = kFactoryAlias;
  uint32_t reads_ = 0;
  uint32_t writes_ = 0;
  bool nvChanged_ = false;

  Phase phase_ = Phase::Idle;
  Target target_ = Target::Firmware;
  uint32_t length_ = 0;
  uint16_t blockWords_ = 32;
  bool blockWritten_ = false;
  bool startSet_ = false;
  bool countSet_ = false;
  uint16_t flashStatus_ = 0;
  std::vector<uint16_t> block_ = std::vector<uint16_t>(32, 0);
  std::vector<uint8_t> received_;
};

}  // namespace sim
