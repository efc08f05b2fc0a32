// How long "Get from Drive" of a whole object table takes on a serial line, next to the least
// it can take: every configuration object of the largest table that a simulated drive
// serves, read from the paced simulator at 115200 baud (8N1). The floor is the wire time of
// every request and its reply (the status read of the connection check, then one read per
// object of one or two registers) and the pause that the master keeps after every reply (the
// frame gap of the baud rate). "Send to Drive" of the same objects is timed the same way.
//
//   build/release/bench/config_transfer_bench [baud, default 115200]
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "PacedLink.h"
#include "app/AppState.h"
#include "config/ConfigTransfer.h"
#include "sim/Simulator.h"
#include "ui/SilentPrompter.h"

namespace {

constexpr int kCharBits = 10;  // 8N1
constexpr int kReadRequestBytes = 8;
constexpr int ReadReplyBytes(int words) {
  return 5 + 2 * words;
}
constexpr int WriteRequestBytes(int words) {
  return 9 + 2 * words;
}
constexpr int kWriteReplyBytes = 8;

int transferableRows(const tessar::ObjectTable& table) {
  int rows = 0;
  for (const tessar::DriveObject& row : table.objects())
    rows += row.config && row.words <= 2 ? 1 : 0;
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t baud =
      argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 115200;

  // The profile whose table has the most configuration objects.
  sim::DriveProfileId largest = sim::DriveProfileId::Tessar;
  for (sim::DriveProfileId id : sim::kAllDriveProfiles) {
    if (transferableRows(tessar::BuiltInObjectTable(sim::driveProfile(id).objectTable)) >
        transferableRows(tessar::BuiltInObjectTable(sim::driveProfile(largest).objectTable)))
      largest = id;
  }
  const int tableIndex = sim::driveProfile(largest).objectTable;

  sim::DriveSetup drive;
  drive.profile = largest;
  sim::SimulatorOptions options;
  options.drives = {drive};
  const auto simulator = tessar::bench::StartPacedSimulator(options, baud);
  if (!simulator) return 1;

  tessar::AppState app(std::make_unique<tessar::SilentPrompter>());
  if (const int status = tessar::bench::OpenPacedLink(app, simulator->ptyPath(), baud))
    return status;
  app.objects.SelectObjectTable(tableIndex);

  QElapsedTimer clock;
  clock.start();
  const tessar::TransferOutcome got = tessar::UploadConfiguration(app.master, app.objects, 1);
  const double getSeconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
  if (got.noConnection || !got.failed.empty()) {
    std::fprintf(stderr, "get failed: %zu objects\n", got.failed.size());
    return 1;
  }

  int objects = 0;
  double readBytes = kReadRequestBytes + ReadReplyBytes(1);
  double writeBytes = kReadRequestBytes + ReadReplyBytes(1);
  for (int i = 0; i < app.objects.rowCount(); ++i) {
    const tessar::DriveObject& row = app.objects.row(i);
    if (!row.config || row.words > 2) continue;
    ++objects;
    readBytes += kReadRequestBytes + ReadReplyBytes(row.words);
    writeBytes += WriteRequestBytes(row.words) + kWriteReplyBytes;
    tessar::ObjectValue value = app.objects.objectValue(i);
    value.mark = true;
    app.objects.setObjectValue(i, value);
  }

  clock.restart();
  const tessar::TransferOutcome sent =
      tessar::DownloadConfiguration(app.master, app.objects, 1, false);
  const double sendSeconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
  if (!sent.succeeded()) {
    std::fprintf(stderr, "send failed: %zu objects\n", sent.failed.size());
    return 1;
  }

  const double charSeconds = static_cast<double>(kCharBits) / baud;
  const double gaps = (objects + 1) * tessar::SettingsFrameGapMs(app.settings) / 1000.0;
  const double getFloor = readBytes * charSeconds + gaps;
  const double sendFloor = writeBytes * charSeconds + gaps;
  std::printf("table %d \"%s\": %d configuration objects, %u baud 8N1\n", tableIndex,
              app.objects.table().listText, objects, baud);
  std::printf("Get from Drive                      %8.3f s\n", getSeconds);
  std::printf("  floor (wire and frame gaps)       %8.3f s   ratio %.3f\n", getFloor,
              getSeconds / getFloor);
  std::printf("Send to Drive                       %8.3f s\n", sendSeconds);
  std::printf("  floor (wire and frame gaps)       %8.3f s   ratio %.3f\n", sendFloor,
              sendSeconds / sendFloor);
  app.master.CloseLink();
  simulator->stop();
  return 0;
}
