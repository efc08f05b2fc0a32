// tessar-cli qx419 get, put and status against a simulated QX419: the file it writes, the
// registers it writes, what it prints, and its exit codes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "apps/qx419/Qx419ConfigFile.h"
#include "cli/TessarCli.h"
#include "sim/Simulator.h"
#include "support/TempDir.h"

namespace tessar {
namespace {

// The QX419 answers at node 6, the value the tests pass with --node.
constexpr int kNode = 6;

// status is RunTessarCli's exit code; out and err hold what it printed to each stream.
struct CliRun {
  int status;
  std::string out;
  std::string err;
};

class Qx419Cli : public ::testing::Test {
 protected:
  // The simulator runs a single QX419 at kNode and no drives.
  void SetUp() override {
    dir = testing::MakeTestDir("qx419-cli");
    sim::SimulatorOptions options;
    options.qx419Nodes = {kNode};
    simulator = std::make_unique<sim::Simulator>(options);
    std::string error;
    ASSERT_TRUE(simulator->start(&error)) << error;
  }
  void TearDown() override { simulator->stop(); }

  CliRun run(std::vector<std::string> args) {
    // One attempt per request, and a time-out a loaded machine cannot miss by accident: a
    // reply that does not come is one the test made the simulator drop.
    args.insert(args.begin(), {"--port", simulator->ptyPath(), "--baud", "115200", "--timeout",
                               "1000", "--single"});
    std::ostringstream out, err;
    const int status = RunTessarCli(args, out, err);
    return {status, out.str(), err.str()};
  }
  std::string file(const char* name) { return (dir / name).string(); }
  sim::Qx419Model& qx419() { return *simulator->qx419(kNode); }
  // Every reply to a request touching reg is dropped until faults().clear(); with --single the
  // request then fails.
  void drop(int reg) {
    sim::Fault fault;
    fault.kind = sim::FaultKind::Drop;
    simulator->faults().setRegisterFault(static_cast<uint16_t>(reg), fault);
  }

  std::filesystem::path dir;
  std::unique_ptr<sim::Simulator> simulator;
};

// Looks a field up by its window control name.
const Qx419Field& Field(const char* control) {
  return *FindQx419Field(control);
}

TEST_F(Qx419Cli, GetAndPutCarryTheParametersThroughTheFile) {
  // get writes a full kQx419FileSize file from the controller's registers; node 6 also appears as
  // the value of Edit28.
  const CliRun got = run({"qx419", "get", file("a.Cfg419"), "--node", "6"});
  ASSERT_EQ(got.status, 0) << got.err;
  Qx419Record record;
  ASSERT_EQ(ReadQx419File(file("a.Cfg419"), record), kQx419FileSize);
  EXPECT_EQ(record.integer(Field("Edit51")), 100000);
  EXPECT_EQ(record.integer(Field("Edit28")), kNode);
  EXPECT_EQ(record.gain(Field("Edit18")), 0.5);
  // The file keeps the gain the controller holds: its Q24 integer's value.
  EXPECT_EQ(record.gain(Field("Edit27")), Q24ToGain(GainToQ24(-0.15)));
  EXPECT_EQ(record.integer(Field("Edit1")), 1);

  record.setGain(Field("Edit17"), -0.1);
  record.setInteger(Field("Edit51"), -5);
  record.setInteger(Field("Edit2"), 0xBEEF);
  ASSERT_TRUE(WriteQx419File(file("b.Cfg419"), record));
  const CliRun put = run({"qx419", "put", file("b.Cfg419"), "--node", "6"});
  ASSERT_EQ(put.status, 0) << put.err;
  // -0.1 × 2^24 = -1677721.6, truncated toward zero to -1677721; it reaches register 72 through
  // 1072, the write register 1000 higher.
  EXPECT_EQ(qx419().reg32(72), -1677721);
  EXPECT_EQ(qx419().reg32(1072), -1677721);  // through the write register
  EXPECT_EQ(qx419().reg32(52), -5);
  EXPECT_EQ(qx419().reg(3), 0xBEEF);
}

TEST_F(Qx419Cli, StatusPrintsTheWindowsLabels) {
  const CliRun r = run({"qx419", "status", "--node", "6"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Each status line gives the window's label, the value, its scale and its unit, or a hexadecimal
  // value with "H".
  for (const char* line : {"HWLimitVoltage: 4000 0.1 Vdc\n", "motorRPM: 0 0.001 RPM\n",
                           "StatusWord: 0000 H\n", "Ext Oscillator: off\n", "Warnings: 0000 H\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
}

TEST_F(Qx419Cli, FailuresNameTheirRegisterOrField) {
  struct Case {
    std::vector<std::string> args;
    int drop;  // 0: none
    int status;
    const char* says;
  };
  Qx419Record bad;
  // 200.0 is beyond the Q24 range, which ends below 128, so put refuses the file and names the
  // field.
  bad.setGain(Field("Edit22"), 200.0);
  ASSERT_TRUE(WriteQx419File(file("bad.Cfg419"), bad));
  Qx419Record wide;
  // 70000 does not fit one 16-bit register.
  wide.setInteger(Field("Edit3"), 70000);
  ASSERT_TRUE(WriteQx419File(file("wide.Cfg419"), wide));
  std::ofstream(file("short.Cfg419"), std::ios::binary) << "abc";
  Qx419Record good;
  ASSERT_TRUE(WriteQx419File(file("good.Cfg419"), good));
  // A dropped reply exits with 1 and names the register and its field, as does node 7, which
  // nothing answers; a file or argument refused before sending exits with 2.
  const Case cases[] = {
      {{"qx419", "status", "--node", "6"}, 2008, 1, "register 2008 (motorRPM)"},
      {{"qx419", "get", file("x.Cfg419"), "--node", "6"}, 70, 1, "register 70 (puspd.Kp)"},
      {{"qx419", "put", file("good.Cfg419"), "--node", "6"},
       1111,
       1,
       "register 1111 (ModbusBaudRate)"},
      {{"qx419", "status", "--node", "7"}, 0, 1, "node 7 at register 2000"},
      {{"qx419", "put", file("bad.Cfg419"), "--node", "6"}, 0, 2, "iq.Kp"},
      {{"qx419", "put", file("wide.Cfg419"), "--node", "6"}, 0, 2, "MotorParm.UrV"},
      {{"qx419", "put", file("short.Cfg419"), "--node", "6"}, 0, 2, "holds 3 bytes"},
      {{"qx419", "put", file("none.Cfg419"), "--node", "6"}, 0, 2, "cannot open"},
      {{"qx419", "status", "--node", "x"}, 0, 2, "--node"},
  };
  for (const Case& c : cases) {
    // The trace shows the subcommand and the last argument, the node or the file.
    SCOPED_TRACE(c.args[1] + " " + c.args.back());
    // Faults from the previous case are cleared first, so only this case's drop applies.
    simulator->faults().clear();
    if (c.drop != 0) drop(c.drop);
    // Register 11 is sampled before the run, so a refused put can be shown to leave it unchanged.
    const uint16_t before = qx419().reg(11);
    const CliRun r = run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // A refused file writes nothing.
    if (c.status == 2) {
      EXPECT_EQ(qx419().reg(11), before);
    }
  }
  // A get whose read fails leaves no file behind.
  EXPECT_FALSE(std::filesystem::exists(file("x.Cfg419")));
}

}  // namespace
}  // namespace tessar
