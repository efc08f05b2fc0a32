// "QX419 Window" against a simulated QX419 behind a real pseudo-terminal: the group operations
// in their order on the wire, where each stops, the Hall page going on past failures, the
// refusals of fields that hold no number, the status timer, and the configuration file.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "apps/qx419/TFormQX419.h"
#include "sim/Simulator.h"
#include "support/CommLogFrames.h"
#include "support/ProgramOnSimulator.h"
#include "support/QStringPrinting.h"
#include "support/TempDir.h"

namespace tessar::testing {
namespace {

// SetUp gives the simulator a QX419 at this node and points the link at it, so each request the
// window sends reaches this one model.
constexpr int kNode = 3;

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty vector, which
// then fails against any expected content.
std::vector<uint8_t> Bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The temporary stream is flushed and closed at the end of this statement, so the file is complete
// before anything opens it.
void Put(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// Looks up a field's description by its control name. setGain and setCommand take this
// description, not the widget.
const Qx419Field& Field(const char* control) {
  return *FindQx419Field(control);
}

// Every test builds a fresh simulator, program state, prompter and window. Register faults, typed
// text and prompt records therefore never carry from one test to the next.
class Qx419Window : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = MakeTestDir("qx419-window");
    sim::SimulatorOptions options;
    options.qx419Nodes = {kNode};
    // The model's time comes from `now`, so a test moves simulated time by storing a later value
    // instead of waiting.
    options.clock = [this] { return now.load(); };
    simulator = std::make_unique<sim::Simulator>(options);
    std::string error;
    // A failed start ends SetUp here with the simulator's own error text, before anything tries to
    // open its port.
    ASSERT_TRUE(simulator->start(&error)) << error;
    ASSERT_NO_FATAL_FAILURE(OpenProgramOn(simulator->ptyPath(), state, prompter));
    // This is set before the window is built on this state, so the window addresses the simulated
    // node.
    state->link.NodeId = kNode;
    window = std::make_unique<TFormQX419>(*state);
  }
  // Teardown runs in reverse order of building. The window built on *state goes first, then the
  // link and the state, and last the simulator the link talks to.
  void TearDown() override {
    window.reset();
    // If SetUp stopped early, state and simulator may be null. These checks let teardown run after
    // a failed start.
    if (state) state->master.CloseLink();
    state.reset();
    if (simulator) simulator->stop();
  }

