// tessar-cli customize and lot as a test bench runs them: real processes against a simulated
// drive on a pseudo-terminal and the factory tree make-factory lays out, with their exit
// status, the lot through to its printed report, and Ctrl-C between two steps.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FactoryTree.h"
#include "SimulatedBus.h"
#include "support/ChildProcess.h"

namespace tessar::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The status the Ctrl-C test expects: 128 plus SIGINT's number 2, the shell convention for a
// process ended by that signal.
constexpr int kInterrupted = 130;

// What one CLI run left behind: the status waitExit gave, which is empty if it gave none, and
// everything read from standard output and standard error, each line ending in a newline.
struct CliRun {
  std::optional<int> exit;
  std::string out;
  std::string err;
};

class CustomizeCli : public SimulatedBus {
 protected:
  // Each test gets a fresh factory tree for node 1 and a simulated drive at 57600 baud, the rate
  // every customize command line passes with --baud.
  void SetUp() override {
    SimulatedBus::SetUp();
    std::string error;
    auto made = factory::MakeFactoryTree(dir, sim::DriveProfileId::VarelloV2, 1, &error);
    ASSERT_TRUE(made.has_value()) << error;
    tree = *made;
    // The guard bytes of the node settings and the motor type, in the program's settings.
    fs::create_directories(dir / "config" / "KORA");
    // The guard bytes must match the ones the factory tree was laid out with, or the customization
    // would not accept the drive's settings.
    std::ofstream(dir / "config" / "KORA" / "tessar-monitor.ini")
        << "[DriveGuards]\nNodeId=0xA5\nBaudRate=0xC3\nMotorType=0x5A\n";
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    sim::DriveSetup drive = varello();
    drive.baud = 57600;
    ASSERT_NO_FATAL_FAILURE(start({drive}));
  }

  // Builds a full customize command line for one serial, with every folder taken from the factory
  // tree.
  std::vector<std::string> customize(const std::string& serial,
                                     std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"--port",
                                     simulator->ptyPath(),
                                     "--baud",
                                     "57600",
                                     "customize",
                                     "--code",
                                     tree.code,
                                     "--serial",
                                     serial,
                                     "--operator",
                                     "Anna",
                                     "--factory",
                                     tree.root.string(),
                                     "--delivery",
                                     tree.delivery.string(),
                                     "--bench-signal",
                                     tree.bench.string(),
                                     "--lot-dir",
                                     tree.lots.string()};
    // Extra options such as --lot-size or --node go last, after the customize options.
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }

  // Runs the CLI as a separate process and collects its output before its exit status.
  CliRun run(const std::vector<std::string>& args, std::chrono::milliseconds wait = 60s) {
    ChildProcess process;
    EXPECT_TRUE(process.start(TESSAR_CLI_BINARY, args));
    CliRun result;
    // Standard output is read until no line arrives within the wait, which also ends the loop at
    // end of file; standard error is read after it, with a shorter wait for each line.
    while (const auto line = process.readLine(wait))
      result.out += *line + "\n";
    while (const auto line = process.readErrorLine(1s))
      result.err += *line + "\n";
    // If the process does not exit within the wait, exit stays empty and the status assertions in
    // the tests fail.
    result.exit = process.waitExit(wait);
    return result;
  }

  // Reads the certificate the customization writes; a missing file reads as an empty string, which
  // is how the refused-argument test checks that nothing was certified.
  std::string certificate() const {
    std::ifstream in(tree.root / "PKRxx" / "Cert" / "Cert.txt");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  factory::FactoryTree tree;
};

