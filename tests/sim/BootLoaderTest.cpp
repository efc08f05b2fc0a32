// The boot loader of a simulated drive, written register by register as the program's
// updater writes it, and the firmware files that the simulator makes for it.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "SteppedDrive.h"
#include "shared/DriveCommands.h"
#include "shared/FirmwareTags.h"
#include "sim/BootLoader.h"

namespace sim {
namespace {

namespace drive = tessar::drive;
namespace firmware = tessar::firmware;
using namespace std::chrono_literals;
using testing::setupOf;
using testing::SteppedDrive;

constexpr uint8_t kIllegalAddress = 0x02;
constexpr uint8_t kIllegalValue = 0x03;
constexpr uint8_t kDeviceFailure = 0x04;
constexpr int kTypeRegister = 0x40BC;
constexpr int kChecksumRegister = 0x4098;
constexpr size_t kBlock = firmware::kBlockBytes;

uint16_t checksumWord(const std::vector<uint8_t>& image) {
  const size_t at = image.size() - 2;
  return static_cast<uint16_t>(image[at] | image[at + 1] << 8);
}

// The 64 bytes at `offset` as the updater puts them in the data window: two a register, the
// first as its high byte; past the end of the image, zeros.
std::vector<uint16_t> windowAt(const std::vector<uint8_t>& image, size_t offset) {
  const auto byte = [&image](size_t at) { return at < image.size() ? image[at] : uint8_t{0}; };
  std::vector<uint16_t> words;
  for (size_t i = offset; i < offset + kBlock; i += 2)
    words.push_back(static_cast<uint16_t>(byte(i) << 8 | byte(i + 1)));
  return words;
}

// The bytes the updater sends for an image: every block of its first L = length - 2 bytes,
// the last one (R bytes) only when R >= 2, filled up with what follows in the image (the
// checksum word) and zeros.
std::vector<uint8_t> bytesSent(const std::vector<uint8_t>& image) {
  std::vector<uint8_t> sent;
  const auto send = [&](size_t offset) {
    for (size_t i = offset; i < offset + kBlock; ++i)
      sent.push_back(i < image.size() ? image[i] : 0);
  };
  const size_t length = image.size() - 2;
  size_t offset = 0;
  for (; length - offset > kBlock; offset += kBlock)
    send(offset);
  if ((length - offset) / 2 > 0) send(offset);
  return sent;
}

// Where an update stopped: the request that the drive refused (with its exception code) or
// the check that failed; nothing when it went through.
struct UpdateResult {
  std::string failedAt;
  uint8_t code = 0;

