/*
 * Simulates one drive behind a mutex: a register map a master reads and writes, a parked second
 * map, and the parts that compute and react to registers. cells_ is the map on show and parked_ is
 * the other one; showMap swaps them when the boot loader's active state changes, and bootMap_
 * records which one is on show. Each public call takes the lock, reads the clock and settles: a
 * due reboot runs, then motion and working parameters advance to now. Reads and writes then pass
 * the map's checks, the guards and the behaviours in registration order. Changes to non-volatile
 * state raise nvChanged_, which takeNvChanged reports once.
 */
#include "sim/DriveModel.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "objects/ObjectTables.h"
#include "shared/DriveCommands.h"
#include "shared/FirmwareTags.h"
#include "sim/DriveLink.h"
#include "sim/ObjectDefaults.h"

namespace sim {

namespace {

namespace drive = tessar::drive;

// The Modbus exception a request gets when the guards refuse a register it reaches.
constexpr uint8_t kIllegalDataAddress = 0x02;
// The life this drive had before the simulator switched it on.
constexpr uint32_t kFactoryWorkingTime = 12 * 3600 + 17 * 60 + 41;
// 48 hours, 172800 s; the factory working time above is 44261 s.
constexpr uint32_t kFactoryBurnInTime = 48 * 3600;
constexpr uint32_t kFactorySwitchOnCount = 211;
constexpr uint32_t kFactoryEepromWrites = 37;
// Error history that is already present at start: an error code and a working time in seconds.
// Both times fall within the factory working time.
constexpr ErrorRecord kFactoryErrors[] = {{0x18, 3600}, {0x16, 28805}};

// The checksum cell that start() sets in both maps.
constexpr int kChecksumRegister = 0x4098;

// Fractional seconds of any clock duration, so 1500 ms gives 1.5.
double seconds(DriveModel::Clock::duration duration) {
  return std::chrono::duration<double>(duration).count();
}

}  // namespace

// Creates the parts from the setup and profile, lists them as behaviours, builds both maps,
// applies the guards, loads the factory lifetime and switches the drive on. The optional parts
// exist only for profiles whose telemetry has a motor type.
DriveModel::DriveModel(const DriveSetup& setup, ClockFunction clock)
    : setup_(setup),
      profile_(driveProfile(setup.profile)),
      clock_(std::move(clock)),
      bootLoader_(setup.boot, setup.eraseFails),
      telemetry_(setup.profile,
                 profile_.objectTable == tessar::kTableVarelloV1 ||
                     profile_.objectTable == tessar::kTableVarelloV2,
                 setup.motorGuard.value_or(kDefaultMotorTypeGuard)),
      io_(profile_),
      identity_(setup, profile_),
      storeCommands_(
          [this] {
            // A store command counts one EEPROM write and holds the next reply for the setup's
            // store time.
            ++nv_.eepromWriteCount;
            nvChanged_ = true;
            replyDelay_ = setup_.storeTime;
            if (plcRuntime_) plcRuntime_->stored();
          },
          [this] {
            // This callback counts the write without delaying the reply.
            ++nv_.eepromWriteCount;
            nvChanged_ = true;
          }),
      link_(setup, identity_.type(), identity_.productCode(),
            [this] {
              ++nv_.eepromWriteCount;
              nvChanged_ = true;
            }),
      history_([this] { nvChanged_ = true; }),
      workingParameters_(setup, profile_, identity_, motion_, nv_,
                         [this] { return workingTime(caughtUp_); }),
      status_(profile_, [this] { return motor_.status(); }),
      motor_(
          profile_, motion_, cells_, [this] { return status_.alarm(); },
          [this] { clearAlarms(); }) {
  // The board version is set only when the setup gives one; otherwise telemetry keeps its own.
  if (setup.boardVersion) telemetry_.setBoardVersion(*setup.boardVersion);
  if (telemetry_.hasMotorType()) cia402_.emplace(motion_, setup.cia402Fault);
  // The capping program's recording block takes the feedback sampler's place.
  if (telemetry_.hasMotorType() && !setup.capping)
    sampler_.emplace(setup.oscillate, setup.nanSpeedEvery);
  // With a motor type, exactly one of the sampler and the capping block exists, depending on
  // setup.capping.
  if (telemetry_.hasMotorType() && setup.capping) capping_.emplace();
  if (telemetry_.hasMotorType()) profinet_.emplace();
  if (telemetry_.hasMotorType()) i2c_.emplace();
  // A kvplc drive gets the PLC runtime and the cam memory, and its store command register accepts
  // the cam table command. A drive without kvplc gets kvplc_ in their place.
  if (telemetry_.hasMotorType() && setup.kvplc) {
    plcRuntime_.emplace(setup.kvplcStoreBusy, [this] { nvChanged_ = true; });
    cam_.emplace(setup.camStoreBusy, [this] {
      ++nv_.eepromWriteCount;
      nvChanged_ = true;
    });
    storeCommands_.acceptCommand(drive::kStoreCamTable);
  } else if (telemetry_.hasMotorType()) {
    kvplc_.emplace();
  }
  // The order of this list is the order of build, refresh, read, checkWrite, written and restart
  // calls. The first non-zero exception code from a read or a write check ends the request, so
  // parts earlier in the list win.
  behaviours_.push_back(&motor_);
  behaviours_.push_back(&identity_);
  behaviours_.push_back(&status_);
  behaviours_.push_back(&telemetry_);
  if (sampler_) behaviours_.push_back(&*sampler_);
  if (capping_) behaviours_.push_back(&*capping_);
  // The labelling part needs CiA 402. It is attached to cia402_ and also listed as a behaviour of
  // its own, ahead of cia402_.
  if (cia402_ && setup.labelling) {
    labelling_.emplace(*setup.labelling, [this] {
      ++nv_.eepromWriteCount;
      nvChanged_ = true;
    });
    cia402_->extend(&*labelling_);
    behaviours_.push_back(&*labelling_);
  }
  if (cia402_) behaviours_.push_back(&*cia402_);
  if (profinet_) behaviours_.push_back(&*profinet_);
  if (i2c_) behaviours_.push_back(&*i2c_);
  if (kvplc_) behaviours_.push_back(&*kvplc_);
  if (plcRuntime_) behaviours_.push_back(&*plcRuntime_);
  if (cam_) behaviours_.push_back(&*cam_);
  behaviours_.push_back(&io_);
  // The store command keeps the communication settings as written, guard bytes and all,
  // before they drop their guard bytes on their way to the memory.
  behaviours_.push_back(&storeCommands_);
  behaviours_.push_back(&link_);
  behaviours_.push_back(&history_);
  behaviours_.push_back(&workingParameters_);
  // A drive that starts in its boot loader runs on what it was set up with.
  activeNode_ = setup.node;
  // These hold until start() reads the stored link settings, which it does only while the
  // application map is on show.
  lineBaud_ = setup.baud;
  // The boot map is built in cells_ and swapped into parked_. That leaves parked_ with the boot
  // loader's map and cells_ free for the application map.
  buildBoot();
  std::swap(cells_, parked_);
  buildNormal();
  // Guards act only while the application map is on show; see readRegisters and writeRegisters.
  for (uint16_t reg : setup.refused)
    guards_.refuse(reg);
  // range.words comes from the table entry with the same register, two for a two-word object and
  // one otherwise. It stays as given when the table has no such entry.
  for (ClampRange range : setup.clamps) {
    // A clamp covers the whole object, as wide as the profile's table has it.
    for (const tessar::DriveObject& row :
         tessar::BuiltInObjectTable(profile_.objectTable).objects()) {
      if (row.reg == range.reg) {
        range.words = row.words == 2 ? 2 : 1;
        break;
      }
    }
    guards_.clamp(range);
  }
  // These are the drive's previous lifetime. With a profile temperature of 40, the recorded
  // minimum is 24 and the maximum 59.
  nv_.workingTime = kFactoryWorkingTime;
  nv_.burnInTime = kFactoryBurnInTime;
  nv_.switchOnCount = kFactorySwitchOnCount;
  nv_.eepromWriteCount = kFactoryEepromWrites;
  nv_.temperatureMin = static_cast<int16_t>(profile_.temperature - 16);
  nv_.temperatureMax = static_cast<int16_t>(profile_.temperature + 19);
  history_.assign({std::begin(kFactoryErrors), std::end(kFactoryErrors)});
  // started_ is the origin of the uptime passed to refresh and to the working parameters. powerOn
  // reboots, so the switch-on count becomes 212. Clearing the flag afterwards keeps the factory
  // state from being reported as a change.
  started_ = clock_();
  powerOn(started_);
  nvChanged_ = false;
}

// ---- building the register map ----

void DriveModel::buildNormal() {
  // Read-only rows become Fixed cells, configuration rows Stored cells and the rest Plain cells.
  // Each cell starts at the object's factory value.
  const tessar::ObjectTable& table = tessar::BuiltInObjectTable(profile_.objectTable);
  for (const tessar::DriveObject& row : table.objects()) {
    const uint32_t factory = objectFactoryValue(row.name);
    const Kind kind = row.readOnly ? Kind::Fixed : row.config ? Kind::Stored : Kind::Plain;
    for (int w = 0; w < row.words; ++w) {
      const int reg = row.reg + w;
      // Where two objects share a register the first one in the table wins, as it does for
      // the program's lookups.
      if (reg > 0xFFFF || cells_[static_cast<size_t>(reg)].kind != Kind::Absent) continue;
      uint16_t value = 0;
      // A one-word object keeps the low 16 bits of its factory value. A two-word object is split
      // high word first, so 0x00012345 gives 0x0001 and then 0x2345.
      if (row.words == 1) value = static_cast<uint16_t>(factory & 0xFFFF);
      if (row.words == 2) value = static_cast<uint16_t>(w == 0 ? factory >> 16 : factory & 0xFFFF);
      cells_.add(reg, kind, value);
    }
  }

  // The parts of the drive, and the command registers.
  for (DriveBehaviour* behaviour : behaviours_)
    behaviour->build(cells_);
  // afterWrite watches this register for the reset command.
  cells_.add(drive::kCommandRegister, Kind::Command);
  // The application takes the commands that start its boot loader.
  cells_.add(drive::kBootCommandRegister, Kind::Command);
}

void DriveModel::buildBoot() {
  // The boot map uses the same type and subtype as the identity part, so both maps report the same
  // type word.
  const uint8_t type = setup_.type.value_or(profile_.type);
  // refresh writes the boot state here while the boot map is on show.
  cells_.add(drive::kStatusRegister, Kind::Computed);
  cells_.add(0x40BC, Kind::Fixed,
             static_cast<uint16_t>(type << 8 | setup_.subtype.value_or(profile_.subtype)));
  // The flash data window, the command and status registers, and the two registers that
  // take the boot loader's confirmation text.
  for (int i = 0; i < tessar::firmware::kBlockBytes / 2; ++i)
    cells_.add(tessar::firmware::kFlashDataRegister + i, Kind::Plain);
  // This is the same command register the application map has, so a boot command reaches the boot
  // loader from either map.
  cells_.add(drive::kBootCommandRegister, Kind::Command);
  cells_.add(drive::kBootStatusRegister, Kind::Computed);
  cells_.add(0x0002, Kind::Plain);
  cells_.add(0x0003, Kind::Plain);
  // Some boot loaders tell their version and checksum too.
  if (type == 51 || type == 68 || type >= 128)
    cells_.add(0x40BB, Kind::Fixed, setup_.firmware.value_or(profile_.firmware));
  // Types 128 and above also report the application checksum; types 51 and 68 report only the
  // version.
  if (type >= 128) cells_.add(kChecksumRegister, Kind::Fixed, profile_.checksum);
}

// ---- values of objects ----

// ---- time ----

void DriveModel::settle(Clock::time_point now) {
  // caughtUp_ is the time the working parameters use for the working time. A reboot that has come
  // due runs before motion advances.
  caughtUp_ = now;
  if (rebootAt_ && now >= *rebootAt_) reboot();
  advance(now);
}

void DriveModel::advance(Clock::time_point now) {
  const double dt = seconds(now - lastAdvance_);
  // A clock that stands still or steps back leaves lastAdvance_ and all motion unchanged.
  if (dt <= 0) return;
  lastAdvance_ = now;
  const bool wasMoving = motion_.moving();
  // The sampler moves the motion in its own steps, so each sample reads velocity, position and
  // current at its own moment.
  if (sampler_) {
    sampler_->advance(dt, [this](double step) {
      motion_.advance(step);
      return Sampler::MotionState{motion_.velocity(), motion_.position(), motor_.sampledCurrent()};
    });
  } else {
    motion_.advance(dt);
  }
  motor_.advanced();
  // The working parameters get the step, the uptime and whether the drive was moving at the start
  // of the step.
  workingParameters_.advance(dt, seconds(now - started_), wasMoving);
}

uint32_t DriveModel::workingTime(Clock::time_point now) const {
  // Stored working time plus whole seconds since power-on, never less than the stored value. For
  // example, 44261 s stored and 90 s on gives 44351.
  const auto on = std::chrono::duration_cast<std::chrono::seconds>(now - powerOnTime_).count();
  return nv_.workingTime + static_cast<uint32_t>(std::max<int64_t>(0, on));
}

// ---- power ----

void DriveModel::reboot() {
  // The boot loader restarts first, so start() shows the map of whichever part comes up.
  bootLoader_.restart();
  start();
}

// What runs, the application or its boot loader, starts from the stored values.
void DriveModel::start() {
  // Cells come up from their stored values on every start.
  showMap();
  cells_.start();
  // A programmed application tells its own checksum, and so does the boot loader for it.
  const auto checksum = bootLoader_.applicationChecksum();
  // and, when its file was stamped, the product code and version it carries.
  const auto stamp = checksum ? firmwareStamp(bootLoader_.flash()) : std::nullopt;
  // Both maps are updated, so whichever map is shown next reports the programmed image. Without a
  // checksum or a stamp, each cell falls back to its factory value.
  for (RegisterMap* map : {&cells_, &parked_}) {
    Cell& cell = (*map)[kChecksumRegister];
    if (cell.kind == Kind::Fixed) cell.value = checksum.value_or(cell.factory);
    Cell& product = (*map)[DriveIdentity::kProductCodeRegister];
    if (product.kind == Kind::Fixed) product.value = stamp ? stamp->productCode : product.factory;
    Cell& version = (*map)[static_cast<size_t>(identity_.firmwareRegister())];
    if (version.kind == Kind::Fixed) version.value = stamp ? stamp->firmware : version.factory;
  }
  // The drive comes up on the node id and rate it keeps; its boot loader keeps whatever the
  // application ran on.
  if (!bootMap_) {
    // A missing node id keeps the previous active node; the line baud rate is always taken from
    // the link settings.
    if (const std::optional<int> node = link_.nodeId(cells_)) activeNode_ = *node;
    lineBaud_ = link_.lineBaud(cells_);
  }
  // Alarms are cleared and every part restarts. Any pending reboot is cancelled because this start
  // is that reboot.
  clearAlarms();
  for (DriveBehaviour* behaviour : behaviours_)
    behaviour->restart();
  rebootAt_.reset();
}

void DriveModel::showMap() {
  // Keeps bootMap_ true exactly when cells_ holds the boot loader's map.
  if (bootLoader_.active() == bootMap_) return;
  std::swap(cells_, parked_);
  bootMap_ = !bootMap_;
}

void DriveModel::followBootLoader(const BootLoader::Outcome& outcome, Clock::time_point now) {
  // The longest delay asked for since the last takeReplyDelay wins.
  replyDelay_ = std::max(replyDelay_, outcome.replyDelay);
  if (outcome.nvChanged) nvChanged_ = true;
  // Silent while it restarts, as after the reset command.
  if (outcome.restart) rebootAt_ = now + setup_.resetTime;
  // The application jumped into its boot loader.
  if (bootLoader_.active() != bootMap_) start();
}

// The reboot comes first so the right map is on show. The time bases then restart at now. An alarm
// from the setup is raised only when the application comes up.
void DriveModel::powerOn(Clock::time_point now) {
  reboot();
  powerOnTime_ = now;
  lastAdvance_ = now;
  ++nv_.switchOnCount;
  nvChanged_ = true;
  if (setup_.alarm != 0 && !bootMap_) raiseAlarmLocked(setup_.alarm, now);
}

// The time on so far is added to the stored working time before powerOn resets powerOnTime_, so
// the working time carries on across the cycle.
void DriveModel::powerCycle() {
  std::lock_guard lock(mutex_);
  const auto now = clock_();
  settle(now);
  nv_.workingTime = workingTime(now);
  powerOn(now);
}

// ---- alarms ----

void DriveModel::raiseAlarm(uint8_t errorCode) {
  std::lock_guard lock(mutex_);
  const auto now = clock_();
  settle(now);
  raiseAlarmLocked(errorCode, now);
}

void DriveModel::raiseAlarmLocked(uint8_t errorCode, Clock::time_point now) {
  // Code 0 is ignored, so it is never recorded.
  if (errorCode == 0) return;
  // While the boot loader shows, the status part gets no map to write into.
  status_.raise(errorCode, bootMap_ ? nullptr : &cells_);
  // The history stamps each error with the current working time in seconds.
  history_.add({errorCode, workingTime(now)});
  motor_.stopForAlarm();
  nvChanged_ = true;
}

void DriveModel::clearAlarms() {
  status_.clear(bootMap_ ? nullptr : &cells_);
}

// ---- non-volatile memory ----

NvImage DriveModel::nvImage() {
  // Settles first, so the working time, average temperature and error history are counted up to
  // now.
  std::lock_guard lock(mutex_);
  const auto now = clock_();
  settle(now);
  NvImage image = nv_;
  image.workingTime = workingTime(now);
  image.temperatureAverage =
      static_cast<int16_t>(std::lround(workingParameters_.temperatureAverage()));
  image.errors = history_.records();
  // The application map is read wherever it sits, shown or parked.
  const RegisterMap& application = bootMap_ ? parked_ : cells_;
  for (size_t address = 0; address < application.size(); ++address) {
    const Cell& cell = application[address];
    // Only Stored cells whose stored value differs from the factory value go into the image.
    if (cell.kind == Kind::Stored && cell.stored != cell.factory) {
      image.registers[static_cast<uint16_t>(address)] = cell.stored;
    }
  }
  if (labelling_) image.objects = labelling_->storedParameters();
  image.boot = bootLoader_.applicationErased();
  image.flash = bootLoader_.flash();
  if (plcRuntime_) image.plcProgram = plcRuntime_->program();
  if (cam_ && cam_->stored()) image.camTable.assign(cam_->stored()->begin(), cam_->stored()->end());
  return image;
}

void DriveModel::loadNvImage(const NvImage& image) {
  std::lock_guard lock(mutex_);
  const auto now = clock_();
  // The register, flash, object, PLC and cam parts of nv_ are emptied. Their contents live in the
  // map, the boot loader and the parts, which load them below.
  nv_ = image;
  nv_.registers.clear();
  nv_.flash.clear();
  nv_.objects.clear();
  if (labelling_) labelling_->loadStoredParameters(image.objects);
  nv_.plcProgram.clear();
  if (plcRuntime_) plcRuntime_->loadProgram(image.plcProgram);
  nv_.camTable.clear();
  if (cam_) {
    std::optional<CamMemory::Points> table;
    // A cam table with any size other than kPoints loads as no stored table.
    if (image.camTable.size() == CamMemory::kPoints) {
      table.emplace();
      std::copy(image.camTable.begin(), image.camTable.end(), table->begin());
    }
    cam_->loadStored(table);
  }
  workingParameters_.setTemperatureAverage(image.temperatureAverage);
  history_.assign(image.errors);
  RegisterMap& application = bootMap_ ? parked_ : cells_;
  // Every Stored cell is reset to factory first, then the image's values are applied. Addresses
  // that are not Stored cells are ignored.
  for (Cell& cell : application) {
    if (cell.kind == Kind::Stored) cell.stored = cell.factory;
  }
  for (const auto& [address, value] : image.registers) {
    Cell& cell = application[address];
    if (cell.kind == Kind::Stored) cell.stored = value;
  }
  bootLoader_.load(image.boot, image.flash);
  // powerOn reboots, so the loaded flash, stored values and link settings take effect at once and
  // the switch-on count rises.
  powerOn(now);
}

bool DriveModel::takeNvChanged() {
  std::lock_guard lock(mutex_);
  // Returns the flag and clears it, so each change is reported once.
  return std::exchange(nvChanged_, false);
}

// ---- the register map as a master sees it ----

bool DriveModel::serves(uint16_t address) const {
  // Asks the map on show, so the answer changes when the boot loader comes up.
  return cells_.has(address);
}

// Writes the value into both maps as current, factory and stored value. A preset therefore
// survives restarts and does not show up as a difference in nvImage. True when either map took it.
bool DriveModel::preset(uint16_t address, uint16_t value) {
  std::lock_guard lock(mutex_);
  bool taken = false;
  for (RegisterMap* map : {&cells_, &parked_}) {
    Cell& cell = (*map)[address];
    if (cell.kind != Kind::Stored && cell.kind != Kind::Plain && cell.kind != Kind::Fixed) continue;
    cell.value = cell.factory = cell.stored = value;
    taken = true;
  }
  return taken;
}

std::optional<Cia402Drive::State> DriveModel::cia402State() {
  std::lock_guard lock(mutex_);
  if (!cia402_) return std::nullopt;
  settle(clock_());
  // Brings the CiA 402 state up to date with the settled registers before reporting it.
  cia402_->update();
  return cia402_->state();
}

bool DriveModel::injectCia402Fault(uint16_t code) {
  std::lock_guard lock(mutex_);
  if (!cia402_) return false;
  settle(clock_());
  cia402_->injectFault(code);
  return true;
}

std::optional<uint32_t> DriveModel::dictionaryEntry(uint16_t index, uint8_t subindex) {
  std::lock_guard lock(mutex_);
  if (!cia402_) return std::nullopt;
  const auto now = clock_();
  settle(now);
  // Refreshes so computed entries are current. CiA 402 is asked first, then the labelling part.
  refresh(now);
  uint32_t value = 0;
  if (cia402_->read(index, subindex, value) == Cia402Drive::Access::Ok) return value;
  if (labelling_ && labelling_->readEntry(index, subindex, value) == Cia402Drive::Access::Ok)
    return value;
  return std::nullopt;
}

bool DriveModel::inBootLoader() {
  std::lock_guard lock(mutex_);
  settle(clock_());
  return bootMap_;
}

std::vector<uint8_t> DriveModel::flashImage() {
  std::lock_guard lock(mutex_);
  return bootLoader_.flash();
}

// While the boot map is on show, only the two status registers are computed. Otherwise each part
// refreshes with the uptime since construction, not since the last power-on.
void DriveModel::refresh(Clock::time_point now) {
  if (bootMap_) {
    cells_[drive::kStatusRegister].value = drive::kStatusBootState;
    cells_[drive::kBootStatusRegister].value = bootLoader_.status();
    return;
  }
  for (DriveBehaviour* behaviour : behaviours_)
    behaviour->refresh(cells_, seconds(now - started_));
}

bool DriveModel::touches(uint16_t address, uint16_t count, int reg, int words) const {
  // Overlap of two ranges: address 0x10 with count 4 covers 0x10 to 0x13, so a two-word object at
  // 0x0F is touched because 0x0F + 2 > 0x10.
  return reg >= 0 && reg < address + count && reg + words > address;
}

uint8_t DriveModel::readRegisters(uint16_t address, uint16_t count, uint16_t* out) {
  std::lock_guard lock(mutex_);
  // Counted before any check, so refused requests are counted too.
  telemetry_.countRequest();
  // A restart that is due first, so that the request meets the map of what runs now.
  const auto now = clock_();
  settle(now);
  // The map's own check comes first. Guards and the parts' read hooks apply only to the
  // application map.
  if (const uint8_t code = cells_.checkRead(address, count); code != 0) return code;
  if (!bootMap_ && guards_.refuses(address, count)) return kIllegalDataAddress;
  refresh(now);
  if (!bootMap_) {
    for (DriveBehaviour* behaviour : behaviours_) {
      if (const uint8_t code = behaviour->read(cells_, address, count); code != 0) return code;
    }
  }
  // Reached only when no check refused the request, so out is left untouched on an exception.
  cells_.read(address, count, out);
  return 0;
}

bool DriveModel::forProfinet(uint16_t address, uint16_t count, const uint16_t* in) const {
  // Interface commands are recognised only in the application map and only on drives with a
  // PROFINET part.
  return profinet_ && !bootMap_ && ProfinetInterface::isInterfaceCommand(address, count, in);
}

uint8_t DriveModel::checkWrite(uint16_t address, uint16_t count, const uint16_t* in) const {
  // PROFINET interface commands skip the boot loader's check.
  if (!forProfinet(address, count, in)) {
    if (const uint8_t code = bootLoader_.check(address, count, in); code != 0) return code;
  }
  // In the boot map the parts are not asked.
  if (bootMap_) return 0;
  const RegisterWrite write(cells_, address, count, in);
  for (const DriveBehaviour* behaviour : behaviours_) {
    if (const uint8_t code = behaviour->checkWrite(write); code != 0) return code;
  }
  return 0;
}

void DriveModel::afterWrite(uint16_t address, uint16_t count, Clock::time_point now) {
  const auto written = [&](int reg, int words = 1) { return touches(address, count, reg, words); };
  // The reset command stops motion and schedules a reboot after the reset time; responsive() is
  // false until then.
  if (written(drive::kCommandRegister) &&
      cells_[drive::kCommandRegister].value == drive::kCommandResetDrive) {
    motion_.halt();
    rebootAt_ = now + setup_.resetTime;
  }
  // With no values given, the RegisterWrite reads the map, which already holds the write.
  const RegisterWrite write(cells_, address, count, nullptr);
  for (DriveBehaviour* behaviour : behaviours_)
    behaviour->written(cells_, write);
  // A drive with a UART rate of its own moves to the sampling mode's rate from the next
  // request on, as the real one does after it has answered.
  if (sampler_ && written(Sampler::kBlockRegister) && lineBaud_ != 0)
    lineBaud_ = sampler_->baudRate();
}

uint8_t DriveModel::writeRegisters(uint16_t address, uint16_t count, const uint16_t* in) {
  std::lock_guard lock(mutex_);
  telemetry_.countRequest();
  const auto now = clock_();
  settle(now);
  if (const uint8_t code = cells_.checkWrite(address, count); code != 0) return code;
  if (!bootMap_ && guards_.refuses(address, count)) return kIllegalDataAddress;
  // The values are copied so the guards can clamp them without changing the caller's buffer. Every
  // later check, the map and the boot loader see the clamped values.
  std::vector<uint16_t> kept(in, in + count);
  if (!bootMap_) guards_.apply(address, count, kept.data());
  in = kept.data();
  if (const uint8_t code = checkWrite(address, count, in); code != 0) return code;
  // The map is written before afterWrite and the boot loader, which both read it.
  cells_.write(address, count, in);
  const bool interfaceCommand = forProfinet(address, count, in);
  if (!bootMap_) afterWrite(address, count, now);
  // The boot loader sees every write except PROFINET interface commands. Its outcome may delay the
  // reply, schedule a restart or swap the maps.
  if (!interfaceCommand) followBootLoader(bootLoader_.write(address, count, in), now);
  return 0;
}

int DriveModel::nodeId() {
  std::lock_guard lock(mutex_);
  // Settling first lets a reset that has come due put the drive on its stored node id.
  settle(clock_());
  return activeNode_;
}

bool DriveModel::responsive() {
  std::lock_guard lock(mutex_);
  const auto now = clock_();
  // During the reset wait the drive stays silent and is not settled.
  if (rebootAt_ && now < *rebootAt_) return false;
  settle(now);
  return true;
}

std::chrono::milliseconds DriveModel::takeReplyDelay() {
  std::lock_guard lock(mutex_);
  // Returns the pending delay and clears it, so it applies to one reply.
  return std::exchange(replyDelay_, std::chrono::milliseconds(0));
}

std::optional<int> DriveModel::profinetUpdatesPrepared() {
  std::lock_guard lock(mutex_);
  if (!profinet_) return std::nullopt;
  return profinet_->updatesPrepared();
}

std::optional<std::vector<std::string>> DriveModel::i2cRecords() {
  std::lock_guard lock(mutex_);
  if (!i2c_) return std::nullopt;
  return i2c_->records();
}

std::optional<CamMemory::Points> DriveModel::storedCamTable() {
  std::lock_guard lock(mutex_);
  if (!cam_) return std::nullopt;
  return cam_->stored();
}

std::optional<uint32_t> DriveModel::samplerBaudRate() {
  std::lock_guard lock(mutex_);
  if (!sampler_) return std::nullopt;
  return sampler_->baudRate();
}

std::optional<uint64_t> DriveModel::cappingRecordsProduced() {
  std::lock_guard lock(mutex_);
  if (!capping_) return std::nullopt;
  // Up to now, not only up to the last request.
  refresh(clock_());
  return capping_->produced();
}

bool DriveModel::markCappingReads() {
  std::lock_guard lock(mutex_);
  if (!capping_) return false;
  // Refreshes so the marked reads include the records produced up to now.
  refresh(clock_());
  capping_->markReads();
  return true;
}

std::optional<uint64_t> DriveModel::cappingRecordsMissed() {
  std::lock_guard lock(mutex_);
  if (!capping_) return std::nullopt;
  return capping_->missedBetweenReads();
}

std::optional<int> DriveModel::cappingPhase() {
  std::lock_guard lock(mutex_);
  if (!capping_) return std::nullopt;
  // Refreshes so the phase is the one at the moment of the call.
  refresh(clock_());
  return capping_->phase();
}

bool DriveModel::pauseSampleReplies(std::chrono::milliseconds pause, int block, int every) {
  std::lock_guard lock(mutex_);
  if (!sampler_) return false;
  sampler_->pauseReplies(pause, block, every);
  return true;
}

std::optional<Sampler::HeldReplies> DriveModel::heldSampleReplies() {
  std::lock_guard lock(mutex_);
  if (!sampler_) return std::nullopt;
  return sampler_->heldReplies();
}

std::optional<uint16_t> DriveModel::samplerCounter() {
  std::lock_guard lock(mutex_);
  if (!sampler_) return std::nullopt;
  // Settling advances the sampler, so the counter includes samples up to now.
  settle(clock_());
  return sampler_->counter();
}

}  // namespace sim
