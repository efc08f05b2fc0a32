// tessar-cli move, stop, jog and io against a simulated Varello drive that really moves.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "cli/TessarCli.h"
#include "sim/Simulator.h"

namespace tessar {
namespace {

using namespace std::chrono_literals;

struct CliRun {
  int status;
  std::string out;
  std::string err;
};

class MotionCli : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::SimulatorOptions options;
    sim::DriveSetup drive;
    drive.node = 4;
    drive.profile = sim::DriveProfileId::VarelloV2;
    options.drives = {drive};
    simulator = std::make_unique<sim::Simulator>(options);
    std::string error;
    ASSERT_TRUE(simulator->start(&error)) << error;
  }

  // Puts the simulator's pty and the fixed link settings in front of every command, so each test
  // gives only the command itself; the CLI writes into string streams, which lets tests compare
  // its exact output and error text.
  CliRun run(std::vector<std::string> args) {
    args.insert(args.begin(),
                {"--port", simulator->ptyPath(), "--baud", "115200", "--timeout", "200"});
    std::ostringstream out, err;
    const int status = RunTessarCli(args, out, err);
    return {status, out.str(), err.str()};
  }

  // Reads one register straight from the simulated drive at node 4, not through the CLI, so the
  // checks see what actually reached the drive; the EXPECT fails the test if the read does not
  // return 0.
  uint16_t reg(int address) {
    uint16_t value = 0;
    EXPECT_EQ(simulator->drive(4)->readRegisters(static_cast<uint16_t>(address), 1, &value), 0);
    return value;
  }
  // Joins two registers with the high word first. For example, 0xFFFF at `address` and 0xFFFF at
  // `address + 1` give 0xFFFFFFFF, which is -1 as int32_t, so a position behind zero reads as
  // negative.
  int32_t reg32(int address) {
    return static_cast<int32_t>(uint32_t{reg(address)} << 16 | reg(address + 1));
  }
  void write(int address, uint16_t value) {
    ASSERT_EQ(simulator->drive(4)->writeRegisters(static_cast<uint16_t>(address), 1, &value), 0);
  }
  // Waits (bounded) until the motor stands still.
  void waitForStandstill() {
    // Polls for at most 100 × 50 ms = 5 s and then returns quietly; a motor still running shows up
    // later as a failed position check, not as a hang.
    for (int i = 0; i < 100 && reg32(0x1009) != 0; ++i)
      std::this_thread::sleep_for(50ms);
  }

  std::unique_ptr<sim::Simulator> simulator;
};

// The exit status is 2 both for refused consent and, in the later tests, for refused arguments;
// the text in `err` tells which of the two happened.
TEST_F(MotionCli, NoMoveWithoutYesWhenNobodyWatches) {
  write(0x1203, 1);
  for (const auto& args :
       {std::vector<std::string>{"move", "--type", "free-forward", "--node", "4"},
        std::vector<std::string>{"jog", "forward", "--speed", "100", "--node", "4"}}) {
    const CliRun r = run(args);
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_NE(r.err.find("refusing to move the motor without --yes"), std::string::npos) << r.err;
  }
  // Gives a command that slipped through time to turn the motor, so that an unchanged position of
  // 0 really means nothing moved.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(reg32(0x1000), 0);
  EXPECT_EQ(reg(0x4101), 0);
  // A stop needs nobody's consent.
  EXPECT_EQ(run({"stop", "--node", "4"}).status, 0);
}