  bool ok() const { return failedAt.empty(); }
};

// The program's updater at one drive, request by request, waits included.
UpdateResult update(SteppedDrive& d, const std::vector<uint8_t>& image) {
  UpdateResult result;
  const auto step = [&](const char* what, uint8_t code) {
    if (code != 0 && result.failedAt.empty()) result = {what, code};
    return code == 0;
  };
  const bool inBoot = (d.word(drive::kStatusRegister) & drive::kStatusBootState) != 0;
  const int type = d.word(kTypeRegister) >> 8;
  if (type == 51 && !inBoot) {
    d.write(drive::kBootCommandRegister, {drive::kBootErase});  // broadcast: no reply
    d.model->takeReplyDelay();
    d.wait(500ms);
  }
  if (type == 68) {
    if (!step("prepare", d.write(drive::kBootCommandRegister, {drive::kBootPrepare})))
      return result;
    d.wait(500ms);
  }
  if (!step("erase", d.write(drive::kBootCommandRegister, {drive::kBootErase}))) return result;
  d.wait(d.model->takeReplyDelay());
  if (d.word(drive::kBootStatusRegister) != drive::kBootStatusErased) {
    result.failedAt = "erase status";
    return result;
  }
  d.wait(10ms);
  const size_t length = image.size() - 2;
  size_t offset = 0;
  while (length - offset > kBlock) {
    if (!step("window", d.write(firmware::kFlashDataRegister, windowAt(image, offset))) ||
        !step("program", d.write(drive::kBootCommandRegister, {drive::kBootProgramBlock}))) {
      return result;
    }
    d.wait(10ms);
    offset += kBlock;
  }
  if ((length - offset) / 2 > 0) {
    if (!step("last window", d.write(firmware::kFlashDataRegister, windowAt(image, offset))) ||
        !step("last block", d.write(drive::kBootCommandRegister, {drive::kBootProgramBlock}))) {
      return result;
    }
  }
  d.wait(500ms);
  if (!step("end", d.write(drive::kBootCommandRegister, {drive::kBootEnd}))) return result;
  d.wait(1000ms);
  return result;
}

std::vector<uint8_t> imageOf(const std::vector<uint8_t>& file, std::string_view tag) {
  return {file.begin(), file.end() - static_cast<std::ptrdiff_t>(tag.size())};
}

TEST(FlashChecksum, IsTheSumOfTheBytesModulo65536) {
  struct Case {
    std::vector<uint8_t> bytes;
    uint16_t sum;
  };
  const Case cases[] = {
      {{}, 0},
      {{0x01, 0x02, 0xFF}, 0x0102},
      {std::vector<uint8_t>(257, 0xFF), 0xFFFF},
      {std::vector<uint8_t>(258, 0xFF), 0x00FE},  // 65790 wraps
  };
  for (const Case& c : cases)
    EXPECT_EQ(flashChecksum(c.bytes.data(), c.bytes.size()), c.sum) << c.bytes.size();
}

// For every way the last block can end, and images long and short, the checksum word of the
// file is what the drive sums over the bytes the updater sends.
TEST(FirmwareFiles, CarryTheChecksumThatTheProgrammedDriveReports) {
  std::vector<size_t> lengths;
  for (size_t length = 4; length <= 200; ++length)
    lengths.push_back(length);
  // Around 510 bytes the data alone sum to near 65536, where the word's own bytes make the
  // sum hardest to meet.
  for (size_t length = 480; length <= 560; ++length)
    lengths.push_back(length);
  lengths.push_back(firmware::kMaxImageSize - firmware::kTagLength);
  for (const size_t length : lengths) {
    for (const uint32_t seed : {1u, 2u, 3u, 77u, 1234567u}) {
      const std::vector<uint8_t> image = makeFirmwareFile(length, {}, seed);
      ASSERT_EQ(image.size(), length);
      const std::vector<uint8_t> sent = bytesSent(image);
      ASSERT_EQ(flashChecksum(sent.data(), sent.size()), checksumWord(image))
          << "length " << length << " seed " << seed;
      // A stamped file too, from 16 bytes on.
      const std::vector<uint8_t> stamped =
          makeFirmwareFile(length, {}, seed, FirmwareStamp{0x433, 0x0201});
      const std::vector<uint8_t> stampedSent = bytesSent(stamped);
      ASSERT_EQ(flashChecksum(stampedSent.data(), stampedSent.size()), checksumWord(stamped))
          << "stamped, length " << length << " seed " << seed;
      ASSERT_EQ(firmwareStamp(stampedSent).has_value(), length >= 16) << length;
    }
  }
}

TEST(FirmwareFiles, EndInTheirTagAndFollowTheirSeed) {
  const std::vector<uint8_t> file = makeFirmwareFile(1000, "WQF01   ", 5);
  ASSERT_EQ(file.size(), 1008u);
  EXPECT_EQ(std::string(file.end() - 8, file.end()), "WQF01   ");
  EXPECT_EQ(imageOf(file, "WQF01   "), makeFirmwareFile(1000, {}, 5));
  EXPECT_NE(makeFirmwareFile(1000, {}, 6), makeFirmwareFile(1000, {}, 5));
  // Too short to hold a word and its checksum word, or more than the program takes.
  EXPECT_TRUE(makeFirmwareFile(3, {}, 5).empty());
  EXPECT_TRUE(makeFirmwareFile(firmware::kMaxImageSize + 1, {}, 5).empty());
}

struct UpdateCase {
  const char* name;
  DriveProfileId profile;
  std::optional<uint8_t> type;
  size_t imageLength;
};

class WholeUpdate : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(WholeUpdate, RestartsTheDriveIntoAnApplicationWithTheFilesChecksum) {
  const UpdateCase& c = GetParam();
  DriveSetup setup = setupOf(c.profile);
  setup.type = c.type;
  setup.resetTime = 1500ms;
  SteppedDrive d(setup);
  const uint8_t type = setup.type.value_or(driveProfile(c.profile).type);
  const std::string_view tag = firmware::TagForDriveType(type);
  const std::vector<uint8_t> image = imageOf(makeFirmwareFile(c.imageLength, tag, 9), tag);
  ASSERT_NE(d.word(kChecksumRegister), checksumWord(image));

