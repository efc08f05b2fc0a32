// How long a firmware update takes on a serial line, next to the least it can take: a 60 KB
// image programmed into the paced simulator at 115200 baud (8N1), with the program's real
// waits. The floor is the wire time of every request and its reply (the data block of 64
// bytes and the program command for each block, the erase, the status reads and the end
// command), the pause that the master keeps after every reply (the frame gap of the baud
// rate, 1 ms at 115200), the 10 ms pause after each block, the simulated erase time and the
// fixed waits of the protocol (10 ms after the erase, 500 ms before and 1000 ms after the end
// command). The floor of the requests alone (without replies and frame gaps) is printed too.
//
//   build/release/bench/flash_bench [image KB, default 60] [baud, default 115200]
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "PacedLink.h"
#include "app/AppState.h"
#include "service/FirmwareUpdate.h"
#include "sim/BootLoader.h"
#include "sim/Simulator.h"
#include "ui/SilentPrompter.h"

namespace {

constexpr int kCharBits = 10;  // 8N1

// Bytes of a function 16 request writing `words` registers, and of its reply.
constexpr int WriteRequestBytes(int words) {
  return 9 + 2 * words;
}
constexpr int kWriteReplyBytes = 8;
constexpr int kReadRequestBytes = 8;
constexpr int ReadReplyBytes(int words) {
  return 5 + 2 * words;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t kilobytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 60;
  const uint32_t baud =
      argc > 2 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)) : 115200;
  const size_t imageLength = kilobytes * 1024;

  sim::DriveSetup drive;
  drive.profile = sim::DriveProfileId::VarelloV2;
  drive.resetTime = std::chrono::milliseconds(50);
  sim::SimulatorOptions options;
  options.drives = {drive};
  const auto simulator = tessar::bench::StartPacedSimulator(options, baud);
  if (!simulator) return 1;

  tessar::AppState app(std::make_unique<tessar::SilentPrompter>());
  if (const int status = tessar::bench::OpenPacedLink(app, simulator->ptyPath(), baud, true))
    return status;

  const std::vector<uint8_t> bytes = sim::makeFirmwareFile(imageLength, "WQF01   ", 1);
  const tessar::FirmwareImage image(std::vector<uint8_t>(bytes.begin(), bytes.end() - 8));
  const size_t length = image.programLength();
  const size_t blocks = length / 64 + ((length % 64) / 2 > 0 ? 1 : 0);

  QElapsedTimer clock;
  clock.start();
  const int result = tessar::ProgramDriveFlash(app, 1, image, 64);
  const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
  if (result != tessar::kFlashProgrammed) {
    std::fprintf(stderr, "programming failed: %d\n", result);
    return 1;
  }

  const double charSeconds = static_cast<double>(kCharBits) / baud;
  const double blockRequests = WriteRequestBytes(32) + WriteRequestBytes(1);
  const double blockReplies = 2 * kWriteReplyBytes;
  // Before the blocks: the status read, the erase, the erase status read; after them the end.
  const double otherRequests = 2 * kReadRequestBytes + 2 * WriteRequestBytes(1);
  const double otherReplies = 2 * ReadReplyBytes(1) + 2 * kWriteReplyBytes;
  const double waits = static_cast<double>(blocks - ((length % 64) / 2 > 0 ? 1 : 0)) * 0.010 +
                       sim::BootLoader::kEraseTime.count() / 1000.0 + 0.010 + 0.500 + 1.000;
  const double floorRequests =
      (static_cast<double>(blocks) * blockRequests + otherRequests) * charSeconds + waits;
  const double frameGaps =
      static_cast<double>(2 * blocks + 4) * tessar::SettingsFrameGapMs(app.settings) / 1000.0;
  const double floor = (static_cast<double>(blocks) * (blockRequests + blockReplies) +
                        otherRequests + otherReplies) *
                           charSeconds +
                       frameGaps + waits;

  std::printf("image %zu bytes, %zu blocks of 64 bytes, %u baud 8N1\n", imageLength, blocks, baud);
  std::printf("programming                         %8.3f s\n", seconds);
  std::printf("floor (wire, frame gaps, waits)      %8.3f s   ratio %.3f\n", floor,
              seconds / floor);
  std::printf("floor (requests and waits only)     %8.3f s   ratio %.3f\n", floorRequests,
              seconds / floorRequests);
  app.master.CloseLink();
  simulator->stop();
  return 0;
}
