// How long the user-interface thread is held up while the main window polls a drive with a
// full watch list (256 lines), at 57600 and at 115200 baud: with the poll's reads on that
// thread, as the window once did them, and on the poll worker, as it does them now. A 10 ms
// timer on the user-interface thread records the gaps between its ticks; the longest gap is
// the longest time the window could not repaint or answer a click.
//
//   build/release/bench/poll_stall_bench [seconds per case, default 6]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "main/DriveIdentification.h"
#include "main/DrivePoll.h"
#include "main/PollWorker.h"
#include "sim/Simulator.h"
#include "ui/SilentPrompter.h"

namespace {

// Result of one case, in milliseconds: the longest and the 99th-percentile gap between ticks of
// the 10 ms timer, the number of polls that finished, and the mean time from the start of a poll
// to the end of its finish step.
struct Stalls {
  qint64 longest = 0;
  qint64 p99 = 0;
  int polls = 0;
  double pollMs = 0;  // mean length of one poll
};

// Runs one case for `seconds` in the application's event loop. A 10 ms ticker records the gaps
// between its ticks, and a 100 ms poller starts one poll at a time. With onWorker, the reads are
// handed to the PollWorker together with the finish step. Otherwise the reads and the finish step
// run inside the poller's own callback, so no tick can fire until the reads return.
Stalls measure(tessar::AppState& app, bool onWorker, double seconds) {
  tessar::PollWorker worker(QCoreApplication::instance());
  QElapsedTimer clock;
  std::vector<qint64> gaps;
  qint64 last = 0;
  QTimer ticker;
  ticker.setInterval(10);
  // The first gap is counted from when the clock starts, because `last` begins at 0.
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    gaps.push_back(now - last);
    last = now;
  });

  Stalls stalls;
  qint64 pollTime = 0;
  bool inFlight = false;
  qint64 nextPoll = 0;
  qint64 started = 0;
  QTimer poller;
  poller.setInterval(100);
  QObject::connect(&poller, &QTimer::timeout, [&] {
    // Polls never overlap. A tick is skipped while a poll is in flight, or before nextPoll, which
    // finish sets to 500 ms after a poll ends. The next poll therefore starts on the first 100 ms
    // tick after that pause.
    if (inFlight || clock.elapsed() < nextPoll) return;
    const auto request =
        std::make_shared<const tessar::PollRequest>(tessar::MakePollRequest(app, 1, false));
    const auto outcome = std::make_shared<tessar::PollOutcome>();
    started = clock.elapsed();
    // The request and outcome are held by shared pointer, so they live on after this callback
    // returns. Everything else is captured by reference, and measure calls worker.waitIdle()
    // before its locals go away.
    const auto finish = [&, request, outcome] {
      tessar::ApplyPoll(app, *request, *outcome);
      // The poll's time runs from its start to here, so it includes ApplyPoll as well as the
      // reads.
      pollTime += clock.elapsed() - started;
      ++stalls.polls;
      nextPoll = clock.elapsed() + 500;
      inFlight = false;
    };
    inFlight = true;
    if (onWorker) {
      worker.run([&app, request, outcome] { *outcome = tessar::RunPoll(app.master, *request); },
                 finish);
    } else {
      *outcome = tessar::RunPoll(app.master, *request);
      finish();
    }
  });

  clock.start();
  ticker.start();
  poller.start();
  QTimer::singleShot(static_cast<int>(seconds * 1000), [] { QCoreApplication::quit(); });
  QCoreApplication::exec();
  poller.stop();
  ticker.stop();
  worker.waitIdle();

  if (!gaps.empty()) {
    std::sort(gaps.begin(), gaps.end());
    stalls.longest = gaps.back();
    // For example, 600 gaps give index 594, the 595th smallest. The index is always below size for
    // any non-empty list.
    stalls.p99 = gaps[gaps.size() * 99 / 100];
  }
  // With no finished polls the mean is 0 rather than a division by zero.
  stalls.pollMs = stalls.polls > 0 ? static_cast<double>(pollTime) / stalls.polls : 0;
  return stalls;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const double seconds = argc > 1 ? std::atof(argv[1]) : 6.0;
  std::printf("User-interface thread stalls while polling 256 watch lines, %.1f s per case\n",
              seconds);
  std::printf("%-8s %-14s %8s %12s %12s %10s\n", "baud", "poll reads on", "polls", "poll ms",
              "longest ms", "p99 ms");
  // Each rate is paired with its index in the program's rate table, because the settings hold an
  // index and not a rate.
  for (const auto& [baud, baudIndex] : {std::pair{57600u, 6}, std::pair{115200u, 7}}) {
    sim::SimulatorOptions options;
    sim::DriveSetup drive;
    drive.node = 1;
    drive.profile = sim::DriveProfileId::VarelloV2;
    options.drives = {drive};
    // The simulator is paced at the same rate, so every exchange takes its wire time.
    options.paceBaud = baud;
    sim::Simulator simulator(options);
    std::string error;
    if (!simulator.start(&error)) {
      std::fprintf(stderr, "cannot start the simulator: %s\n", error.c_str());
      return 1;
    }
    tessar::AppState app(std::make_unique<tessar::SilentPrompter>());
    app.settings = tessar::DefaultCommSettings();
    app.settings.baudIndex = baudIndex;
    tessar::StoreSerialDevicePath(app.settings, simulator.ptyPath(), nullptr);
    if (app.master.OpenLink() != 0) {
      std::fprintf(stderr, "cannot open %s\n", simulator.ptyPath().c_str());
      return 1;
    }
    // Polling needs a connected drive; without one the benchmark ends with status 1.
    if (!tessar::ConnectDrive(app, 1).connected) {
      std::fprintf(stderr, "the simulated drive does not answer\n");
      return 1;
    }
    // Walks the object table round and round, appending every object of at most two words until
    // the list is full. An object may be appended more than once, so all 256 lines get filled.
    for (int index = 0; !app.watchList.full(); index = (index + 1) % app.objects.rowCount()) {
      if (app.objects.row(index).words <= 2)
        app.watchList.append(tessar::WatchList::NewLine(app.objects, index));
    }
    app.watchList.rebuild(app.objects);

    // Holds the window-thread case's longest gap for the ratio printed after the worker case.
    double before = 0;
    for (bool onWorker : {false, true}) {
      const Stalls s = measure(app, onWorker, seconds);
      std::printf("%-8u %-14s %8d %12.0f %12lld %10lld\n", baud,
                  onWorker ? "poll worker" : "window thread", s.polls, s.pollMs,
                  static_cast<long long>(s.longest), static_cast<long long>(s.p99));
      if (!onWorker) {
        before = static_cast<double>(s.longest);
      } else if (s.longest > 0) {
        std::printf("%-8u %-14s %8s %12s %12.1f\n", baud, "ratio", "", "", before / s.longest);
      }
    }
    // Each rate gets its own simulator and link, so the next pass opens a new pseudo-terminal.
    app.master.CloseLink();
    simulator.stop();
  }
  return 0;
}
