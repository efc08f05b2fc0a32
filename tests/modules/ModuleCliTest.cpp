// tessar-cli module against simulated modules at node 128 on a pseudo-terminal: what identify
// prints, flash and flash-boot with their questions and their verification, alias and
// ee-defaults, and the exit statuses of what they refuse.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/TessarCli.h"
#include "shared/ModuleRegisters.h"
#include "sim/Simulator.h"
#include "support/ModuleFixture.h"
#include "support/TempDir.h"

namespace tessar {
namespace {

using testing::ModuleImage;
using testing::ReceivedChecksum;

// Each test starts its own simulator with one module through start(), then drives the command-line
// entry point through run(); TearDown() is also called by hand inside a test to swap in a module
// of another kind.
class ModuleCli : public ::testing::Test {
 protected:
  void start(sim::ModuleSetup setup) {
    // A 50 ms restart keeps the waits for a module reset, as after flashing, short.
    setup.restartTime = std::chrono::milliseconds(50);
    sim::SimulatorOptions options;
    options.modules = {setup};
    simulator = std::make_unique<sim::Simulator>(options);
    std::string error;
    // ASSERT_TRUE returns from start() on failure, so the folder and the environment are then left
    // untouched.
    ASSERT_TRUE(simulator->start(&error)) << error;
    dir = testing::MakeTestDir("module-cli");
    // The program's settings live in a folder of the test's own.
    const char* old = std::getenv("XDG_CONFIG_HOME");
    if (old != nullptr) oldConfig = old;
    // Pointing XDG_CONFIG_HOME at the test folder makes the CLI look for its settings file under
    // this folder, which AliasAndEepromDefaults relies on; the old value is kept so TearDown() can
    // put it back.
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  }
  void start(sim::ModuleKindId kind) {
    sim::ModuleSetup setup;
    setup.kind = kind;
    start(setup);
  }
  // Restoring the environment before the next start() matters: otherwise start() would save the
  // test folder as the value to restore.
  void TearDown() override {
    if (simulator) simulator->stop();
    if (oldConfig)
      setenv("XDG_CONFIG_HOME", oldConfig->c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
  }

  struct Run {
    int status;
    std::string out;
    std::string err;
  };
  // Every call is sent to the simulator's pseudo-terminal with a 200 ms timeout, and "module" is
  // put in front so callers pass only the subcommand and its options.
  Run run(std::vector<std::string> args) {
    args.insert(args.begin(), "module");
    args.insert(args.end(), {"--port", simulator->ptyPath(), "--timeout", "200"});
    std::ostringstream out, err;
    const int status = RunTessarCli(args, out, err);
    return {status, out.str(), err.str()};
  }
  // A firmware file is the image, then its checksum word low byte first, then exactly 8 tag bytes,
  // so tag must hold at least 8 characters; a sum of 0x1234 is written as 0x34, 0x12.
  std::string file(const std::string& name, const std::vector<uint8_t>& image, const char* tag) {
    std::vector<uint8_t> bytes = image;
    const uint16_t sum = ReceivedChecksum(image);
    bytes.push_back(static_cast<uint8_t>(sum & 0xFF));
    bytes.push_back(static_cast<uint8_t>(sum >> 8));
    bytes.insert(bytes.end(), tag, tag + 8);
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return (dir / name).string();
  }
  sim::OptionModule& module() { return *simulator->module(module::kNode); }

  std::unique_ptr<sim::Simulator> simulator;
  std::filesystem::path dir;
  std::optional<std::string> oldConfig;
};

TEST_F(ModuleCli, IdentifyPrintsTheFieldsOfEachKind) {
  struct Case {
    sim::ModuleKindId kind;
    const char* option;
    const char* out;
  };
  const Case cases[] = {
      {sim::ModuleKindId::Wqf00cm, "ethernet",
       "Firmware: WQF00CM Fw C123 V01 r05\nFirmware Checksum: 5A17H\nEtherCAT Status: "
       "Operational\nAL Status Code: 0000H\nAddress: 1001\nAlias: 0\nBoot: WQF00CM Boot V01 "
       "r03\n"},
      {sim::ModuleKindId::Profibus, "profibus",
       "Application: ZAD00 Profibus DP\nFirmware: ZAD00 Fw V01r04\nFirmware Checksum: "
       "5A17H\nProfibus Status: Data Exchange with Master in Progress\nProfibus Cycle Time: 2 "
       "ms\nBoot: ZAD00 Boot V1.01\nBoot Checksum: 2C3DH\n"},
      {sim::ModuleKindId::Qwv00, "qwv00",
       "Board: QWV00V12\nFirmware: V01 r02\nFirmware Checksum: 5A17H\nBoot: V01 r03\n"},
  };
  // Each kind gets a fresh simulator, because one simulator carries a single module of one kind.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    TearDown();
    start(c.kind);
    const Run r = run({"identify", "--kind", c.option});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
  // A Modbus TCP module shows its counters.
  TearDown();
  start(sim::ModuleKindId::ModbusTcp);
  // Without --kind the command expects an EtherCAT module, which the Modbus TCP kind satisfies.
  const Run tcp = run({"identify"});
  EXPECT_EQ(tcp.status, 0);
  EXPECT_NE(tcp.out.find("Modbus TCP Reads: "), std::string::npos) << tcp.out;
  EXPECT_EQ(tcp.out.find("EtherCAT Status:"), std::string::npos) << tcp.out;
}

TEST_F(ModuleCli, NoModuleAndTheTcpChannelAreErrors) {
  start(sim::ModuleKindId::Qwv00);
  // Refusals because the module does not answer as asked exit with 1.
  Run r = run({"identify"});  // a QWV00 board is no EtherCAT module
  EXPECT_EQ(r.status, 1);
  r = run({"identify", "--kind", "profibus"});
  EXPECT_EQ(r.status, 1);
  std::ostringstream out, err;
  // The TCP channel is turned away with 2 before any connection is tried, so no simulator port is
  // given.
  EXPECT_EQ(RunTessarCli({"module", "identify", "--tcp", "127.0.0.1:1"}, out, err), 2);
  EXPECT_EQ(err.str(),
            "tessar-cli: Cannot access the Ethernet-EtherCAT module from Modbus TCP. Use Modbus "
            "RTU connection instead!\n");
}

TEST_F(ModuleCli, FlashAsksVerifiesAndExitsZeroOnlyOnTheNewImage) {
  start(sim::ModuleKindId::Qwv00);
  const auto image = ModuleImage(2000);
  const std::string path = file("QWV00.qfw", image, "QWV00   ");
  // Without --yes the command only asks and exits 1, and the module's firmware stays empty.
  Run r = run({"flash", path, "--kind", "qwv00"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Are you sure to update software? Give --yes"), std::string::npos) << r.err;
  EXPECT_TRUE(module().firmwareImage().empty());

  r = run({"flash", path, "--kind", "qwv00", "--yes"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(module().firmwareImage(), image);
  // Plain lines, not a redrawn one, when the output is not a terminal.
  EXPECT_EQ(r.out.find('\r'), std::string::npos);
  EXPECT_NE(r.out.find("Connecting to QWV\nClearing FLASH\nProgramming FLASH\nWaiting Module "
                       "Reset..\nSoftware update completed succesfully!\n"),
            std::string::npos)
      << r.out;

  // The wrong checksum word in the file: programmed, but not verified.
  std::vector<uint8_t> bytes(image);
  const std::string bad = file("QWV00b.qfw", image, "QWV00   ");
  {
    std::fstream f(bad, std::ios::in | std::ios::out | std::ios::binary);
    // The image is followed directly by the checksum word, so seeking to image.size() and writing
    // two zero bytes replaces just that word.
    f.seekp(static_cast<std::streamoff>(image.size()));
    f.put(0x00).put(0x00);
  }
  r = run({"flash", bad, "--kind", "qwv00", "--yes"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Not verified"), std::string::npos) << r.err;

  // A file too short to be one.
  std::ofstream(dir / "tiny.qfw") << "QWV00   ";
  r = run({"flash", (dir / "tiny.qfw").string(), "--kind", "qwv00", "--yes"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tessar-cli: Not a valid QWV00 firmware!\n");
}

TEST_F(ModuleCli, FlashBootAndTheFirmwareMinimum) {
  sim::ModuleSetup setup;
  setup.kind = sim::ModuleKindId::Wqf00cm;
  // The firmware version is set below the minimum that flash-boot requires, so the boot update is
  // refused even with --yes.
  setup.firmware = 0x0011;
  start(setup);
  std::vector<uint8_t> boot = ModuleImage(16384);
  // Byte 0x3FFC is offset 16380, four from the end of the 16384-byte image; identify later shows
  // these two bytes as the boot version V02 r09.
  boot[0x3FFC] = 0x09;
  boot[0x3FFD] = 0x02;
  std::ofstream(dir / "boot.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(boot.data()), static_cast<std::streamsize>(boot.size()));
  Run r = run({"flash-boot", (dir / "boot.bin").string(), "--yes"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tessar-cli: Firmware versions lower than V00r12 cannot update boot!\n");

  TearDown();
  start(sim::ModuleKindId::Wqf00cm);
  // The file is written again into dir as set by this start() before it is flashed.
  std::ofstream(dir / "boot.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(boot.data()), static_cast<std::streamsize>(boot.size()));
  r = run({"flash-boot", (dir / "boot.bin").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("--yes"), std::string::npos);
  r = run({"flash-boot", (dir / "boot.bin").string(), "--yes"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(module().bootImage(), boot);
  EXPECT_NE(run({"identify"}).out.find("Boot: WQF00CM Boot V02 r09"), std::string::npos);
}

TEST_F(ModuleCli, AliasAndEepromDefaults) {
  sim::ModuleSetup setup;
  setup.kind = sim::ModuleKindId::Wqf00cm;
  // This guard value must match ModuleEeprom in the settings file before ee-defaults will write.
  setup.eepromGuard = 0xCAFE0001;
  start(setup);
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  // A value out of range or not a number exits with 2; a valid value without --yes exits with 1.
  const Case refused[] = {
      {{"alias", "70000", "--yes"}, 2}, {{"alias", "12x", "--yes"}, 2}, {{"alias", "12"}, 1}};
  for (const Case& c : refused)
    EXPECT_EQ(run(c.args).status, c.status) << c.args[1];
  EXPECT_EQ(module().stationAlias(), 0);

  // A 0x prefix is read as hexadecimal, so 0x10 becomes alias 16.
  Run r = run({"alias", "0x10", "--yes"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Configured Station Alias changed! It will be active at next switch on.\n");
  // The new alias only takes effect after a power cycle, as the printed message says.
  module().powerCycle();
  EXPECT_EQ(module().stationAlias(), 16);

  // The restore guard comes from the settings file: without it nothing is written.
  r = run({"ee-defaults", "--yes"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("ModuleEeprom"), std::string::npos) << r.err;
  // The settings file sits under KORA inside the folder that XDG_CONFIG_HOME points to.
  std::filesystem::create_directories(dir / "KORA");
  std::ofstream(dir / "KORA" / "tessar-monitor.ini") << "[DriveGuards]\nModuleEeprom=0xCAFE0001\n";
  // Even with the guard in place, the command without --yes still refuses with 1.
  EXPECT_EQ(run({"ee-defaults"}).status, 1);
  r = run({"ee-defaults", "--yes"});
  EXPECT_EQ(r.status, 0) << r.err;
  // After the defaults are restored and the module is power cycled, the alias of 16 is back to 0.
  module().powerCycle();
  EXPECT_EQ(module().stationAlias(), 0);
}

}  // namespace
}  // namespace tessar
