// How long tessar-monitor takes from launch to its first window on the screen (the
// communication setup dialog), and how much memory it holds then. Runs the program several
// times on the X display of $DISPLAY (an Xvfb does: `Xvfb :9 & DISPLAY=:9 startup_bench`) and
// watches the root window for the first top-level window the program maps, so that the
// program needs no hook of its own and the time includes loading its libraries. Each run has
// a fresh, empty configuration folder, as on a first start; the program is ended once its
// dialog is mapped.
//
//   build/release/bench/startup_bench [runs, default 7] [program, default beside this one]
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
  double seconds = 0;
  long residentKb = 0;
};

// The value of a "Name:   1234 kB" line of /proc/PID/status, or 0.
long StatusKb(pid_t pid, const char* name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  const size_t length = std::strlen(name);
  while (std::getline(status, line))
    if (line.compare(0, length, name) == 0 && line.size() > length && line[length] == ':')
      return std::strtol(line.c_str() + length + 1, nullptr, 10);
  return 0;
}

// Waits for a top-level, non-override-redirect window to be mapped; false after `timeout`.
bool WaitForMap(xcb_connection_t* x, Clock::time_point deadline) {
  const int fd = xcb_get_file_descriptor(x);
  for (;;) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(x)) {
      const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY &&
                          !reinterpret_cast<xcb_map_notify_event_t*>(event)->override_redirect;
      std::free(event);
      if (mapped) return true;
    }
    if (xcb_connection_has_error(x)) return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd wait{fd, POLLIN, 0};
    ::poll(&wait, 1, static_cast<int>(left));
  }
}

std::optional<Run> RunOnce(xcb_connection_t* x, const std::string& program) {
  QTemporaryDir home;
  if (!home.isValid()) return std::nullopt;
  // The program's own environment, with an empty configuration and data folder of its own.
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (text.rfind("XDG_CONFIG_HOME=", 0) == 0 || text.rfind("XDG_DATA_HOME=", 0) == 0 ||
        text.rfind("XDG_RUNTIME_DIR=", 0) == 0 || text.rfind("QT_QPA_PLATFORM=", 0) == 0)
      continue;
    variables.push_back(text);
  }
  const std::string root = home.path().toStdString();
  variables.push_back("XDG_CONFIG_HOME=" + root + "/config");
  variables.push_back("XDG_DATA_HOME=" + root + "/data");
  variables.push_back("XDG_RUNTIME_DIR=" + root);  // made private by QTemporaryDir
  variables.push_back("QT_QPA_PLATFORM=xcb");
  std::vector<char*> environment;
  for (std::string& text : variables)
    environment.push_back(text.data());
  environment.push_back(nullptr);
  std::string name = program;
  char* arguments[] = {name.data(), nullptr};

  const Clock::time_point start = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, arguments, environment.data()) != 0) {
    std::perror("posix_spawn");
    return std::nullopt;
  }
  const bool shown = WaitForMap(x, start + std::chrono::seconds(20));
  Run run;
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.residentKb = StatusKb(pid, "VmRSS");
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!shown) {
    std::fprintf(stderr, "no window within 20 s\n");
    return std::nullopt;
  }
  return run;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);  // for the temporary folders and the program path
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const std::string program = argc > 2 ? argv[2]
                                       : QDir(QCoreApplication::applicationDirPath())
                                             .filePath("../src/main/tessar-monitor")
                                             .toStdString();
  int screenNumber = 0;
  xcb_connection_t* x = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(x)) {
    std::fprintf(stderr, "no X display (set DISPLAY, e.g. to an Xvfb)\n");
    return 2;
  }
  const xcb_setup_t* setup = xcb_get_setup(x);
  xcb_screen_iterator_t screen = xcb_setup_roots_iterator(setup);
  for (int i = 0; i < screenNumber; ++i)
    xcb_screen_next(&screen);
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(x, screen.data->root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(x);

  std::vector<double> seconds;
  std::vector<double> residentMb;
  // One run first to fill the file system's caches; it is not counted.
  if (!RunOnce(x, program)) return 1;
  for (int i = 0; i < runs; ++i) {
    const std::optional<Run> run = RunOnce(x, program);
    if (!run) return 1;
    seconds.push_back(run->seconds);
    residentMb.push_back(static_cast<double>(run->residentKb) / 1024.0);
    std::printf("run %d: %.3f s to the setup dialog, %.1f MB resident\n", i + 1, run->seconds,
                residentMb.back());
  }
  std::printf("median of %d runs: %.3f s, %.1f MB resident (goal: at most 0.300 s, 80 MB)\n", runs,
              Median(seconds), Median(residentMb));
  xcb_disconnect(x);
  return 0;
}
