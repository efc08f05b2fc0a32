// The module engine against simulated modules at node 128 on a real pseudo-terminal: what
// each kind identifies as, the checks of firmware and boot files, the programming as it goes
// on the wire, the verification afterwards, faults on the line, and the E²PROM settings.
#include <gtest/gtest.h>

#include <QString>
#include <algorithm>
#include <chrono>
#include <mutex>

#include "comm/CommSettings.h"
#include "modules/ModuleFiles.h"
#include "modules/ModuleFlash.h"
#include "modules/ModuleSettings.h"
#include "modules/ModuleUpdate.h"
#include "support/CommLogFrames.h"
#include "support/ModuleFixture.h"
#include "support/QStringPrinting.h"

namespace tessar {
namespace {

using testing::ModuleImage;
using testing::ModuleOnSimulator;
using testing::ReadSentFrames;
using testing::SentFrame;
using testing::WriteText;
namespace m = module;

// --- Files --------------------------------------------------------------------------------

TEST(ModuleFiles, FirmwareSizesAndTags) {
  // Builds a file of `size` bytes, all 0x11, and when there is room puts the 8-character tag into
  // the last 8 bytes. Each tag string is exactly 8 characters, so no terminator is copied. A
  // 0-byte file gets no tag at all.
  const auto file = [](size_t size, const char* tag) {
    std::vector<uint8_t> bytes(size, 0x11);
    if (size >= 8) std::copy(tag, tag + 8, bytes.end() - 8);
    return ParseModuleFirmware(bytes);
  };
  struct Case {
    size_t size;
    const char* tag;
    bool valid;
    ModuleFirmwareTag kind;
  };
  // The sizes sit on both edges. A file needs 11 bytes, that is 10 trailing bytes plus at least
  // one image byte, and it may reach kModuleFirmwareLimit, the limit included. An unknown tag such
  // as "ZAD00  x" still leaves the file valid, with only its tag kind Invalid.
  const Case cases[] = {
      {0, "WQF00CM ", false, ModuleFirmwareTag::Invalid},
      {9, "WQF00CM ", false, ModuleFirmwareTag::Invalid},
      {10, "WQF00CM ", false, ModuleFirmwareTag::Invalid},  // no image byte at all
      {11, "WQF00CM ", true, ModuleFirmwareTag::Later},
      {1000, "VAZ00   ", true, ModuleFirmwareTag::FirstGeneration},
      {1000, "ZAD00   ", true, ModuleFirmwareTag::Profibus},
      {1000, "ZAD00  x", true, ModuleFirmwareTag::Invalid},
      {1000, "QWV00   ", true, ModuleFirmwareTag::Qwv00},
      {kModuleFirmwareLimit, "WQF00CM ", true, ModuleFirmwareTag::Later},
      {kModuleFirmwareLimit + 1, "WQF00CM ", false, ModuleFirmwareTag::Invalid},
  };
  for (const Case& c : cases) {
    const ModuleFirmwareFile f = file(c.size, c.tag);
    // Each failure message prints the size and the tag, so a failing row in the table can be told
    // apart from the others.
    EXPECT_EQ(f.valid, c.valid) << c.size << " " << c.tag;
    EXPECT_EQ(f.tag, c.kind) << c.size << " " << c.tag;
    // Only a valid file is checked further. The image is the file less its 10 trailing bytes, so
    // 1000 bytes give 990. Every non-tag byte is 0x11, so the expected checksum is 0x1111.
    if (f.valid) {
      EXPECT_EQ(f.image.size(), c.size - 10);
      EXPECT_EQ(f.checksum, 0x1111);
    }
  }
}

TEST(ModuleFiles, BootSizesAndVersionWord) {
  struct Case {
    size_t size;
    bool valid;
    uint16_t version;
  };
  // The version word sits at 0x3FFC (16380): a shorter file reads the zero fill.
  const Case cases[] = {{0, false, 0},         {16380, true, 0},      {16381, true, 0x00AB},
                        {16382, true, 0x12AB}, {65536, true, 0x12AB}, {65537, false, 0}};
  // The cases bracket the size rule: 0 and 65537 bytes are refused, while 16380 and 65536 bytes
  // are accepted.
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes(c.size, 0);
    // The version word is little-endian. 0xAB at 16380 is the low byte and 0x12 at 16381 the high
    // one, so a 16381-byte file reads 0x00AB and any file from 16382 bytes up reads 0x12AB.
    if (c.size > 16380) bytes[16380] = 0xAB;
    if (c.size > 16381) bytes[16381] = 0x12;
    const ModuleBootFile f = ParseModuleBoot(bytes);
    EXPECT_EQ(f.valid, c.valid) << c.size;
    EXPECT_EQ(f.version, c.version) << c.size;
  }
  // The text puts the high byte after V and the low byte after r, each as two hex digits: 0x0A0B
  // gives "V0Ar0B".
  EXPECT_EQ(BootFileVersionText(0x0A0B), "V0Ar0B");
  EXPECT_EQ(BootFileVersionText(0), "V00r00");
}

TEST(ModuleFiles, ConfigurationDigitOfTheFileName) {
  struct Case {
    const char* name;
    int digit;
  };
  // Positions count from one. In "WQF00CM_Fw_Cx2345.qfw" the 14th character is 2 and the 17th is
  // 5, and a non-zero digit at 17 takes precedence over the one at 14.
  const Case cases[] = {
      {"WQF00CM.qfw", 0},            // under 14 characters
      {"WQF00CM_Fw_Cx3x.qfw", 3},    // position 14
      {"WQF00CM_Fw_Cx2345.qfw", 5},  // position 17 wins
      {"WQF00CM_Fw_Cx4340.qfw", 4},  // 0 at 17: position 14
      {"WQF00CM_Fw_Cx4x4y.qfw", 4},  // not a digit at 17
      {"WQF00CM_Fw_Cxxxxy.qfw", 0},  // neither
  };
  for (const Case& c : cases)
    EXPECT_EQ(ConfigurationDigit(QString::fromLatin1(c.name)), c.digit) << c.name;
}

// RegisterText reads at most two characters per word and stops earlier at a zero byte. 16 words of
// 'A' give 32 characters, and a zero at index 5 cuts them to five. 2 words stop at four
// characters, before the zero is reached.
TEST(ModuleNames, StopAtTwiceTheWordsEvenWithoutAZero) {
  std::vector<uint8_t> bytes(256, 'A');
  EXPECT_EQ(RegisterText(bytes.data(), 16).size(), 32);
  bytes[5] = 0;
  EXPECT_EQ(RegisterText(bytes.data(), 16), "AAAAA");
  EXPECT_EQ(RegisterText(bytes.data(), 2), "AAAA");
}

// --- Identification -----------------------------------------------------------------------

class ModuleIdentify : public ModuleOnSimulator {};

// Each case names the simulated kind, the window it is read through and the texts expected for
// some of its fields; fields not listed are not checked.
TEST_F(ModuleIdentify, EachKindShowsItsFields) {
  struct Case {
    sim::ModuleKindId kind;
    ModuleKind window;
    std::vector<std::pair<const char*, const char*>> fields;
  };
  const Case cases[] = {
      {sim::ModuleKindId::Wqf00cm,
       ModuleKind::Ethernet,
       {{"FW_VERS", "WQF00CM Fw C123 V01 r05"},
        {"FW_CK", "5A17H"},
        {"ETH_STATUS", "Operational"},
        {"ETH_ALSTATUSCODE", "0000H"},
        {"ETH_STATION_ADR", "1001"},
        {"ETH_STATION_ALIAS", "0"},
        {"BOOT_VERS", "WQF00CM Boot V01 r03"}}},
      {sim::ModuleKindId::ModbusTcp,
       ModuleKind::Ethernet,
       {{"FW_VERS", "UQM00CM Fw C810 V00 r14"},
        {"MTCPREADERR", "0"},
        {"MTCPWRITEERR", "0"},
        {"BOOT_VERS", "UQM00CM Boot V01 r03"}}},
      {sim::ModuleKindId::Dav,
       ModuleKind::Ethernet,
       {{"FW_VERS", "VAZ00 Fw V02r10"},
        {"ETH_STATUS", "Operational"},
        {"BOOT_VERS", "DAV Boot V1.03"},
        {"BOOT_CK", "1B2CH"}}},
      // The integrated module reports no link: its status is taken as communicating.
      {sim::ModuleKindId::Oxp00,
       ModuleKind::Ethernet,
       {{"FW_VERS", "OXP00 Fw C120 V00 r13"}, {"ETH_STATUS", "Operational"}}},
      {sim::ModuleKindId::Profibus,
       ModuleKind::Profibus,
       {{"APP_VERS", "ZAD00 Profibus DP"},
        {"FW_VERS", "ZAD00 Fw V01r04"},
        {"ZAD_STATUS", "Data Exchange with Master in Progress"},
        {"ZAD_CYCLE", "2"},
        {"BOOT_VERS", "ZAD00 Boot V1.01"}}},
      {sim::ModuleKindId::Qwv00,
       ModuleKind::Qwv00,
       {{"BOARD_TYPE", "QWV00V12"},
        {"FW_VERS", "V01 r02"},
        {"FW_CK", "5A17H"},
        {"BOOT_VERS", "V01 r03"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(sim::moduleKindName(c.kind));
    // TearDown ends the previous case's setup, so that start can bring up the next kind on its own
    // simulator.
    TearDown();
    ASSERT_NO_FATAL_FAILURE(start(c.kind));
    // ASSERT returns from the whole test body, not just this loop pass, so an incomplete reading
    // ends the test and prints its error text.
    const ModuleReading r = ReadModule(state->master, c.window);
    ASSERT_TRUE(r.completed) << r.error.toStdString();
    // The structured binding walks the name and text pairs, and a mismatch names the field.
    for (const auto& [name, text] : c.fields)
      EXPECT_EQ(r.field(QString::fromLatin1(name)), QString::fromLatin1(text)) << name;
  }
}

// The three kinds differ in what the window offers. The integrated module shows EE_DEFAULT_NEW but
// no TCP group and counts as fieldbus up. The Modbus TCP module shows the TCP group instead of
// ETH_STATUS. The first-generation module hides CHANGE_ALIAS but shows BOOT_CK.
TEST_F(ModuleIdentify, WhatEachKindShowsAndHides) {
  ASSERT_NO_FATAL_FAILURE(start(sim::ModuleKindId::Oxp00));
  ModuleReading r = ReadEthernetModule(state->master);
  EXPECT_EQ(r.shown("EE_DEFAULT_NEW"), true);
  EXPECT_EQ(r.shown("GroupBoxTCP"), false);
  EXPECT_EQ(r.status, m::kStatusFieldbusUp);

  TearDown();
  ASSERT_NO_FATAL_FAILURE(start(sim::ModuleKindId::ModbusTcp));
  r = ReadEthernetModule(state->master);
  EXPECT_EQ(r.shown("GroupBoxTCP"), true);
  EXPECT_EQ(r.shown("ETH_STATUS"), false);
  // The counters count the module's own requests.
  const int before = r.field("MTCPREAD").toInt();
  // Only greater-than is checked, so the test does not depend on how many requests one reading
  // makes.
  r = ReadEthernetModule(state->master);
  EXPECT_GT(r.field("MTCPREAD").toInt(), before);

  TearDown();
  ASSERT_NO_FATAL_FAILURE(start(sim::ModuleKindId::Dav));
  r = ReadEthernetModule(state->master);
  EXPECT_TRUE(r.firstGeneration);
  EXPECT_EQ(r.shown("CHANGE_ALIAS"), false);
  EXPECT_EQ(r.shown("BOOT_CK"), true);
}

// The same setup is reused with only the kind changed, so noFirmware stays on for all three. The
// QWV00 window marks absent firmware as "Missing", without the angle brackets the other two
// windows use.
TEST_F(ModuleIdentify, ABootLoaderOnlyModuleCompletesWithItsFirmwareMissing) {
  sim::ModuleSetup setup;
  setup.noFirmware = true;
  for (const auto& [kind, window, missing] :
       {std::tuple{sim::ModuleKindId::Wqf00cm, ModuleKind::Ethernet, "<< Missing >>"},
        std::tuple{sim::ModuleKindId::Profibus, ModuleKind::Profibus, "<< Missing >>"},
        std::tuple{sim::ModuleKindId::Qwv00, ModuleKind::Qwv00, "Missing"}}) {
    SCOPED_TRACE(sim::moduleKindName(kind));
    TearDown();
    setup.kind = kind;
    ASSERT_NO_FATAL_FAILURE(start(setup));
    const ModuleReading r = ReadModule(state->master, window);
    EXPECT_TRUE(r.completed) << r.error.toStdString();
    EXPECT_TRUE(r.bootOnly);
    EXPECT_EQ(r.field("FW_VERS"), QString::fromLatin1(missing));
  }
}

// Only node 1 is simulated, so node 128 has no module and each of the three windows must fail with
// its own message.
TEST_F(ModuleIdentify, NothingAtNode128StopsAtTheFirstRead) {
  sim::SimulatorOptions options;
  options.nodes = {1};
  simulator = std::make_unique<sim::Simulator>(options);
  ASSERT_TRUE(simulator->start());
  ASSERT_NO_FATAL_FAILURE(testing::OpenProgramOn(simulator->ptyPath(), state, prompter));
  state->link.SingleAttempt = true;
  EXPECT_EQ(ReadEthernetModule(state->master).error, "Unable to communicate with DAV Module!");
  EXPECT_EQ(ReadProfibusModule(state->master).error, "Unable to communicate with ZAD Module!");
  EXPECT_EQ(ReadQwv00Board(state->master).error, "Unable to communicate with QWV00 Board!");
  // Another module kind is not taken for the window's.
  TearDown();
  // A QWV00 board at node 128 answers, yet neither the Profibus nor the Ethernet window completes,
  // so an answer alone is not taken as the window's module.
  ASSERT_NO_FATAL_FAILURE(start(sim::ModuleKindId::Qwv00));
  EXPECT_FALSE(ReadProfibusModule(state->master).completed);
  EXPECT_FALSE(ReadEthernetModule(state->master).completed);
}

// --- Programming ---------------------------------------------------------------------------

class ModuleProgramming : public ModuleOnSimulator {
 protected:
  // The frames are parsed from comm.log in the test directory; log() opens that log and wire()
  // closes it.
  std::vector<SentFrame> sent() { return ReadSentFrames(dir / "comm.log"); }
  // Called before the run under test, so that run's frames land in the log.
  void log() { ASSERT_TRUE(state->master.OpenLog((dir / "comm.log").string())); }
  // The writes (as REG=VALUE) and reads (as "R REG") in order, blocks of data as "4040=..".
  std::vector<std::string> wire() {
    // The log is closed before it is parsed, so wire() belongs after the run being checked and is
    // called once per log.
    state->master.CloseLog();
    std::vector<std::string> lines;
    for (const SentFrame& frame : sent()) {
      // Function 0x03 is the Modbus read of holding registers and is shown as "R" with the
      // register in hex, such as "R 4063"; every other function is shown as a write.
      if (frame.function == 0x03) {
        char text[16];
        std::snprintf(text, sizeof text, "R %X", frame.reg);
        lines.emplace_back(text);
      } else {
        // Data writes collapse to "4040=..", so the expected sequences depend only on where the
        // blocks fall, never on the image bytes.
        lines.push_back(frame.reg == m::kFlashDataRegister ? "4040=.." : WriteText(frame));
      }
    }
    return lines;
  }
  // Hooks that answer every question with yes, so no update waits on a prompt.
  ModuleUpdateHooks yes() {
    ModuleUpdateHooks hooks;
    hooks.ask = [](const QString&) { return true; };
    return hooks;
  }
};

TEST_F(ModuleProgramming, FirmwareGoesOnTheWireInTheModulesOrderAndIsVerified) {
  ASSERT_NO_FATAL_FAILURE(start(sim::ModuleKindId::Wqf00cm));
  // An odd image: one full block, then 37 bytes of which the module keeps 18 words.
  const auto image = ModuleImage(101);
  const QString file = firmwareFile("WQF00CM_Fw_C01x.qfw", image);
  ModuleUpdateHooks hooks = yes();
  ModuleReading before;
  // Keeps the first reading the hook receives; later calls find the fields already filled and
  // leave it alone.
  hooks.reading = [&before](const ModuleReading& r) {
    if (before.fields.empty()) before = r;
  };
  ASSERT_NO_FATAL_FAILURE(log());
  const ModuleUpdateResult result = RunModuleFirmwareUpdate(
      state->master, state->delays, ModuleKind::Ethernet, file, hooks, quick());
  EXPECT_EQ(result.outcome, ModuleUpdateOutcome::Updated) << result.message.toStdString();
  EXPECT_EQ(result.message, "Software update completed succesfully!");
  EXPECT_TRUE(before.completed);

  std::vector<std::string> lines = wire();
  // The comparison starts at the first read of 4063, whatever requests come before it.
  const auto start = std::find(lines.begin(), lines.end(), "R 4063");
  ASSERT_NE(start, lines.end());
  // Values are hex: the length 101 shows as 65, a full block of 32 words as 20, and the 37-byte
  // tail as 12, that is 18 words. The erase command 101 follows the length write. 4060 carries the
  // length first and the start address 0 later. The window ends with the first read after the
  // closing command 100.
  const std::vector<std::string> programming(start, start + 13);
  EXPECT_EQ(programming,
            (std::vector<std::string>{"R 4063", "4060=65", "4063=101", "R 4064", "4062=20",
                                      "4060=0", "4040=..", "4063=102", "4062=12", "4040=..",
                                      "4063=102", "4063=100", "R 4000"}));
  // Once it answers again, its checksum is read.
  EXPECT_NE(std::find(start, lines.end(), "R 40A0"), lines.end());
  // The 101-byte image leaves 100 bytes in the module, the 50 whole words it took.
  std::vector<uint8_t> kept(image.begin(), image.end() - 1);  // the odd byte is dropped
  EXPECT_EQ(module().firmwareImage(), kept);
  // The reported checksum must equal the one the test helper derives from what the simulator
  // received for this image.
  EXPECT_EQ(result.reported, testing::ReceivedChecksum(image));
}

// 65 bytes are one 64-byte block and a single byte that makes no word. A second block is still
// announced, with word count 0, and its data write is still sent. The module keeps 64 bytes.
TEST_F(ModuleProgramming, ProfibusWritesTheLastBlockEvenWithNoWordInIt) {
  ASSERT_NO_FATAL_FAILURE(start(sim::ModuleKindId::Profibus));
  const auto image = ModuleImage(65);
  const QString file = firmwareFile("ZAD.qfw", image, "ZAD00   ");
  ASSERT_NO_FATAL_FAILURE(log());
  const ModuleUpdateResult result = RunModuleFirmwareUpdate(
      state->master, state->delays, ModuleKind::Profibus, file, yes(), quick());
  EXPECT_EQ(result.outcome, ModuleUpdateOutcome::Updated) << result.message.toStdString();
  std::vector<std::string> lines = wire();
  const auto start = std::find(lines.begin(), lines.end(), "R 4063");
  ASSERT_NE(start, lines.end());
  EXPECT_EQ(std::vector<std::string>(start, start + 12),
            (std::vector<std::string>{"R 4063", "4060=41", "4063=101", "R 4064", "4062=20",
                                      "4060=0", "4040=..", "4063=102", "4062=0", "4040=..",
                                      "4063=102", "4063=100"}));
  EXPECT_EQ(module().firmwareImage().size(), 64u);
}

TEST_F(ModuleProgramming, BootUpdateIsCheckedByItsVersionWord) {
  ASSERT_NO_FATAL_FAILURE(start(sim::ModuleKindId::Wqf00cm));
  // A 20000-byte boot file with version word 0x0207; the result must report that same word.
  const QString file = bootFile("boot.bin", 20000, 0x0207);
  ASSERT_NO_FATAL_FAILURE(log());
  ModuleUpdateResult result =
      RunModuleBootUpdate(state->master, state->delays, ModuleKind::Ethernet, file, yes(), quick());
  EXPECT_EQ(result.outcome, ModuleUpdateOutcome::Updated) << result.message.toStdString();
  EXPECT_EQ(result.reported, 0x0207);
  std::vector<std::string> lines = wire();
  const auto first = std::find(lines.begin(), lines.end(), "R 4063");
  ASSERT_NE(first, lines.end());
  // No length and no start address: the erase, then only the block size.
  EXPECT_EQ(std::vector<std::string>(first, first + 5),
            (std::vector<std::string>{"R 4063", "4063=8001", "R 4064", "4062=20", "4040=.."}));
  // The boot run starts with command 8001 where firmware uses 101, and must also send 8000 where
  // firmware ends with 100.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "4063=8000"), lines.end());
  EXPECT_EQ(module().bootImage().size(), 20000u);
  // The QWV00 board takes the same boot programming, and has no firmware minimum.
  TearDown();
  sim::ModuleSetup board;
  board.kind = sim::ModuleKindId::Qwv00;
  // Firmware 0x0001 is below the V00r12 (0x0012) that an Ethernet module needs before its boot may
  // be updated. This run therefore shows the QWV00 board applies no such minimum.
  board.firmware = 0x0001;
  ASSERT_NO_FATAL_FAILURE(start(board));
  result = RunModuleBootUpdate(state->master, state->delays, ModuleKind::Qwv00,
                               bootFile("QWV00.bin", 16384, 0x0301), yes(), quick());
  EXPECT_EQ(result.outcome, ModuleUpdateOutcome::Updated) << result.message.toStdString();
}

TEST_F(ModuleProgramming, ChecksOfTheFileAgainstTheModule) {
  struct Case {
    sim::ModuleKindId kind;
    bool noFirmware;
    std::optional<uint16_t> firmware;
    bool boot;
    std::string name;
    const char* tag;
    ModuleUpdateOutcome outcome;
    const char* message;
  };
  const char* incompatible = "Not a valid DAV or WQF firmware for the connected drive!";
  // For WQF00CM the name matters. "C02x" gives configuration digit 2 and "short.qfw" gives 0, and
  // the default module refuses both, while "C01x" from the other tests is accepted. The versions
  // 0x0011 and 0x0012 sit on either side of V00r12.
  const Case cases[] = {
      {sim::ModuleKindId::Oxp00,
       false,
       {},
       false,
       "WQF00CM_Fw_C1x.qfw",
       "WQF00CM ",
       ModuleUpdateOutcome::Refused,
       incompatible},
      {sim::ModuleKindId::Oxp00,
       false,
       {},
       false,
       "DAV.qfw",
       "VAZ00   ",
       ModuleUpdateOutcome::Refused,
       incompatible},
      {sim::ModuleKindId::Dav,
       false,
       {},
       false,
       "WQF.qfw",
       "WQF00CM ",
       ModuleUpdateOutcome::Refused,
       incompatible},
      {sim::ModuleKindId::Wqf00cm,
       false,
       {},
       false,
       "WQF00CM_Fw_C02x.qfw",
       "WQF00CM ",
       ModuleUpdateOutcome::Refused,
       "Configuration Code Mismatch between board and firmware!"},
      {sim::ModuleKindId::Wqf00cm,
       false,
       {},
       false,
       "short.qfw",
       "WQF00CM ",
       ModuleUpdateOutcome::Refused,
       "Configuration Code Mismatch between board and firmware!"},
      // Without firmware there is no configuration code to match.
      {sim::ModuleKindId::Wqf00cm,
       true,
       {},
       false,
       "short.qfw",
       "WQF00CM ",
       ModuleUpdateOutcome::Updated,
       "Software update completed succesfully!"},
      {sim::ModuleKindId::Dav,
       false,
       {},
       false,
       "DAV.qfw",
       "VAZ00   ",
       ModuleUpdateOutcome::Updated,
       "Software update completed succesfully!"},
      {sim::ModuleKindId::Wqf00cm,
       false,
       {},
       false,
       "WQF.qfw",
       "ZAD00   ",
       ModuleUpdateOutcome::NotValidFile,
       "Not a valid DAV or WQF firmware!"},
      {sim::ModuleKindId::Dav,
       false,
       {},
       true,
       "boot.bin",
       "",
       ModuleUpdateOutcome::Refused,
       "Boot of DAV boards cannot be updated!"},
      {sim::ModuleKindId::Wqf00cm, false, 0x0011, true, "boot.bin", "",
       ModuleUpdateOutcome::Refused, "Firmware versions lower than V00r12 cannot update boot!"},
      {sim::ModuleKindId::Wqf00cm, false, 0x0012, true, "boot.bin", "",
       ModuleUpdateOutcome::Updated, "Software update completed succesfully!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(sim::moduleKindName(c.kind)) + " " + c.name);
    TearDown();
    sim::ModuleSetup setup;
    setup.kind = c.kind;
    setup.noFirmware = c.noFirmware;
    setup.firmware = c.firmware;
    ASSERT_NO_FATAL_FAILURE(start(setup));
    // Every run here goes through the Ethernet window, the Oxp00 and DAV kinds included. Boot
    // files are 300 bytes with version 0, and firmware images are 300 bytes.
    const ModuleUpdateResult result =
        c.boot ? RunModuleBootUpdate(state->master, state->delays, ModuleKind::Ethernet,
                                     bootFile(c.name, 300, 0), yes(), quick())
               : RunModuleFirmwareUpdate(state->master, state->delays, ModuleKind::Ethernet,
                                         firmwareFile(c.name, ModuleImage(300), c.tag), yes(),
                                         quick());
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.message, QString::fromLatin1(c.message));
    // A run that is refused or rejected must leave the module's firmware in place, unless the
    // module started without any.
    if (c.outcome != ModuleUpdateOutcome::Updated) {
      EXPECT_TRUE(module().hasFirmware() || c.noFirmware);
    }
  }
}

TEST_F(ModuleProgramming, ShortEmptyAndOversizedFilesAreRefusedBeforeAnyRequest) {
  ASSERT_NO_FATAL_FAILURE(start(sim::ModuleKindId::Qwv00));
  // The request count is taken before any file is tried; comparing it at the end shows that no
  // refusal reaches the line.
  const uint64_t before = simulator->requestCount();
  struct Case {
    QString path;
    bool boot;
    const char* message;
  };
  // Each file fails the checks shown in the Files tests: a tag with no trailer or image, no image
  // byte, more than the limit, an empty boot, a boot over its limit, and a path that was never
  // written.
  const Case cases[] = {
      {write("tiny.qfw", {'Q', 'W', 'V', '0', '0', ' ', ' ', ' '}), false,
       "Not a valid QWV00 firmware!"},
      {firmwareFile("none.qfw", {}, "QWV00   "), false, "Not a valid QWV00 firmware!"},
      {firmwareFile("huge.qfw", ModuleImage(kModuleFirmwareLimit - 9), "QWV00   "), false,
       "Not a valid QWV00 firmware!"},
      {write("empty.bin", {}), true, "Not a valid Boot!"},
      {write("huge.bin", ModuleImage(kModuleBootLimit + 1)), true, "Not a valid Boot!"},
      {QString::fromStdString(path("missing.bin")), true, "Not a valid Boot!"},
  };
  for (const Case& c : cases) {
    const ModuleUpdateResult result =
        c.boot ? RunModuleBootUpdate(state->master, state->delays, ModuleKind::Qwv00, c.path, yes(),
                                     quick())
               : RunModuleFirmwareUpdate(state->master, state->delays, ModuleKind::Qwv00, c.path,
                                         yes(), quick());
    EXPECT_EQ(result.outcome, ModuleUpdateOutcome::NotValidFile) << c.path.toStdString();
    EXPECT_EQ(result.message, QString::fromLatin1(c.message));
  }
  EXPECT_EQ(simulator->requestCount(), before);
}

TEST_F(ModuleProgramming, AVerificationThatDoesNotMatchIsNoSuccess) {
  ASSERT_NO_FATAL_FAILURE(start(sim::ModuleKindId::Qwv00));
  const auto image = ModuleImage(500);
  // The file claims the received checksum plus one, so the checksum after programming cannot equal
  // it. The result is NotVerified, with the claimed value named in its message.
  const uint16_t wrong = static_cast<uint16_t>(testing::ReceivedChecksum(image) + 1);
  ModuleUpdateResult result =
      RunModuleFirmwareUpdate(state->master, state->delays, ModuleKind::Qwv00,
                              firmwareFile("QWV00.qfw", image, "QWV00   ", wrong), yes(), quick());
  EXPECT_EQ(result.outcome, ModuleUpdateOutcome::NotVerified);
  EXPECT_FALSE(result.success());
  EXPECT_TRUE(result.message.contains(ChecksumText(wrong))) << result.message.toStdString();

  // A module that does not come back in time.
  TearDown();
  sim::ModuleSetup slow;
  slow.kind = sim::ModuleKindId::Qwv00;
  // The module needs 60 s to restart while the update waits only 500 ms for it, so the run ends in
  // NoAnswer.
  slow.restartTime = std::chrono::milliseconds(60000);
  ASSERT_NO_FATAL_FAILURE(start(slow));
  state->link.SingleAttempt = true;
  ModuleUpdateOptions options = quick();
  options.comeBackMs = 500;
  result = RunModuleFirmwareUpdate(state->master, state->delays, ModuleKind::Qwv00,
                                   firmwareFile("QWV00.qfw", image, "QWV00   "), yes(), options);
  EXPECT_EQ(result.outcome, ModuleUpdateOutcome::NoAnswer);
  EXPECT_EQ(result.message, "Not verified: the module did not answer after the update!");
}

TEST_F(ModuleProgramming, AnEraseThatIsNeverConfirmedEndsTheUpdate) {
  sim::ModuleSetup setup;
  setup.kind = sim::ModuleKindId::Qwv00;
  // With the erase failing, command 101 goes out twice and no data write follows. The result names
  // the erase as the flash failure.
  setup.eraseFails = true;
  ASSERT_NO_FATAL_FAILURE(start(setup));
  ASSERT_NO_FATAL_FAILURE(log());
  const ModuleUpdateResult result = RunModuleFirmwareUpdate(
      state->master, state->delays, ModuleKind::Qwv00,
      firmwareFile("QWV00.qfw", ModuleImage(200), "QWV00   "), yes(), quick());
  EXPECT_EQ(result.outcome, ModuleUpdateOutcome::FlashFailed);
  EXPECT_EQ(result.flash, ModuleFlashResult::EraseNotConfirmed);
  EXPECT_EQ(result.message, "Error downloading firmware!");
  const std::vector<std::string> lines = wire();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "4063=101"), 2);  // retried once
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "4040=.."), 0);
}

