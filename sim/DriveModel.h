// A simulated drive: the register map of one profile (identity, status, telemetry, every
// object of its object table) and the behaviour behind it: non-volatile memory with store,
// restore defaults and reset, latched alarms and their reset, the error history, the
// working-time counter, temperature and voltage that drift, a motor that moves on direct
// commands, and a boot loader (BootLoader) that takes a new application. While the boot
// loader runs, its own small register map stands in for the application's.
//
// The cells are a RegisterMap; the parts of the drive that answer for registers of their own
// are DriveBehaviours that claim them on the map (identity, communication settings, store and
// restore, error history, telemetry, the CiA 402 gateway, the sampler, the I/O panel, the
// working parameters with temperature and voltage, the status with its alarms, the motor with
// its direct commands; on Varello drives the ProfiNET interface, the I2C device and the kvPLC
// runtime's program and name registers). The model wires them to the map, the clock and the boot
// loader.
//
// Registers that the profile does not have answer exception 02; registers that it has but
// never lets a master write (identity, actual values, status) refuse writes with exception 03,
// and so do command registers given a value that the drive does not know; the boot loader
// refuses what it cannot do with exception 04. A multi-register request is carried out whole
// or not at all.
//
// Time comes from a clock function, so that a test can step it; the model catches up with it
// on every request. Thread-safe.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "sim/BootLoader.h"
#include "sim/CamMemory.h"
#include "sim/CappingApp.h"
#include "sim/Cia402Drive.h"
#include "sim/DriveBehaviour.h"
#include "sim/DriveIdentity.h"
#include "sim/DriveProfile.h"
#include "sim/DriveStatus.h"
#include "sim/ErrorHistory.h"
#include "sim/I2cDevice.h"
#include "sim/IoPanel.h"
#include "sim/KvPlcRegisters.h"
#include "sim/KvPlcRuntime.h"
#include "sim/LabellingApp.h"
#include "sim/LinkSettings.h"
#include "sim/Motion.h"
#include "sim/MotorControl.h"
#include "sim/NvState.h"
#include "sim/ProfinetInterface.h"
#include "sim/RegisterBank.h"
#include "sim/RegisterGuards.h"
#include "sim/RegisterMap.h"
#include "sim/Sampler.h"
#include "sim/StoreCommands.h"
#include "sim/Telemetry.h"
#include "sim/WorkingParameters.h"

namespace sim {

class DriveModel : public RegisterDevice {
 public:
  using Clock = std::chrono::steady_clock;
  using ClockFunction = std::function<Clock::time_point()>;

  explicit DriveModel(const DriveSetup& setup, ClockFunction clock = Clock::now);
  DriveModel(const DriveModel&) = delete;
  DriveModel& operator=(const DriveModel&) = delete;

  uint8_t readRegisters(uint16_t address, uint16_t count, uint16_t* out) override;
  uint8_t writeRegisters(uint16_t address, uint16_t count, const uint16_t* in) override;
  bool responsive() override;
  std::chrono::milliseconds takeReplyDelay() override;

  const DriveSetup& setup() const { return setup_; }
  const DriveProfile& profile() const { return profile_; }

  // Whether a master can read the register at all.
  bool serves(uint16_t address) const;
  // Sets a register's factory value, and with it its stored and present value, as --set
  // does. False for a register that the drive does not have or computes itself.
  bool preset(uint16_t address, uint16_t value);
  // The drive trips: the alarm is latched in the status word, the drive and error registers,
  // the error code and the error history, and the motor stops.
  void raiseAlarm(uint8_t errorCode);
  // Switches the drive off and on again: the stored configuration is loaded, the switch-on
  // count goes up.
  void powerCycle();

  // The node id the drive answers at: the one it was set up with until another one is
  // written to it and it is reset.
  int nodeId();
  // The serial rate of the drive's UART (0: it understands the line at any rate). It follows
  // the baud-rate register at every reset; a behaviour that switches the rate at once (a
  // high-speed mode) sets it directly, and it counts from the next request on the line.
  uint32_t lineBaud() const { return lineBaud_; }
  void setLineBaud(uint32_t baud) { lineBaud_ = baud; }

  // The drive runs its boot loader, not its application.
  bool inBootLoader();
  // The bytes programmed into the flash since its last erase.
  std::vector<uint8_t> flashImage();

  // The non-volatile memory, with the working time up to now. A drive in its boot loader
  // keeps what its application stored.
  NvImage nvImage();
  // Takes a memory image (from the state file) as if the drive had been switched on with it.
  void loadNvImage(const NvImage& image);
  // True once after the non-volatile memory changed (store, restore, an alarm, the history
  // cleared, a switch-on, an erase, the end of programming; not every block programmed).
  bool takeNvChanged();

  // The CANopen drive profile of a Varello drive (nothing on other drives): its state, and a
  // fault that it trips into as if its power stage had failed (`code` goes to 603Fh).
  std::optional<Cia402Drive::State> cia402State();

