// Ctrl-C and SIGTERM delivered to a real tessar-cli process in the middle of its long jobs,
// against a simulated drive: the drive is left as the message says, and the exit status is 130.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "AcquisitionFixture.h"
#include "SimulatedBus.h"
#include "sim/BootLoader.h"
#include "sim/Simulator.h"
#include "support/ChildProcess.h"

namespace tessar::testing {
namespace {

using namespace std::chrono_literals;

constexpr int kInterrupted = 130;

// tessar-cli as a user runs it, on the simulator's port.
class CliProcess : public ChildProcess {
 public:
  bool start(const std::string& port, std::vector<std::string> args,
             const std::string& timeoutMs = "200") {
    args.insert(args.begin(), {"--port", port, "--baud", "115200", "--timeout", timeoutMs});
    return ChildProcess::start(TESSAR_CLI_BINARY, args);
  }
  // Every line on standard error until the process closes it.
  std::string errorText() {
    std::string text;
    while (const auto line = readErrorLine(2000ms))
      text += *line + "\n";
    return text;
  }
  // Standard output lines until one starts with `prefix`; false when none does in time.
  bool waitForLine(const std::string& prefix, std::string* seen,
                   std::chrono::milliseconds wait = 20000ms) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
      const auto line = readLine(1000ms);
      if (!line) continue;
      *seen += *line + "\n";
      if (line->rfind(prefix, 0) == 0) return true;
    }
    return false;
  }
};

template <typename Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds wait = 15000ms) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

class AcquireInterruptTest : public AcquisitionFixture,
                             public ::testing::WithParamInterface<int> {};

// A fast recording stopped by the user: the drive leaves the 460800-baud mode, drive and line
// are back on 115200 baud, and the file keeps every whole sample recorded up to then.
TEST_P(AcquireInterruptTest, LeavesTheDriveOn115200AndKeepsTheRecording) {
  ASSERT_NO_FATAL_FAILURE(start(0x0300, false, 115200));
  const auto data = dir / "stopped.fdbsm";
  CliProcess cli;
  // A reply that does not come ends a recording at once: a time-out that a loaded machine
  // does not reach by accident.
  ASSERT_TRUE(cli.start(
      simulator->ptyPath(),
      {"acquire", "--hi-speed", "--seconds", "120", "--node", "3", "--out", data.string()},
      "1000"));
  const auto recorded = [&data] {
    std::error_code error;
    const auto bytes = std::filesystem::file_size(data, error);
    return error ? 0 : bytes;
  };
  ASSERT_TRUE(waitUntil([&] {
    return drive().lineBaud() == 460800u && recorded() > 14 + 240 * 50;
  })) << cli.errorText();

  cli.signal(GetParam());
  EXPECT_EQ(cli.waitExit(10000ms), std::optional<int>(kInterrupted));
  EXPECT_EQ(drive().samplerBaudRate(), std::optional<uint32_t>(115200u));
  EXPECT_EQ(drive().lineBaud(), 115200u);
  const auto bytes = recorded();
  EXPECT_GT(bytes, 14u + 240 * 50);
  EXPECT_EQ((bytes - 14) % 240, 0u) << "a sample cut in half";
  EXPECT_EQ(cli.errorText(),
            "tessar-cli: interrupted: the drive was told to stop sampling and is back on 115200 "
            "baud; what was recorded is kept in " +
                data.string() + "\n");
}

INSTANTIATE_TEST_SUITE_P(CtrlCAndTerm, AcquireInterruptTest, ::testing::Values(SIGINT, SIGTERM));

// The firmware file of the simulated Varello drive, `size` bytes, written to `file`.
std::vector<uint8_t> writeFirmware(const std::filesystem::path& file, size_t size) {
  const auto bytes = sim::makeFirmwareFile(size, "WQF01   ", 4);
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
  return bytes;
}

struct InterruptedRun {
  std::optional<int> exit;
  std::string out;
};

// Runs flash on `file` and sends SIGINT once a line of its output starts with `line`.
InterruptedRun flashInterruptedAt(CliProcess& cli, const std::string& port,
                                  const std::filesystem::path& file, const std::string& line) {
  InterruptedRun run;
  if (!cli.start(port, {"flash", file.string(), "--node", "1"})) {
    ADD_FAILURE() << "tessar-cli did not start";
    return run;
  }
  if (!cli.waitForLine(line, &run.out)) {
    ADD_FAILURE() << "no line \"" << line << "\" in\n" << run.out << cli.errorText();
    return run;
  }
  cli.signal(SIGINT);
  run.exit = cli.waitExit(10000ms);
  while (const auto more = cli.readLine(500ms))
    run.out += *more + "\n";
  return run;
}

