// tessar-cli against the simulated bus.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "PortHolderProcess.h"
#include "cli/TessarCli.h"
#include "comm/CommSettings.h"
#include "comm/TSerial.h"
#include "sim/BootLoader.h"
#include "sim/Simulator.h"
#include "support/PtyPair.h"

namespace tessar {
namespace {

// The exit status and both output streams of one in-process RunTessarCli call.
struct CliRun {
  int status;
  std::string out;
  std::string err;
};

// The simulator answers nodes 1 and 7 on its pseudo-terminal and on loopback TCP. Each test runs
// the CLI in-process against it.
class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::SimulatorOptions options;
    options.tcp = true;
    options.nodes = {1, 7};
    simulator = std::make_unique<sim::Simulator>(options);
    std::string error;
    ASSERT_TRUE(simulator->start(&error)) << error;
  }

  CliRun run(std::vector<std::string> args) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = RunTessarCli(args, out, err);
    return {status, out.str(), err.str()};
  }

  // Appends the port, baud and a 200 ms timeout after the command words. Other fixtures put them
  // before, so the CLI must accept both orders.
  std::vector<std::string> serial(std::vector<std::string> args) {
    args.insert(args.end(),
                {"--port", simulator->ptyPath(), "--baud", "115200", "--timeout", "200"});
    return args;
  }

  std::unique_ptr<sim::Simulator> simulator;
};

