// tessar-cli plc against the simulated kvPLC runtime over a real pseudo-terminal: the
// download (refused without --yes, stopped by Ctrl-C), the variables to and from an
// application file with the stored-name check, the store, the info and the exit codes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "PlcProjectText.h"
#include "apps/plc/PlcCompiledFile.h"
#include "cli/Interrupt.h"
#include "cli/TessarCli.h"
#include "sim/Simulator.h"
#include "support/TempDir.h"

namespace tessar::plc {
namespace {

using namespace std::chrono_literals;

// One simulated drive at node 1 runs the kvPLC runtime with instant stores, a 50 ms reset and a
// 100 ms busy store. SetUp writes a project text named Line3 with three variable descriptions.
// Beside it goes a compiled file holding one record and 8212 program bytes of 0x5A.
class PlcCli : public ::testing::Test {
 protected:
  static constexpr int kNode = 1;

  void SetUp() override {
    sim::DriveSetup drive;
    drive.node = kNode;
    drive.profile = sim::DriveProfileId::VarelloV2;
    drive.storeTime = 0ms;
    drive.resetTime = 50ms;
    drive.kvplc = true;
    drive.kvplcStoreBusy = 100ms;
    sim::SimulatorOptions options;
    options.drives = {drive};
    simulator = std::make_unique<sim::Simulator>(options);
    std::string error;
    ASSERT_TRUE(simulator->start(&error)) << error;
    dir = testing::MakeTestDir("plc-cli");
    testing::ProjectText text;
    text.name = u"Line3";
    text.descriptions = {{"0", u"Speed"}, {"1", u"Length"}, {"80", u"Ratio"}};
    project = (dir / "line3.tsplc").string();
    std::ofstream(project) << text.text();
    CompiledProject compiled;
    compiled.records = {{0, 1, 0x1017, 1234}};
    compiled.program.assign(8212, 0x5A);
    const auto bytes = EncodeCompiledProject(compiled, "TS_KVPLC_SW4_BIN 1 2 0\n");
    std::ofstream(dir / "line3.tsplcobj", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  void TearDown() override {
    if (simulator) simulator->stop();
  }

  // Prepends the pseudo-terminal, 115200 baud and a 1000 ms timeout, empties both output streams
  // and returns the exit code, so each check sees only the last run's output.
  int run(std::vector<std::string> args) {
    std::vector<std::string> all{"--port", simulator->ptyPath(), "--baud",
                                 "115200", "--timeout",          "1000"};
    all.insert(all.end(), args.begin(), args.end());
    out.str("");
    err.str("");
    return RunTessarCli(all, out, err);
  }
  sim::DriveModel& drive() { return *simulator->drive(kNode); }
  // Reads one register straight from the drive model; a refused read fails the test and gives 0.
  uint16_t reg(int address) {
    uint16_t value = 0;
    EXPECT_EQ(drive().readRegisters(static_cast<uint16_t>(address), 1, &value), 0);
    return value;
  }
  void set(int address, std::vector<uint16_t> words) {
    ASSERT_EQ(drive().writeRegisters(static_cast<uint16_t>(address),
                                     static_cast<uint16_t>(words.size()), words.data()),
              0);
  }
  // Puts the name in the 16 words at 0x5900, one character in the high byte of each word and the
  // rest zero; plc info then reports it as the stored project.
  void storeName(const std::string& name) {
    std::vector<uint16_t> words(16, 0);
    for (size_t i = 0; i < name.size(); ++i)
      words[i] = static_cast<uint16_t>(name[i] << 8);
    set(0x5900, words);
  }
  static std::string read(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::unique_ptr<sim::Simulator> simulator;
  std::filesystem::path dir;
  std::string project;
  std::ostringstream out;
  std::ostringstream err;
};

TEST_F(PlcCli, InfoTellsTheStoredProjectAndFirmware) {
  storeName("Line3");
  ASSERT_EQ(run({"--json", "plc", "info"}), 0) << err.str();
  EXPECT_NE(out.str().find("\"stored_project\": \"Line3\""), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("\"firmware_version\""), std::string::npos) << out.str();
  ASSERT_EQ(run({"plc", "info"}), 0) << err.str();
  EXPECT_NE(out.str().find("Project stored: Line3\n"), std::string::npos) << out.str();
}

// Long variables take two registers, high word first, so {0, 7} is 7 and {0xFFFF, 0xFFFE} is -2.
// get exits 1 and writes no file until the stored name is Line3. Bad input exits 2 and leaves the
// registers as they were.
TEST_F(PlcCli, GetAndPutCheckTheStoredProject) {
  set(0, {0, 7});
  set(2, {0xFFFF, 0xFFFE});
  const std::string app = (dir / "set.app").string();
  EXPECT_EQ(run({"plc", "get", project, "--out", app}), 1);
  EXPECT_NE(err.str().find("The Project stored in the drive is not same currently loaded! "
                           "Project Stored: "),
            std::string::npos)
      << err.str();
  EXPECT_FALSE(std::filesystem::exists(app));

  storeName("Line3");
  ASSERT_EQ(run({"plc", "get", project, "--out", app}), 0) << err.str();
  EXPECT_EQ(read(app),
            "line3\nUser_Long_Var[0] 7\nUser_Long_Var[1] -2\nUser_Float_Var[0] 0.000000\n");

  // The float written with a decimal comma is accepted along with the two longs; only their low
  // words, registers 1 and 3, are checked.
  std::ofstream(app) << "line3\nUser_Long_Var[0] 70\nUser_Long_Var[1] -20\nUser_Float_Var[0] 1,5\n";
  ASSERT_EQ(run({"plc", "put", app, "--project", project}), 0) << err.str();
  EXPECT_EQ(reg(1), 70);
  EXPECT_EQ(reg(3), static_cast<uint16_t>(-20));

  std::ofstream(dir / "other.app") << "line4\nUser_Long_Var[0] 1\n";
  EXPECT_EQ(run({"plc", "put", (dir / "other.app").string(), "--project", project}), 2);
  EXPECT_NE(err.str().find("Application not compatible with the Project!"), std::string::npos);
  std::ofstream(dir / "bad.app") << "line3\nUser_Long_Var[0] seven\n";
  EXPECT_EQ(run({"plc", "put", (dir / "bad.app").string(), "--project", project}), 2);
  EXPECT_NE(err.str().find("User_Long_Var[0]"), std::string::npos) << err.str();
  EXPECT_EQ(reg(1), 70);
  EXPECT_EQ(run({"plc", "get", (dir / "none.tsplc").string(), "--out", app}), 2);

  EXPECT_EQ(run({"plc", "store"}), 0) << err.str();
  EXPECT_EQ(out.str(), "Drive Parameters stored in non volatile RAM!\n");
  // Store copies the working registers into the stored image, so register 1 there reads 70.
  EXPECT_EQ(drive().nvImage().registers.at(1), 70);
}

// Without --yes nothing reaches the drive, as 0x1018 still holding 1 shows. A missing compiled
// file and node 300 each exit 2.
TEST_F(PlcCli, DownloadNeedsYesAndItsCompiledFile) {
  set(0x1017, {0, 1});
  EXPECT_EQ(run({"plc", "download", project}), 2);
  EXPECT_NE(err.str().find("--yes"), std::string::npos);
  EXPECT_EQ(reg(0x1018), 1);  // nothing was sent
  std::filesystem::remove(dir / "line3.tsplcobj");
  EXPECT_EQ(run({"plc", "download", project, "--yes"}), 2);
  EXPECT_NE(err.str().find("kvPLC Compiled Project file missing!"), std::string::npos);
  EXPECT_EQ(run({"plc", "download", project, "--yes", "--node", "300"}), 2);
}

TEST_F(PlcCli, DownloadCompletesOrStopsOnCtrlC) {
  ASSERT_EQ(run({"plc", "download", project, "--yes"}), 0) << err.str();
  EXPECT_NE(out.str().find("Project downloaded successfully!"), std::string::npos);
  // The drive's stored program is 128 × 64 = 8192 bytes of 0x5A, fewer than the 8212 in the
  // compiled file.
  EXPECT_EQ(drive().nvImage().plcProgram, std::vector<uint8_t>(128 * 64, 0x5A));

  // The stopper requests a stop after one second unless the run has already ended. The interrupted
  // download exits 130, names node 1's stopped PLC, and leaves a stored program shorter than a
  // full one.
  std::atomic<bool> done{false};
  std::thread stopper([&] {
    std::this_thread::sleep_for(1s);
    if (!done) RequestStop();
  });
  const int status = run({"plc", "download", project, "--yes"});
  done = true;
  stopper.join();
  EXPECT_EQ(status, 130);
  EXPECT_NE(err.str().find("interrupted: the PLC of node 1 is stopped"), std::string::npos)
      << err.str();
  EXPECT_LT(drive().nvImage().plcProgram.size(), 128u * 64);
}

}  // namespace
}  // namespace tessar::plc