TEST_F(ModuleProgramming, AStopBetweenBlocksIsItsOwnResultAndLeavesTheBootLoader) {
  ASSERT_NO_FATAL_FAILURE(start(sim::ModuleKindId::Qwv00));
  int blocks = 0;
  ModuleUpdateHooks hooks = yes();
  // The stop hook counts its calls and answers true from the fourth on. 1000 bytes make 16 blocks:
  // 15 of 64 bytes and one of 40.
  hooks.stop = [&blocks] { return ++blocks > 3; };
  const ModuleUpdateResult result = RunModuleFirmwareUpdate(
      state->master, state->delays, ModuleKind::Qwv00,
      firmwareFile("QWV00.qfw", ModuleImage(1000), "QWV00   "), hooks, quick());
  EXPECT_EQ(result.outcome, ModuleUpdateOutcome::Stopped);
  EXPECT_FALSE(result.success());
  // After the stop the module holds no firmware, yet its boot loader answers and a full second
  // update succeeds.
  EXPECT_FALSE(module().hasFirmware());
  // The boot loader still answers and takes the next update.
  const ModuleReading r = ReadQwv00Board(state->master);
  EXPECT_TRUE(r.bootOnly);
  EXPECT_EQ(RunModuleFirmwareUpdate(state->master, state->delays, ModuleKind::Qwv00,
                                    firmwareFile("QWV00.qfw", ModuleImage(1000), "QWV00   "), yes(),
                                    quick())
                .outcome,
            ModuleUpdateOutcome::Updated);
}

