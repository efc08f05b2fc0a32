// The "Capping Application" window against a simulated capper over a real pseudo-terminal,
// driven through its controls with a scripted prompter: the settings word and the analog
// fields, Get and Send on the wire, the double-click edits, the cycle and the debug values.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <algorithm>
#include <filesystem>

#include "app/AppState.h"
#include "motion/TFormCapping.h"
#include "sim/Simulator.h"
#include "support/CommLogFrames.h"
#include "support/Eventually.h"
#include "support/ProgramOnSimulator.h"
#include "support/ScriptedPrompter.h"
#include "support/TempDir.h"

namespace tessar::testing {
namespace {

using capping::SettingsControls;

constexpr int kNode = 4;

// Fixture running a simulated capper over the program's real link. The window reports graph tuning
// shown and closed through its hooks, which are counted here.
class CappingWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { dir = MakeTestDir("tessar-capping"); }
  // Teardown order is window, then link, then state, then simulator: the window refers to state,
  // and the link talks to the simulator.
  void TearDown() override {
    window.reset();
    if (state) state->master.CloseLink();
    state.reset();
    if (simulator) simulator->stop();
    std::filesystem::remove_all(dir);
  }

  // kTableVarelloV1 picks the VarelloV1 profile, any other table the V2 one. The node id and
  // object table are set before the window is built.
  void open(int table = kTableVarelloV2) {
    sim::DriveSetup drive;
    drive.node = kNode;
    drive.profile =
        table == kTableVarelloV1 ? sim::DriveProfileId::VarelloV1 : sim::DriveProfileId::VarelloV2;
    drive.capping = true;
    sim::SimulatorOptions options;
    options.drives = {drive};
    simulator = std::make_unique<sim::Simulator>(options);
    std::string error;
    ASSERT_TRUE(simulator->start(&error)) << error;
    ASSERT_NO_FATAL_FAILURE(OpenProgramOn(simulator->ptyPath(), state, prompter));
    state->link.NodeId = kNode;
    state->objects.SelectObjectTable(table);
    window = std::make_unique<TFormCapping>(
        *state, CappingHooks{[this] { ++tuningShown; }, [this] { ++tuningClosed; }});
    window->show();
  }