  const UpdateResult result = update(d, image);
  ASSERT_TRUE(result.ok()) << result.failedAt << " " << int{result.code};
  EXPECT_EQ(d.model->flashImage(), bytesSent(image));
  // 1000 ms after the end command the drive is still restarting.
  EXPECT_FALSE(d.model->responsive());
  d.wait(499ms);
  EXPECT_FALSE(d.model->responsive());
  d.wait(1ms);
  ASSERT_TRUE(d.model->responsive());
  EXPECT_FALSE(d.model->inBootLoader());
  EXPECT_EQ(d.word(drive::kStatusRegister) & drive::kStatusBootState, 0);
  EXPECT_EQ(d.word(kChecksumRegister), checksumWord(image));
  EXPECT_EQ(d.word(kTypeRegister) >> 8, type);
  // And so it stays.
  d.model->powerCycle();
  EXPECT_EQ(d.word(kChecksumRegister), checksumWord(image));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WholeUpdate,
    ::testing::Values(UpdateCase{"WholeBlocks", DriveProfileId::VarelloV2, std::nullopt,
                                 40 * kBlock + 2},
                      UpdateCase{"WordInTheLastBlock", DriveProfileId::VarelloV2, std::nullopt,
                                 40 * kBlock + 30 + 2},
                      UpdateCase{"LowByteOfTheWordInTheLastBlock", DriveProfileId::VarelloV1,
                                 std::nullopt, 40 * kBlock + 63 + 2},
                      UpdateCase{"LastBlockOfOneWord", DriveProfileId::VarelloV2, std::nullopt,
                                 40 * kBlock + 2 + 2},
                      UpdateCase{"LastByteNeverSent", DriveProfileId::VarelloV2, std::nullopt,
                                 40 * kBlock + 1 + 2},
                      UpdateCase{"LegacyFile", DriveProfileId::Tessar, std::nullopt, 61954},
                      UpdateCase{"PreparedFirst", DriveProfileId::Zrb, 68, 3001},
                      UpdateCase{"BroadcastErase", DriveProfileId::VarelloV2, 51, 5000},
                      UpdateCase{"LegacyFileOfABoard", DriveProfileId::Kzw, std::nullopt, 14338},
                      UpdateCase{"LargestImage", DriveProfileId::VarelloV2, std::nullopt,
                                 firmware::kMaxImageSize - firmware::kTagLength}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FirmwareFiles, AStampedFileMakesTheDriveReportItsCodeAndVersion) {
  DriveSetup setup = setupOf(DriveProfileId::VarelloV2);
  setup.resetTime = 0ms;
  SteppedDrive d(setup);
  const std::string_view tag = firmware::TagForDriveType(0x40);
  const auto stamped = imageOf(makeFirmwareFile(3000, tag, 4, FirmwareStamp{0x490, 0x0211}), tag);
  ASSERT_TRUE(update(d, stamped).ok());
  d.wait(1ms);
  EXPECT_EQ(d.word(0x40BA), 0x490);
  EXPECT_EQ(d.word(0x40BB), 0x0211);
  d.model->powerCycle();
  EXPECT_EQ(d.word(0x40BB), 0x0211);
  // A file without a stamp: the drive's own again.
  ASSERT_TRUE(update(d, imageOf(makeFirmwareFile(3000, tag, 5), tag)).ok());
  d.wait(1ms);
  EXPECT_EQ(d.word(0x40BA), 0x432);
  EXPECT_EQ(d.word(0x40BB), 0x0210);
}

// A drive in its boot loader after an erase, with one block of 0x11 programmed.
struct ErasedDrive {
  ErasedDrive() : d(setupOf(DriveProfileId::VarelloV2)) {
    ready = command(drive::kBootErase) == 0 && d.model->inBootLoader() &&
            d.word(drive::kBootStatusRegister) == drive::kBootStatusErased && block(0x1111) == 0;
  }

  uint8_t block(uint16_t fill) {
    const uint8_t code = d.write(firmware::kFlashDataRegister, std::vector<uint16_t>(32, fill));
    return code != 0 ? code : command(drive::kBootProgramBlock);
  }
  uint8_t command(uint16_t code) { return d.write(drive::kBootCommandRegister, {code}); }