TEST_F(ModuleProgramming, FaultsOnTheLineEndInAnErrorAndASecondUpdateSucceeds) {
  struct Case {
    const char* name;
    sim::FaultKind kind;
    double rate;
  };
  // Two faults, each tried on a fresh WQF00CM: a single dropped reply and noise at a rate of 0.3.
  const Case cases[] = {{"one dropped reply", sim::FaultKind::Drop, 0},
                        {"noise at 30 %", sim::FaultKind::Noise, 0.3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    ASSERT_NO_FATAL_FAILURE(start(sim::ModuleKindId::Wqf00cm));
    const auto image = ModuleImage(3000);
    const QString file = firmwareFile("WQF00CM_Fw_C01x.qfw", image);
    sim::Fault fault;
    fault.kind = c.kind;
    int requests = 0;
    // The fault starts among the blocks: at the reply to a block command, which the module
    // carries out once only, so a repeated one is refused.
    simulator->setRequestHook([&](uint8_t, uint8_t function, uint16_t address, uint16_t) {
      // Only writes to the command register are counted, and the fault is armed at the tenth. 3000
      // bytes make 46 full blocks and a 56-byte tail, so that write comes while blocks are still
      // being sent.
      if (function != 0x03 && address == m::kFlashCommandRegister && ++requests == 10) {
        // A positive rate turns on noise through setRate; the drop case uses injectNext with 1
        // instead.
        if (c.rate > 0)
          simulator->faults().setRate(fault, c.rate, 5);
        else
          simulator->faults().injectNext(fault, 1);
      }
    });
    ModuleUpdateResult result = RunModuleFirmwareUpdate(state->master, state->delays,
                                                        ModuleKind::Ethernet, file, yes(), quick());
    EXPECT_EQ(result.outcome, ModuleUpdateOutcome::FlashFailed);
    EXPECT_EQ(result.message, "Error downloading firmware!");
    // The hook and the faults are cleared before the second run, so only the first run meets the
    // faulty line.
    simulator->setRequestHook(nullptr);
    simulator->faults().clear();
    EXPECT_FALSE(module().hasFirmware());
    // Reachable in its boot loader, and a second update goes through.
    EXPECT_TRUE(ReadEthernetModule(state->master).bootOnly);
    result = RunModuleFirmwareUpdate(state->master, state->delays, ModuleKind::Ethernet, file,
                                     yes(), quick());
    EXPECT_EQ(result.outcome, ModuleUpdateOutcome::Updated) << result.message.toStdString();
    // 3000 is even, so unlike the 101-byte image the whole image is kept.
    EXPECT_EQ(module().firmwareImage(), image);
  }
}

// The module needs its pause after each data write and each block command whole: the
// request after one reaches it no sooner than the master's frame gap and the pause after the
// request before it, with the program's real waits.
TEST_F(ModuleProgramming, EveryBlockPauseReachesTheModuleWhole) {
  ASSERT_NO_FATAL_FAILURE(start(sim::ModuleKindId::Wqf00cm));
  // Scale 1 keeps the program's real waits, which the timing checks below measure.
  state->delays.setScale(1);
  ModuleFlashPlan plan = ModuleFirmwarePlan(QStringLiteral("Connecting to DAV"));
  // Zeroing the erase, setup and end waits leaves only the block pauses between the timed
  // requests.
  plan.eraseWaitMs = plan.setupWaitMs = plan.endWaitMs = 0;  // only the block pauses here
  struct Request {
    uint16_t address;
    std::chrono::steady_clock::time_point at;
  };
  std::mutex mutex;
  std::vector<Request> requests;
  // The hook records each request's register and arrival time, filling the list under the same
  // mutex the checks below take.
  simulator->setRequestHook([&](uint8_t, uint8_t, uint16_t address, uint16_t) {
    std::lock_guard lock(mutex);
    requests.push_back({address, std::chrono::steady_clock::now()});
  });
  // 5 * 64 + 21 = 341 bytes: five full blocks and a sixth of 10 words, which is why exactly six
  // data writes are expected.
  const auto image = ModuleImage(5 * 64 + 21);
  ASSERT_EQ(ProgramModuleFlash(state->master, state->delays, plan, image),
            ModuleFlashResult::Programmed);
  simulator->setRequestHook(nullptr);

  std::lock_guard lock(mutex);
  const auto isData = [](const Request& r) { return r.address == m::kFlashDataRegister; };
  const auto first = std::find_if(requests.begin(), requests.end(), isData);
  // The reverse search finds the last data write, and base() - 1 turns that reverse iterator back
  // into a forward one at the same element.
  const auto last = std::find_if(requests.rbegin(), requests.rend(), isData).base() - 1;
  ASSERT_NE(first, requests.end());
  ASSERT_EQ(std::count_if(first, last + 1, isData), 6);
  // Each gap must be at least the master's frame gap plus 2 ms.
  const auto least = std::chrono::milliseconds(SettingsFrameGapMs(state->settings) + 2);
  // From the first data write to the last block's command, each request is followed by a
  // pause, the last block's word count too.
  ASSERT_LT(last + 2, requests.end());
  for (auto request = first; request <= last + 1; ++request) {
    // Arrival times are taken where the simulator sees each request, so each gap is what the
    // module itself gets between two requests.
    EXPECT_GE(request[1].at - request->at, least)
        << "after request " << (request - requests.begin()) << " at " << std::hex
        << request->address;
  }
}

TEST_F(ModuleProgramming, TheImageOutlivesTheSimulatorThroughItsStateFile) {
  // The state file lives in its own test directory, so both starts below read and write the same
  // module state.
  const std::string stateFile = (testing::MakeTestDir("module-state") / "state.txt").string();
  sim::ModuleSetup setup;
  setup.kind = sim::ModuleKindId::Wqf00cm;
  ASSERT_NO_FATAL_FAILURE(start(setup, stateFile));
  const auto image = ModuleImage(777);
  ASSERT_EQ(RunModuleFirmwareUpdate(state->master, state->delays, ModuleKind::Ethernet,
                                    firmwareFile("WQF00CM_Fw_C01x.qfw", image), yes(), quick())
                .outcome,
            ModuleUpdateOutcome::Updated);
  ASSERT_EQ(StoreStationAlias(state->master, 42), 0);
  TearDown();
  // The second start from the same state file must bring back the image, minus its odd byte since
  // 777 is odd, and the alias 42 stored before the teardown.
  ASSERT_NO_FATAL_FAILURE(start(setup, stateFile));
  std::vector<uint8_t> kept(image.begin(), image.end() - 1);
  EXPECT_EQ(module().firmwareImage(), kept);
  const ModuleReading r = ReadEthernetModule(state->master);
  // The checksum field equals the checksum of the image as received, so the window reads the
  // restored image.
  EXPECT_EQ(r.field("FW_CK"), ChecksumText(testing::ReceivedChecksum(image)));
  // The alias shows here without powerCycle, so starting from the state file counts as the
  // switch-on the E²PROM tests below need.
  EXPECT_EQ(r.field("ETH_STATION_ALIAS"), "42");
}

// --- E²PROM settings ----------------------------------------------------------------------

class ModuleEeprom : public ModuleOnSimulator {};

TEST_F(ModuleEeprom, AliasShowsAfterASwitchOnAndTheRestoreBringsTheDefaultBack) {
  sim::ModuleSetup setup;
  setup.kind = sim::ModuleKindId::Wqf00cm;
  setup.eepromGuard = 0x12345678;
  ASSERT_NO_FATAL_FAILURE(start(setup));
  // Storing returns 0 on success, and the alias 513 stays hidden until the module is switched on
  // again.
  ASSERT_EQ(StoreStationAlias(state->master, 513), 0);
  EXPECT_EQ(ReadStationAlias(state->master), 0);  // not before the next switch-on
  module().powerCycle();
  EXPECT_EQ(ReadStationAlias(state->master), 513);

  state->link.SingleAttempt = true;
  // A guard one above the module's own is refused with 1. Only the exact 0x12345678 restores, and
  // the default alias 0 returns after the next switch-on.
  EXPECT_EQ(RestoreModuleEeprom(state->master, 0x12345679), 1);  // the wrong guard
  EXPECT_EQ(RestoreModuleEeprom(state->master, 0x12345678), 0);
  module().powerCycle();
  EXPECT_EQ(ReadStationAlias(state->master), 0);
}

// The integrated module restores through its own call, which takes no guard, and the stored alias
// 7 is gone after the next switch-on.
TEST_F(ModuleEeprom, TheIntegratedModuleTakesItsOwnCommand) {
  ASSERT_NO_FATAL_FAILURE(start(sim::ModuleKindId::Oxp00));
  ASSERT_EQ(StoreStationAlias(state->master, 7), 0);
  module().powerCycle();
  EXPECT_EQ(RestoreIntegratedEeprom(state->master), 0);
  module().powerCycle();
  EXPECT_EQ(ReadStationAlias(state->master), 0);
}

TEST(ModuleEepromGuard, ComesFromTheSettingsFile) {
  const auto dir = testing::MakeTestDir("module-guard");
  const QString path = QString::fromStdString((dir / "settings.ini").string());
  // Before the file exists there is no guard at all.
  EXPECT_FALSE(ModuleEepromGuard(path));
  struct Case {
    const char* text;
    std::optional<uint32_t> value;
  };
  // The value may be hex with 0x or plain decimal, and 305419896 is 0x12345678. A value over 32
  // bits, such as 0x100000000, gives no guard; so does text that is neither form, such as "12ab".
  const Case cases[] = {{"0x5EE0D0F7", 0x5EE0D0F7},
                        {"305419896", 0x12345678},
                        {"0x100000000", std::nullopt},
                        {"12ab", std::nullopt}};
  for (const Case& c : cases) {
    // Each case rewrites the whole file with only the DriveGuards section and its ModuleEeprom
    // key.
    std::ofstream(dir / "settings.ini") << "[DriveGuards]\nModuleEeprom=" << c.text << "\n";
    EXPECT_EQ(ModuleEepromGuard(path), c.value) << c.text;
  }
}

}  // namespace
}  // namespace tessar

