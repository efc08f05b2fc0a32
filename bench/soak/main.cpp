// tessar-soak: the main window polls a simulated drive through faults for a given time and
// counts the values it shows that the drive never sent.
//
//   tessar-soak --channel rtu|tcp --duration 30m --rate 5 --seed 1
#include <CLI/CLI.hpp>
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "soak/SoakRun.h"

namespace {

// "90", "90s", "15m", "1h": seconds.
bool ParseDuration(const std::string& text, double& seconds) {
  // strtod reads the leading number and leaves end where the unit starts; for "15m" value is 15,
  // the unit is "m" and seconds becomes 900.
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // Text with no number at all, or a zero or negative amount, is refused before any unit is looked
  // at.
  if (end == text.c_str() || value <= 0) return false;
  const std::string unit(end);
  if (unit.empty() || unit == "s") {
    seconds = value;
  } else if (unit == "m") {
    seconds = value * 60;
  } else if (unit == "h") {
    seconds = value * 3600;
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // The last argument 0 keeps a platform already set in the environment; otherwise the window runs
  // offscreen without a display, and this must be set before the QApplication is built.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  CLI::App cli("Polls a simulated drive through injected faults and checks every value shown");
  std::string channel = "rtu";
  std::string duration = "60s";
  double ratePercent = 5;
  tessar::soak::SoakOptions options;
  cli.add_option("--channel", channel, "rtu (pseudo-terminal) or tcp (loopback)")
      ->check(CLI::IsMember({"rtu", "tcp"}));
  cli.add_option("--duration", duration, "How long to poll: 90, 90s, 15m, 1h")
      ->capture_default_str();
  cli.add_option("--rate", ratePercent, "Share of replies spoiled, in percent")
      ->check(CLI::Range(0.0, 100.0))
      ->capture_default_str();
  cli.add_option("--seed", options.seed, "Seed of the faults and of the values")
      ->capture_default_str();
  cli.add_option("--timeout", options.timeoutMs, "Serial reply time-out in ms")
      ->check(CLI::Range(20, 10000))
      ->capture_default_str();
  cli.add_option("--host", options.tcpHost, "Loopback address of the TCP server (127.0.0.x)")
      ->capture_default_str();
  // On a parse error or a help request this returns from main with CLI11's exit code.
  CLI11_PARSE(cli, argc, argv);
  if (!ParseDuration(duration, options.seconds)) {
    std::fprintf(stderr, "bad duration %s\n", duration.c_str());
    return 2;
  }
  // rfind at position 0 is a prefix test, so only hosts starting with "127." pass.
  if (options.tcpHost.rfind("127.", 0) != 0) {
    std::fprintf(stderr, "the soak runs on loopback only (127.0.0.0/8)\n");
    return 2;
  }
  options.channel =
      channel == "tcp" ? tessar::soak::SoakChannel::Tcp : tessar::soak::SoakChannel::Rtu;
  // The percent becomes a share, so the default 5 gives 0.05.
  options.faultRate = ratePercent / 100;
  options.progress = [](const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  };

  // Built only after the options are checked, and on this thread, because RunSoak needs the
  // QApplication's thread.
  QApplication application(argc, argv);
  const tessar::soak::SoakResult result = tessar::soak::RunSoak(options);
  std::printf("%s", tessar::soak::SoakSummary(options, result).c_str());
  std::fflush(stdout);
  // Exit codes: 2 for bad arguments, 1 when the soak could not start, 3 when any false value was
  // seen, 0 otherwise.
  if (!result.started) return 1;
  return result.falseValues == 0 ? 0 : 3;
}