// The first run opens a lot of two and leaves one position; the second completes it and writes the
// delivery list; a third is refused until `lot print` closes the lot.
TEST_F(CustomizeCli, ALotOfTwoSystemsToItsPrintedReport) {
  CliRun first = run(customize("SN0000000000000A", {"--lot-size", "2"}));
  ASSERT_EQ(first.exit, 0) << first.out << first.err;
  EXPECT_NE(first.out.find("phase: Downloading Configuration File\n"), std::string::npos);
  EXPECT_NE(first.out.find("Customization Procedure completed successfully!\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(tree.bench / "endtest.txt"));

  // `lot show` with --json prints the open lot as a JSON object: its remaining count, its code and
  // its name.
  const CliRun shown = run({"--json", "lot", "show", "--lot-dir", tree.lots.string()});
  ASSERT_EQ(shown.exit, 0) << shown.err;
  const QJsonObject lot = QJsonDocument::fromJson(QByteArray::fromStdString(shown.out)).object();
  EXPECT_EQ(lot["remaining"].toInt(-1), 1);
  EXPECT_EQ(lot["code"].toString().toStdString(), tree.code);
  const std::string lotName = lot["lot"].toString().toStdString();

  CliRun second = run(customize("SN0000000000000B"));
  ASSERT_EQ(second.exit, 0) << second.out << second.err;
  EXPECT_NE(second.out.find("The lot is complete"), std::string::npos);
  // The delivery file is named after the lot and lists both serials in the order they were
  // customized.
  std::ifstream delivery(tree.delivery / (lotName + ".txt"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(delivery), {}),
            "SN0000000000000A\nSN0000000000000B\n");

  // No new lot before the report is printed.
  const CliRun refused = run(customize("SN0000000000000C"));
  // Exit status 1 marks a refusal by the program, as opposed to the usage errors, which exit with
  // 2.
  EXPECT_EQ(refused.exit, 1);
  EXPECT_NE(refused.err.find("not printed"), std::string::npos);

  const fs::path pdf = dir / "lot.pdf";
  const CliRun printed =
      run({"lot", "print", "--pdf", pdf.string(), "--lot-dir", tree.lots.string()});
  ASSERT_EQ(printed.exit, 0) << printed.err;
  EXPECT_NE(printed.out.find("The lot is closed."), std::string::npos);
  const fs::path text = dir / "lot.txt";
  // The PDF is turned into text with pdftotext so that the report's lot name and serials can be
  // searched for.
  ASSERT_EQ(
      std::system(("pdftotext -layout '" + pdf.string() + "' '" + text.string() + "'").c_str()), 0);
  std::ifstream in(text);
  const std::string report(std::istreambuf_iterator<char>(in), {});
  EXPECT_NE(report.find("Lot Name: " + lotName), std::string::npos) << report;
  EXPECT_NE(report.find("SN0000000000000A"), std::string::npos) << report;
  EXPECT_NE(report.find("SN0000000000000B"), std::string::npos) << report;
  // The lot state file is gone once printing has closed the lot.
  EXPECT_FALSE(fs::exists(tree.lots / "LotTSMOD.cfg"));
}

TEST_F(CustomizeCli, BadArgumentsAreRefusedBeforeTheDrive) {
  // Each case must fail its argument checks with status 2: a serial that is too short, a lot size
  // of 257, node 0, a code in lower case, and a command line with no delivery folder.
  const std::vector<std::vector<std::string>> cases = {
      customize("SN-short"),
      customize("SN0000000000000A", {"--lot-size", "257"}),
      customize("SN0000000000000A", {"--node", "0"}),
      {"--port", simulator->ptyPath(), "customize", "--code", "c004320210123", "--serial",
       "SN0000000000000A", "--operator", "Anna", "--factory", tree.root.string()},
      // No delivery folder: none on the command line, none in the settings.
      {"--port", simulator->ptyPath(), "customize", "--code", tree.code, "--serial",
       "SN0000000000000A", "--operator", "Anna", "--factory", tree.root.string()},
  };
  for (const auto& args : cases) {
    const CliRun refused = run(args);
    EXPECT_EQ(refused.exit, 2) << refused.err;
  }
  // Because every case stopped before the drive, no certificate was written.
  EXPECT_EQ(certificate(), "");
}

TEST_F(CustomizeCli, AMissingSetupFolderFailsWithItsCode) {
  // With the setup folder for the drive's setup code removed, the run fails with error 12, and the
  // certificate records that failure.
  fs::remove_all(tree.setup);
  const CliRun failed = run(customize("SN0000000000000A"));
  EXPECT_EQ(failed.exit, 1);
  EXPECT_NE(failed.err.find("Setup Code not found!"), std::string::npos) << failed.err;
  EXPECT_NE(failed.err.find("customization failed, error 12"), std::string::npos);
  EXPECT_NE(certificate().find("Certification Status: Unsuccessful! Error: 12"), std::string::npos);
}

TEST_F(CustomizeCli, CtrlCStopsBetweenStepsAndCertifiesTheStop) {
  ChildProcess process;
  ASSERT_TRUE(process.start(TESSAR_CLI_BINARY, customize("SN0000000000000A")));
  // The first phase is followed by a second's wait: the stop lands in it.
  bool reset = false;
  // The test waits for the Reset Telemetry phase line, then sends SIGINT during the wait that
  // follows it.
  while (const auto line = process.readLine(20s)) {
    if (*line == "phase: Reset Telemetry") {
      reset = true;
      break;
    }
  }
  ASSERT_TRUE(reset);
  ::kill(process.pid(), SIGINT);
  std::string err;
  while (const auto line = process.readErrorLine(20s))
    err += *line + "\n";
  // The stop ends the process with the interrupted status, and the certificate records error 3.
  EXPECT_EQ(process.waitExit(20s), kInterrupted) << err;
  EXPECT_NE(err.find("interrupted"), std::string::npos) << err;
  EXPECT_NE(certificate().find("Certification Status: Unsuccessful! Error: 3"), std::string::npos)
      << certificate();
  // The bench signal file is only written for a completed run, so it must not appear here.
  EXPECT_FALSE(fs::exists(tree.bench / "endtest.txt"));
}

}  // namespace
}  // namespace tessar::testing