  template <typename T>
  T* child(const char* name) {
    T* found = window->findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  QString text(const char* name) { return child<QLineEdit>(name)->text(); }
  // Reads two words at reg and returns the link's last received value converted to uint32_t; the
  // read's own status is checked as a non-fatal expectation.
  uint32_t onDrive(int reg) {
    uint32_t value = 0;
    EXPECT_EQ(state->master.ReadNWords(kNode, reg, 2), 0);
    value = static_cast<uint32_t>(state->link.RxValue);
    return value;
  }
  void setControls(const SettingsControls& c) {
    child<QComboBox>("SET_B0_2")->setCurrentIndex(c.startBy);
    child<QComboBox>("SET_B3_5")->setCurrentIndex(c.fastSpeedIs);
    child<QComboBox>("SET_B6_8")->setCurrentIndex(c.currentLimitIs);
    child<QCheckBox>("SET_B9")->setChecked(c.faultReset);
    child<QCheckBox>("SET_B10")->setChecked(c.resetFollowing1);
    child<QCheckBox>("SET_B11")->setChecked(c.resetFollowing2);
  }
  // The registers of the requests of one function in the log of `action`.
  template <typename Action>
  std::vector<int> sentRegisters(int function, Action action) {
    // Logging runs only around the action, so only its frames are counted. Function 3 is a Modbus
    // read of holding registers and 16 a write of multiple registers.
    const auto log = dir / "comm.log";
    EXPECT_TRUE(state->master.OpenLog(log.string()));
    state->link.LogEnabled = true;
    action();
    state->master.CloseLog();
    state->link.LogEnabled = false;
    std::vector<int> regs;
    for (const SentFrame& frame : ReadSentFrames(log))
      if (frame.function == function) regs.push_back(frame.reg);
    return regs;
  }
  // The simulator drops what it would answer next, so the program's requests get no reply. Tests
  // shorten the first-byte timeout first so the failure comes quickly.
  void silenceDrive() {
    sim::Fault drop;
    drop.kind = sim::FaultKind::Drop;
    simulator->faults().injectNext(drop, 1000);
  }

  std::filesystem::path dir;
  std::unique_ptr<sim::Simulator> simulator;
  ScriptedPrompter* prompter = nullptr;
  std::unique_ptr<AppState> state;
  std::unique_ptr<TFormCapping> window;
  int tuningShown = 0;
  int tuningClosed = 0;
};

// Each control goes to its bits, and nothing else does: bits 12 and up stay 0 whatever the
// drive had there. The analog fields show while their drop-down is off item 0.
TEST_F(CappingWindowTest, SettingsWordFromItsSixControls) {
  ASSERT_NO_FATAL_FAILURE(open());
  struct Case {
    SettingsControls controls;
    uint32_t word;
    bool analog0, analog1;
  };
  // In case 1, start-by 1 in bits 0–2 gives 0x1, fast speed 1 in bits 3–5 gives 0x8, and fault
  // reset is bit 9 (0x200): 0x0209. In case 3, current limit 1 in bits 6–8 is 0x40 and
  // reset-following 1 is bit 10 (0x400): 0x0440. The first analog group follows the fast-speed
  // drop-down, the second the current-limit one.
  const Case cases[] = {
      {{1, 1, 0, true, false, false}, 0x0209, true, false},
      {{0, 0, 0, false, false, false}, 0x0000, false, false},
      {{0, 0, 1, false, true, false}, 0x0440, false, true},
      {{0, 0, 0, false, false, true}, 0x0800, false, false},
      {{1, 1, 1, true, true, true}, 0x0E49, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(capping::ComposeSettingsWord(c.controls), c.word);
    EXPECT_EQ(capping::SplitSettingsWord(c.word), c.controls);
    setControls(c.controls);
    for (const char* name : {"AN0_MIN_MV", "AN0_MAX_MV", "AN0_MIN_OUT", "AN0_MAX_OUT"})
      EXPECT_EQ(!child<QLineEdit>(name)->isHidden(), c.analog0) << name;
    for (const char* name : {"AN1_MIN_MV", "AN1_MAX_MV", "AN1_MIN_OUT", "AN1_MAX_OUT"})
      EXPECT_EQ(!child<QLineEdit>(name)->isHidden(), c.analog1) << name;
    window->sendToDrive();
    EXPECT_EQ(onDrive(34), c.word);
  }
  // High bits from the drive are dropped on the way back.
  uint32_t high = 0xF000'0209;
  // Writing 0xF0000209 straight to register 34 sets bits the window has no control for. Get must
  // drop them, so Send writes back only 0x0209.
  ASSERT_EQ(state->master.WriteNWords(kNode, 34, 2, &high), 0);
  window->getFromDrive();
  EXPECT_EQ(child<QComboBox>("SET_B0_2")->currentText(), "B0_In[2]");
  EXPECT_EQ(child<QComboBox>("SET_B3_5")->currentText(), "Analog_In[0]");
  EXPECT_TRUE(child<QCheckBox>("SET_B9")->isChecked());
  EXPECT_FALSE(child<QCheckBox>("SET_B10")->isChecked());
  EXPECT_FALSE(child<QLineEdit>("AN0_MIN_MV")->isHidden());
  window->sendToDrive();
  EXPECT_EQ(onDrive(34), 0x0209u);
}

// Get reads, and Send writes, the 38 registers in the list's order, leaving out the one the
// V2 table lacks (Feedback_Ka); hidden analog fields go too.
TEST_F(CappingWindowTest, GetAndSendOnTheWireInTheListsOrder) {
  ASSERT_NO_FATAL_FAILURE(open());
  // The parameter list has 38 registers, and 0x2806 is not on the V2 table, so 37 go out; the
  // assert keeps the list size in step.
  std::vector<int> expected(capping::kParameterList.begin(), capping::kParameterList.end());
  std::erase(expected, 0x2806);
  ASSERT_EQ(expected.size(), 37u);
  EXPECT_EQ(sentRegisters(3, [&] { window->getFromDrive(); }), expected);
  EXPECT_EQ(text("CURRENT_LIMIT"), "3000");  // the capper's own value
  EXPECT_EQ(text("FAST_SPEED"), "6000");
  EXPECT_FALSE(child<QLineEdit>("FEEDBACK_KA")->isEnabled());

  // All controls at item 0 hide the analog fields, yet their values still go out: AN0_MIN_MV lands
  // at register 36.
  setControls({});
  ASSERT_TRUE(child<QLineEdit>("AN0_MIN_MV")->isHidden());
  child<QLineEdit>("AN0_MIN_MV")->setText("123");
  child<QLineEdit>("CURRENT_BOOST")->setText("-5");
  EXPECT_EQ(sentRegisters(16, [&] { window->sendToDrive(); }), expected);
  EXPECT_EQ(onDrive(36), 123u);
  // Register 0 holds CURRENT_BOOST; reading it as signed shows that -5 went out in two's
  // complement.
  EXPECT_EQ(static_cast<int32_t>(onDrive(0)), -5);

  // A field that is no number stops Send before anything goes out.
  child<QLineEdit>("SLOW_SPEED")->setText("15OO");
  // "15OO" (with letters O) is no number, so Send sends nothing and its message names the text.
  prompter->expectMessage();
  EXPECT_TRUE(sentRegisters(16, [&] { window->sendToDrive(); }).empty());
  EXPECT_EQ(prompter->records().back().caption, "System Message");
  EXPECT_TRUE(prompter->records().back().text.contains("15OO"));
}

TEST_F(CappingWindowTest, DoubleClickEdits) {
  ASSERT_NO_FATAL_FAILURE(open());
  window->getFromDrive();
  struct Case {
    const char* field;
    int reg;
    const char* answer;
    bool written;
    const char* shown;
  };
  // "1C20H" is hexadecimal with an H suffix: 0x1C20 = 7200, shown in decimal. 70000 is over 65535,
  // the most one register holds.
  const Case cases[] = {
      {"CURRENT_LIMIT", 4, "3000", false, "3000"},  // unchanged: nothing written
      {"CURRENT_LIMIT", 4, "2500", true, "2500"},   // written and shown
      {"MASK_1", 16, "1C20H", true, "7200"},        // hexadecimal
      {"FEEDBACK_KT", 0x2815, "70000", false, ""},  // beyond one register: refused
      {"DELAY_XSTOP_MOTOR", 26, "12x", false, ""},  // no number: refused
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    prompter->clear();
    const QString before = text(c.field);
    prompter->answerInput(c.answer);
    // A refused answer brings a message; an answer equal to the field's text is left alone
    // silently.
    if (!c.written && std::string(c.answer) != before.toStdString()) prompter->expectMessage();
    const std::vector<int> writes =
        sentRegisters(16, [&] { QTest::mouseDClick(child<QLineEdit>(c.field), Qt::LeftButton); });
    EXPECT_TRUE(prompter->allAnswered());
    ASSERT_FALSE(prompter->records().empty());
    EXPECT_EQ(prompter->records()[0].caption, "Update Value");
    EXPECT_EQ(prompter->records()[0].text, "Insert Item New Value");
    // A write is one function-16 request to that row's register, or none.
    EXPECT_EQ(writes, c.written ? std::vector<int>{c.reg} : std::vector<int>{});
    EXPECT_EQ(text(c.field), c.written ? QString(c.shown) : before);
  }
  EXPECT_EQ(onDrive(4), 2500u);
  EXPECT_EQ(onDrive(16), 7200u);

  // A write the drive does not answer leaves the new value in the row.
  state->link.FirstByteTimeoutMs = 30;
  // The write of 1234 to G1 gets no answer, yet the window's parameter for register 12 keeps 1234.
  silenceDrive();
  prompter->clear();
  prompter->answerInput("1234").expectMessage();
  QTest::mouseDClick(child<QLineEdit>("G1"), Qt::LeftButton);
  EXPECT_EQ(prompter->records().back().text, "Unable to write data!");
  EXPECT_EQ(window->parameters().value(12), 1234);
}

TEST_F(CappingWindowTest, DebugFloatsInSevenDigits) {
  struct Case {
    uint32_t bits;
    const char* shown;
  };
  // Seven significant digits with trailing zeros trimmed: 1.0 prints as "1", 1e8 as "1e+08" and 0
  // as "0".
  for (const Case c :
       {Case{0x40490FDB, "3.141593"}, Case{0x3F800000, "1"}, Case{0x3DCCCCCD, "0.1"},
        Case{0x4CBEBC20, "1e+08"}, Case{0xC2F6E979, "-123.456"}, Case{0x00000000, "0"}}) {
    EXPECT_EQ(capping::FormatDebugFloat(c.bits), c.shown) << std::hex << c.bits;
  }
}

// The cycle runs from "Start"; the debug tab shows it moving while it is in front, read off
// the window's thread, and one failed read stops the refresh with one message.
TEST_F(CappingWindowTest, CycleAndDebugRefresh) {
  ASSERT_NO_FATAL_FAILURE(open());
  auto* tabs = child<QTabWidget>("PageControl1");
  EXPECT_EQ(tabs->currentIndex(), 0);
  EXPECT_EQ(tabs->tabText(0), "Cycle Sequence");
  EXPECT_EQ(tabs->tabText(4), "Debug");
  // Start writes 1 to register 24 and Stop writes 0; debug polling runs only while tab 4 is in
  // front.
  window->startCycle();
  EXPECT_EQ(onDrive(24), 1u);
  EXPECT_FALSE(window->debugPolling());
  tabs->setCurrentIndex(4);
  EXPECT_TRUE(window->debugPolling());
  // Polling happens off the window's thread; the wait pumps events in 10 ms steps until the first
  // values arrive.
  Eventually([&] { return !text("CAPPER_CYCLE_PHASE").isEmpty(); }, [] { QTest::qWait(10); });
  EXPECT_EQ(text("START_STOP_CICLO"), "1");
  EXPECT_EQ(text("DEBUG_FLOAT14"), "0.4");  // 1.2 Nm over 3 A
  EXPECT_EQ(text("AN0_OUT"), "7200");
  // A running cycle is somewhere in phases 1 to 6.
  const int phase = text("CAPPER_CYCLE_PHASE").toInt();
  EXPECT_GE(phase, 1);
  EXPECT_LE(phase, 6);
  window->graphTuning();
  EXPECT_EQ(tuningShown, 1);

  window->stopCycle();
  EXPECT_EQ(onDrive(24), 0u);
  tabs->setCurrentIndex(1);
  EXPECT_FALSE(window->debugPolling());
  tabs->setCurrentIndex(4);
  state->link.FirstByteTimeoutMs = 30;
  prompter->expectMessage();
  silenceDrive();
  // One failed read stops polling; waiting another 600 ms then shows that no further message came.
  Eventually([&] { return !window->debugPolling(); }, [] { QTest::qWait(10); });
  EXPECT_FALSE(window->debugPolling());
  QTest::qWait(600);
  ASSERT_EQ(prompter->records().size(), 1u);
  EXPECT_EQ(prompter->records()[0].text, "Unable to read data!");
  // Closing the window calls the second hook.
  window->close();
  EXPECT_EQ(tuningClosed, 1);
}

TEST_F(CappingWindowTest, OfflineGetGivesZerosAndStoreSaysSo) {
  ASSERT_NO_FATAL_FAILURE(open(kTableVarelloV1));
  window->getFromDrive();
  // The V1 table has FEEDBACK_KA, which shows the value read from register 0x2806.
  EXPECT_EQ(text("FEEDBACK_KA"), QString::number(window->parameters().value(0x2806).value_or(-1)));
  // Offline, Get sends no read and sets every listed parameter to 0.
  state->link.OfflineMode = true;
  EXPECT_TRUE(sentRegisters(3, [&] { window->getFromDrive(); }).empty());
  for (int reg : capping::kParameterList)
    EXPECT_EQ(window->parameters().value(reg), 0) << reg;
  EXPECT_EQ(text("CURRENT_LIMIT"), "0");
  state->link.OfflineMode = false;

  // storeInNvram reports success with an information icon.
  prompter->expectMessage();
  window->storeInNvram();
  EXPECT_EQ(prompter->records().back().text, "Drive Parameters stored in non volatile RAM!");
  EXPECT_EQ(prompter->records().back().icon, PromptIcon::Information);
}

}  // namespace
}  // namespace tessar::testing