  sim::Qx419Model& qx419() { return *simulator->qx419(kNode); }
  // EXPECT_NE records a failure that names the missing control, but the pointer is still returned
  // to the caller.
  QLineEdit* edit(const char* name) {
    auto* found = window->findChild<QLineEdit*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  QString text(const char* name) { return edit(name)->text(); }
  QString label(const QString& name) { return window->findChild<QLabel*>(name)->text(); }
  QCheckBox* online() { return window->findChild<QCheckBox*>("CheckBox1"); }

  // Each frame sent from here on is logged to a file in the test's directory, until sent() closes
  // it.
  void startLog() { ASSERT_TRUE(state->master.OpenLog((dir / "comm.log").string())); }
  std::vector<SentFrame> sent() {
    // The log is closed first, so everything written is on disk before ReadSentFrames parses it.
    state->master.CloseLog();
    return ReadSentFrames(dir / "comm.log");
  }
  // Reduces frames to their register numbers in the order they were sent, so the order on the wire
  // can be compared as a list.
  static std::vector<int> Registers(const std::vector<SentFrame>& frames) {
    std::vector<int> regs;
    for (const SentFrame& frame : frames)
      regs.push_back(frame.reg);
    return regs;
  }

  // Every request that touches `reg` goes unanswered, at once.
  void drop(int reg) {
    // With a single attempt, a dropped request fails on its first time-out. A test then sees
    // exactly one frame per failing register.
    state->link.SingleAttempt = true;
    sim::Fault fault;
    fault.kind = sim::FaultKind::Drop;
    simulator->faults().setRegisterFault(static_cast<uint16_t>(reg), fault);
  }

  void expectOneMessage(const QString& message) {
    // ASSERT stops the test unless there is exactly one record, so records()[0] below is never
    // read from an empty list.
    ASSERT_EQ(prompter->records().size(), 1u);
    EXPECT_EQ(prompter->records()[0].text, message);
    EXPECT_EQ(prompter->records()[0].caption, "System Message");
    EXPECT_EQ(prompter->records()[0].icon, PromptIcon::Error);
  }

  std::filesystem::path dir;
  // Tests store into this and the simulator's clock lambda reads it. Moving it forward moves the
  // model's time.
  std::atomic<sim::Qx419Model::Clock::time_point> now{sim::Qx419Model::Clock::now()};
  std::unique_ptr<sim::Simulator> simulator;
  ScriptedPrompter* prompter = nullptr;
  std::unique_ptr<AppState> state;
  std::unique_ptr<TFormQX419> window;
};

// These are the 32 parameter registers in the order Read All and Write All use them. Register 52
// sits between 12 and 13 and is the only one of its pair, because its two-word value goes as one
// request. An offset of 1000 gives the write registers.
std::vector<int> ParameterOrder(int offset) {
  std::vector<int> order = {2,  3,  11, 12, 52, 13, 15, 16, 17, 35, 50,  51,  20,  23,  70,  72,
                            74, 76, 81, 83, 85, 87, 90, 92, 96, 98, 100, 104, 110, 111, 112, 113};
  for (int& reg : order)
    reg += offset;
  return order;
}

TEST_F(Qx419Window, ReadAllReadsTheParametersInOrderThenTheHallPage) {
  startLog();
  EXPECT_EQ(window->readParameters(), 0);
  std::vector<int> expected = ParameterOrder(0);
  // The Hall page follows the parameters: 12 even registers from 130 to 152, then the 16
  // consecutive registers 154 to 169.
  for (int reg = 130; reg <= 152; reg += 2)
    expected.push_back(reg);
  for (int reg = 154; reg <= 169; ++reg)
    expected.push_back(reg);
  const std::vector<SentFrame> frames = sent();
  EXPECT_EQ(Registers(frames), expected);
  for (const SentFrame& frame : frames)
    EXPECT_EQ(frame.function, 3);
  EXPECT_TRUE(prompter->records().empty());
  // Registers 52/53 hold 0x86A0, 0x0001: low word first.
  EXPECT_EQ(qx419().reg(52), 0x86A0);
  EXPECT_EQ(qx419().reg(53), 0x0001);
  // The high word 0x0001 and the low word 0x86A0 make 0x186A0, which is 100000.
  EXPECT_EQ(text("Edit51"), "100000");
  EXPECT_EQ(text("Edit1"), "0001");
  EXPECT_EQ(text("Edit3"), "2300");
  EXPECT_EQ(text("Edit18"), "0.5");
  // 0.5 × 2^24 = 8388608. The label shows the raw integer behind the fraction in the edit.
  EXPECT_EQ(label("Edit18_Q24"), "(8388608)");
  EXPECT_EQ(text("Edit27"), "-0.15");
  EXPECT_EQ(text("Edit28"), "3");
  // 4194304 is a quarter of 2^24, and its degrees label reads 90.
  EXPECT_EQ(text("HES_CT3"), "4194304");
  EXPECT_EQ(label("HES_CT3_DEG"), "(90)");
  EXPECT_EQ(label("HES_CT0_DEG"), "(-90)");
  EXPECT_EQ(text("HES_PS0"), "5");
}

TEST_F(Qx419Window, ReadAllStopsAtTheFirstFailure) {
  // Register 52 is fifth in the order, after 2, 3, 11 and 12.
  drop(52);
  // Tells the prompter a message box is coming. expectOneMessage then checks its text, caption and
  // icon.
  prompter->expectMessage();
  EXPECT_EQ(window->readParameters(), 1);
  expectOneMessage("Unable to read data!");
  EXPECT_EQ(text("Edit4"), "45");  // register 12, before
  EXPECT_EQ(text("Edit51"), "");
  EXPECT_EQ(text("Edit5"), "");  // register 13, after
  // After a failure in the parameters, the Hall page is not read at all.
  EXPECT_EQ(text("HES_ST0"), "");
}

TEST_F(Qx419Window, TheHallPageGoesOnPastFailures) {
  ASSERT_EQ(window->readParameters(), 0);
  // The label is kept so the test can show that a failed Hall read leaves the degrees label
  // unchanged.
  const QString degrees = label("HES_ST2_DEG");
  // 134 is the third even Hall register and feeds HES_ST2.
  drop(134);
  EXPECT_EQ(window->readParameters(), 0);
  EXPECT_EQ(text("HES_ST2"), "????");
  EXPECT_EQ(label("HES_ST2_DEG"), degrees);
  EXPECT_EQ(text("HES_ST3"), "9786709");
  EXPECT_EQ(text("HES_NS7"), "0");
  // The drop on 134 is cleared first, so in this pass only 160 fails and HES_ST2 reads normally
  // again.
  simulator->faults().clear();
  drop(160);
  EXPECT_EQ(window->readParameters(), 0);
  EXPECT_EQ(text("HES_ST2"), "6990506");
  // 160 is the seventh of 154 to 169, so HES_PS6 fails while PS7 and the NS fields after it are
  // still read.
  EXPECT_EQ(text("HES_PS6"), "????");
  EXPECT_EQ(text("HES_PS7"), "0");
  EXPECT_EQ(text("HES_NS0"), "4");
  EXPECT_TRUE(prompter->records().empty());
}

TEST_F(Qx419Window, WriteAllWritesEveryParameterAThousandHigher) {
  ASSERT_EQ(window->readParameters(), 0);
  // A comma is accepted as the decimal separator.
  edit("Edit18")->setText("0,25");
  edit("Edit51")->setText("-5");
  // Lower-case hex digits are accepted; the register receives 0xA5.
  edit("Edit1")->setText("00a5");
  startLog();
  EXPECT_EQ(window->writeParameters(), 0);
  EXPECT_TRUE(prompter->records().empty());
  const std::vector<SentFrame> frames = sent();
  // Writes keep the read order, and each register is its read register plus 1000.
  EXPECT_EQ(Registers(frames), ParameterOrder(1000));
  // 0.25 = 0x00400000: 0x0000 to 1070, 0x0040 to 1071.
  const auto gain =
      std::find_if(frames.begin(), frames.end(), [](const SentFrame& f) { return f.reg == 1070; });
  ASSERT_NE(gain, frames.end());
  // Within each word the high byte is sent first, so 0x0000 becomes 00 00 and 0x0040 becomes 00
  // 40.
  EXPECT_EQ(gain->data, (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x40}));
  EXPECT_EQ(text("Edit18"), "0.25");  // the comma put back as a point
  // The model shows the written values at the read registers 70, 52 and 2.
  EXPECT_EQ(qx419().reg32(70), 4194304);
  EXPECT_EQ(qx419().reg32(52), -5);
  EXPECT_EQ(qx419().reg(2), 0xA5);
}

TEST_F(Qx419Window, WriteAllStopsAtTheFirstFailedWrite) {
  ASSERT_EQ(window->readParameters(), 0);
  edit("Edit4")->setText("46");  // 12, before the failure
  edit("Edit5")->setText("91");  // 13, after it
  // 1052 is the write register of Edit51, fifth in the write order.
  drop(1052);
  prompter->expectMessage();
  startLog();
  EXPECT_EQ(window->writeParameters(), 1);
  expectOneMessage("Unable to write data!");
  // Nothing after the failed 1052 is sent, so register 13 keeps 90 although 91 was typed.
  EXPECT_EQ(Registers(sent()), (std::vector<int>{1002, 1003, 1011, 1012, 1052}));
  EXPECT_EQ(qx419().reg(12), 46);
  EXPECT_EQ(qx419().reg(13), 90);
}

TEST_F(Qx419Window, AGainSetWritesItsReadRegisterThenReadsAll) {
  ASSERT_EQ(window->readParameters(), 0);
  edit("Edit17")->setText("-0,1");
  startLog();
  // Edit17's field is the gain at read register 72. The write goes there, not to 1072.
  EXPECT_EQ(window->setGain(Field("Edit17")), 0);
  const std::vector<SentFrame> frames = sent();
  ASSERT_FALSE(frames.empty());
  // Function 0x10 writes multiple registers. It is the only write; every frame after it is a read.
  EXPECT_EQ(frames[0].function, 0x10);
  // WriteText shows the register in hex: 0x48 is 72. -0.1 × 2^24 = -1677721.6 is stored as
  // -1677721, which is 0xFFE66667.
  EXPECT_EQ(WriteText(frames[0]), "48=6667FFE6");  // -1677721 = FFE6 6667, low word first
  std::vector<int> reads = Registers(frames);
  // Once the write is removed, the first 32 reads must be the full parameter order. Anything after
  // them is not checked here.
  reads.erase(reads.begin());
  EXPECT_EQ(std::vector<int>(reads.begin(), reads.begin() + 32), ParameterOrder(0));
  EXPECT_EQ(qx419().reg32(72), -1677721);
  // -1677721 / 2^24 ≈ -0.09999996. The edit shows the value read back, not the "-0,1" that was
  // typed.
  EXPECT_EQ(text("Edit17"), "-0.09999996");
  EXPECT_EQ(label("Edit17_Q24"), "(-1677721)");
}

TEST_F(Qx419Window, FieldsWithoutANumberAreRefusedBeforeAnythingIsWritten) {
  ASSERT_EQ(window->readParameters(), 0);
  // The command fields are filled from the controller as well, so each restored `before` text is a
  // valid number.
  ASSERT_EQ(window->readCommands(), 0);
  struct Case {
    const char* control;
    const char* typed;
    int (*act)(TFormQX419&);
    const char* named;
  };
  const Case cases[] = {
      {"Edit3", "23O0", [](TFormQX419& w) { return w.writeParameters(); }, "MotorParm.UrV"},
      {"Edit2", "XYZ", [](TFormQX419& w) { return w.writeParameters(); }, "ControlMode"},
      {"Edit31", "", [](TFormQX419& w) { return w.writeParameters(); }, "CanbusBaudRate"},
      {"Edit25", "128", [](TFormQX419& w) { return w.writeParameters(); }, "id.Kp"},
      {"Edit17", "abc", [](TFormQX419& w) { return w.setGain(Field("Edit17")); }, "puspd.Ki"},
      {"Edit15", "-128,5", [](TFormQX419& w) { return w.setGain(Field("Edit15")); }, "puspd.Kc"},
      {"Edit32", "1.5", [](TFormQX419& w) { return w.writeCommands(); }, "ref_motorRPM"},
      {"Edit35", "", [](TFormQX419& w) { return w.setCommand(Field("Edit35")); }, "CommandWord"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    // The current text is saved and put back at the end of the loop, so only one field is invalid
    // in each case.
    const QString before = text(c.control);
    edit(c.control)->setText(c.typed);
    prompter->clear();
    prompter->expectMessage();
    // The TxCount taken here shows that a refusal comes before any frame goes out.
    const int sent = state->link.TxCount;
    EXPECT_EQ(c.act(*window), 1);
    EXPECT_EQ(state->link.TxCount, sent);
    ASSERT_EQ(prompter->records().size(), 1u);
    // The message names the parameter, not the control, so this checks the mapping from control to
    // parameter name.
    EXPECT_TRUE(prompter->records()[0].text.contains(c.named))
        << prompter->records()[0].text.toStdString();
    EXPECT_EQ(prompter->records()[0].icon, PromptIcon::Error);
    // The page with the field comes to the front.
    EXPECT_TRUE(window->findChild<QTabWidget*>("PageControl")
                    ->currentWidget()
                    ->isAncestorOf(edit(c.control)) ||
                window->findChild<QWidget*>("GroupCommands")->isAncestorOf(edit(c.control)));
    edit(c.control)->setText(before);
  }
  // Nor is a file saved from such a field: no save dialog comes.
  edit("Edit12")->setText("1024x");
  prompter->clear();
  prompter->expectMessage();
  window->saveFile();
  // The one expected message was used, and no save-file answer was scripted.
  EXPECT_TRUE(prompter->allAnswered());
}

TEST_F(Qx419Window, CommandsGoInTheirOrderAndASetReadsThemBack) {
  edit("Edit32")->setText("700000");
  edit("Edit33")->setText("-1");
  edit("Edit35")->setText("0001");
  edit("Edit34")->setText("0");
  startLog();
  EXPECT_EQ(window->writeCommands(), 0);
  std::vector<SentFrame> frames = sent();
  std::vector<std::string> writes;
  for (const SentFrame& frame : frames)
    writes.push_back(WriteText(frame));
  // Four writes go in order to 500 (0x1F4), 502, 506 and 550. 700000 is 0x000AAE60 and goes low
  // word first as AE60000A. CommandWord and 550 take one word each.
  EXPECT_EQ(writes, (std::vector<std::string>{"1F4=AE60000A", "1F6=FFFFFFFF", "1FA=1", "226=0"}));
  EXPECT_EQ(qx419().reg32(500), 700000);

  edit("Edit35")->setText("0");
  edit("Edit32")->setText("123");  // not written by CommandWord's Set, and read back over
  startLog();
  EXPECT_EQ(window->setCommand(Field("Edit35")), 0);
  frames = sent();
  // The CommandWord Set writes only 506. It then reads back all four command registers: 500, 502,
  // 506 and 550.
  EXPECT_EQ(Registers(frames), (std::vector<int>{506, 500, 502, 506, 550}));
  EXPECT_EQ(frames[0].function, 0x10);
  EXPECT_EQ(text("Edit32"), "700000");
  EXPECT_EQ(text("Edit33"), "-1");
  // The command word is shown as four hex digits.
  EXPECT_EQ(text("Edit35"), "0000");
  EXPECT_TRUE(prompter->records().empty());
}

TEST_F(Qx419Window, OnlineShowsARunningMotor) {
  edit("Edit32")->setText("700000");
  edit("Edit33")->setText("0");
  edit("Edit35")->setText("1");
  edit("Edit34")->setText("0");
  ASSERT_EQ(window->writeCommands(), 0);
  // Simulated time moves on a second after the start command, before the box is checked.
  now = now.load() + std::chrono::seconds(1);
  online()->setChecked(true);
  EXPECT_TRUE(window->statusTimer().isActive());
  EXPECT_EQ(window->statusTimer().interval(), 500);
  // The ticks come from the test from here on.
  window->statusTimer().stop();
  // statusTick starts a reading, and waitForStatus blocks until it ends, so the checks below see
  // its values.
  window->statusTick();
  window->waitForStatus();
  EXPECT_EQ(text("Edit47"), "700000");
  EXPECT_EQ(text("Edit46"), "700000");
  EXPECT_EQ(text("Edit43"), "0403");
  EXPECT_TRUE(window->findChild<QCheckBox*>("BIT_EXT_OSC")->isChecked());
  EXPECT_EQ(text("Edit36"), "4000");
  EXPECT_TRUE(prompter->records().empty());
  // Stopped, the oscillator box clears with the next reading.
  edit("Edit35")->setText("0");
  ASSERT_EQ(window->setCommand(Field("Edit35")), 0);
  // Time moves on again after the stop, before the next reading.
  now = now.load() + std::chrono::seconds(2);
  window->statusTick();
  window->waitForStatus();
  EXPECT_EQ(text("Edit47"), "0");
  EXPECT_FALSE(window->findChild<QCheckBox*>("BIT_EXT_OSC")->isChecked());
}

TEST_F(Qx419Window, TheTimersReadsLeaveTheWindowFree) {
  // A slow controller: the tick returns while its reads are still under way.
  sim::Fault slow;
  slow.kind = sim::FaultKind::Delay;
  // A 150 ms delay on register 2000 makes the reading outlast the statusTick call.
  slow.delayMs = 150;
  simulator->faults().setRegisterFault(2000, slow);
  online()->setChecked(true);
  window->statusTimer().stop();
  const uint64_t before = simulator->requestCount();
  window->statusTick();
  // Still empty: statusTick returned before its reading finished.
  EXPECT_EQ(text("Edit36"), "");
  // A tick while a reading runs starts no second one.
  window->statusTick();
  window->waitForStatus();
  EXPECT_EQ(text("Edit36"), "4000");
  EXPECT_EQ(text("Edit50"), "0000");
  // There is exactly one request for each Qx419Status() entry, so the second tick started no
  // reading.
  EXPECT_EQ(simulator->requestCount() - before, Qx419Status().size());
  EXPECT_TRUE(prompter->records().empty());
}

TEST_F(Qx419Window, AStatusFailureWhileOnlineStopsTheTimerAfterOneMessage) {
  drop(2008);
  prompter->expectMessage();
  online()->setChecked(true);
  // Several ticks of the real timer would fit in this time.
  QTest::qWait(1700);
  window->waitForStatus();
  expectOneMessage("Unable to read data!");
  // After the failure the box is unchecked and the timer stopped, which is why later ticks add no
  // second message.
  EXPECT_FALSE(online()->isChecked());
  EXPECT_FALSE(window->statusTimer().isActive());
  EXPECT_EQ(text("Edit40"), "3250");  // filled before the failure
  EXPECT_EQ(text("Edit47"), "");
}

TEST_F(Qx419Window, ClosingTheWindowStopsTheStatusTimer) {
  // The window is shown, so close() goes through the window's own closing handling.
  window->show();
  online()->setChecked(true);
  window->close();
  EXPECT_FALSE(online()->isChecked());
  EXPECT_FALSE(window->statusTimer().isActive());
}

// A parameter set whose every value its field shows exactly.
std::vector<uint8_t> SampleFile() {
  Qx419Record record;
  const char* texts[][2] = {
      {"Edit1", "00A5"},      {"Edit2", "0003"},      {"Edit3", "2300"},   {"Edit4", "45"},
      {"Edit51", "-100000"},  {"Edit5", "90"},        {"Edit6", "1400"},   {"Edit7", "3000"},
      {"Edit8", "4"},         {"Edit9", "1"},         {"Edit10", "200"},   {"Edit11", "150"},
      {"Edit12", "1024"},     {"Edit13", "60"},       {"Edit18", "0.5"},   {"Edit17", "-0.1"},
      {"Edit16", "0"},        {"Edit15", "1.234567"}, {"Edit14", "127.5"}, {"Edit19", "-128"},
      {"Edit20", "3.25e-05"}, {"Edit21", "0.2"},      {"Edit22", "0.8"},   {"Edit23", "0.02"},
      {"Edit24", "0.15"},     {"Edit25", "12"},       {"Edit26", "-7.5"},  {"Edit27", "-0.15"},
      {"Edit28", "3"},        {"Edit29", "3"},        {"Edit30", "1"},     {"Edit31", "500"}};
  for (const auto& [control, text] : texts) {
    const Qx419Field& field = Field(control);
    const Qx419Entry entry = ParseQx419Field(field, text);
    // Each sample text must parse; a failure names its control.
    EXPECT_TRUE(entry) << control;
    // Gain fields are stored through setGain from entry.gain; every other field through setInteger
    // from entry.value.
    if (field.format == Qx419Format::Gain)
      record.setGain(field, entry.gain);
    else
      record.setInteger(field, *entry.value);
  }
  // The reserved words go back as they came.
  for (int i = 0; i < 4; ++i) {
    // No field in the list writes bytes 52 to 55 or 188 to 191. Distinct values there make any
    // change to them visible after a save.
    record.bytes[52 + i] = static_cast<uint8_t>(0xD0 + i);
    record.bytes[188 + i] = static_cast<uint8_t>(0xE0 + i);
  }
  return {record.bytes.begin(), record.bytes.end()};
}

TEST_F(Qx419Window, OpenAndSaveKeepTheFileByteForByte) {
  const std::vector<uint8_t> original = SampleFile();
  Put(dir / "in.Cfg419", original);
  // TxCount is taken before the open and compared after the save.
  const int sent = state->link.TxCount;
  prompter->answerOpenFile(QString::fromStdString((dir / "in.Cfg419").string()));
  window->openFile();
  EXPECT_EQ(text("Edit1"), "00A5");
  EXPECT_EQ(text("Edit51"), "-100000");
  EXPECT_EQ(text("Edit17"), "-0.1");
  EXPECT_EQ(text("Edit20"), "3.25e-05");
  // The status line reports how many bytes were read, here 192.
  EXPECT_TRUE(label("StatusLine").contains("192")) << label("StatusLine").toStdString();
  prompter->answerSaveFile(QString::fromStdString((dir / "out.Cfg419").string()));
  window->saveFile();
  // The bytes compared include the reserved words set in SampleFile.
  EXPECT_EQ(Bytes(dir / "out.Cfg419"), original);
  EXPECT_EQ(state->link.TxCount, sent);  // the controller is not asked
  EXPECT_EQ(prompter->records()[0].caption, "Open Configuration File");
  EXPECT_TRUE(prompter->records()[0].text.contains("*.Cfg419"));
  EXPECT_EQ(prompter->records()[1].caption, "Save Configuration File");
  // Only the two file dialogs were shown, with no message.
  EXPECT_EQ(prompter->records().size(), 2u);
}

TEST_F(Qx419Window, AShortFileChangesOnlyItsBytes) {
  const std::vector<uint8_t> original = SampleFile();
  Put(dir / "in.Cfg419", original);
  // Six bytes: the four of ConfigFlags and the low two of ControlMode.
  Put(dir / "short.Cfg419", {0x0F, 0, 0, 0, 0x22, 0});  // ConfigFlags, half of ControlMode
  prompter->answerOpenFile(QString::fromStdString((dir / "in.Cfg419").string()));
  window->openFile();
  prompter->answerOpenFile(QString::fromStdString((dir / "short.Cfg419").string()));
  window->openFile();
  EXPECT_TRUE(label("StatusLine").contains(" 6 ")) << label("StatusLine").toStdString();
  EXPECT_EQ(text("Edit1"), "000F");
  // The new low half 0x22 joins the high half 0x0000 kept from the first file, giving 0022.
  EXPECT_EQ(text("Edit2"), "0022");
  // Bytes past the sixth are untouched, so UrV keeps the first file's 2300.
  EXPECT_EQ(text("Edit3"), "2300");
  std::vector<uint8_t> expected = original;
  // The expected record is the first file with only its first six bytes replaced.
  std::copy_n(std::vector<uint8_t>{0x0F, 0, 0, 0, 0x22, 0}.begin(), 6, expected.begin());
  EXPECT_EQ(std::vector<uint8_t>(window->record().bytes.begin(), window->record().bytes.end()),
            expected);
}

TEST_F(Qx419Window, ASaveThatCannotBeMadeIsReported) {
  Put(dir / "in.Cfg419", SampleFile());
  prompter->answerOpenFile(QString::fromStdString((dir / "in.Cfg419").string()));
  window->openFile();
  prompter->clear();
  // The "gone" directory does not exist, so the file cannot be created there.
  prompter->answerSaveFile(QString::fromStdString((dir / "gone" / "out.Cfg419").string()));
  prompter->expectMessage();
  window->saveFile();
  ASSERT_EQ(prompter->records().size(), 2u);
  // Record 0 is the save dialog and record 1 the error message that follows it.
  EXPECT_EQ(prompter->records()[1].text, "Error Saving Configuration File!");
  EXPECT_EQ(prompter->records()[1].icon, PromptIcon::Error);
  // The failed save creates no directory.
  EXPECT_FALSE(std::filesystem::exists(dir / "gone"));
}

}  // namespace
}  // namespace tessar::testing