TEST_F(Cli, ReadsPrintDecimalAndHexadecimal) {
  simulator->bank(7).set(0x4000, 0xFFFF);
  simulator->bank(7).set(0x40BC, 0x1001);
  simulator->bank(7).set(0x40BD, 0x0203);
  simulator->bank(7).set(0x40BE, 0x0004);

  // A leading zero does not make the node octal: "007" is node 7.
  CliRun r = run(serial({"read", "--node", "007", "--reg", "4000"}));  // decimal, not octal
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "65535 (FFFFH)\n");

  // Two words combine high word first: 0x1001 and 0x0203 give 0x10010203, which is 268501507.
  r = run(serial({"read", "--node", "7", "--reg", "0x40BC", "--words", "2"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "268501507 (10010203H)\n");

  // With three words, each register gets its own line: the address, the decimal value
  // right-aligned in five columns, then four hex digits with H.
  r = run(serial({"read", "--node", "7", "--reg", "40BCH", "--words", "3"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "40BC  4097 1001H\n40BD   515 0203H\n40BE     4 0004H\n");

  r = run({"read", "--tcp", "127.0.0.1:" + std::to_string(simulator->tcpPort()), "--node", "7",
           "--reg", "4000"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "65535 (FFFFH)\n");
}

// A single value goes to one register and is echoed in decimal and hex.
TEST_F(Cli, WritesChooseTheFunctionByWordCount) {
  CliRun r = run(serial({"write", "--node", "1", "--reg", "1000", "1234"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "1234 (04D2H)\n");
  EXPECT_EQ(simulator->bank(1).get(0x1000), 1234);

  // -1 is stored as its 16-bit pattern, 0xFFFF.
  r = run(serial({"write", "--node", "1", "--reg", "1001", "--fc16", "-1"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(simulator->bank(1).get(0x1001), 0xFFFF);

  // With two words, 12345678H splits into 0x1234 at the lower register and 0x5678 at the next. The
  // echo shows the whole 32-bit value.
  r = run(serial({"write", "--node", "1", "--reg", "1002", "--words", "2", "12345678H"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "305419896 (12345678H)\n");
  EXPECT_EQ(simulator->bank(1).get(0x1002), 0x1234);
  EXPECT_EQ(simulator->bank(1).get(0x1003), 0x5678);

  // Several values fill consecutive registers, and 2H is hexadecimal 2.
  r = run({"write", "--tcp", "127.0.0.1:" + std::to_string(simulator->tcpPort()), "--node", "1",
           "--reg", "2000", "1", "2H", "65535"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(simulator->bank(1).get(0x2001), 2);
  EXPECT_EQ(simulator->bank(1).get(0x2002), 0xFFFF);
}

TEST_F(Cli, LogOptionWritesTheCommunicationLog) {
  // The process id in the name keeps parallel runs from sharing a log file.
  const auto log = std::filesystem::temp_directory_path() /
                   ("tessar-cli-log-" + std::to_string(::getpid()) + ".txt");
  CliRun r = run(serial({"read", "--node", "1", "--reg", "4000", "--log", log.string()}));
  ASSERT_EQ(r.status, 0) << r.err;
  std::ifstream file(log, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_EQ(text.str().rfind("--TESSAR MODBUS MONITOR COMMUNICATION LOG FILE--", 0), 0u);
  EXPECT_NE(text.str().find("Read N Words (03): Id: 1 Reg: 4000 Words: 1"), std::string::npos);
  // Every line feed goes to disk as CR LF; a byte list ends in its own CR before that, so its
  // line ends in CR CR LF, as the logs of earlier versions did.
  EXPECT_EQ(text.str().rfind("--TESSAR MODBUS MONITOR COMMUNICATION LOG FILE--\r\r\n\r\n", 0), 0u);
  EXPECT_NE(text.str().find("\r\nRead N Words (03): Id: 1 Reg: 4000 Words: 1\r\n["),
            std::string::npos);
  // The TX byte list writes each byte followed by a space, then its own CR, then the CR LF of the
  // line end.
  EXPECT_NE(text.str().find("] TX: 01 03 40 00 00 01 91 CA \r\r\n"), std::string::npos);
  std::filesystem::remove(log);
}

// The settings command keeps a link as it was given: a simulator (or a converter) that comes
// back at the same link is found again, whatever device it got.
TEST_F(Cli, SettingsKeepALinkAsGiven) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("tessar-cli-settings-" + std::to_string(::getpid()));
  // Anything left from an earlier run with the same process id is removed first.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string link = (dir / "bench-drive").string();
  // The symlink points at the pseudo-terminal. The settings must keep the link's path, not the
  // device it resolves to.
  std::filesystem::create_symlink(simulator->ptyPath(), link);
  // The previous value is kept so the end of the test can restore or unset it.
  const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
  const std::string keep = oldConfig ? oldConfig : "";
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);

  CliRun r = run({"settings", "--port", link, "--baud", "115200"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The settings command prints the whole setup as one line: protocol, port, baud and frame.
  EXPECT_NE(r.out.find("Modbus RTU " + link + " 115200 8N1\n"), std::string::npos) << r.out;
  CommSettings saved = ZeroCommSettings();
  LoadCommSettings(saved, CommSettingsPath());
  EXPECT_EQ(SerialDevicePath(saved), link);
  // Only the options given change: the port stays.
  r = run({"settings", "--timeout", "300"});
  EXPECT_EQ(r.status, 0) << r.err;
  LoadCommSettings(saved, CommSettingsPath());
  EXPECT_EQ(SerialDevicePath(saved), link);
  EXPECT_EQ(saved.firstByteTimeoutMs, 300);

  // The numbers are read as everywhere in the program: hexadecimal with its H or 0x, and a
  // typing error is refused with a message naming the option, before anything is stored.
  r = run({"settings", "--timeout", "12CH", "--char-timeout", "0x28"});
  EXPECT_EQ(r.status, 0) << r.err;
  LoadCommSettings(saved, CommSettingsPath());
  EXPECT_EQ(saved.firstByteTimeoutMs, 300);
  EXPECT_EQ(saved.interByteTimeoutMs, 40);
  // Each bad value exits with status 2 and one line naming the option. "1O00" has a letter O in
  // place of a zero, and 700000 is above the 600000 limit.
  const std::pair<std::vector<std::string>, std::string> refused[] = {
      {{"settings", "--timeout", "1O00"},
       "tessar-cli: --timeout: \"1O00\" is not a valid number!\n"},
      {{"settings", "--timeout", "700000"},
       "tessar-cli: --timeout: 700000 is out of range (0..600000)!\n"},
      {{"settings", "--char-timeout", "1.5"},
       "tessar-cli: --char-timeout: \"1.5\" is not a valid number!\n"},
      {{"settings", "--port", link, "--baud", "1152OO"},
       "tessar-cli: --baud: \"1152OO\" is not a valid number!\n"},
  };
  for (const auto& [args, message] : refused) {
    r = run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, message);
  }
  // The stored values are unchanged after every refusal, which shows the checks happen before
  // anything is written.
  LoadCommSettings(saved, CommSettingsPath());
  EXPECT_EQ(saved.firstByteTimeoutMs, 300);
  EXPECT_EQ(saved.interByteTimeoutMs, 40);

  if (oldConfig) {
    setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
  std::filesystem::remove_all(dir);
}

// Every case must exit with status 2 and one line containing the expected text, and the
// simulator's request count must not change. Argument errors are found before any request is sent.
TEST_F(Cli, BadArgumentsAreRefusedBeforeTheLineIsTouched) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const std::string port = simulator->ptyPath();
  // These cases cover the limits: node 300 is out of range and "0x10" is not decimal, read takes
  // 1..125 words and write 1..123, a single register takes -32768..65535, two registers take one
  // 32-bit value, and hexadecimal values need their H.
  const std::vector<Case> cases = {
      {{"read", "--node", "1", "--reg", "4000"}, "give --port PATH or --tcp HOST[:PORT]"},
      {{"read", "--port", port, "--node", "1", "--reg", "XYZ"}, "bad register \"XYZ\""},
      {{"read", "--port", port, "--node", "1", "--reg", "12345"}, "bad register"},
      {{"read", "--port", port, "--reg", "4000"}, "--node is required"},
      {{"read", "--port", port, "--node", "300", "--reg", "4000"}, "--node"},
      {{"read", "--port", port, "--node", "1", "--reg", "4000", "--words", "126"}, "1..125"},
      {{"read", "--port", port, "--node", "1", "--reg", "4000", "--words", "0"}, "1..125"},
      {{"write", "--port", port, "--node", "1", "--reg", "4000", "--words", "0", "1"}, "1..123"},
      {{"read", "--port", port, "--node", "0x10", "--reg", "4000"}, "--node must be a decimal"},
      {{"read", "--port", port, "--baud", "12345", "--node", "1", "--reg", "1"},
       "unsupported baud rate 12345"},
      {{"read", "--port", port, "--format", "7E1", "--node", "1", "--reg", "1"},
       "unknown frame format"},
      {{"write", "--port", port, "--node", "1", "--reg", "1", "70000"},
       "register 0001H: 70000 is out of range (-32768..65535)!"},
      {{"write", "--port", port, "--node", "1", "--reg", "1", "1O00"},
       "register 0001H: \"1O00\" is not a valid number!"},
      {{"write", "--port", port, "--node", "1", "--reg", "4000", "--words", "3", "1", "2",
        "-40000"},
       "register 4002H: -40000 is out of range (-32768..65535)!"},
      {{"write", "--port", port, "--node", "1", "--reg", "1", "--words", "2", "4294967296"},
       "register 0001H: 4294967296 is out of range (-2147483648..4294967295)!"},
      {{"write", "--port", port, "--node", "1", "--reg", "1", "1", "2"},
       "two registers take one 32-bit VALUE"},
      {{"write", "--port", port, "--node", "1", "--reg", "1", "--words", "3", "1"},
       "give one VALUE per register (3)"},
      {{"write", "--port", port, "--node", "1", "--reg", "1", "FFFF"},
       "register 0001H: \"FFFF\" is not a valid number!"},  // hexadecimal needs its H
      {{"read", "--tcp", "127.0.0.1:99999", "--node", "1", "--reg", "1"}, "bad TCP port"},
      {{"frobnicate"}, "tessar-cli: "},
  };
  // The simulator's request count is taken before the runs, so any request sent by a case would
  // show up.
  const uint64_t seen = simulator->requestCount();
  for (const Case& c : cases) {
    const CliRun r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // The first newline being the last character means the message is exactly one line.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
  }
  EXPECT_EQ(simulator->requestCount(), seen);
}

// Failures on the channel or from the drive exit with status 1, unlike the argument errors, which
// exit with 2.
TEST_F(Cli, ChannelAndDriveFailuresSayWhatWentWrong) {
  CliRun r = run({"read", "--port", "/dev/ttyUSB63", "--node", "1", "--reg", "4000"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "tessar-cli: cannot open serial port /dev/ttyUSB63: No such file or directory\n");

  // A long name that does not exist is a missing port, not a name too long to store.
  r = run({"read", "--port", "/dev/serial/by-id/usb-no-such-converter-port0", "--node", "1",
           "--reg", "4000"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("No such file or directory"), std::string::npos) << r.err;

  // A port held by another TSerial in this same process gives the in-use message without a program
  // name. The next test shows the form that names the holder.
  TSerial holder;
  ASSERT_TRUE(holder.Open(simulator->ptyPath(), 57600));
  r = run(serial({"read", "--node", "1", "--reg", "4000"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tessar-cli: " + simulator->ptyPath() +
                       " is in use by another program.\nClose that program, or choose another "
                       "port.\n");
  holder.Close();

  // Only the prefix is checked, because the system's reason follows it.
  r = run({"read", "--tcp", "127.0.0.1:1", "--node", "1", "--reg", "4000"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("tessar-cli: unable to contact host 127.0.0.1:1: ", 0), 0u) << r.err;

  // No drive answers at node 9, and --single allows one attempt, so the failure comes after a
  // single timeout.
  r = run(serial({"read", "--node", "9", "--reg", "4000", "--single"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tessar-cli: no valid reply from node 9 (register 4000H)\n");
}

// A separate process holds the line under the name minicom. The message must name it and its pid,
// then say how to go on.
TEST(CliPortTrouble, SaysWhoHoldsThePortAndHowToBeAllowedToOpenIt) {
  testing::PtyPair line;
  const std::vector<std::string> read{"read",  "--port", line.slavePath(), "--node", "1",
                                      "--reg", "4000"};
  std::ostringstream out;
  std::ostringstream err;
  {
    testing::PortHolderProcess terminal(line.slavePath(), "minicom");
    ASSERT_TRUE(terminal.ready());
    EXPECT_EQ(RunTessarCli(read, out, err), 1);
    EXPECT_EQ(err.str(), "tessar-cli: " + line.slavePath() + " is in use by minicom (pid " +
                             std::to_string(terminal.pid()) +
                             ").\nClose that program, or choose another port.\n");
  }

  // Clearing err makes the second message start at position 0.
  err.str("");
  int status = 0;
  {
    // The status is kept and checked after the block, so the permission is given back before any
    // check can fail. Where it cannot be taken away, the test is skipped.
    testing::NoAccessUser user(line.slavePath());
    if (!user.active()) GTEST_SKIP() << "cannot take away the permission to open the port";
    status = RunTessarCli(read, out, err);
  }
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err.str().rfind("tessar-cli: cannot open serial port " + line.slavePath() +
                                ": Permission denied\nYour user may not open ",
                            0),
            0u)
      << err.str();
  EXPECT_NE(err.str().find("\n    sudo usermod -aG dialout $USER\nthen log out and in again.\n"),
            std::string::npos)
      << err.str();
}

TEST_F(Cli, HelpDescribesTheCommands) {
  const CliRun r = run({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("read"), std::string::npos);
  EXPECT_NE(r.out.find("--tcp"), std::string::npos);
}

// One simulated drive with the N682 profile answers at node 3. The port options go before the
// command.
TEST(CliIdentify, PrintsTheDriveInfoAndTheTable) {
  sim::SimulatorOptions options;
  sim::DriveSetup drive;
  drive.node = 3;
  drive.profile = sim::DriveProfileId::N682;
  options.drives = {drive};
  sim::Simulator simulator(options);
  std::string error;
  ASSERT_TRUE(simulator.start(&error)) << error;
  const auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(),
                {"--port", simulator.ptyPath(), "--baud", "115200", "--timeout", "200"});
    std::ostringstream out, err;
    const int status = RunTessarCli(args, out, err);
    return CliRun{status, out.str(), err.str()};
  };

  const CliRun r = run({"identify", "--node", "3"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Temperature and voltage drift a little: their lines are checked by number.
  std::istringstream lines(r.out);
  std::vector<std::string> got;
  for (std::string line; std::getline(lines, line);)
    got.push_back(line);
  // There are ten lines: seven fixed ones, temperature, voltage and the object table.
  ASSERT_EQ(got.size(), 10u) << r.out;
  const std::vector<std::string> fixed = {
      "Drive Type: K7B (04)",     "Firmware Version: V01 r05", "Boot Version: V01 r02",
      "Firmware Checksum: 1B2AH", "Serial Number: 00068201",   "Configuration Code: CZ470",
      "Drive Status: 00000000H",
  };
  for (size_t i = 0; i < fixed.size(); ++i)
    EXPECT_EQ(got[i], fixed[i]);
  // Checks that the label opens the line, then reads the integer that follows it.
  const auto number = [](const std::string& line, const std::string& label) {
    EXPECT_EQ(line.rfind(label, 0), 0u) << line;
    return std::atoi(line.c_str() + label.size());
  };
  // Temperature may be within 5 of 33 and voltage within 3 of 24, and the degree sign and unit
  // must follow the number.
  EXPECT_NEAR(number(got[7], "Drive Temperature: "), 33, 5);
  EXPECT_NE(got[7].find(" \u00B0C"), std::string::npos) << got[7];
  EXPECT_NEAR(number(got[8], "Drive Voltage: "), 24, 3);
  EXPECT_NE(got[8].find(" Vdc"), std::string::npos) << got[8];
  EXPECT_EQ(got[9], "Object Table: 5 N682 K7B Custom Boards");

  // With no drive at node 4, the command exits with status 1, prints nothing on stdout and gives
  // one error line.
  const CliRun silent = run({"identify", "--node", "4"});
  EXPECT_EQ(silent.status, 1);
  EXPECT_TRUE(silent.out.empty());
  EXPECT_EQ(silent.err, "tessar-cli: Unable to establish a connection with the drive!\n");

  // Node 0, node 256 and a non-number are argument errors, so each exits with status 2.
  for (const char* bad : {"0", "256", "x"}) {
    EXPECT_EQ(run({"identify", "--node", bad}).status, 2) << bad;
  }
}

// Node 1 has the VarelloV2 profile and a 50 ms reset. Node 2 copies it but has the Tessar profile
// and type 17.
TEST(CliFlash, UpdatesADriveOnlyAsFarAsTheChecksAllow) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("tessar-cli-flash-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto writeFile = [&dir](const char* name, const std::vector<uint8_t>& bytes) {
    const auto path = dir / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    return path.string();
  };
  sim::SimulatorOptions options;
  sim::DriveSetup varello;
  varello.node = 1;
  varello.profile = sim::DriveProfileId::VarelloV2;
  varello.resetTime = std::chrono::milliseconds(50);
  sim::DriveSetup tessar = varello;
  tessar.node = 2;
  tessar.profile = sim::DriveProfileId::Tessar;
  tessar.type = 17;
  options.drives = {varello, tessar};
  sim::Simulator simulator(options);
  std::string error;
  ASSERT_TRUE(simulator.start(&error)) << error;
  const auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(),
                {"--port", simulator.ptyPath(), "--baud", "115200", "--timeout", "200"});
    std::ostringstream out, err;
    const int status = RunTessarCli(args, out, err);
    return CliRun{status, out.str(), err.str()};
  };

  const auto bytes = sim::makeFirmwareFile(1000, "WQF01   ", 4);
  // The checksum is read from the file's last two bytes, low byte first. It is printed as four hex
  // digits to match the CLI's output.
  const uint16_t checksum = static_cast<uint16_t>(bytes[998] | bytes[999] << 8);
  char ck[8];
  std::snprintf(ck, sizeof ck, "%04X", checksum);
  const std::string good = writeFile("WQF01_00_Fw_C456_V02r11.qfw", bytes);

  CliRun r = run({"flash", good, "--node", "1"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Not a terminal: one line per change of status, the programming's percentages included.
  EXPECT_EQ(
      r.out.rfind("File: WQF01_00_Fw_C456_V02r11.qfw, 998 bytes to program, CK " + std::string(ck) +
                      "H, made for drive type 64 (WQF01)\n"
                      "Connecting to DRIVE\nClearing FLASH\n"
                      "Programming FLASH (1%)\n",
                  0),
      0u)
      << r.out;
  EXPECT_NE(r.out.find("Programming FLASH (100%)\nWaiting for the drive to restart\n"
                       "Firmware downloaded succesfully! Verified: the drive runs the new firmware "
                       "(checksum " +
                       std::string(ck) + "H).\n"),
            std::string::npos)
      << r.out;

  // A question of the window is an error without --yes, and nothing is written.
  const std::string pkr =
      writeFile("PKR01H_02_Fw_C356_V01r00.qfw", sim::makeFirmwareFile(14338, "", 2));
  // Without --yes the window's question becomes an error with status 1, and the drive never enters
  // its boot loader. With --yes the same question comes back as a warning on stdout.
  r = run({"flash", pkr, "--node", "2"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "tessar-cli: The new firmware is not a Modbus Firmware! Continuing could lead to "
            "break communication interface. Continue anyway? Give --yes to go on anyway.\n");
  EXPECT_FALSE(simulator.drive(2)->inBootLoader());
  r = run({"flash", pkr, "--node", "2", "--yes"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Warning: The new firmware is not a Modbus Firmware!"), std::string::npos);

  // A file that is not a firmware, a node out of range, nobody at the node.
  r = run({"flash", writeFile("short.qfw", {1, 2, 3}), "--node", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Not a valid binary file!"), std::string::npos) << r.err;
  // Node 0 is an argument error with status 2. Node 9 has no drive, so it is a channel failure
  // with status 1.
  EXPECT_EQ(run({"flash", good, "--node", "0"}).status, 2);
  r = run({"flash", good, "--node", "9"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tessar-cli: Unable to establish a connection with the drive!\n");

  // Programmed to the end, but the restarted drive reports another checksum: no success.
  std::vector<uint8_t> damaged = sim::makeFirmwareFile(1000, "WQF01   ", 5);
  // One byte is changed after makeFirmwareFile built the file. ck takes the checksum still stored
  // in the last two bytes, which the error must quote as the file's checksum.
  damaged[10] ^= 0x5A;
  std::snprintf(ck, sizeof ck, "%04X", static_cast<unsigned>(damaged[998] | damaged[999] << 8));
  const std::string odd = writeFile("WQF01_00_Fw_C456_V02r12.qfw", damaged);
  r = run({"flash", odd, "--node", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Programming FLASH (100%)\nWaiting for the drive to restart\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("succesfully"), std::string::npos) << r.out;
  EXPECT_EQ(r.err.rfind("tessar-cli: programmed, not verified: the drive reports checksum ", 0), 0u)
      << r.err;
  EXPECT_NE(r.err.find(", the file has " + std::string(ck) + "H. Check that the file is intact"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("Error downloading firmware!"), std::string::npos) << r.err;
  // After a full programming that fails verification, the drive has still left its boot loader.
  EXPECT_FALSE(simulator.drive(1)->inBootLoader());

  // --no-verify: the update ends with the programming, and that is what was asked for.
  r = run({"flash", odd, "--node", "1", "--no-verify"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("Waiting for the drive to restart"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Programming FLASH (100%)\nFirmware downloaded succesfully! Programmed, "
                       "not verified (--no-verify).\n"),
            std::string::npos)
      << r.out;
  std::filesystem::remove_all(dir);
}

// Each line holds the index, the register in hex, the word count, three flag columns, one more
// number and the name.
TEST_F(Cli, ObjectsPrintsTheRegisterMap) {
  const CliRun one = run({"objects", "--table", "5"});
  EXPECT_EQ(one.status, 0) << one.err;
  std::istringstream lines(one.out);
  std::string first, line;
  std::getline(lines, first);
  // Groups in list order, registers ascending: the motor objects of the 0x31xx block follow
  // Profile_Velocity, which these boards keep at its usual register.
  EXPECT_EQ(first, "   0 1017  2 --C     0 Profile_Velocity");
  EXPECT_NE(one.out.find("\n   1 3100  2 ---     0 Position_Actual_Value\n"), std::string::npos);
  int count = 1;
  bool sawFloat = false;
  while (std::getline(lines, line)) {
    ++count;
    if (line.find("Drive_Temperature_Actual_Value") != std::string::npos) {
      EXPECT_EQ(line, "  72 3106  1 -R-     7 Drive_Temperature_Actual_Value");
    }
    sawFloat = sawFloat || line.find(" F") != std::string::npos;
  }
  // Table 5 has 75 objects, including the first line.
  EXPECT_EQ(count, 75);
  EXPECT_FALSE(sawFloat);  // the N682 boards have no float objects

  // Table 0 has float objects, marked by F in the first flag column.
  const CliRun floats = run({"objects", "--table", "0"});
  EXPECT_NE(floats.out.find("0100  2 F-C     6 User_Float_Var[0]\n"), std::string::npos);

  // Without --table every table follows its heading.
  const CliRun all = run({"objects"});
  EXPECT_EQ(all.status, 0);
  EXPECT_EQ(all.out.rfind("0 N6XX Tessar Drives\n", 0), 0u);
  EXPECT_NE(all.out.find("\n\n2 N6XX-N9XX Varello Drives V2.xx\n"), std::string::npos);
  EXPECT_NE(all.out.find("\n\n6 N6XX ZRB Boards\n"), std::string::npos);

  // Tables 7 and -1 and a non-number are refused with status 2, "bad table" and nothing on stdout.
  for (const char* bad : {"7", "-1", "x"}) {
    const CliRun r = run({"objects", "--table", bad});
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_TRUE(r.out.empty()) << bad;
    EXPECT_NE(r.err.find("bad table"), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace tessar

namespace tessar {
namespace {

// Node 1 has the VarelloV2 profile. Node 2 copies it but starts in its boot loader. Each run gets
// the port options before the command.
class CliReport : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("tessar-cli-report-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    sim::SimulatorOptions options;
    sim::DriveSetup varello;
    varello.node = 1;
    varello.profile = sim::DriveProfileId::VarelloV2;
    sim::DriveSetup boot = varello;
    boot.node = 2;
    boot.boot = true;
    options.drives = {varello, boot};
    simulator = std::make_unique<sim::Simulator>(options);
    std::string error;
    ASSERT_TRUE(simulator->start(&error)) << error;
  }
  void TearDown() override {
    simulator->stop();
    std::filesystem::remove_all(dir);
  }

  CliRun run(std::vector<std::string> args) {
    args.insert(args.begin(),
                {"--port", simulator->ptyPath(), "--baud", "115200", "--timeout", "200"});
    std::ostringstream out, err;
    const int status = RunTessarCli(args, out, err);
    return {status, out.str(), err.str()};
  }
  // Reads the whole file as raw bytes, so CR LF and Latin-1 stay as written.
  static std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path dir;
  std::unique_ptr<sim::Simulator> simulator;
};

TEST_F(CliReport, WritesTheReportAndItsObjectsFileBesideIt) {
  // The dot in the folder name must not affect naming: the objects file takes the report's own
  // name with .cfg.
  const auto folder = dir / "site.v2";
  std::filesystem::create_directory(folder);
  const std::string report = (folder / "drive.txt").string();
  CliRun r = run({"report", report, "--operator", "Ann Example"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Report: " + report + "\nObjects: " + (folder / "drive.cfg").string() + "\n");
  const std::string text = read(report);
  EXPECT_EQ(text.rfind("Drive Info captured on : ", 0), 0u);
  // The header is what identification shows, in Latin-1 with CR LF.
  for (const char* line :
       {"\r\n DRIVE TYPE    : WQF01 (02)\r\n", "\r\nOperator       : Ann Example\r\n",
        " \xB0"
        "C\r\n",
        "\r\n Product_Code    : 06280002 WQF01V02\r\n", "\r\nDrive Objects:\r\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  // The objects file beside the report starts with its own two heading lines.
  EXPECT_EQ(read(folder / "drive.cfg").rfind("K7B MODBUS MON\r\nDRV_OBJ\r\n", 0), 0u);

  // As a PDF; the objects file beside it as well.
  const std::string pdf = (dir / "sheet.pdf").string();
  r = run({"report", pdf, "--operator", "Ann Example", "--pdf"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read(pdf).rfind("%PDF", 0), 0u);
  EXPECT_TRUE(std::filesystem::exists(dir / "sheet.cfg"));

  // A drive in its boot loader: no objects.
  r = run({"report", (dir / "boot.txt").string(), "--operator", "Ann", "--node", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("Objects:"), std::string::npos);
  EXPECT_NE(read(dir / "boot.txt").find("BUFFER ERRORS:"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / "boot.cfg"));
}

TEST_F(CliReport, NothingIsWrittenWithoutADriveOrAnOperator) {
  const auto report = dir / "report.txt";
  // A report file already exists, so any overwrite would show up.
  std::ofstream(report) << "previous";
  CliRun r = run({"report", report.string(), "--operator", "Ann", "--node", "9"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tessar-cli: Unable to establish a connection with the drive!\n");
  EXPECT_EQ(read(report), "previous");
  EXPECT_FALSE(std::filesystem::exists(dir / "report.cfg"));

  // A missing operator and an empty operator are both argument errors, so the old file stays as it
  // was.
  EXPECT_EQ(run({"report", report.string()}).status, 2);
  EXPECT_EQ(run({"report", report.string(), "--operator", ""}).status, 2);
  EXPECT_EQ(read(report), "previous");
}

}  // namespace
}  // namespace tessar

namespace tessar {
namespace {

// One VarelloV2 drive answers at node 2. Every run adds --single, so each failure costs one
// timeout.
class CliSdo : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::SimulatorOptions options;
    sim::DriveSetup drive;
    drive.node = 2;
    drive.profile = sim::DriveProfileId::VarelloV2;
    options.drives = {drive};
    simulator = std::make_unique<sim::Simulator>(options);
    std::string error;
    ASSERT_TRUE(simulator->start(&error)) << error;
  }
  CliRun run(std::vector<std::string> args) {
    args.insert(args.begin(), {"--port", simulator->ptyPath(), "--baud", "115200", "--timeout",
                               "200", "--single"});
    std::ostringstream out, err;
    const int status = RunTessarCli(args, out, err);
    return CliRun{status, out.str(), err.str()};
  }
  std::unique_ptr<sim::Simulator> simulator;
};

TEST_F(CliSdo, ReadsAndWritesDictionaryEntries) {
  CliRun r = run({"sdo", "read", "1000:00", "--node", "2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "131474 (00020192H)\n");

  // The index takes a 0x prefix on write and lower case on read. -1000 is printed with its 32-bit
  // two's-complement pattern, FFFFFC18.
  r = run({"sdo", "write", "0x607A:0", "-1000", "--node", "2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "-1000 (FFFFFC18H)\n");
  r = run({"sdo", "read", "607a:0", "--node", "2"});
  EXPECT_EQ(r.out, "-1000 (FFFFFC18H)\n");

  // Control words walk the drive's state machine; H marks hexadecimal values.
  for (const char* word : {"6H", "7H", "FH"}) {
    r = run({"sdo", "write", "6040:00", word, "--node", "2"});
    EXPECT_EQ(r.status, 0) << r.err;
  }
  EXPECT_EQ(simulator->drive(2)->cia402State(), sim::Cia402Drive::State::OperationEnabled);
  r = run({"sdo", "read", "6041:0", "--node", "2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "1591 (00000637H)\n");
}

// A missing reply exits with status 1 and names the step, using the register the messages show. A
// bad argument exits with status 2. No case prints anything on stdout.
TEST_F(CliSdo, FailuresNameTheStepAndBadArgumentsSendNothing) {
  const struct {
    std::vector<std::string> args;
    int status;
    const char* error;
  } cases[] = {
      {{"sdo", "read", "5FFF:00", "--node", "2"},
       1,
       "no valid reply from node 2 (the value at FE02H, object 5FFF:00)"},
      {{"sdo", "write", "6041:00", "1", "--node", "2"},
       1,
       "no valid reply from node 2 (the value at FE02H, object 6041:00)"},
      {{"sdo", "read", "6041:00", "--node", "9"},
       1,
       "no valid reply from node 9 (writing the index to FE00H, object 6041:00)"},
      {{"sdo", "read", "6041", "--node", "2"}, 2, "bad object \"6041\""},
      {{"sdo", "write", "6040:0", "4294967296", "--node", "2"},
       2,
       "Control Word (6040h.0): 4294967296 is out of range (0..65535)!"},
      {{"sdo", "write", "607A:0", "5000000000", "--node", "2"},
       2,
       "Target Position (607Ah.0): 5000000000 is out of range (-2147483648..2147483647)!"},
      {{"sdo", "write", "60FF:0", "2O", "--node", "2"}, 2, "\"2O\" is not a valid number!"},
      {{"sdo", "write", "2000:0", "4294967296", "--node", "2"}, 2, "Object 2000h.0: 4294967296"},
      {{"sdo", "write", "6040:0", "--node", "2"}, 2, "VALUE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + c.args[2]);
    const CliRun r = run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // The subindex refused by the drive: the value never follows.
  sim::Fault none;
  sim::Fault refuse;
  refuse.kind = sim::FaultKind::Exception;
  simulator->faults().injectNext(none, 1);
  simulator->faults().appendNext(refuse, 1);
  const CliRun r = run({"sdo", "write", "6081:0", "1", "--node", "2"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("writing the subindex to FE01H"), std::string::npos) << r.err;
  // The old value, 4000, reads back afterwards, so the refused write never reached the entry.
  EXPECT_EQ(run({"sdo", "read", "6081:0", "--node", "2"}).out, "4000 (00000FA0H)\n");
}

}  // namespace
}  // namespace tessar
