// The firmware file check (.qfw) and the image loader on any bytes, read from a buffer that
// is exactly the file. The check accepts a file exactly when it is of a legacy size or ends
// in a model tag, never past the 1 MiB limit; the image it gives is the file (without the tag)
// with the checksum word at its end. The loader cuts the same way. The image then goes through
// the flash programming of an offline drive: every request is a good frame, and the image goes
// out in 64-byte blocks in ascending order, zero-filled past its end, between the erase and the
// end of programming, with a progress that only grows to 100.
//
// The first input byte may grow the file at its front (with the second byte) to a size that
// the check treats specially, so that the legacy sizes and the limit are reached.
#include <QBuffer>
#include <QByteArray>
#include <algorithm>
#include <array>
#include <memory>
#include <span>
#include <vector>

#include "FuzzInput.h"
#include "app/AppState.h"
#include "service/FirmwareFile.h"
#include "service/FirmwareUpdate.h"
#include "shared/DriveCommands.h"
#include "sim/Crc16.h"
#include "ui/SilentPrompter.h"

namespace {

namespace firmware = tessar::firmware;
using Bytes = std::vector<uint8_t>;

constexpr size_t kSpecialSizes[] = {
    14338,
    14850,
    61954,
    62466,  // the legacy sizes
    firmware::kMaxImageSize,
    firmware::kMaxImageSize + 1,
    firmware::kMaxImageSize + 8,
    firmware::kMaxImageSize + 9,
};
// Images up to this length (the smaller legacy ones among them) also go through the flash
// programming.
constexpr size_t kLargestProgrammedImage = 16384;

QByteArray RawBytes(std::span<const uint8_t> bytes) {
  return QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                 static_cast<qsizetype>(bytes.size()));
}

uint8_t ExpectedCode(std::span<const uint8_t> file) {
  if (file.size() < firmware::kTagLength) return 0;
  const auto tail = file.last(firmware::kTagLength);
  for (const firmware::ModelTag& entry : firmware::kModelTags) {
    if (std::equal(tail.begin(), tail.end(), entry.tag.begin())) return entry.driveType;
  }
  return 0;
}

void CheckImage(const tessar::FirmwareImage& image, std::span<const uint8_t> expected) {
  FUZZ_CHECK(image.length() == expected.size());
  FUZZ_CHECK(std::equal(expected.begin(), expected.end(), image.bytes().begin()));
  if (expected.size() >= 2) {
    FUZZ_CHECK(image.checksum() == (expected[expected.size() - 2] | expected.back() << 8));
    FUZZ_CHECK(image.programLength() == expected.size() - 2);
  } else {
    FUZZ_CHECK(image.checksum() == 0 && image.programLength() == 0);
  }
}

// One request frame as the master put it out, with its CRC.
Bytes FrameOf(const uint8_t* tx) {
  size_t length = 8;
  if (tx[1] == 0x10) length = 9u + tx[6];
  return Bytes(tx, tx + length);
}

// The frames the drive should see, without their CRC.
Bytes WriteFrame(uint8_t node, int reg, std::span<const uint8_t> data) {
  Bytes frame{node,
              0x10,
              static_cast<uint8_t>(reg >> 8),
              static_cast<uint8_t>(reg),
              0,
              static_cast<uint8_t>(data.size() / 2),
              static_cast<uint8_t>(data.size())};
  frame.insert(frame.end(), data.begin(), data.end());
  return frame;
}

Bytes CommandFrame(uint8_t node, uint16_t command) {
  const std::array<uint8_t, 2> data{static_cast<uint8_t>(command >> 8),
                                    static_cast<uint8_t>(command)};
  return WriteFrame(node, tessar::drive::kBootCommandRegister, data);
}

Bytes ReadFrame(uint8_t node, int reg) {
  return Bytes{node, 0x03, static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg), 0, 1};
}

// An offline link: requests are put together in full but nothing goes out, and the waits
// take no time.
tessar::AppState& OfflineApp() {
  static tessar::AppState* app = [] {
    auto* state = new tessar::AppState(std::make_unique<tessar::SilentPrompter>());
    state->link.OfflineMode = true;
    state->delays.setScale(0);
    return state;
  }();
  return *app;
}

