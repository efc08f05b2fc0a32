// tessar-cli i2c against the I2C device of a simulated Varello drive on a pseudo-terminal:
// commands by code with their values, the reading rows, the exit statuses, and the S-record
// download (run on a state whose waits are cut short: the command itself waits 5 s twice).
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/I2cCli.h"
#include "cli/TessarCli.h"
#include "sim/Simulator.h"
#include "support/ProgramOnSimulator.h"
#include "support/TempDir.h"

namespace tessar {
namespace {

namespace fs = std::filesystem;

// One Varello drive at node 2 on the simulator's pseudo-terminal, and a directory for files, for
// every test.
class I2cCli : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::DriveSetup drive;
    drive.node = 2;
    drive.profile = sim::DriveProfileId::VarelloV2;
    sim::SimulatorOptions options;
    options.drives = {drive};
    simulator = std::make_unique<sim::Simulator>(options);
    std::string error;
    ASSERT_TRUE(simulator->start(&error)) << error;
    dir = testing::MakeTestDir("tessar-i2c-cli");
  }
  void TearDown() override {
    simulator->stop();
    fs::remove_all(dir);
  }
  struct Run {
    int status;
    std::string out;
    std::string err;
  };
  // Runs the command as the program's own CLI would get it: "i2c" first, then the test's
  // arguments, then node 2, the simulator's port and a 200 ms timeout. The status it returns is
  // the exit status.
  Run run(std::vector<std::string> args) {
    args.insert(args.begin(), "i2c");
    args.insert(args.end(), {"--node", "2", "--port", simulator->ptyPath(), "--timeout", "200"});
    std::ostringstream out, err;
    const int status = RunTessarCli(args, out, err);
    return {status, out.str(), err.str()};
  }
  // Reads the register from the simulated drive directly, not over the link.
  uint16_t reg(int address) {
    uint16_t value = 0;
    EXPECT_EQ(simulator->drive(2)->readRegisters(static_cast<uint16_t>(address), 1, &value), 0);
    return value;
  }

  std::unique_ptr<sim::Simulator> simulator;
  fs::path dir;
};

TEST_F(I2cCli, CommandsReadingsAndExitStatuses) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* said;
  };
  const Case cases[] = {
      {{"22"}, 0, "(22H) Mot_On 3011: 0022\n"},
      {{"2E"}, 0, "(2EH) Mot_Stat_Req (H): 0001H (0000000000000001)\n"},
      {{"4f", "FF"}, 0, "(4FH) Max_Peak_C_S (H): 304E: 3C4F\n"},
      {{"1B", "1000", "2000", "3000"}, 0, "3045: 1BE8 03D0 07B8 0B00\n"},
      {{"E7", "100000"}, 0, "(46H) Start_Freq_Hz: 3026: E7A0 8601 0000\n"},
      {{"10", "Auto"}, 0, "3004: 0410\n"},
      {{"17", "11"}, 0, ""},
      {{"currents"}, 0, "Value_All_Currents (H): 11 00 00\n"},
      {{"10", "Manual"}, 2, "is not one of Ext, Auto"},
      {{"48", "70000"}, 2, "70000"},
      {{"22", "1"}, 2, "takes no value"},
      {{"1B", "1"}, 2, "three decimal values"},
      {{"46"}, 2, "no I2C command or reading \"46\""},
      {{"2E", "1"}, 2, "takes no value"},
      {{"srec", "x.s19"}, 2, "give --yes"},
  };
  for (const Case& c : cases) {
    const Run r = run(c.args);
    SCOPED_TRACE(c.args.front() + ": " + r.out + r.err);
    EXPECT_EQ(r.status, c.status);
    // A zero status is checked on stdout and any other on stderr. An empty expected text matches
    // any output.
    EXPECT_NE((c.status == 0 ? r.out : r.err).find(c.said), std::string::npos);
  }
  // The "4f FF" case wrote 0x3C4F, the value clamped to 60 (0x3C) with the code in the low byte.
  EXPECT_EQ(reg(0x304E), 0x3C4F);

  // A drive that does not answer.
  std::vector<std::string> args = {
      "i2c", "22", "--node", "9", "--port", simulator->ptyPath(), "--timeout", "100", "--single"};
  std::ostringstream out, err;
  EXPECT_EQ(RunTessarCli(args, out, err), 1);
  EXPECT_NE(err.str().find("Unable to read data!"), std::string::npos);
}

TEST_F(I2cCli, SrecDownloadsWithProgress) {
  const fs::path file = dir / "fw.s19";
  // Two 10-character records with CR LF make the 24 bytes the output reports.
  std::ofstream(file, std::ios::binary) << "S0030000FC\r\nS9030000FC\r\n";
  std::unique_ptr<AppState> state;
  testing::ScriptedPrompter* prompter = nullptr;
  ASSERT_NO_FATAL_FAILURE(testing::OpenProgramOn(simulator->ptyPath(), state, prompter));
  CLI::App app;
  I2cCliOptions options;
  AddI2cCommands(app, options);
  // CLI11 takes the arguments last first.
  app.parse(std::vector<std::string>{"--yes", file.string(), "srec", "2", "--node", "i2c"});
  std::ostringstream out, err;
  // The options are checked first, as the CLI does, and only then is the command run on the
  // already opened state.
  ASSERT_EQ(CheckI2cCommand(options, err), 0) << err.str();
  EXPECT_EQ(RunI2cCommand(*state, options, out, err), 0) << err.str();
  EXPECT_EQ(out.str(),
            "Downloading 24 bytes to the I2C device of node 2 ..\nFirmware downloaded "
            "succesfully!\n");
  EXPECT_EQ(simulator->drive(2)->i2cRecords(),
            (std::vector<std::string>{"S0030000FC", "S9030000FC"}));

  // A trailing "S9" without a line end makes the same command fail with status 1.
  std::ofstream(file, std::ios::binary | std::ios::app) << "S9";
  std::ostringstream out2, err2;
  EXPECT_EQ(RunI2cCommand(*state, options, out2, err2), 1);
  EXPECT_EQ(err2.str(), "tessar-cli: Error downloading firmware!\n");

  // The link is closed so that run() can open the port for itself.
  state->master.CloseLink();
  // One byte over the 64 KiB limit that the window tests accept (65536).
  fs::resize_file(file, 65537);
  const Run big = run({"srec", file.string(), "--yes"});
  EXPECT_EQ(big.status, 1);
  EXPECT_NE(big.err.find(".S19 file too big!"), std::string::npos) << big.err;
}

}  // namespace
}  // namespace tessar
