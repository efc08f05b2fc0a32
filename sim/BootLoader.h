// The boot loader of a simulated drive: the flash that holds its application, and the
// commands that erase and program it one block of 64 bytes at a time.
//
// The application jumps into its boot loader when 0x0101 (erase) or 0x01FF (prepare) is
// written to its command register 0x4063; erase erases too, prepare does not. In the boot
// loader the command register takes
//
//   0x0101  erase: the flash is emptied and the status register 0x4064 reads 0x0100 once done
//   0x0102  program the 64 bytes of the data window (0x4040..0x405F, high byte of each
//           register first) at the next block of the flash
//   0x0100  end of programming: the drive restarts into the programmed application
//   0x01FF  prepare: nothing more to do once in the boot loader
//
// and refuses with exception 04 (slave device failure: the boot loader cannot do it) a
// program command without an erase before it, a program command whose data window was not
// written since the previous one (a block sent twice, or out of order), a block that would
// take the image past 1 MiB, and an end command without an erase. Other values answer
// exception 03, as on the other command registers.
//
// After the end command the drive is silent for its reset time, then runs the application
// it was programmed with and reports its checksum: the 16-bit sum of every byte programmed
// (flashChecksum()), all 64 of each block as they came. An end command with no block
// programmed is taken, but the drive stays in its boot loader: there is nothing to run.
//
// The flash and whether the application is erased are non-volatile; the erase done, the
// data window and the status are lost at a restart. A drive stays in its boot loader
// through a restart while its application is erased, or while it was told to start there
// and no programming has ended since.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace sim {

// The 16-bit sum (mod 65536) of the bytes: what a drive programmed with them reports.
uint16_t flashChecksum(const uint8_t* bytes, size_t size);

// A firmware file of `imageLength` bytes of image (4 .. 1 MiB; nothing otherwise) drawn from
// `seed`, followed by `tag` (one of the model tags, or empty for an untagged file). Its
// checksum word (the last two image bytes, little-endian) is the checksum that a drive
// reports after the program's updater programmed it: the updater sends the image without
// its checksum word in blocks of 64 bytes, and a last block of R bytes (when R >= 2) filled
// up with the checksum word and zeros, so the word itself can be part of the sum. The first
// image byte (and, when that alone cannot do it, the second) is chosen so that such a word
// exists.
//
// A `stamp` goes into the image (its bytes 4..11, for an image of 16 bytes or more): a drive
// programmed with the file then reports the stamp's product code (0x40BA) and firmware version
// word (0x40BB, where it has them) in place of its profile's, as a drive running new firmware
// does.
struct FirmwareStamp {
  uint16_t productCode = 0;
  uint16_t firmware = 0;
};
std::vector<uint8_t> makeFirmwareFile(size_t imageLength, std::string_view tag, uint32_t seed,
                                      std::optional<FirmwareStamp> stamp = std::nullopt);
// The stamp in programmed flash, or nothing.
std::optional<FirmwareStamp> firmwareStamp(const std::vector<uint8_t>& flash);

class BootLoader {
 public:
  static constexpr auto kEraseTime = std::chrono::milliseconds(500);

  // What the drive has to do after a write that the boot loader took.
  struct Outcome {
    std::chrono::milliseconds replyDelay{0};  // the erase takes its time
    bool restart = false;                     // programming ended: start the application
    bool nvChanged = false;                   // the flash or the erased mark changed
  };

  // startInBootLoader: the drive starts in its boot loader whatever its flash holds (until
  // programming ends). eraseFails: the erase never finishes, its status stays 0x0000.
  explicit BootLoader(bool startInBootLoader = false, bool eraseFails = false);

  // The drive runs its boot loader (not its application).
  bool active() const { return active_; }
  // The status register 0x4064.
  uint16_t status() const { return status_; }
  // The bytes programmed since the last erase.
  const std::vector<uint8_t>& flash() const { return flash_; }
  // The application was erased and not programmed to the end.
  bool applicationErased() const { return applicationErased_; }
  // The checksum of the application that programming gave the drive, or nothing while it
  // runs the application it came with (or has none).
  std::optional<uint16_t> applicationChecksum() const;

  // Whether a write of `count` registers from `address` is taken, before anything of it is
  // carried out: 0, or the exception code. Only the command register (and, in the boot
  // loader, the data window) matter.
  uint8_t check(uint16_t address, uint16_t count, const uint16_t* in) const;
  // Carries out a write that check() took.
  Outcome write(uint16_t address, uint16_t count, const uint16_t* in);

  // A switch-on or restart: what was not kept in the flash is lost, and the drive runs its
  // application unless it has to stay in its boot loader.
  void restart();
  // Takes the non-volatile part as the state file keeps it; a restart() is to follow.
  void load(bool applicationErased, std::vector<uint8_t> flash);

 private:
  static constexpr int kWindowWords = 32;

  void forget();
  void erase(Outcome& outcome);
  void program();
  void end(Outcome& outcome);

  const bool eraseFails_;
  bool held_;  // told to start in the boot loader, and no programming ended since
  bool active_ = false;

  // Non-volatile.
  std::vector<uint8_t> flash_;
  bool applicationErased_ = false;

  // Lost at a restart.
  bool erased_ = false;       // an erase finished since the boot loader started
  bool windowFresh_ = false;  // the data window was written since the last block
  std::array<uint16_t, kWindowWords> window_{};
  uint16_t status_ = 0;
};

}  // namespace sim