void CheckProgramming(const tessar::FirmwareImage& image, std::span<const uint8_t> bytes,
                      uint8_t node, uint32_t driveType) {
  tessar::AppState& app = OfflineApp();
  // The gate runs before each request: the frame in TxFrame then is that of the one before.
  std::vector<Bytes> frames;
  bool first = true;
  app.master.setExchangeGate([&] {
    if (!first) frames.push_back(FrameOf(app.master.TxFrame));
    first = false;
  });
  std::vector<int> percents;
  const int result = tessar::ProgramDriveFlash(
      app, node, image, driveType,
      [&](const tessar::FlashProgress& progress) { percents.push_back(progress.percent); });
  if (!first) frames.push_back(FrameOf(app.master.TxFrame));
  app.master.setExchangeGate({});

  const size_t length = image.programLength();
  if (length < 2) {
    FUZZ_CHECK(result == tessar::kFlashNothingToProgram);
    FUZZ_CHECK(frames.empty());
    return;
  }
  FUZZ_CHECK(result == tessar::kFlashProgrammed);

  namespace drive = tessar::drive;
  std::vector<Bytes> expected;
  expected.push_back(ReadFrame(node, drive::kStatusRegister));
  if (driveType == 68) expected.push_back(CommandFrame(node, drive::kBootPrepare));
  expected.push_back(CommandFrame(node, drive::kBootErase));
  expected.push_back(ReadFrame(node, drive::kBootStatusRegister));
  // Blocks from offset 0 while any program byte is left; a last block of a single byte is
  // not sent.
  for (size_t offset = 0; offset < length && length - offset >= 2;
       offset += firmware::kBlockBytes) {
    std::array<uint8_t, firmware::kBlockBytes> block{};
    for (size_t i = 0; i < block.size() && offset + i < bytes.size(); ++i)
      block[i] = bytes[offset + i];
    expected.push_back(WriteFrame(node, firmware::kFlashDataRegister, block));
    expected.push_back(CommandFrame(node, drive::kBootProgramBlock));
  }
  expected.push_back(CommandFrame(node, drive::kBootEnd));

  FUZZ_CHECK(frames.size() == expected.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    const Bytes& frame = frames[i];
    FUZZ_CHECK(sim::hasValidCrc(frame));
    FUZZ_CHECK(std::equal(expected[i].begin(), expected[i].end(), frame.begin(), frame.end() - 2));
  }

  FUZZ_CHECK(!percents.empty() && percents.back() == 100);
  FUZZ_CHECK(std::is_sorted(percents.begin(), percents.end()));
  FUZZ_CHECK(percents.front() >= 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzInput input(data, size);
  const uint8_t shape = input.byte();
  const uint8_t fill = input.byte();
  const uint8_t node = static_cast<uint8_t>(1 + input.byte() % 127);
  const uint32_t driveType = input.byte();
  const auto body = input.rest();

  // The file: the rest of the input, or that grown at its front to a special size.
  std::vector<uint8_t> grown;
  std::span<const uint8_t> file = body;
  if (shape >= 0xF0) {
    const size_t target = kSpecialSizes[shape % std::size(kSpecialSizes)];
    if (target > body.size()) {
      grown.assign(target - body.size(), fill);
      grown.insert(grown.end(), body.begin(), body.end());
      file = grown;
    }
  }
  const size_t n = file.size();
  const bool tooLarge = n > firmware::kMaxImageSize;
  const bool legacy = tessar::IsLegacyFirmwareSize(n);
  const uint8_t code = tooLarge || legacy ? 0 : ExpectedCode(file);

  // The check.
  QBuffer buffer;
  buffer.setData(RawBytes(file));
  buffer.open(QIODevice::ReadOnly);
  const tessar::FirmwareFile checked = tessar::ReadFirmwareFile(buffer);
  if (tooLarge) {
    FUZZ_CHECK(checked.error == tessar::FirmwareFileError::TooLarge);
  } else if (legacy) {
    FUZZ_CHECK(checked.valid() && !checked.tagged && checked.code == 0);
    CheckImage(checked.image, file);
  } else if (code != 0 && n >= firmware::kTagLength + 2) {
    FUZZ_CHECK(checked.valid() && checked.tagged && checked.code == code);
    CheckImage(checked.image, file.first(n - firmware::kTagLength));
  } else {
    FUZZ_CHECK(checked.error == tessar::FirmwareFileError::NotValid);
  }
  if (!checked.valid()) FUZZ_CHECK(checked.image.empty());

  // The loader, both ways; a failure leaves the image alone.
  for (const bool legacyOnly : {false, true}) {
    const Bytes marker{0xDE, 0xAD};
    tessar::FirmwareImage image{Bytes(marker)};
    QBuffer again;
    again.setData(RawBytes(file));
    again.open(QIODevice::ReadOnly);
    const int result = tessar::LoadFirmwareImage(again, legacyOnly, image);
    const bool accepted = !tooLarge && (legacyOnly ? legacy : n >= firmware::kTagLength + 2);
    FUZZ_CHECK(result == (accepted ? 0 : 1));
    if (accepted) {
      CheckImage(image, legacyOnly ? file : file.first(n - firmware::kTagLength));
    } else {
      FUZZ_CHECK(image.bytes() == marker);
    }
  }

  // Block bounds: a block past the end is zeros, one across it zero-filled.
  if (checked.valid()) {
    const tessar::FirmwareImage& image = checked.image;
    for (size_t offset : {image.length(), image.length() + 1, image.length() / 2}) {
      const auto block = image.block(offset);
      for (size_t i = 0; i < block.size(); ++i) {
        const size_t at = offset + i;
        FUZZ_CHECK(block[i] == (at < image.length() ? image.bytes()[at] : 0));
      }
    }
    if (image.length() <= kLargestProgrammedImage) {
      CheckProgramming(image, image.bytes(), node, driveType);
    }
  }

  // The name checks take any name.
  const QString name =
      QString::fromLatin1(reinterpret_cast<const char*>(body.data()),
                          static_cast<qsizetype>(std::min<size_t>(body.size(), 40)));
  tessar::LooksLikeNonModbusFirmware(name);
  tessar::CheckFirmwareTarget(driveType, name, checked.code);
  return 0;
}