namespace sim {
namespace {

TEST(SimulatedModuleSetup, ParsesTheModuleDescription) {
  std::string error;
  // The description is a kind followed by comma-separated options, flags standing alone and values
  // after '='.
  const auto setup =
      parseModuleSetup("qwv00,node=127,no-firmware,erase-fails,ee-guard=0x10,restart-ms=5", &error);
  ASSERT_TRUE(setup) << error;
  EXPECT_EQ(setup->kind, ModuleKindId::Qwv00);
  EXPECT_EQ(setup->node, 127);
  EXPECT_TRUE(setup->noFirmware);
  EXPECT_TRUE(setup->eraseFails);
  EXPECT_EQ(setup->eepromGuard, 0x10u);
  // restart-ms=5 becomes a restart time of 5 ms.
  EXPECT_EQ(setup->restartTime, std::chrono::milliseconds(5));
  // Rejected: an empty text, an unknown kind, node 0 (while 127 is accepted above), a
  // configuration of 70000, which does not fit 16 bits, a bare "boot" option and a firmware value
  // that is not a number.
  for (const char* bad : {"", "ethercat", "wqf00cm,node=0", "wqf00cm,config=70000", "wqf00cm,boot",
                          "wqf00cm,firmware=1x"}) {
    EXPECT_FALSE(parseModuleSetup(bad, &error)) << bad;
  }
}

}  // namespace
}  // namespace sim
