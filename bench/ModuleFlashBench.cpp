// How long a module firmware update takes on a serial line, next to the least it can take: a
// 60 KB image programmed into a simulated module at node 128, paced at 115200 baud (8N1), with
// the program's real waits. The floor is the wire time of every request and its reply (the
// presence check, the length, the erase and its status, the block size and start address, per
// block the 64 data bytes and the program command, the last block's word count, the end
// command), the pause the master keeps after every reply (the frame gap), the 2 ms pauses
// around each data write and program command, and the 500 ms waits after the erase, before
// the block size and before the end command.
//
// With "pump", the waits keep an application's messages running, as they do under the window.
//
//   build/release/bench/module_flash_bench [image KB, default 60] [baud, default 115200] [pump]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "PacedLink.h"
#include "app/AppState.h"
#include "modules/ModuleFlash.h"
#include "sim/Simulator.h"
#include "ui/SilentPrompter.h"

namespace {

constexpr int kCharBits = 10;  // 8N1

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
  const size_t length = kilobytes * 1024;
  const bool pump = argc > 3 && std::string(argv[3]) == "pump";
  std::unique_ptr<QCoreApplication> application;
  if (pump) application = std::make_unique<QCoreApplication>(argc, argv);

  sim::ModuleSetup module;
  module.kind = sim::ModuleKindId::Wqf00cm;
  sim::SimulatorOptions options;
  options.modules = {module};
  const auto simulator = tessar::bench::StartPacedSimulator(options, baud);
  if (!simulator) return 1;
  tessar::AppState app(std::make_unique<tessar::SilentPrompter>());
  if (const int status = tessar::bench::OpenPacedLink(app, simulator->ptyPath(), baud, true))
    return status;

  std::vector<uint8_t> image(length);
  for (size_t i = 0; i < length; ++i)
    image[i] = static_cast<uint8_t>(i * 7 + 3);
  const size_t fullBlocks = length > 64 ? (length - 1) / 64 : 0;
  const bool lastBlock = (length - fullBlocks * 64) / 2 > 0;

  QElapsedTimer clock;
  clock.start();
  const tessar::ModuleFlashResult result = tessar::ProgramModuleFlash(
      app.master, app.delays, tessar::ModuleFirmwarePlan(QStringLiteral("Connecting to DAV")),
      image, {}, {}, pump);
  const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
  if (result != tessar::ModuleFlashResult::Programmed) {
    std::fprintf(stderr, "programming failed: %d\n", static_cast<int>(result));
    return 1;
  }

  const double charSeconds = static_cast<double>(kCharBits) / baud;
  const double blocks = static_cast<double>(fullBlocks) + (lastBlock ? 1 : 0);
  // Per block: data and command; the last block adds its word count.
  const double blockRequests = WriteRequestBytes(32) + WriteRequestBytes(1);
  const double blockReplies = 2 * kWriteReplyBytes;
  // The presence check, the length, the erase, its status, the block size, the start address,
  // the last block's count (when there is a last block) and the end.
  const int otherWrites = 5 + (lastBlock ? 1 : 0);
  const double otherRequests =
      2 * kReadRequestBytes + (otherWrites - 2) * WriteRequestBytes(1) + 2 * WriteRequestBytes(2);
  const double otherReplies = 2 * ReadReplyBytes(1) + otherWrites * kWriteReplyBytes;
  const int requests = static_cast<int>(2 * blocks) + 2 + otherWrites;
  const double pauses = (2 * blocks + (lastBlock ? 1 : 0)) * 0.002 + 3 * 0.500;
  const double frameGaps = requests * tessar::SettingsFrameGapMs(app.settings) / 1000.0;
  const double floor =
      (blocks * (blockRequests + blockReplies) + otherRequests + otherReplies) * charSeconds +
      frameGaps + pauses;

  std::printf("image %zu bytes, %.0f blocks of 64 bytes, %u baud 8N1%s\n", length, blocks, baud,
              pump ? ", messages pumped" : "");
  std::printf("programming                          %8.3f s\n", seconds);
  std::printf("floor (wire, frame gaps, pauses)     %8.3f s   ratio %.3f\n", floor,
              seconds / floor);
  app.master.CloseLink();
  simulator->stop();
  return 0;
}
