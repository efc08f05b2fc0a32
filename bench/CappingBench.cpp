// The capping cycle's recording window against a paced simulated capper (replies take the
// time they take on a real line), at 115200 and 460800 baud, with the cycle running. Prints
// the records received next to the records the drive pushed out of its buffer of four unread
// between the recording's first read and its last (the drive's own count: the record carries
// no counter), the most one line can carry, the share of one core that the user-interface
// thread spends, and its longest stall.
// A second process keeps one core busy meanwhile.
//
//   build/release/bench/capping_bench [seconds per rate, default 60]
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "LoadedCore.h"
#include "PacedLink.h"
#include "app/AppState.h"
#include "scope/CappingSeries.h"
#include "scope/ScopeChart.h"
#include "scope/TFormCappingTune.h"
#include "sim/Simulator.h"
#include "ui/SilentPrompter.h"

namespace {

double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Answers the window's save dialog with one file; everything else as a closed dialog.
class SavingPrompter : public tessar::SilentPrompter {
 public:
  explicit SavingPrompter(QString path) : path_(std::move(path)) {}
  std::optional<QString> saveFileName(const QString&, const QString&, const QString&,
                                      const QString&) override {
    return path_;
  }

 private:
  QString path_;
};

struct Figures {
  uint64_t received = 0;
  uint64_t missed = 0;  // pushed out of the drive's buffer between the first and the last read
  uint64_t reads = 0;
  double seconds = 0;
  double uiCpuShare = 0;
  double longestStallMs = 0;
  bool readError = false;
};

// Records per second that one line can carry: a read of 49 registers (8 request bytes, 103
// reply bytes, a 3.5-character gap after each) brings at most four records.
double wireLimit(uint32_t baud) {
  const double charSeconds = 10.0 / baud;
  const double readSeconds = (8 + 103 + 2 * 3.5) * charSeconds;
  return 4 / readSeconds;
}

Figures record(uint32_t baud, double seconds) {
  sim::DriveSetup drive;
  drive.node = 1;
  drive.profile = sim::DriveProfileId::VarelloV2;
  drive.capping = true;
  sim::SimulatorOptions options;
  options.drives = {drive};
  options.paceBaud = baud;
  sim::Simulator simulator(options);
  std::string error;
  // The simulated drive stands in for a device of its own that no load on this computer
  // slows down: its thread gets a real-time priority where allowed (it takes this thread's).
  const bool driveRealTime = tessar::bench::StartAsRealTime();
  const bool started = simulator.start(&error);
  tessar::bench::BackToNormal(driveRealTime);
  if (!started) {
    std::fprintf(stderr, "simulator: %s\n", error.c_str());
    std::exit(1);
  }
  const auto file = std::filesystem::temp_directory_path() / "capping_bench.capsm";
  tessar::AppState app(std::make_unique<SavingPrompter>(QString::fromStdString(file.string())));
  if (const int status = tessar::bench::OpenPacedLink(app, simulator.ptyPath(), baud); status != 0)
    std::exit(status);
  app.link.FirstByteTimeoutMs = 200;
  app.link.InterByteTimeoutMs = 20;
  uint32_t run = 1;
  app.master.WriteNWords(1, 24, 2, &run);

  tessar::scope::TFormCappingTune window(app, tessar::scope::ScopeHooks{[] { return 1; }, {}, {}});
  window.resize(1100, 700);
  window.show();

  // The user-interface thread's stalls: the gaps between the ticks of a 5 ms timer.
  Figures figures;
  QElapsedTimer sinceTick;
  QTimer watch;
  watch.setInterval(5);
  watch.setTimerType(Qt::PreciseTimer);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    const double gap = sinceTick.nsecsElapsed() / 1e6 - 5;
    figures.longestStallMs = std::max(figures.longestStallMs, gap);
    sinceTick.restart();
  });
  // A loop of its own: the application's quit would close the window, and with it the
  // recording, before the figures are taken.
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);

  simulator.drive(1)->markCappingReads();
  const double cpu0 = threadCpuSeconds();
  QElapsedTimer wall;
  wall.start();
  window.startAcquisition();
  sinceTick.start();
  watch.start();
  loop.exec();
  watch.stop();
  window.stopAcquisition();
  figures.seconds = wall.elapsed() / 1000.0;
  figures.uiCpuShare = (threadCpuSeconds() - cpu0) / figures.seconds;
  figures.missed = *simulator.drive(1)->cappingRecordsMissed();
  figures.received = static_cast<uint64_t>(window.chart().pointCount(0));
  figures.readError = window.engine().readError();
  figures.reads = window.engine().blocksRead();
  window.close();
  app.master.CloseLink();
  simulator.stop();
  std::filesystem::remove(file);
  std::filesystem::remove(file.string() + ".err");
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const double seconds = argc > 1 ? std::atof(argv[1]) : 60;
  const tessar::bench::LoadedCore load;
  std::printf(
      "capping recording against the paced simulated capper, %.0f s per rate, %s; the machine "
      "may be shared with other work\n",
      seconds, load.running() ? "one core kept busy by a second process" : "no second process");
  for (const uint32_t baud : {115200u, 460800u}) {
    const Figures f = record(baud, seconds);
    std::printf(
        "%6u baud: %llu records received, %llu the drive pushed out of its buffer unread "
        "between the first read and the last (%.2f %% lost; %.0f/s received, the line carries "
        "at most %.0f/s of the drive's 500/s)%s; UI thread %.1f %% of one core (goal <= 10 %%), "
        "longest stall %.1f ms (goal <= 50 ms); %.2f ms a read, %.2f records a read\n",
        baud, static_cast<unsigned long long>(f.received),
        static_cast<unsigned long long>(f.missed),
        f.received + f.missed > 0
            ? 100 * static_cast<double>(f.missed) / static_cast<double>(f.received + f.missed)
            : 0,
        static_cast<double>(f.received) / f.seconds, std::min(500.0, wireLimit(baud)),
        f.readError ? ", stopped by a read failure" : "", 100 * f.uiCpuShare, f.longestStallMs,
        f.reads > 0 ? 1000 * f.seconds / static_cast<double>(f.reads) : 0,
        f.reads > 0 ? static_cast<double>(f.received) / static_cast<double>(f.reads) : 0);
    std::printf(
        "        a 49-register read takes %.2f ms on the wire of the 8 ms the buffer holds\n",
        tessar::bench::ReadWireMs(49, baud));
    std::fflush(stdout);
  }
  return 0;
}
