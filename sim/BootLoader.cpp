#include "sim/BootLoader.h"

#include <algorithm>
#include <iterator>
#include <random>

#include "shared/DriveCommands.h"
#include "shared/FirmwareTags.h"

namespace sim {

namespace {

namespace drive = tessar::drive;
namespace firmware = tessar::firmware;

constexpr uint8_t kIllegalDataValue = 0x03;
constexpr uint8_t kSlaveDeviceFailure = 0x04;

constexpr size_t kBlockBytes = firmware::kBlockBytes;

bool touches(uint16_t address, uint16_t count, int reg) {
  return reg >= address && reg < address + count;
}

bool touchesWindow(uint16_t address, uint16_t count) {
  return address < firmware::kFlashDataRegister + firmware::kBlockBytes / 2 &&
         address + count > firmware::kFlashDataRegister;
}

// Which bytes of the checksum word travel in the updater's last block: both when the block
// has room for them after the image, the low byte alone when only one byte is left, none
// when the image fills the block or the block is not sent at all.
struct ChecksumInBlock {
  bool low;
  bool high;
};

// Whether a sum of the image bytes sent lets the checksum word equal the drive's sum. With
// the word as 256·high + low, the drive sums S + low + high (both bytes sent), S + low (the
// low byte alone) or S: the first needs S = 255·high (mod 65536), the second S = 256·high.
bool sumFits(uint32_t sum, ChecksumInBlock sent) {
  const uint32_t s = sum & 0xFFFF;
  if (sent.high) return s % 255 == 0 && s / 255 <= 0xFF;
  if (sent.low) return s % 256 == 0;
  return true;
}

constexpr size_t kStampAt = 4;
constexpr size_t kStampEnd = kStampAt + 8;
constexpr char kStampMagic[] = "QSTP";

}  // namespace

std::optional<FirmwareStamp> firmwareStamp(const std::vector<uint8_t>& flash) {
  if (flash.size() < kStampEnd ||
      !std::equal(std::begin(kStampMagic), std::end(kStampMagic) - 1, flash.begin() + kStampAt))
    return std::nullopt;
  FirmwareStamp stamp;
  stamp.productCode = static_cast<uint16_t>(flash[kStampAt + 4] | flash[kStampAt + 5] << 8);
  stamp.firmware = static_cast<uint16_t>(flash[kStampAt + 6] | flash[kStampAt + 7] << 8);
  return stamp;
}

uint16_t flashChecksum(const uint8_t* bytes, size_t size) {
  uint16_t sum = 0;
  for (size_t i = 0; i < size; ++i)
    sum = static_cast<uint16_t>(sum + bytes[i]);
  return sum;
}

std::vector<uint8_t> makeFirmwareFile(size_t imageLength, std::string_view tag, uint32_t seed,
                                      std::optional<FirmwareStamp> stamp) {
  if (imageLength < 4 || imageLength > firmware::kMaxImageSize) return {};
  std::mt19937 random(seed);
  std::vector<uint8_t> file(imageLength);
  for (uint8_t& byte : file)
    byte = static_cast<uint8_t>(random() >> 24);
  // The stamp stays clear of the two bytes that fit the checksum and of the checksum word.
  if (stamp && imageLength >= kStampEnd + 4) {
    std::copy(std::begin(kStampMagic), std::end(kStampMagic) - 1, file.begin() + kStampAt);
    file[kStampAt + 4] = static_cast<uint8_t>(stamp->productCode & 0xFF);
    file[kStampAt + 5] = static_cast<uint8_t>(stamp->productCode >> 8);
    file[kStampAt + 6] = static_cast<uint8_t>(stamp->firmware & 0xFF);
    file[kStampAt + 7] = static_cast<uint8_t>(stamp->firmware >> 8);
  }

  // The updater programs L bytes: blocks of 64 while more than 64 are left, then the last R
  // (1..64), which it sends only when they hold a whole word.
  const size_t programmed = imageLength - 2;
  const size_t rest = (programmed - 1) % kBlockBytes + 1;
  const bool lastSent = rest >= 2;
  const size_t sentBytes = lastSent ? programmed : programmed - rest;
  const ChecksumInBlock sent{lastSent && rest + 1 <= kBlockBytes,
                             lastSent && rest + 2 <= kBlockBytes};

  // The first byte counts up (255 wraps to 0) to the first value that makes the sum fit; it
  // stays as drawn when the word is not sent. When no value can do it (the other bytes sum
  // to just below a multiple of 65536, where 255·high cannot reach), the second byte goes to
  // 0 or 255 first: one of the two moves the sum far enough.
  uint32_t others = 0;
  for (size_t i = 1; i < sentBytes; ++i)
    others += file[i];
  bool fitted = false;
  for (const int second : {-1, 0, 255}) {
    if (second >= 0) {
      others = others - file[1] + static_cast<uint32_t>(second);
      file[1] = static_cast<uint8_t>(second);
    }
    for (uint32_t step = 0; step <= 0xFF && !fitted; ++step) {
      const auto first = static_cast<uint8_t>(file[0] + step);
      if (!sumFits(others + first, sent)) continue;
      file[0] = first;
      fitted = true;
    }
    if (fitted) break;
  }

  const uint32_t sum = (others + file[0]) & 0xFFFF;
  uint16_t checksum = static_cast<uint16_t>(sum);
  const auto low = static_cast<uint8_t>(random() >> 24);  // free when the word travels too
  if (sent.high) checksum = static_cast<uint16_t>(sum / 255 << 8 | low);
  if (sent.low && !sent.high) checksum = static_cast<uint16_t>(sum / 256 << 8 | low);
  file[programmed] = static_cast<uint8_t>(checksum & 0xFF);
  file[programmed + 1] = static_cast<uint8_t>(checksum >> 8);
  file.insert(file.end(), tag.begin(), tag.end());
  return file;
}

BootLoader::BootLoader(bool startInBootLoader, bool eraseFails)
    : eraseFails_(eraseFails), held_(startInBootLoader) {
  restart();
}

std::optional<uint16_t> BootLoader::applicationChecksum() const {
  if (applicationErased_ || flash_.empty()) return std::nullopt;
  return flashChecksum(flash_.data(), flash_.size());
}

uint8_t BootLoader::check(uint16_t address, uint16_t count, const uint16_t* in) const {
  if (!touches(address, count, drive::kBootCommandRegister)) return 0;
  const uint16_t command = in[drive::kBootCommandRegister - address];
  if (!active_) {
    return command == drive::kBootErase || command == drive::kBootPrepare ? 0 : kIllegalDataValue;
  }
  switch (command) {
    case drive::kBootErase:
    case drive::kBootPrepare:
      return 0;
    case drive::kBootProgramBlock: {
      const bool fresh = windowFresh_ || touchesWindow(address, count);
      const bool room = flash_.size() + kBlockBytes <= firmware::kMaxImageSize;
      return erased_ && fresh && room ? 0 : kSlaveDeviceFailure;
    }
    case drive::kBootEnd:
      return erased_ ? 0 : kSlaveDeviceFailure;
    default:
      return kIllegalDataValue;
  }
}

BootLoader::Outcome BootLoader::write(uint16_t address, uint16_t count, const uint16_t* in) {
  Outcome outcome;
  if (active_ && touchesWindow(address, count)) {
    for (int i = 0; i < kWindowWords; ++i) {
      const int reg = firmware::kFlashDataRegister + i;
      if (touches(address, count, reg)) window_[static_cast<size_t>(i)] = in[reg - address];
    }
    windowFresh_ = true;
  }
  if (!touches(address, count, drive::kBootCommandRegister)) return outcome;
  const uint16_t command = in[drive::kBootCommandRegister - address];
  if (!active_) {
    // The application jumps into its boot loader, which starts from nothing.
    forget();
    active_ = true;
    if (command == drive::kBootErase) erase(outcome);
    return outcome;
  }
  switch (command) {
    case drive::kBootErase:
      erase(outcome);
      break;
    case drive::kBootProgramBlock:
      program();
      break;
    case drive::kBootEnd:
      end(outcome);
      break;
    default:
      break;
  }
  return outcome;
}

void BootLoader::forget() {
  erased_ = false;
  windowFresh_ = false;
  window_ = {};
  status_ = 0;
}

void BootLoader::restart() {
  forget();
  active_ = held_ || applicationErased_;
}

void BootLoader::load(bool applicationErased, std::vector<uint8_t> flash) {
  applicationErased_ = applicationErased;
  flash_ = std::move(flash);
}

void BootLoader::erase(Outcome& outcome) {
  outcome.replyDelay = kEraseTime;
  erased_ = false;
  windowFresh_ = false;
  if (eraseFails_) {
    status_ = 0;
    return;
  }
  flash_.clear();
  applicationErased_ = true;
  erased_ = true;
  status_ = drive::kBootStatusErased;
  outcome.nvChanged = true;
}

void BootLoader::program() {
  for (const uint16_t word : window_) {
    flash_.push_back(static_cast<uint8_t>(word >> 8));
    flash_.push_back(static_cast<uint8_t>(word & 0xFF));
  }
  windowFresh_ = false;
}

void BootLoader::end(Outcome& outcome) {
  erased_ = false;
  status_ = 0;
  if (flash_.empty()) return;  // nothing to run: it stays in its boot loader
  applicationErased_ = false;
  held_ = false;
  outcome.restart = true;
  outcome.nvChanged = true;
}

}  // namespace sim