  // A Varello drive's feedback sampling block (nothing on other drives): the baud rate its
  // mode register asks the line to run at, and its sample counter.
  std::optional<uint32_t> samplerBaudRate();
  std::optional<uint16_t> samplerCounter();
  // Holds the replies to chosen block reads (see Sampler::pauseReplies); false on drives
  // without the block.
  bool pauseSampleReplies(std::chrono::milliseconds pause, int block, int every = 0);
  // What came of the held replies so far (see Sampler); nothing on drives without the block.
  std::optional<Sampler::HeldReplies> heldSampleReplies();
  // A capping drive (nothing on others): the records its recording block has taken since it
  // started, and the phase of its cycle.
  std::optional<uint64_t> cappingRecordsProduced();
  // A capping drive: starts counting what a recording misses, and the count so far (see
  // CappingApp::missedBetweenReads).
  bool markCappingReads();
  std::optional<uint64_t> cappingRecordsMissed();
  std::optional<int> cappingPhase();
  // The registers that this drive refuses or clamps (from its setup, and what a test adds).
  RegisterGuards& guards() { return guards_; }
  bool injectCia402Fault(uint16_t code);
  // An entry of the CANopen object dictionary as the gateway reads it (the drive profile's
  // or its application's); nothing when the drive has no such entry.
  std::optional<uint32_t> dictionaryEntry(uint16_t index, uint8_t subindex);
  // How often a Varello drive's ProfiNET interface was made ready for an update.
  std::optional<int> profinetUpdatesPrepared();
  // The S-record lines that a Varello drive's I2C device received since its download
  // started, in order (nothing on other drives).
  std::optional<std::vector<std::string>> i2cRecords();
  // The cam table that a drive running a kvPLC application stored (nothing on other drives,
  // and before its first cam store).
  std::optional<CamMemory::Points> storedCamTable();

 private:
  using Kind = RegisterMap::Kind;
  using Cell = RegisterMap::Cell;
  void buildNormal();
  void buildBoot();

  void settle(Clock::time_point now);
  void advance(Clock::time_point now);
  void reboot();
  void start();
  void showMap();
  void followBootLoader(const BootLoader::Outcome& outcome, Clock::time_point now);
  void powerOn(Clock::time_point now);
  void refresh(Clock::time_point now);
  uint8_t checkWrite(uint16_t address, uint16_t count, const uint16_t* in) const;
  // The write is the ProfiNET interface's command, not one for the boot loader.
  bool forProfinet(uint16_t address, uint16_t count, const uint16_t* in) const;
  void afterWrite(uint16_t address, uint16_t count, Clock::time_point now);
  bool touches(uint16_t address, uint16_t count, int reg, int words = 1) const;

  void clearAlarms();
  void raiseAlarmLocked(uint8_t errorCode, Clock::time_point now);

  uint32_t workingTime(Clock::time_point now) const;

  const DriveSetup setup_;
  const DriveProfile& profile_;
  ClockFunction clock_;
  std::mutex mutex_;
  RegisterMap cells_;     // the map of what runs
  RegisterMap parked_;    // the other one: the application's while the boot loader runs
  bool bootMap_ = false;  // cells_ is the boot loader's map
  BootLoader bootLoader_;
  Telemetry telemetry_;  // counters, production identity and motor type
  IoPanel io_;           // inputs, analog inputs and switches
  RegisterGuards guards_;
  DriveIdentity identity_;
  StoreCommands storeCommands_;
  LinkSettings link_;  // node id, rate and network settings

  // Runtime state, lost at a reset.
  Motion motion_;
  std::optional<Cia402Drive> cia402_;          // Varello drives only
  std::optional<Sampler> sampler_;             // Varello drives only
  std::optional<LabellingApp> labelling_;      // Varello drives that run it only
  std::optional<CappingApp> capping_;          // Varello drives that run it only
  std::optional<ProfinetInterface> profinet_;  // Varello drives only
  std::optional<I2cDevice> i2c_;               // Varello drives only
  std::optional<KvPlcRegisters> kvplc_;        // Varello drives only
  std::optional<KvPlcRuntime> plcRuntime_;     // in its place where a kvPLC application runs
  std::optional<CamMemory> cam_;               // with the kvPLC runtime
  // Every part of this model that answers for registers of its own, in the order they are
  // asked.
  std::vector<DriveBehaviour*> behaviours_;

  // Non-volatile telemetry, and the parts that show it.
  NvImage nv_;
  ErrorHistory history_;
  WorkingParameters workingParameters_;  // its record, temperature and voltage
  // The parts that answer for the motor and what the drive's status shows of it.
  DriveStatus status_;  // status word, drive and error registers, alarms
  MotorControl motor_;  // the motor with its direct commands, SYNC and triggers

  Clock::time_point started_;
  Clock::time_point powerOnTime_;
  Clock::time_point lastAdvance_;
  Clock::time_point caughtUp_;  // the time of the request the model caught up with last
  std::optional<Clock::time_point> rebootAt_;
  std::chrono::milliseconds replyDelay_{0};
  bool nvChanged_ = false;
  int activeNode_ = 1;
  std::atomic<uint32_t> lineBaud_{0};
};

}  // namespace sim
