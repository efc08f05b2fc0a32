/*
 * Simulates an option module's Modbus register map and the flash programming of its boot loader.
 * The public OptionModule methods take mutex_ and then call the private read, write, command and
 * restart, which assume the lock is held; std::mutex is not recursive, so those helpers must never
 * lock it themselves. A per-kind row of kKinds supplies names and identity values, which the
 * ModuleSetup parsed from the command line can override. Programming moves phase_ from Idle
 * through LengthSet and Erased to Ready; an end command copies received_ into image_ or boot_,
 * sets nvChanged_ and restarts, which can leave the module silent for a while.
 */
#include "sim/OptionModule.h"

#include <algorithm>
#include <charconv>
#include <numeric>
#include <utility>

#include "shared/ModuleRegisters.h"

namespace sim {

namespace {

namespace m = tessar::module;

// Modbus exception codes returned by the register handlers; 0 means success.
constexpr uint8_t kIllegalAddress = 2;
constexpr uint8_t kIllegalValue = 3;
constexpr uint8_t kDeviceFailure = 4;
// The checksum reported at construction and whenever loadNvImage gets an empty flash.
constexpr uint16_t kFactoryChecksum = 0x5A17;
constexpr uint16_t kDavBootChecksum = 0x1B2C;
constexpr uint16_t kProfibusBootChecksum = 0x2C3D;
// 1 MiB: the cap on an announced length and on the bytes gathered by block commands.
constexpr size_t kFlashLimit = 1048576;

// Identity of one module kind; configuration and firmware are used as register defaults only for
// kinds whose type is set.
struct KindFacts {
  ModuleKindId kind;
  const char* name;
  const char* help;
  std::optional<uint16_t> type;  // 0x40BC; nothing: the register is not there
  uint16_t configuration;
  uint16_t firmware;
};

constexpr KindFacts kKinds[] = {
    {ModuleKindId::Wqf00cm, "wqf00cm", "WQF00CM EtherCAT module",
     uint16_t{m::kTypeWqf00cm << 8 | 1}, 0x0123, 0x0105},
    {ModuleKindId::ModbusTcp, "modbus-tcp", "UQM00CM Modbus TCP module (configuration 0810H)",
     uint16_t{m::kTypeUqm00cm << 8 | 1}, 0x0810, 0x0014},
    {ModuleKindId::Dav, "dav", "first-generation DAV EtherCAT module (names as texts)",
     std::nullopt, 0, 0},
    {ModuleKindId::Oxp00, "oxp00", "OXP00 drive with integrated EtherCAT",
     uint16_t{m::kTypeOxp00 << 8 | 2}, 0x0120, 0x0013},
    {ModuleKindId::Profibus, "profibus", "ZAD Profibus module", std::nullopt, 0, 0},
    {ModuleKindId::Qwv00, "qwv00", "QWV00 expansion board", uint16_t{m::kTypeQwv00 << 8 | 0x12}, 0,
     0x0102},
};

// Falls back to the first row for a kind not in the table, so every lookup returns a usable row.
const KindFacts& Facts(ModuleKindId kind) {
  for (const KindFacts& facts : kKinds)
    if (facts.kind == kind) return facts;
  return kKinds[0];
}

// A text in registers: two characters a register, the first one high, zero-filled.
bool TextRegister(const char* text, int base, int words, uint16_t reg, uint16_t* value) {
  // Returns false and leaves *value untouched when reg lies outside the words registers starting
  // at base.
  if (reg < base || reg >= base + words) return false;
  const size_t length = std::char_traits<char>::length(text);
  const auto at = static_cast<size_t>(reg - base) * 2;
  // Bytes past the end of the text read 0; e.g. a 5-character text spread over 3 registers gives
  // its last register the fifth character in the high byte and 0 in the low byte.
  const auto byte = [&](size_t i) -> uint16_t {
    return i < length ? static_cast<uint8_t>(text[i]) : 0;
  };
  *value = static_cast<uint16_t>(byte(at) << 8 | byte(at + 1));
  return true;
}

// Parses a whole decimal number, or a hexadecimal one after 0x or 0X, into 32 bits.
std::optional<uint32_t> Number(std::string_view text) {
  int base = 10;
  // The prefix is stripped only when digits follow it, so a bare "0x" is parsed as decimal and
  // fails.
  if (text.size() > 2 && (text.substr(0, 2) == "0x" || text.substr(0, 2) == "0X")) {
    text.remove_prefix(2);
    base = 16;
  }
  uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // Fails when there are no digits, when characters trail the number, on a minus sign, and on
  // values above 0xFFFFFFFF.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

uint16_t Sum(const std::vector<uint8_t>& bytes) {
  // Summed in unsigned arithmetic and cut to the low 16 bits, so the result is the sum modulo
  // 65536; e.g. the bytes FF 02 give 0x0101.
  return static_cast<uint16_t>(std::accumulate(bytes.begin(), bytes.end(), 0u));
}

}  // namespace

const char* moduleKindName(ModuleKindId kind) {
  return Facts(kind).name;
}

std::string moduleKindsHelp() {
  std::string text;
  for (const KindFacts& facts : kKinds) {
    std::string name = facts.name;
    // Pads the name to a 12-column field; a longer name would be cut.
    name.resize(12, ' ');
    text += "  " + name + facts.help + "\n";
  }
  return text;
}

// Items are split at commas; the first must be a kind name and the rest are flags or key=value
// pairs, with a repeated key keeping its last value.
std::optional<ModuleSetup> parseModuleSetup(std::string_view text, std::string* error) {
  const auto fail = [error](std::string reason) -> std::optional<ModuleSetup> {
    if (error != nullptr) *error = std::move(reason);
    return std::nullopt;
  };
  ModuleSetup setup;
  bool first = true;
  while (!text.empty()) {
    const size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    // A trailing comma ends the loop cleanly, but an empty item between two commas is reported as
    // a bad item.
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    if (first) {
      first = false;
      const auto found = std::find_if(std::begin(kKinds), std::end(kKinds),
                                      [item](const KindFacts& f) { return item == f.name; });
      if (found == std::end(kKinds))
        return fail("unknown module kind \"" + std::string(item) + "\"");
      setup.kind = found->kind;
      continue;
    }
    const size_t equals = item.find('=');
    const std::string_view key = item.substr(0, equals);
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view() : item.substr(equals + 1);
    // A flag given with a value, like no-firmware=1, falls through to the numeric branch and is
    // refused as a bad item.
    if (key == "no-firmware" && equals == std::string_view::npos) {
      setup.noFirmware = true;
    } else if (key == "erase-fails" && equals == std::string_view::npos) {
      setup.eraseFails = true;
    } else if (equals != std::string_view::npos) {
      const auto number = Number(value);
      if (!number) return fail("bad value in \"" + std::string(item) + "\"");
      // A known key with a value outside its range, such as node=0 or restart-ms=60001, is
      // reported as a bad item rather than a bad value.
      if (key == "node" && *number >= 1 && *number <= 255) {
        setup.node = static_cast<int>(*number);
      } else if (key == "config" && *number <= 0xFFFF) {
        setup.configuration = static_cast<uint16_t>(*number);
      } else if (key == "firmware" && *number <= 0xFFFF) {
        setup.firmware = static_cast<uint16_t>(*number);
      } else if (key == "ee-guard") {
        // Any 32-bit value is accepted here.
        setup.eepromGuard = *number;
      } else if (key == "restart-ms" && *number <= 60000) {
        setup.restartTime = std::chrono::milliseconds(*number);
      } else {
        return fail("bad item \"" + std::string(item) + "\"");
      }
    } else {
      return fail("bad item \"" + std::string(item) + "\"");
    }
  }
  // Empty text never sets a kind, so it fails here.
  if (first) return fail("no module kind given");
  return setup;
}

OptionModule::OptionModule(const ModuleSetup& setup, ClockFunction clock)
    : setup_(setup), clock_(std::move(clock)), firmware_(!setup.noFirmware) {
  checksum_ = kFactoryChecksum;
}

std::string OptionModule::profileName() const {
  return std::string("module-") + moduleKindName(setup_.kind);
}

bool OptionModule::etherCat() const {
  switch (setup_.kind) {
    case ModuleKindId::Wqf00cm:
    case ModuleKindId::Dav:
    case ModuleKindId::Oxp00:
      return true;
    default:
      return false;
  }
}

bool OptionModule::separateEtherCat() const {
  return setup_.kind == ModuleKindId::Wqf00cm;
}

void OptionModule::settle() {
  // Ends the silence once the clock reaches silentUntil_; the caller must hold mutex_.
  if (silentUntil_ && clock_() >= *silentUntil_) silentUntil_.reset();
}

bool OptionModule::silent() {
  settle();
  return silentUntil_.has_value();
}

// False from a restart until restartTime has passed, true otherwise.
bool OptionModule::responsive() {
  std::lock_guard lock(mutex_);
  return !silent();
}

uint8_t OptionModule::readRegisters(uint16_t address, uint16_t count, uint16_t* out) {
  std::lock_guard lock(mutex_);
  // Each call counts as one read, whatever count is and even when it fails; only a Modbus TCP
  // module with firmware counts reads.
  if (setup_.kind == ModuleKindId::ModbusTcp && firmware_) ++reads_;
  // A first-generation module's boot name reaches over its firmware checksum register: a read
  // of the whole name gets the name.
  const bool textBoot = setup_.kind == ModuleKindId::Dav || setup_.kind == ModuleKindId::Profibus;
  // Only a read of exactly the whole name, starting at its first register, takes this path; any
  // other range goes through read, which answers the shared register with the checksum.
  if (textBoot && address == m::kBootVersionRegister && count == m::kBootNameWords) {
    const char* bootName = setup_.kind == ModuleKindId::Dav ? "DAV Boot V1.03" : "ZAD00 Boot V1.01";
    for (uint16_t i = 0; i < count; ++i)
      TextRegister(bootName, address, count, static_cast<uint16_t>(address + i), &out[i]);
    return 0;
  }
  // Stops at the first refused register; the registers before it are already written to out.
  for (uint16_t i = 0; i < count; ++i) {
    if (const uint8_t code = read(static_cast<uint16_t>(address + i), &out[i]); code != 0)
      return code;
  }
  return 0;
}

uint8_t OptionModule::read(uint16_t reg, uint16_t* value) {
  const KindFacts& facts = Facts(setup_.kind);
  const auto word = [value](uint32_t v) {
    *value = static_cast<uint16_t>(v);
    return uint8_t{0};
  };
  // The boot loader's registers answer whether or not a firmware runs.
  if (reg == m::kStatusRegister || reg == m::kStatusRegister + 1) {
    uint32_t status = m::kStatusBootOnly;
    // The 32-bit status is split over two registers, high word first; an OXP00 with firmware
    // reports 0.
    if (firmware_) status = setup_.kind == ModuleKindId::Oxp00 ? 0 : m::kStatusFieldbusUp;
    return word(reg == m::kStatusRegister ? status >> 16 : status & 0xFFFF);
  }
  if (reg == m::kTypeRegister && facts.type) return word(*facts.type);
  // The flash data window reads back the words last written into block_.
  if (reg >= m::kFlashDataRegister && reg < m::kFlashDataRegister + m::kFlashBlockWords)
    return word(block_[reg - m::kFlashDataRegister]);
  if (reg == m::kFlashCommandRegister) return word(0);
  if (reg == m::kFlashStatusRegister) return word(flashStatus_);
  if (reg == m::kFlashCountRegister) return word(blockWords_);
  const bool textBoot = setup_.kind == ModuleKindId::Dav || setup_.kind == ModuleKindId::Profibus;
  const bool boardChecksum =
      setup_.kind == ModuleKindId::Profibus || setup_.kind == ModuleKindId::Qwv00;
  // Profibus and QWV00 report the checksum at the board checksum register and the others at the
  // firmware checksum register; this check comes before the boot names so that a one-register read
  // overlapping a name gets the checksum.
  if (firmware_ &&
      reg == (boardChecksum ? m::kBoardChecksumRegister : m::kFirmwareChecksumRegister))
    return word(checksum_);
  if (textBoot) {
    const char* bootName = setup_.kind == ModuleKindId::Dav ? "DAV Boot V1.03" : "ZAD00 Boot V1.01";
    if (TextRegister(bootName, m::kBootVersionRegister, m::kBootNameWords, reg, value)) return 0;
    if (reg == m::kBootChecksumRegister)
      return word(setup_.kind == ModuleKindId::Dav ? kDavBootChecksum : kProfibusBootChecksum);
  } else if (reg == m::kBootVersionRegister) {
    return word(bootVersion_);
  }
  // Without firmware, every register not answered above is an illegal address.
  if (!firmware_) return kIllegalAddress;

  // The firmware's registers.
  if (facts.type && setup_.kind != ModuleKindId::Qwv00 && reg == m::kConfigurationRegister)
    return word(setup_.configuration.value_or(facts.configuration));
  // Like the configuration register above, the version falls back to the kind's row when the setup
  // gives none; kinds without a type register have neither register.
  if (facts.type && reg == m::kFirmwareVersionRegister)
    return word(setup_.firmware.value_or(facts.firmware));
  if (setup_.kind == ModuleKindId::Dav &&
      TextRegister("VAZ00 Fw V02r10", m::kFirmwareNameRegister, m::kNameWords, reg, value))
    return 0;
  if (setup_.kind == ModuleKindId::Profibus) {
    if (TextRegister("ZAD00 Fw V01r04abc", m::kFirmwareNameRegister, m::kNameWords, reg, value) ||
        TextRegister("ZAD00 Profibus DP", m::kApplicationNameRegister, m::kNameWords, reg, value))
      return 0;
    if (reg == m::kProfibusStateRegister) return word(2);
    if (reg == m::kProfibusCycleRegister) return word(kCycleTime);
  }
  if (etherCat()) {
    if (reg == m::kAlStatusRegister) return word(0x0000);      // AL status code
    if (reg == m::kAlStatusRegister + 1) return word(0x0008);  // Operational
    if (reg == m::kStationAddressRegister) return word(kStationAddress);
    if (reg == m::kStationAliasRegister && setup_.kind != ModuleKindId::Dav)
      return word(aliasActive_);
  }
  // Registers 0 to 7 hold four 32-bit counters (reads, 0, writes, 0), each with its high word at
  // the even register; e.g. register 5 is the low word of writes_. A restart zeroes them.
  if (setup_.kind == ModuleKindId::ModbusTcp && reg < 8) {
    const uint32_t counters[4] = {reads_, 0, writes_, 0};
    const uint32_t counter = counters[reg / 2];
    return word(reg % 2 == 0 ? counter >> 16 : counter & 0xFFFF);
  }
  return kIllegalAddress;
}

uint8_t OptionModule::writeRegisters(uint16_t address, uint16_t count, const uint16_t* in) {
  std::lock_guard lock(mutex_);
  // Counted once per call, as reads are.
  if (setup_.kind == ModuleKindId::ModbusTcp && firmware_) ++writes_;
  return write(address, count, in);
}

uint8_t OptionModule::write(uint16_t address, uint16_t count, const uint16_t* in) {
  // Two-word values are taken high word first; any other count leaves value32 at 0.
  const uint32_t value32 = count == 2 ? uint32_t{in[0]} << 16 | in[1] : 0;
  // A block must be written whole, and only once start and count are set (Ready); how many of its
  // words are kept is decided later by blockWords_.
  if (address == m::kFlashDataRegister && count == m::kFlashBlockWords) {
    if (phase_ != Phase::Ready) return kDeviceFailure;
    std::copy(in, in + count, block_.begin());
    blockWritten_ = true;
    return 0;
  }
  // A nonzero length resets any phase to LengthSet, except during a firmware programming after its
  // erase, where only the start address 0 is accepted.
  if (address == m::kFlashAddressRegister && count == 2) {
    // A length starts a new programming from wherever the last one stopped.
    if (value32 != 0 && (phase_ != Phase::Erased || target_ != Target::Firmware)) {
      // A length over 1 MiB is refused and the phase stays as it was.
      if (value32 > kFlashLimit) return kIllegalValue;
      length_ = value32;
      phase_ = Phase::LengthSet;
      return 0;
    }
    // The start address 0 counts only after a firmware erase; together with a block size it makes
    // the module Ready, in either order.
    if (phase_ == Phase::Erased && target_ == Target::Firmware && value32 == 0) {
      startSet_ = true;
      if (countSet_) phase_ = Phase::Ready;
      return 0;
    }
    // Anything else is refused, such as 0 before an erase or a length after a firmware erase.
    return kDeviceFailure;
  }
  // The block size is taken after an erase or between blocks; a boot programming becomes Ready on
  // the block size alone, while a firmware one also needs the start address.
  if (address == m::kFlashCountRegister && count == 1) {
    if (phase_ != Phase::Erased && phase_ != Phase::Ready) return kDeviceFailure;
    // At most kFlashBlockWords words per block; 0 is accepted and later adds no bytes.
    if (in[0] > m::kFlashBlockWords) return kIllegalValue;
    blockWords_ = in[0];
    countSet_ = true;
    if (phase_ == Phase::Erased && (target_ == Target::Boot || startSet_)) phase_ = Phase::Ready;
    return 0;
  }
  if (address == m::kFlashCommandRegister && count == 1) return command(in[0]);
  if (firmware_ && address == m::kStationAliasRegister && count == 1 && etherCat() &&
      setup_.kind != ModuleKindId::Dav) {
    // Kept in the E²PROM; in use from the next switch-on.
    aliasStored_ = in[0];
    // Marks the stored state as changed for takeNvChanged; the active alias changes only in
    // restart.
    nvChanged_ = true;
    return 0;
  }
  // Only the separate EtherCAT module has this restore, and it is guarded by the value from
  // ee-guard.
  if (firmware_ && separateEtherCat() && address == m::kEepromRestoreRegister && count == 2) {
    if (value32 != setup_.eepromGuard) return kIllegalValue;
    aliasStored_ = kFactoryAlias;
    nvChanged_ = true;
    return 0;
  }
  // The OXP00's own restore command; like the other restore, it sets only the stored alias.
  if (firmware_ && setup_.kind == ModuleKindId::Oxp00 && address == m::kIntegratedCommandRegister &&
      count == 2) {
    if (value32 != m::kIntegratedEepromRestore) return kIllegalValue;
    aliasStored_ = kFactoryAlias;
    nvChanged_ = true;
    return 0;
  }
  // Any other address or count, and the alias writes above on a module without firmware, is an
  // illegal address.
  return kIllegalAddress;
}

uint8_t OptionModule::command(uint16_t code) {
  switch (code) {
    // Accepted after a length, or as a repeat of a firmware erase; the running firmware is lost at
    // once and the loss is marked for saving.
    case m::kFirmwareErase:
      if (phase_ != Phase::LengthSet && !(phase_ == Phase::Erased && target_ == Target::Firmware))
        return kDeviceFailure;
      target_ = Target::Firmware;
      firmware_ = false;
      received_.clear();
      startSet_ = countSet_ = false;
      // With erase-fails the status never confirms the erase and the phase stays at LengthSet, so
      // the erase can be retried.
      flashStatus_ = setup_.eraseFails ? 0 : m::kFirmwareErased;
      phase_ = setup_.eraseFails ? Phase::LengthSet : Phase::Erased;
      nvChanged_ = true;
      return 0;
    // A boot erase needs no length and leaves the firmware running; with erase-fails it drops back
    // to Idle.
    case m::kBootErase:
      target_ = Target::Boot;
      received_.clear();
      startSet_ = countSet_ = false;
      flashStatus_ = setup_.eraseFails ? 0 : m::kBootErased;
      phase_ = setup_.eraseFails ? Phase::Idle : Phase::Erased;
      return 0;
    case m::kFirmwareProgramBlock:
    case m::kBootProgramBlock: {
      const Target wanted = code == m::kBootProgramBlock ? Target::Boot : Target::Firmware;
      // Each block needs a fresh data write, the matching target and the Ready phase.
      if (phase_ != Phase::Ready || target_ != wanted || !blockWritten_) return kDeviceFailure;
      // Refused when the block would take the received bytes past 1 MiB; each word adds two bytes,
      // high byte first, so 32 words add 64 bytes.
      if (received_.size() + blockWords_ * 2u > kFlashLimit) return kDeviceFailure;
      for (uint16_t i = 0; i < blockWords_; ++i) {
        received_.push_back(static_cast<uint8_t>(block_[i] >> 8));
        received_.push_back(static_cast<uint8_t>(block_[i] & 0xFF));
      }
      blockWritten_ = false;
      return 0;
    }
    case m::kFirmwareEnd:
    case m::kBootEnd: {
      const Target wanted = code == m::kBootEnd ? Target::Boot : Target::Firmware;
      // Ending needs Ready, so the block size (and for firmware the start address) must have been
      // set; an end with no block copies an empty image.
      if (phase_ != Phase::Ready || target_ != wanted) return kDeviceFailure;
      if (wanted == Target::Firmware) {
        // Copied before restart clears received_.
        image_ = received_;
        checksum_ = Sum(image_);
        firmware_ = true;
      } else {
        boot_ = received_;
        const auto at = static_cast<size_t>(m::kBootFileVersionOffset);
        const auto byte = [this](size_t i) -> uint16_t { return i < boot_.size() ? boot_[i] : 0; };
        // The boot's version is the little-endian word at kBootFileVersionOffset, with missing
        // bytes reading 0; e.g. the bytes 03 01 give 0x0103.
        bootVersion_ = static_cast<uint16_t>(byte(at) | byte(at + 1) << 8);
      }
      nvChanged_ = true;
      restart();
      return 0;
    }
    default:
      // An unknown code is an illegal value, not an illegal address.
      return kIllegalValue;
  }
}

// Drops any unfinished programming, puts the stored alias in use, zeroes the Modbus TCP counters
// and, when restartTime is positive, keeps the module silent for that long from now.
void OptionModule::restart() {
  phase_ = Phase::Idle;
  length_ = 0;
  blockWords_ = m::kFlashBlockWords;
  blockWritten_ = false;
  startSet_ = countSet_ = false;
  flashStatus_ = 0;
  received_.clear();
  aliasActive_ = aliasStored_;
  reads_ = writes_ = 0;
  if (setup_.restartTime.count() > 0) silentUntil_ = clock_() + setup_.restartTime;
}

void OptionModule::powerCycle() {
  std::lock_guard lock(mutex_);
  restart();
  // Unlike a restart after programming, a power cycle leaves the module answering at once.
  silentUntil_.reset();
}

std::vector<uint8_t> OptionModule::firmwareImage() {
  std::lock_guard lock(mutex_);
  return image_;
}

std::vector<uint8_t> OptionModule::bootImage() {
  std::lock_guard lock(mutex_);
  return boot_;
}

bool OptionModule::hasFirmware() {
  std::lock_guard lock(mutex_);
  return firmware_;
}

uint16_t OptionModule::firmwareChecksum() {
  std::lock_guard lock(mutex_);
  return checksum_;
}

uint16_t OptionModule::stationAlias() {
  std::lock_guard lock(mutex_);
  return aliasActive_;
}

NvImage OptionModule::nvImage() {
  std::lock_guard lock(mutex_);
  NvImage image;
  // Only values that differ from the factory ones go into registers, so a module in factory state
  // yields an empty map; boot_ is not part of the image.
  if (aliasStored_ != kFactoryAlias) image.registers[m::kStationAliasRegister] = aliasStored_;
  if (bootVersion_ != kBootVersion) image.registers[m::kBootVersionRegister] = bootVersion_;
  image.boot = !firmware_;
  image.flash = image_;
  return image;
}

void OptionModule::loadNvImage(const NvImage& image) {
  std::lock_guard lock(mutex_);
  const auto stored = [&image](int reg, uint16_t otherwise) {
    const auto found = image.registers.find(static_cast<uint16_t>(reg));
    return found == image.registers.end() ? otherwise : found->second;
  };
  aliasStored_ = stored(m::kStationAliasRegister, kFactoryAlias);
  bootVersion_ = stored(m::kBootVersionRegister, kBootVersion);
  image_ = image.flash;
  // An empty flash means the factory firmware and its checksum; otherwise the checksum is the sum
  // of the bytes, as after programming.
  checksum_ = image_.empty() ? kFactoryChecksum : Sum(image_);
  firmware_ = !image.boot;
  // restart puts the loaded alias in use; any silence it starts is then cleared, and nvChanged_ is
  // left as it was.
  restart();
  silentUntil_.reset();
}

bool OptionModule::takeNvChanged() {
  std::lock_guard lock(mutex_);
  // Returns whether anything stored changed since the last call, and clears the flag.
  return std::exchange(nvChanged_, false);
}

}  // namespace sim
