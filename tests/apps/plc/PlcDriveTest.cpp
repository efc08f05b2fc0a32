// The kvPLC project on the wire, against a simulated Varello drive that runs the kvPLC
// runtime, over a real pseudo-terminal: the download in its three forms, the bounded wait
// for the store, the runtime's block order and memory, and the project's variables.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PlcProjectText.h"
#include "app/AppState.h"
#include "apps/plc/PlcDownload.h"
#include "apps/plc/PlcProject.h"
#include "objects/ObjectTables.h"
#include "sim/NvState.h"
#include "sim/Simulator.h"
#include "support/ProgramOnSimulator.h"
#include "support/TempDir.h"

namespace tessar::plc {
namespace {

using namespace std::chrono_literals;

class PlcOnDrive : public ::testing::Test {
 protected:
  static constexpr int kNode = 3;

  void start(std::chrono::milliseconds storeBusy = 100ms) {
    sim::DriveSetup drive;
    drive.node = kNode;
    drive.profile = sim::DriveProfileId::VarelloV2;
    drive.storeTime = 0ms;
    drive.resetTime = 50ms;
    drive.kvplc = true;
    drive.kvplcStoreBusy = storeBusy;
    sim::SimulatorOptions options;
    options.drives = {drive};
    simulator = std::make_unique<sim::Simulator>(options);
    std::string error;
    ASSERT_TRUE(simulator->start(&error)) << error;
    ASSERT_NO_FATAL_FAILURE(testing::OpenProgramOn(simulator->ptyPath(), state, prompter));
    state->objects.SelectObjectTable(kTableVarelloV2);
  }
  void TearDown() override {
    if (state) state->master.CloseLink();
    state.reset();
    if (simulator) simulator->stop();
  }

  ModbusMaster& master() { return state->master; }
  sim::DriveModel& drive() { return *simulator->drive(kNode); }
  uint16_t reg(int address) {
    uint16_t value = 0;
    EXPECT_EQ(drive().readRegisters(static_cast<uint16_t>(address), 1, &value), 0)
        << std::hex << address;
    return value;
  }
  int32_t reg32(int address) {
    return static_cast<int32_t>(uint32_t{reg(address)} << 16 | reg(address + 1));
  }
  void set(int address, std::vector<uint16_t> words) {
    ASSERT_EQ(drive().writeRegisters(static_cast<uint16_t>(address),
                                     static_cast<uint16_t>(words.size()), words.data()),
              0)
        << std::hex << address;
  }
  // The project name stored in the drive: UTF-16 little-endian in the bytes of 0x5900.
  void storeName(std::u16string name) {
    std::vector<uint16_t> words(16, 0);
    for (size_t i = 0; i < name.size() && i < 16; ++i)
      words[i] = static_cast<uint16_t>((name[i] & 0xFF) << 8 | name[i] >> 8);
    set(0x5900, words);
  }

  static CompiledProject Compiled(CompiledForm form, int code) {
    CompiledProject p;
    // The user variable's record comes first in the file but is written after the others.
    p.records = {{6, 1, 0x1017, 2000},  // Profile_Velocity, as a user variable's record
                 {0, 2, 0x1017, 1000},  // Profile_Velocity
                 {6, 3, 200, 77},       // User_Long_Var[100]
                 {2, 4, 0x7777, 5},     // a register the dictionary lacks
                 {6, 5, 0x5801, 5}};    // a block row: refused without an exchange
    p.program.resize(ProgramAreaBytes(form, code));
    for (size_t i = 0; i < p.program.size(); ++i)
      p.program[i] = static_cast<uint8_t>(i * 31 + i / 256);
    return p;
  }

  // The program's waits, much shorter.
  static void ShortWait(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms / 20)); }

  std::unique_ptr<sim::Simulator> simulator;
  testing::ScriptedPrompter* prompter = nullptr;
  std::unique_ptr<AppState> state;
  AppDictionary dictionary{DictionaryEdition::A};
};

