// The feedback tuning window recording a paced simulated drive (replies take the time they
// take on a real line) into a data file, at 115200 baud and at 460800 after the high-speed
// switch, while a second process keeps one core busy. For each rate it prints the wire time
// of one 57-register read against the 16 ms that the drive's buffer of four holds, the samples
// received and lost, and the share of one core that the user-interface thread spends draining
// the ring, writing the file and redrawing. Then the time to redraw the chart's ten lines with
// a million points each.
//
//   build/release/bench/acquisition_bench [seconds per rate, default 600] [baud: only this rate]
#include <time.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "LoadedCore.h"
#include "app/AppState.h"
#include "scope/FeedbackAcquisition.h"
#include "scope/ScopeChart.h"
#include "scope/TFormMotorFdbStd.h"
#include "sim/Simulator.h"
#include "ui/SilentPrompter.h"

namespace {

double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Answers "Save data to file?" with yes and the save dialog with one file.
class SavingPrompter : public tessar::SilentPrompter {
 public:
  explicit SavingPrompter(QString path) : path_(std::move(path)) {}
  bool askYesNo(const QString&, const QString&, tessar::PromptIcon, bool) override { return true; }
  // What the window says goes to the terminal, after the figures' line.
  void message(const QString& caption, const QString& text, tessar::PromptIcon) override {
    std::fprintf(stderr, "  window: %s: %s\n", qPrintable(caption), qPrintable(text));
  }
  std::optional<QString> saveFileName(const QString&, const QString&, const QString&,
                                      const QString&) override {
    return path_;
  }

 private:
  QString path_;
};

struct RunFigures {
  uint64_t samples = 0;
  int64_t lost = 0;
  double uiCpuShare = 0;
  bool readError = false;
  bool switched = false;
  const char* priority = "";
  int64_t linkErrors = 0;
};

RunFigures acquire(uint32_t paceBaud, bool highSpeed, double seconds) {
  sim::DriveSetup drive;
  drive.node = 1;
  drive.profile = sim::DriveProfileId::VarelloV2;
  drive.oscillate = true;
  drive.firmware = 0x0300;
  sim::SimulatorOptions options;
  options.drives = {drive};
  options.paceBaud = paceBaud;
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
  const auto file = std::filesystem::temp_directory_path() / "acquisition_bench.fdbsm";
  tessar::AppState app(std::make_unique<SavingPrompter>(QString::fromStdString(file.string())));
  tessar::SetDefaultCommSettings(app.settings);
  app.settings.baudIndex = 7;
  app.link.FirstByteTimeoutMs = 200;
  app.link.InterByteTimeoutMs = 20;
  app.identity.FirmwareWord = 0x0300;
  if (!tessar::StoreSerialDevicePath(app.settings, simulator.ptyPath(), &error) ||
      app.master.OpenLink() != 0) {
    std::fprintf(stderr, "cannot open %s\n", simulator.ptyPath().c_str());
    std::exit(1);
  }

  tessar::scope::TFormMotorFdbStd window(app, tessar::scope::ScopeHooks{[] { return 1; }, {}, {}});
  window.resize(1100, 700);
  window.show();
  window.findChild<QCheckBox*>("CheckHiSpeed")->setChecked(highSpeed);

  // A loop of its own: the application's quit would close the window, and with it the
  // recording, before the figures are taken.
  QEventLoop loop;
  RunFigures figures;
  QTimer watch;
  watch.setInterval(100);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (!window.acquiring()) {
      figures.readError = true;
      loop.quit();
    }
  });
  QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);

  const double cpu0 = threadCpuSeconds();
  QElapsedTimer wall;
  wall.start();
  window.startAcquisition();
  watch.start();
  loop.exec();
  watch.stop();
  const double cpu = threadCpuSeconds() - cpu0;
  const double elapsed = wall.elapsed() / 1000.0;
  figures.switched = window.engine().switchedToHighSpeed();
  figures.priority = tessar::scope::WorkerPriorityName(window.engine().priority());
  window.stopAcquisition();
  figures.samples = static_cast<uint64_t>(window.chart().pointCount(0));
  figures.lost = window.engine().lost();
  figures.linkErrors = window.engine().linkErrors();
  figures.uiCpuShare = cpu / elapsed;
  window.close();
  app.master.CloseLink();
  simulator.stop();
  std::filesystem::remove(file);
  std::filesystem::remove(file.string() + ".err");
  return figures;
}

void replotTime() {
  tessar::scope::ScopeChart chart;
  chart.resize(1100, 600);
  chart.createLines(tessar::scope::kFeedbackLines);
  for (int s = 0; s < 10; ++s)
    chart.setLineActive(s, true);
  constexpr int kPoints = 1'000'000;
  for (int s = 0; s < 10; ++s) {
    for (int i = 0; i < kPoints; ++i)
      chart.addPoint(s, i * 4.0, 1000 * std::sin(i * 0.001 + s) + (i % 7));
  }
  chart.show();
  QApplication::processEvents();
  std::vector<double> times;
  for (const auto& [from, to] : std::vector<std::pair<double, double>>{
           {0, 4.0 * kPoints}, {3.9e6, 3.9e6 + 5000}, {0, 4.0 * kPoints}, {2e6, 2e6 + 60000}}) {
    chart.setTimeRange(from, to);
    for (int k = 0; k < 5; ++k) {
      QElapsedTimer t;
      t.start();
      chart.replotNow();
      times.push_back(t.nsecsElapsed() / 1e6);
    }
  }
  std::sort(times.begin(), times.end());
  std::printf("replot, 10 lines x 1M points: median %.1f ms, worst %.1f ms (goal <= 16 ms)\n",
              times[times.size() / 2], times.back());
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const double seconds = argc > 1 ? std::atof(argv[1]) : 600;
  const tessar::bench::LoadedCore load;
  std::printf(
      "feedback recording against the paced simulated drive, %.0f s per rate, %s; the machine "
      "may be shared with other work\n",
      seconds, load.running() ? "one core kept busy by a second process" : "no second process");
  const unsigned only = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 0;
  for (const auto& [baud, high] : {std::pair{115200u, false}, std::pair{460800u, true}}) {
    if (only != 0 && baud != only) continue;
    const double wire = tessar::bench::ReadWireMs(57, baud);
    const RunFigures f = acquire(baud, high, seconds);
    const double all = static_cast<double>(f.samples) + static_cast<double>(f.lost);
    std::printf(
        "%6u baud%s: a read takes %.2f ms on the wire of the 16 ms the buffer holds (margin "
        "%.2f ms); %llu samples received, %lld lost (%.3f %%)%s; UI thread %.1f %% of one core "
        "(goal <= 10 %%); worker priority %s, %lld failed exchanges\n",
        baud, high ? (f.switched ? " (high speed)" : " (switch failed)") : "", wire, 16 - wire,
        static_cast<unsigned long long>(f.samples), static_cast<long long>(f.lost),
        all > 0 ? 100 * static_cast<double>(f.lost) / all : 0,
        f.readError ? ", stopped by a read failure" : "", 100 * f.uiCpuShare, f.priority,
        static_cast<long long>(f.linkErrors));
    std::fflush(stdout);
  }
  replotTime();
  return 0;
}