// Stopped between two blocks, the drive stays in its boot loader; the message says so and
// how to resume, and running the same command again does bring the drive back.
TEST_F(SimulatedBus, FlashStopsBetweenBlocksAndNeverReportsSuccess) {
  ASSERT_NO_FATAL_FAILURE(start({varello()}));
  const auto file = dir / "WQF01_00_Fw_C456_V02r11.qfw";
  writeFirmware(file, 20000);

  CliProcess cli;
  const InterruptedRun run =
      flashInterruptedAt(cli, simulator->ptyPath(), file, "Programming FLASH (3%)");
  EXPECT_EQ(run.exit, std::optional<int>(kInterrupted));
  EXPECT_EQ(run.out.find("Programming FLASH (100%)"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("succesfully"), std::string::npos) << run.out;
  EXPECT_TRUE(simulator->drive(1)->inBootLoader());
  EXPECT_EQ(cli.errorText(),
            "tessar-cli: interrupted: the drive at node 1 is left in its boot loader with a "
            "partly programmed flash: run the same command again to program it\n");

  CliProcess again;
  ASSERT_TRUE(again.start(simulator->ptyPath(), {"flash", file.string(), "--node", "1"}));
  EXPECT_EQ(again.waitExit(60000ms), std::optional<int>(0)) << again.errorText();
  EXPECT_FALSE(simulator->drive(1)->inBootLoader());
}

// Stopped in the wait for the drive to restart after programming, the command ends at once
// rather than after the whole wait, with the whole image in the drive's flash, and never
// reports success.
TEST_F(SimulatedBus, FlashStopsInTheWaitForTheRestart) {
  sim::DriveSetup slow = varello();
  slow.resetTime = 60s;  // far beyond the 15 s that the command waits
  ASSERT_NO_FATAL_FAILURE(start({slow}));
  const auto file = dir / "WQF01_00_Fw_C456_V02r11.qfw";
  const auto bytes = writeFirmware(file, 1000);

  CliProcess cli;
  const InterruptedRun run =
      flashInterruptedAt(cli, simulator->ptyPath(), file, "Waiting for the drive to restart");
  EXPECT_EQ(run.exit, std::optional<int>(kInterrupted));
  EXPECT_EQ(run.out.find("succesfully"), std::string::npos) << run.out;
  const std::vector<uint8_t> flash = simulator->drive(1)->flashImage();
  EXPECT_EQ(sim::flashChecksum(flash.data(), flash.size()), bytes[998] | bytes[999] << 8);
  EXPECT_EQ(cli.errorText(),
            "tessar-cli: interrupted: the drive at node 1 was programmed and is restarting; its "
            "checksum was not compared with the file's: if it stays in its boot loader, run the "
            "same command again to program it\n");
}

// The scan stops between probes and prints what it found up to then.
TEST_F(SimulatedBus, ScanStopsWithWhatItFound) {
  sim::DriveSetup first;
  first.node = 2;
  sim::DriveSetup last = first;
  last.node = 120;
  ASSERT_NO_FATAL_FAILURE(start({first, last}));
  CliProcess cli;
  ASSERT_TRUE(cli.start(simulator->ptyPath(), {"scan"}));
  std::string out;
  ASSERT_TRUE(cli.waitForLine("115200 2 ", &out)) << out << cli.errorText();
  cli.signal(SIGINT);
  EXPECT_EQ(cli.waitExit(10000ms), std::optional<int>(kInterrupted));
  while (const auto line = cli.readLine(500ms))
    out += *line + "\n";
  EXPECT_EQ(out.find("115200 120 "), std::string::npos) << out;
  const std::string err = cli.errorText();
  EXPECT_EQ(err.rfind("tessar-cli: interrupted: the scan stopped after ", 0), 0u) << err;
  EXPECT_NE(err.find(" probes, 1 device found\n"), std::string::npos) << err;
}

// io --watch runs until interrupted; the signal ends it between two polls.
TEST_F(SimulatedBus, IoWatchEndsBetweenPolls) {
  ASSERT_NO_FATAL_FAILURE(start({varello()}));
  CliProcess cli;
  ASSERT_TRUE(cli.start(simulator->ptyPath(), {"io", "--watch", "--interval", "100"}));
  std::string out;
  // The second refresh has begun: the watch is under way.
  ASSERT_TRUE(cli.waitForLine("B0 Digital Inputs", &out)) << out << cli.errorText();
  ASSERT_TRUE(cli.waitForLine("B0 Digital Inputs", &out)) << out << cli.errorText();
  cli.signal(SIGTERM);
  EXPECT_EQ(cli.waitExit(5000ms), std::optional<int>(kInterrupted));
  EXPECT_EQ(cli.errorText(), "tessar-cli: interrupted: the watch ended\n");
}

}  // namespace
}  // namespace tessar::testing