TEST_F(PlcOnDrive, DownloadInEachForm) {
  struct Case {
    CompiledForm form;
    int code;
    int blocks;
    int maximum;  // with the 5 records
  };
  for (const Case& c : {Case{CompiledForm::Normal, 0x490, 128, 5 + 4346},
                        Case{CompiledForm::Short, 0x490, 22, 5 + 954},
                        Case{CompiledForm::Short, 0x4A0, 31, 5 + 1242}}) {
    SCOPED_TRACE(c.blocks);
    ASSERT_NO_FATAL_FAILURE(start());
    set(0x5984, {1});  // the PLC runs an older program
    set(0x1017, {0, 1});
    const CompiledProject project = Compiled(c.form, c.code);
    DownloadOptions options;
    options.node = kNode;
    options.form = c.form;
    options.configCode = c.code;
    int last = -1;
    int maximum = 0;
    bool monotonic = true;
    DownloadCallbacks callbacks;
    callbacks.wait = ShortWait;
    callbacks.progress = [&](int value, int max) {
      monotonic = monotonic && value >= last;
      last = value;
      maximum = max;
    };
    const DownloadResult r = DownloadPlcProject(master(), dictionary, project, options, callbacks);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(dictionary.edition(), DictionaryEdition::B);
    EXPECT_TRUE(monotonic);
    EXPECT_EQ(maximum, c.maximum);
    EXPECT_EQ(last, c.maximum);
    EXPECT_EQ(r.firmwareWord, reg(0x40BB));

    // The records by group: the user variables' last. Both were stored.
    EXPECT_EQ(reg32(0x1017), 2000);
    EXPECT_EQ(reg32(200), 77);
    std::this_thread::sleep_for(150ms);  // the drive comes back from its reset
    const sim::NvImage image = drive().nvImage();
    EXPECT_EQ(image.registers.at(0x1018), 2000);
    // The blocks in order, the area's last 20 bytes not sent.
    const auto sent = static_cast<size_t>(c.blocks) * 64;
    EXPECT_EQ(sent + 20, project.program.size());
    EXPECT_EQ(image.plcProgram,
              std::vector<uint8_t>(project.program.begin(), project.program.begin() + sent));
    // The reset restarted the PLC, which the download had stopped.
    EXPECT_EQ(reg(0x5984), 1);
    EXPECT_EQ(reg(0x2207), 0);
    TearDown();
  }
}

TEST_F(PlcOnDrive, TheWaitForTheStoreFollowsTheBusyBitAndIsBounded) {
  // Busy for a while: the download waits, counting 3 a poll.
  ASSERT_NO_FATAL_FAILURE(start(300ms));
  const CompiledProject project = Compiled(CompiledForm::Short, 0x490);
  DownloadOptions options;
  options.node = kNode;
  options.form = CompiledForm::Short;
  int busyPolls = 0;
  int last = 0;
  DownloadCallbacks callbacks;
  callbacks.wait = [](int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms == 100 ? 20 : 0));
  };
  callbacks.progress = [&](int value, int) {
    busyPolls += value - last == 3;
    last = value;
  };
  DownloadResult r = DownloadPlcProject(master(), dictionary, project, options, callbacks);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_GE(busyPolls, 3);
  TearDown();

  // Busy for longer than the bound: the download fails before any block.
  ASSERT_NO_FATAL_FAILURE(start(60s));
  set(0x5984, {1});
  options.storeTimeoutMs = 1000;
  callbacks.progress = {};
  const auto began = std::chrono::steady_clock::now();
  r = DownloadPlcProject(master(), dictionary, project, options, callbacks);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("storing"), std::string::npos) << r.error;
  EXPECT_LT(std::chrono::steady_clock::now() - began, 20s);
  EXPECT_TRUE(drive().nvImage().plcProgram.empty());
  EXPECT_EQ(reg(0x5984), 0);  // the PLC stays stopped
}

TEST_F(PlcOnDrive, AStopRequestEndsTheDownload) {
  ASSERT_NO_FATAL_FAILURE(start());
  const CompiledProject project = Compiled(CompiledForm::Normal, 0x490);
  DownloadOptions options;
  options.node = kNode;
  int waits = 0;
  DownloadCallbacks callbacks;
  callbacks.wait = [&](int) { ++waits; };
  callbacks.stopRequested = [&] { return waits >= 10; };
  const DownloadResult r = DownloadPlcProject(master(), dictionary, project, options, callbacks);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.stopped);
  EXPECT_LT(drive().nvImage().plcProgram.size(), 128u * 64);
}