  SteppedDrive d;
  bool ready = false;
};

TEST(Programming, RefusesWhatTheBootLoaderCannotDo) {
  struct Case {
    const char* name;
    std::function<uint8_t(ErasedDrive&)> request;
    uint8_t code;
    size_t flashAfter;
  };
  const Case cases[] = {
      {"the same block again", [](ErasedDrive& e) { return e.command(drive::kBootProgramBlock); },
       kDeviceFailure, 64},
      {"a window written in part is a new block",
       [](ErasedDrive& e) {
         const uint8_t code = e.d.write(firmware::kFlashDataRegister + 31, {0x2222});
         return code != 0 ? code : e.command(drive::kBootProgramBlock);
       },
       0, 128},
      {"an unknown command", [](ErasedDrive& e) { return e.command(0x0103); }, kIllegalValue, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ErasedDrive e;
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(c.request(e), c.code);
    EXPECT_EQ(e.d.model->flashImage().size(), c.flashAfter);
  }
}

TEST(Programming, AnImageStopsAtOneMebibyte) {
  ErasedDrive e;
  ASSERT_TRUE(e.ready);
  for (size_t blocks = 1; blocks < firmware::kMaxImageSize / kBlock; ++blocks)
    ASSERT_EQ(e.block(static_cast<uint16_t>(blocks)), 0) << blocks;
  EXPECT_EQ(e.block(0x5555), kDeviceFailure);
  EXPECT_EQ(e.d.model->flashImage().size(), firmware::kMaxImageSize);
  EXPECT_EQ(e.command(drive::kBootEnd), 0);
}

TEST(Programming, AnEraseStartsAgainFromAnEmptyFlash) {
  ErasedDrive e;
  ASSERT_TRUE(e.ready);
  ASSERT_EQ(e.block(0x2222), 0);
  ASSERT_EQ(e.command(drive::kBootErase), 0);
  EXPECT_TRUE(e.d.model->flashImage().empty());
  // The window written before the erase is no block of the new image.
  EXPECT_EQ(e.command(drive::kBootProgramBlock), kDeviceFailure);
  ASSERT_EQ(e.block(0x3333), 0);
  EXPECT_EQ(e.d.model->flashImage(), std::vector<uint8_t>(64, 0x33));
}

TEST(BootLoader, AnEndWithNothingProgrammedLeavesTheDriveInItsBootLoader) {
  SteppedDrive d(setupOf(DriveProfileId::VarelloV2));
  ASSERT_EQ(d.write(drive::kBootCommandRegister, {drive::kBootErase}), 0);
  ASSERT_EQ(d.write(drive::kBootCommandRegister, {drive::kBootEnd}), 0);
  EXPECT_TRUE(d.model->responsive());
  d.wait(10s);
  EXPECT_TRUE(d.model->inBootLoader());
  EXPECT_EQ(d.word(drive::kBootStatusRegister), 0);
  // Programming needs an erase again, and its application is gone for good.
  ASSERT_EQ(d.write(firmware::kFlashDataRegister, std::vector<uint16_t>(32, 1)), 0);
  EXPECT_EQ(d.write(drive::kBootCommandRegister, {drive::kBootProgramBlock}), kDeviceFailure);
  d.model->powerCycle();
  EXPECT_TRUE(d.model->inBootLoader());
}

TEST(BootLoader, TheApplicationTakesOnlyTheCommandsThatStartItsBootLoader) {
  SteppedDrive d(setupOf(DriveProfileId::VarelloV2));
  EXPECT_EQ(d.word(drive::kBootCommandRegister), 0);
  EXPECT_FALSE(d.read(drive::kBootStatusRegister, 1));
  for (const uint16_t code : {drive::kBootProgramBlock, drive::kBootEnd, uint16_t{0x1234}}) {
    EXPECT_EQ(d.write(drive::kBootCommandRegister, {code}), kIllegalValue) << code;
  }
  EXPECT_FALSE(d.model->inBootLoader());
  EXPECT_EQ(d.model->takeReplyDelay(), 0ms);
  // The application's own registers, not the boot loader's data window.
  uint8_t code = 0;
  EXPECT_FALSE(d.read(firmware::kFlashDataRegister, 1, &code));
  EXPECT_EQ(code, kIllegalAddress);

  ASSERT_EQ(d.write(drive::kBootCommandRegister, {drive::kBootErase}), 0);
  EXPECT_EQ(d.model->takeReplyDelay(), BootLoader::kEraseTime);
  EXPECT_TRUE(d.model->inBootLoader());
  EXPECT_EQ(d.word(drive::kStatusRegister), drive::kStatusBootState);
  EXPECT_EQ(d.word(drive::kBootStatusRegister), drive::kBootStatusErased);
  EXPECT_FALSE(d.model->serves(0x1017));
}

// A drive updated once, then prepared for the next update (type 68) or erased.
class SecondUpdate : public ::testing::Test {
 protected:
  SecondUpdate() : d(setupOf(DriveProfileId::VarelloV2)) {}
  void SetUp() override {
    image = imageOf(makeFirmwareFile(2000, "WQF01   ", 3), "WQF01   ");
    ASSERT_TRUE(update(d, image).ok());
    d.wait(10s);
    ASSERT_EQ(d.word(kChecksumRegister), checksumWord(image));
  }
  SteppedDrive d;
  std::vector<uint8_t> image;
};

TEST_F(SecondUpdate, PrepareEntersTheBootLoaderAndLeavesTheApplication) {
  ASSERT_EQ(d.write(drive::kBootCommandRegister, {drive::kBootPrepare}), 0);
  EXPECT_EQ(d.model->takeReplyDelay(), 0ms);
  EXPECT_TRUE(d.model->inBootLoader());
  EXPECT_EQ(d.word(drive::kBootStatusRegister), 0);
  EXPECT_EQ(d.model->flashImage(), bytesSent(image));
  EXPECT_EQ(d.write(drive::kBootCommandRegister, {drive::kBootPrepare}), 0);
  ASSERT_EQ(d.write(firmware::kFlashDataRegister, std::vector<uint16_t>(32, 1)), 0);
  EXPECT_EQ(d.write(drive::kBootCommandRegister, {drive::kBootProgramBlock}), kDeviceFailure);
  EXPECT_EQ(d.write(drive::kBootCommandRegister, {drive::kBootEnd}), kDeviceFailure);
  // Nothing was erased: switched off and on, it runs the application it has.
  d.model->powerCycle();
  EXPECT_FALSE(d.model->inBootLoader());
  EXPECT_EQ(d.word(kChecksumRegister), checksumWord(image));
}

TEST_F(SecondUpdate, AnErasedApplicationKeepsTheDriveInItsBootLoader) {
  ASSERT_EQ(d.write(drive::kBootCommandRegister, {drive::kBootPrepare}), 0);
  ASSERT_EQ(d.write(drive::kBootCommandRegister, {drive::kBootErase}), 0);
  d.model->powerCycle();
  EXPECT_TRUE(d.model->inBootLoader());
  // The updater finds it in its boot loader and goes straight to the erase.
  const std::vector<uint8_t> next = imageOf(makeFirmwareFile(3000, "WQF01   ", 4), "WQF01   ");
  ASSERT_TRUE(update(d, next).ok());
  d.wait(10s);
  EXPECT_EQ(d.word(kChecksumRegister), checksumWord(next));
}

TEST(BootLoader, AnEraseThatFailsStopsTheUpdateBeforeAnyBlock) {
  DriveSetup setup = setupOf(DriveProfileId::VarelloV2);
  setup.eraseFails = true;
  SteppedDrive d(setup);
  const uint16_t factoryChecksum = d.word(kChecksumRegister);
  const std::vector<uint8_t> image = makeFirmwareFile(1000, {}, 1);
  const UpdateResult result = update(d, image);
  EXPECT_EQ(result.failedAt, "erase status");
  EXPECT_EQ(d.word(drive::kBootStatusRegister), 0);
  ASSERT_EQ(d.write(firmware::kFlashDataRegister, windowAt(image, 0)), 0);
  EXPECT_EQ(d.write(drive::kBootCommandRegister, {drive::kBootProgramBlock}), kDeviceFailure);
  EXPECT_TRUE(d.model->flashImage().empty());
  // The application was never erased.
  d.model->powerCycle();
  EXPECT_FALSE(d.model->inBootLoader());
  EXPECT_EQ(d.word(kChecksumRegister), factoryChecksum);
}

TEST(BootLoader, ADriveStartedInItsBootLoaderRunsItsProfileOnceProgrammed) {
  DriveSetup setup = setupOf(DriveProfileId::VarelloV2);
  setup.boot = true;
  SteppedDrive d(setup);
  EXPECT_TRUE(d.model->inBootLoader());
  EXPECT_FALSE(d.model->serves(0x1017));
  d.model->powerCycle();
  EXPECT_TRUE(d.model->inBootLoader());

  const std::vector<uint8_t> image = imageOf(makeFirmwareFile(777, "WQF01   ", 8), "WQF01   ");
  ASSERT_TRUE(update(d, image).ok());
  d.wait(10s);
  EXPECT_FALSE(d.model->inBootLoader());
  EXPECT_EQ(d.long32(0x1017), 1000);  // the profile's factory value
  EXPECT_EQ(d.word(kChecksumRegister), checksumWord(image));
  d.model->powerCycle();
  EXPECT_FALSE(d.model->inBootLoader());
}

TEST(BootLoader, WhatTheApplicationStoredComesBackAfterTheUpdate) {
  SteppedDrive d(setupOf(DriveProfileId::VarelloV1));
  ASSERT_EQ(d.write32(0x1017, 2500), 0);
  ASSERT_EQ(d.write32(drive::kStoreRegister, drive::kStoreSignature), 0);
  d.model->raiseAlarm(0x16);
  const std::vector<uint8_t> image = imageOf(makeFirmwareFile(1500, "WQF00   ", 2), "WQF00   ");

  ASSERT_EQ(d.write(drive::kBootCommandRegister, {drive::kBootErase}), 0);
  const NvImage inBoot = d.model->nvImage();
  EXPECT_EQ(inBoot.registers.at(0x1018), 2500);
  EXPECT_TRUE(inBoot.boot);
  ASSERT_TRUE(update(d, image).ok());
  d.wait(10s);
  EXPECT_EQ(d.long32(0x1017), 2500);
  // The alarm is not latched any more, but the history keeps it as its newest record.
  EXPECT_EQ(d.word(drive::kStatusRegister), 0);
  EXPECT_EQ(d.read(drive::kErrorHistoryRegister, 32)->at(29), 0x16);
  const NvImage after = d.model->nvImage();
  EXPECT_FALSE(after.boot);
  EXPECT_EQ(after.registers, inBoot.registers);
  EXPECT_EQ(after.errors, inBoot.errors);
}

TEST(BootLoader, TheNonVolatileMemoryResumesAnUpdateLeftMidway) {
  const DriveSetup setup = setupOf(DriveProfileId::VarelloV2);
  const std::vector<uint8_t> image = imageOf(makeFirmwareFile(6400, "WQF01   ", 6), "WQF01   ");
  SteppedDrive first(setup);
  ASSERT_EQ(first.write(drive::kBootCommandRegister, {drive::kBootErase}), 0);
  for (size_t offset = 0; offset < 10 * kBlock; offset += kBlock) {
    ASSERT_EQ(first.write(firmware::kFlashDataRegister, windowAt(image, offset)), 0);
    ASSERT_EQ(first.write(drive::kBootCommandRegister, {drive::kBootProgramBlock}), 0);
  }
  const NvImage midway = first.model->nvImage();
  EXPECT_TRUE(midway.boot);
  EXPECT_EQ(midway.flash.size(), 10 * kBlock);

  // Switched on again with that memory: in the boot loader, and the erase is needed again.
  SteppedDrive second(setup);
  second.model->loadNvImage(midway);
  EXPECT_TRUE(second.model->inBootLoader());
  EXPECT_EQ(second.model->flashImage(), midway.flash);
  ASSERT_EQ(second.write(firmware::kFlashDataRegister, windowAt(image, 10 * kBlock)), 0);
  EXPECT_EQ(second.write(drive::kBootCommandRegister, {drive::kBootProgramBlock}), kDeviceFailure);
  ASSERT_TRUE(update(second, image).ok());
  second.wait(10s);
  const NvImage done = second.model->nvImage();
  EXPECT_FALSE(done.boot);
  EXPECT_EQ(done.flash, bytesSent(image));

  SteppedDrive third(setup);
  third.model->loadNvImage(done);
  EXPECT_FALSE(third.model->inBootLoader());
  EXPECT_EQ(third.word(kChecksumRegister), checksumWord(image));
  // A memory without a flash is the drive as it came.
  third.model->loadNvImage(NvImage{});
  EXPECT_EQ(third.word(kChecksumRegister), driveProfile(DriveProfileId::VarelloV2).checksum);
}

}  // namespace
}  // namespace sim
