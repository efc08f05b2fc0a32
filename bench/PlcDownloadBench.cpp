// How long the download of a full kvPLC project takes on a serial line, next to the least it
// can take: a compiled project of 256 user-variable records and the 8212-byte program area
// sent to the paced simulator's kvPLC runtime at 115200 baud (8N1), with the program's real
// waits. The drive answers the store at once and is not busy after it, so the floor is the
// wire time of every request and reply (three stop writes, the records, the store, the
// firmware read, one busy read, two counter writes, 128 block pointers and blocks, the
// reset), the master's frame gap after each reply, and the fixed waits of the download
// (100 ms, 100 ms, 50 ms per block, 20 x 50 ms, 500 ms, 60 x 30 ms).
//
//   build/release/bench/plc_download_bench [baud, default 115200]
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "PacedLink.h"
#include "app/AppState.h"
#include "apps/dictionary/AppDictionary.h"
#include "apps/plc/PlcDownload.h"
#include "sim/Simulator.h"
#include "ui/SilentPrompter.h"

namespace {

constexpr int kCharBits = 10;  // 8N1
constexpr int kRecords = 256;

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
  const uint32_t baud =
      argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 115200;

  sim::DriveSetup drive;
  drive.profile = sim::DriveProfileId::VarelloV2;
  drive.kvplc = true;
  drive.kvplcStoreBusy = std::chrono::milliseconds(0);
  drive.storeTime = std::chrono::milliseconds(0);
  drive.resetTime = std::chrono::milliseconds(50);
  sim::SimulatorOptions options;
  options.drives = {drive};
  const auto simulator = tessar::bench::StartPacedSimulator(options, baud);
  if (!simulator) return 1;
  tessar::AppState app(std::make_unique<tessar::SilentPrompter>());
  if (const int status = tessar::bench::OpenPacedLink(app, simulator->ptyPath(), baud, true))
    return status;

  tessar::plc::CompiledProject project;
  for (int i = 0; i < kRecords; ++i) {
    // Every user variable: the integer ones at 2n, the float ones at 0x100 + 2n.
    const uint32_t reg =
        i < 128 ? 2u * static_cast<uint32_t>(i) : 0x100u + 2u * (static_cast<uint32_t>(i) - 128);
    project.records.push_back({6, static_cast<uint32_t>(i), reg, static_cast<uint32_t>(i * 3)});
  }
  project.program.resize(8212);
  for (size_t i = 0; i < project.program.size(); ++i)
    project.program[i] = static_cast<uint8_t>(i * 13);

  tessar::AppDictionary dictionary(tessar::DictionaryEdition::B);
  tessar::plc::DownloadOptions download;
  download.node = 1;
  QElapsedTimer clock;
  clock.start();
  const tessar::plc::DownloadResult result =
      tessar::plc::DownloadPlcProject(app.master, dictionary, project, download, {});
  const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
  if (!result.ok) {
    std::fprintf(stderr, "download failed: %s\n", result.error.c_str());
    return 1;
  }

  const int blocks = tessar::plc::ProgramBlocks(tessar::plc::CompiledForm::Normal, 0x490);
  // Writes of one register: the three stops, the two counters, the block pointers, the reset.
  const int oneWordWrites = 3 + 2 + blocks + 1;
  const int twoWordWrites = kRecords + 1;  // the records and the store
  const double chars = oneWordWrites * (WriteRequestBytes(1) + kWriteReplyBytes) +
                       twoWordWrites * (WriteRequestBytes(2) + kWriteReplyBytes) +
                       blocks * (WriteRequestBytes(32) + kWriteReplyBytes) +
                       2 * (kReadRequestBytes + ReadReplyBytes(1));
  const int exchanges = oneWordWrites + twoWordWrites + blocks + 2;
  const double charSeconds = static_cast<double>(kCharBits) / baud;
  const double gaps = exchanges * tessar::SettingsFrameGapMs(app.settings) / 1000.0;
  const double waits = 0.100 + 0.100 + blocks * 0.050 + 20 * 0.050 + 0.500 + 60 * 0.030;
  const double floor = chars * charSeconds + gaps + waits;

  std::printf("%d records, %d blocks of 64 bytes, %u baud 8N1, %d exchanges\n", kRecords, blocks,
              baud, exchanges);
  std::printf("download                            %8.3f s\n", seconds);
  std::printf("floor (wire, frame gaps, waits)     %8.3f s   ratio %.3f\n", floor, seconds / floor);
  std::printf("  of which fixed waits              %8.3f s\n", waits);
  return 0;
}