TEST_F(MotionCli, MoveInRpmEndsOnItsSteps) {
  write(0x1203, 1);
  // 60 RPM at 1600 steps per revolution is 1600 × 60 / 60 = 1600 steps per second, which is the
  // 1600 Hz the CLI prints and writes to 0x1017.
  write(0x1026, 8);  // 1/8 steps: 1600 steps per revolution
  const CliRun r = run({"move", "--type", "steps-forward", "--steps", "400", "--speed", "60",
                        "--rpm", "--yes", "--node", "4"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Profile_Velocity: 1600 Hz (60.00 RPM)\nSteps Forward sent to node 4\n");
  EXPECT_EQ(reg32(0x1017), 1600);
  waitForStandstill();
  EXPECT_EQ(reg32(0x1000), 400);
}

TEST_F(MotionCli, JogRunsUntilStop) {
  write(0x1203, 1);
  const CliRun jog = run({"jog", "backward", "--speed", "2000", "--yes", "--node", "4"});
  ASSERT_EQ(jog.status, 0) << jog.err;
  EXPECT_EQ(reg32(0x1017), 2000);
  // Lets the backward jog run long enough for the position to fall clearly below zero.
  std::this_thread::sleep_for(300ms);
  EXPECT_LT(reg32(0x1000), 0);
  const CliRun stop = run({"stop", "--type", "no-ramp", "--node", "4"});
  ASSERT_EQ(stop.status, 0) << stop.err;
  EXPECT_EQ(stop.out, "No Ramp sent to node 4\n");
  // After a no-ramp stop the position must hold still; a value that changed during the 150 ms
  // would mean the motor was still turning.
  const int32_t stopped = reg32(0x1000);
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(reg32(0x1000), stopped);
}

TEST_F(MotionCli, BadArgumentsAndSilentDrives) {
  EXPECT_EQ(run({"move", "--type", "sideways", "--yes", "--node", "4"}).status, 2);
  EXPECT_EQ(
      run({"move", "--type", "steps-forward", "--steps", "12abc", "--yes", "--node", "4"}).status,
      2);
  EXPECT_EQ(run({"stop", "--type", "gently", "--node", "4"}).status, 2);
  EXPECT_EQ(run({"jog", "up", "--speed", "1", "--yes", "--node", "4"}).status, 2);
  EXPECT_EQ(run({"jog", "forward", "--speed", "fast", "--yes", "--node", "4"}).status, 2);
  EXPECT_EQ(run({"io", "--set-output", "O7=1", "--node", "4"}).status, 2);
  EXPECT_EQ(run({"io", "--analog-out", "0=lots", "--node", "4"}).status, 2);
  // No drive answers at node 9, so this is the communication failure: status 1 and an error
  // message, unlike the 2 given for bad arguments.
  const CliRun silent = run({"stop", "--node", "9"});
  EXPECT_EQ(silent.status, 1);
  EXPECT_FALSE(silent.err.empty());
}

TEST_F(MotionCli, IoPrintsAndSets) {
  const CliRun r = run({"io", "--set-output", "B1_O2=1", "--set-output", "O1=1", "--analog-out",
                        "1=-1", "--node", "4"});
  ASSERT_EQ(r.status, 0) << r.err;
  // B1_O2 is bit 2 of 0x1103 (0x04), and O1 with no bank is bit 1 of 0x1101, the B0 outputs, which
  // the printout shows as "0 1".
  EXPECT_EQ(reg(0x1103), 0x04);
  EXPECT_EQ(reg(0x1101) & 0x02, 0x02);
  // -1 is stored as the 16-bit pattern 0xFFFF, and the printout reads it back as 65535.
  EXPECT_EQ(reg(0x1113), 0xFFFF);
  EXPECT_NE(r.out.find("B0 Digital Outputs: 0 1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("B1 Digital Outputs: 0 0 1 0 0 0 0 0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Analog Output #1: 65535\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Analog Input #1: -12"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Potentiometer"), std::string::npos) << r.out;

  const CliRun watch = run({"io", "--watch", "--count", "3", "--interval", "100", "--node", "4"});
  ASSERT_EQ(watch.status, 0) << watch.err;
  size_t blocks = 0;
  // Moves `at` one past each match, so the next search finds the following block and not the same
  // one.
  for (size_t at = 0; (at = watch.out.find("B0 Digital Inputs:", at)) != std::string::npos; ++at)
    ++blocks;
  // `--count 3` gives exactly three input blocks, one per sample.
  EXPECT_EQ(blocks, 3u);
}

struct RefusedArguments {
  std::vector<std::string> args;
  const char* said;  // the message names the field, or quotes the text
};

TEST_F(MotionCli, NumbersOutsideTheirFieldNeverReachTheDrive) {
  write(0x1203, 1);
  // 3000000000 and -3000000000 overflow int32. 4294967295 fits an unsigned 32-bit value but still
  // counts as out of range. "1O00" and "2O" have the letter O where a zero belongs.
  const RefusedArguments cases[] = {
      {{"move", "--type", "target", "--steps", "3000000000"},
       "--steps: 3000000000 is out of range (-2147483648..2147483647)!"},
      {{"move", "--type", "steps-forward", "--steps", "4294967295"}, "--steps: 4294967295"},
      {{"move", "--type", "steps-forward", "--steps", "1O00"}, "\"1O00\" is not a valid number!"},
      {{"stop", "--type", "with-steps", "--steps", "-3000000000"}, "--steps: -3000000000"},
      {{"jog", "forward", "--speed", "3000000000"}, "--speed: 3000000000"},
      {{"jog", "forward", "--speed", "1e9", "--rpm"}, "--speed: 1e9 RPM is out of range"},
      {{"jog", "forward", "--speed", "2O"}, "\"2O\" is not a valid number!"},
      {{"io", "--analog-out", "0=99999"}, "99999"},
  };
  for (const RefusedArguments& c : cases) {
    std::vector<std::string> args = c.args;
    // Only move and jog need consent; adding `--yes` to them makes the refusal come from the
    // number check alone.
    if (args[0] == "move" || args[0] == "jog") args.emplace_back("--yes");
    args.insert(args.end(), {"--node", "4"});
    const CliRun r = run(args);
    EXPECT_EQ(r.status, 2) << args[0] << " " << args[2] << " " << args[3];
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
  }
  // After every refusal the registers still hold what they held before the loop: 0x1017 keeps 1000
  // and no position appears. This proves that no refused value was written in part.
  EXPECT_EQ(reg(0x4101), 0);
  EXPECT_EQ(reg32(0x4102), 0);
  EXPECT_EQ(reg32(0x1017), 1000);
  EXPECT_EQ(reg(0x1112), 0);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(reg32(0x1000), 0);
}

TEST_F(MotionCli, AStopThatTakesNoStepsGoesOutWhateverTheyAre) {
  write(0x1203, 1);
  const CliRun jog = run({"jog", "forward", "--speed", "2000", "--yes", "--node", "4"});
  ASSERT_EQ(jog.status, 0) << jog.err;
  // A no-ramp stop takes no steps, so the invalid `--steps` text is never parsed, and the stop is
  // sent anyway.
  const CliRun stop = run({"stop", "--type", "no-ramp", "--steps", "abc", "--node", "4"});
  EXPECT_EQ(stop.status, 0) << stop.err;
  EXPECT_EQ(stop.out, "No Ramp sent to node 4\n");
  EXPECT_EQ(reg32(0x1009), 0);
}

TEST_F(MotionCli, IoRefusesAnAnalogOutputItsRegisterCannotHold) {
  // Presets a value that no command here writes, so that any write, even a refused one, would show
  // up as a change.
  write(0x1112, 1234);
  struct Case {
    const char* item;
    const char* message;
  };
  // The allowed range -32768..65535 accepts a register value given either signed or unsigned, as
  // the last check shows with 65535 stored as 0xFFFF.
  const Case cases[] = {
      {"0=99999", "Analog Output #0: 99999 is out of range (-32768..65535)!"},
      {"0=-32769", "Analog Output #0: -32769 is out of range (-32768..65535)!"},
      {"0=1O00", "\"1O00\" is not a valid number!"},
      {"0=", "\"\" is not a valid number!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    const CliRun r = run({"io", "--analog-out", c.item, "--node", "4"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_EQ(reg(0x1112), 1234);
  }
  const CliRun r = run({"io", "--analog-out", "0=65535", "--node", "4"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(reg(0x1112), 0xFFFF);
}

}  // namespace
}  // namespace tessar
