// The feedback tuning acquisition against a paced simulated drive (replies take the time they
// take on a real line): at 115200 baud, and at 460800 after the high-speed switch. Prints the
// samples received and lost, and the share of one core that the user-interface thread spends
// draining the ring into the chart and redrawing it. Then the time to redraw the chart's ten
// lines with a million points each.
//
//   build/release/bench/acquisition_bench [seconds per rate, default 600]
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/AppState.h"
#include "scope/FeedbackAcquisition.h"
#include "scope/ScopeChart.h"
#include "sim/Simulator.h"
#include "ui/SilentPrompter.h"

namespace {

double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct RunFigures {
  uint64_t samples = 0;
  int64_t lost = 0;
  double uiCpuShare = 0;
  bool readError = false;
  bool switched = false;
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
  if (!simulator.start(&error)) {
    std::fprintf(stderr, "simulator: %s\n", error.c_str());
    std::exit(1);
  }
  tessar::AppState app(std::make_unique<tessar::SilentPrompter>());
  tessar::SetDefaultCommSettings(app.settings);
  app.settings.baudIndex = 7;
  app.link.FirstByteTimeoutMs = 200;
  app.link.InterByteTimeoutMs = 20;
  if (!tessar::StoreSerialDevicePath(app.settings, simulator.ptyPath(), &error) ||
      app.master.OpenLink() != 0) {
    std::fprintf(stderr, "cannot open %s\n", simulator.ptyPath().c_str());
    std::exit(1);
  }

  tessar::scope::ScopeChart chart;
  chart.resize(1100, 600);
  chart.createLines(tessar::scope::kFeedbackLines);
  chart.show();
  tessar::scope::FeedbackAcquisition engine(app.master, app.settings, app.link);

  RunFigures figures;
  QTimer draw;
  draw.setInterval(1);
  draw.setTimerType(Qt::PreciseTimer);
  int32_t last = 0;
  QObject::connect(&draw, &QTimer::timeout, [&] {
    const size_t n = engine.drain([&](int32_t time, const tessar::scope::SampleValues& v) {
      for (int s = 0; s < tessar::scope::kSeriesCount; ++s)
        chart.addPoint(s, time, v.values[static_cast<size_t>(s)]);
      last = time;
    });
    figures.samples += n;
    if (n > 0) {
      // The window's auto-scroll: the last five seconds.
      if (last > 5000 && last > chart.timeMax())
        chart.setTimeRange(last + 1250 - 5000, last + 1250);
      chart.requestReplot();
    }
    if (engine.readError()) QApplication::quit();
  });
  QTimer::singleShot(static_cast<int>(seconds * 1000), [] { QApplication::quit(); });

  const double cpu0 = threadCpuSeconds();
  QElapsedTimer wall;
  wall.start();
  engine.start(1, highSpeed);
  draw.start();
  QApplication::exec();
  draw.stop();
  const double cpu = threadCpuSeconds() - cpu0;
  const double elapsed = wall.elapsed() / 1000.0;
  engine.stop(1);
  figures.samples += engine.drain([](int32_t, const tessar::scope::SampleValues&) {});
  figures.lost = engine.lost();
  figures.readError = engine.readError();
  figures.switched = engine.switchedToHighSpeed();
  figures.uiCpuShare = cpu / elapsed;
  app.master.CloseLink();
  simulator.stop();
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
  std::printf("acquisition against the paced simulated drive, %.0f s per rate\n", seconds);
  for (const auto& [baud, high] : {std::pair{115200u, false}, std::pair{460800u, true}}) {
    const RunFigures f = acquire(baud, high, seconds);
    std::printf(
        "%6u baud%s: %llu samples received, %lld lost (goal 0)%s, "
        "UI thread %.1f %% of one core (goal <= 10 %%)\n",
        baud, high ? (f.switched ? " (high speed)" : " (switch failed)") : "",
        static_cast<unsigned long long>(f.samples), static_cast<long long>(f.lost),
        f.readError ? ", stopped by a read failure" : "", 100 * f.uiCpuShare);
  }
  replotTime();
  return 0;
}
