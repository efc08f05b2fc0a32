// The fault soak: the main window polls a simulated drive for a given time, over the RTU line
// (the real termios port on a pseudo-terminal) or over Modbus TCP on loopback, while the
// simulator spoils a share of its replies. Every value the window shows after a poll is
// compared with what the drive really sent in that poll (the simulator's reply log); a value
// that no intact reply of that poll carried is a false value.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tessar::soak {

enum class SoakChannel { Rtu, Tcp };

struct SoakOptions {
  SoakChannel channel = SoakChannel::Rtu;
  double seconds = 60;
  double faultRate = 0.05;  // share of requests whose reply goes wrong, 0..1
  uint32_t seed = 1;
  // The serial reply time-out (the setup's "Timeout Answer"); TCP keeps its own.
  int timeoutMs = 300;
  std::string tcpHost = "127.0.0.1";
  // The memory figure at the start is taken after this long (or a fifth of the run, if less).
  double warmUpSeconds = 60;
  // A progress line every so often (0: none), to `progress`.
  double progressSeconds = 60;
  std::function<void(const std::string&)> progress;
};

struct SoakResult {
  bool started = false;
  std::string error;  // why the soak could not start
  double seconds = 0;
  uint64_t polls = 0;                // polls shown by the window
  uint64_t requests = 0;             // requests the simulator answered or spoiled
  uint64_t attempts = 0;             // requests the master sent (its transmit counter)
  uint64_t failedAttempts = 0;       // attempts the master counted as failed
  uint64_t failedAttemptsShown = 0;  // the same, as the window's error counter showed it
  uint64_t faultedReplies = 0;       // replies the simulator spoiled
  // Failures the program reported: watch lines shown as unknown, lost drives, failed or
  // spoiled identifications.
  uint64_t failuresReported = 0;
  uint64_t lostDrives = 0;
  uint64_t connects = 0;
  // Identifications whose product-code read failed: the program then takes the drive for one
  // that has no product code (its configuration code ends in 501).
  uint64_t noProductCode = 0;
  uint64_t valuesChecked = 0;
  uint64_t falseValues = 0;
  std::vector<std::string> falseExamples;  // the first few, explained
  long rssStartKb = 0;
  long rssEndKb = 0;
};

// Runs the soak on the calling thread, which must be the thread of the QApplication.
SoakResult RunSoak(const SoakOptions& options);

// The summary lines of a finished run.
std::string SoakSummary(const SoakOptions& options, const SoakResult& result);

// Resident memory of this process in kB (VmRSS), or 0 when unknown.
long ResidentKb();

}  // namespace tessar::soak