TEST_F(PlcOnDrive, TheRuntimeTakesBlocksInOrderOnlyAndKeepsThem) {
  ASSERT_NO_FATAL_FAILURE(start());
  dictionary.setEdition(DictionaryEdition::B);
  std::vector<uint8_t> block(64);
  const auto send = [&](int pointer, uint8_t fill) {
    std::fill(block.begin(), block.end(), fill);
    if (dictionary.WriteRow(master(), kNode, kRowProgramBlockPtr, static_cast<uint32_t>(pointer)) !=
        0)
      return 1;
    return dictionary.WriteRow(master(), kNode, kRowProgramBlock, block);
  };
  EXPECT_EQ(send(0, 0xA0), 0);
  EXPECT_EQ(send(2, 0xA2), 1);  // block 1 comes first
  EXPECT_EQ(send(1, 0xA1), 0);
  EXPECT_EQ(send(1, 0xA1), 1);  // no block twice
  // Built whole: GCC 12's -O3 sees an insert at the end as writing out of bounds.
  std::vector<uint8_t> expected(128, 0xA1);
  std::fill_n(expected.begin(), 64, 0xA0);
  EXPECT_EQ(drive().nvImage().plcProgram, expected);

  // Kept in the state file and taken back from it.
  const auto dir = testing::MakeTestDir("plc-state");
  const std::string file = (dir / "state.txt").string();
  std::string error;
  ASSERT_TRUE(sim::writeNvState(file, {{kNode, "varello-v2", drive().nvImage()}}, &error)) << error;
  std::vector<sim::NvSection> sections;
  ASSERT_TRUE(sim::readNvState(file, &sections, &error)) << error;
  ASSERT_EQ(sections.size(), 1u);
  EXPECT_EQ(sections[0].image.plcProgram, expected);
  // A new program starts at pointer 0.
  EXPECT_EQ(send(0, 0xB0), 0);
  EXPECT_EQ(drive().nvImage().plcProgram, std::vector<uint8_t>(64, 0xB0));
}

TEST_F(PlcOnDrive, VariablesGoToAndComeFromTheDrive) {
  ASSERT_NO_FATAL_FAILURE(start());
  const auto dir = testing::MakeTestDir("plc-vars");
  testing::ProjectText text;
  text.name = u"Line3";
  text.descriptions = {{"0", u"Speed"}, {"1", u"Length"}, {"80", u"Ratio"}};
  const auto path = dir / "line3.tsplc";
  std::ofstream(path) << text.text();
  PlcProject project;
  ASSERT_EQ(project.Load(path, state->objects, state->watchList), "");

  storeName(u"Other");
  ASSERT_EQ(project.ReadStoredName(master(), kNode), 0);
  EXPECT_EQ(project.StoredNameMismatch(),
            "The Project stored in the drive is not same currently loaded!\nProject Stored: Other");
  storeName(u"Line3");
  ASSERT_EQ(project.ReadStoredName(master(), kNode), 0);
  EXPECT_EQ(project.StoredNameMismatch(), "");

  // Rows: variables 0 and 1 in the working grid (variable 2 has no description), float 128
  // in the mechanical one.
  set(0, {0, 9});
  EXPECT_NE(project.SendToDrive(master(), kNode, {"5", "-6"}, {"x"}).find("User_Float_Var[0]"),
            std::string::npos);
  EXPECT_EQ(reg32(0), 9);  // nothing written
  ASSERT_EQ(project.SendToDrive(master(), kNode, {"5", "-6"}, {"1,5"}), "");
  EXPECT_EQ(reg32(0), 5);
  EXPECT_EQ(reg32(2), -6);
  EXPECT_EQ(reg32(0x100), std::bit_cast<int32_t>(1.5f));

  const PlcProject::GetResult got = project.GetFromDrive(master(), kNode);
  ASSERT_EQ(got.error, "");
  EXPECT_EQ(got.working, (std::vector<std::string>{"5", "-6"}));
  EXPECT_EQ(got.mechanical, std::vector<std::string>{"1.5000"});
  EXPECT_EQ(project.workingText(0), "0");  // the working values stay

  ASSERT_EQ(PlcProject::StoreInNvram(master(), kNode), 0);
  EXPECT_EQ(drive().nvImage().registers.at(0x0001), 5);

  // The monitor's values move while the PLC runs.
  sim::NvImage image = drive().nvImage();
  image.plcProgram.assign(128, 1);
  drive().loadNvImage(image);
  const auto first = PlcProject::ReadMonitor(master(), kNode);
  ASSERT_TRUE(first);
  std::this_thread::sleep_for(100ms);
  const auto second = PlcProject::ReadMonitor(master(), kNode);
  ASSERT_TRUE(second);
  EXPECT_NE(first->currentPosition, second->currentPosition);
  EXPECT_EQ(second->targetPosition, 100000);
  EXPECT_EQ(second->targetSpeed, 1500);
}

}  // namespace
}  // namespace tessar::plc
