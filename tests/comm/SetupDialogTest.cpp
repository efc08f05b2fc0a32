// The setup dialog and the port list, driven through their controls, against the simulated
// bus on a pseudo-terminal and on loopback TCP.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/AppState.h"
#include "comm/TFormEnumerateComPort.h"
#include "comm/TSetup.h"
#include "sim/Simulator.h"
#include "support/ScriptedPrompter.h"
#include "support/TempDir.h"

namespace tessar::testing {
namespace {

// Each test gets its own config and runtime folders, a simulator that answers on both a
// pseudo-terminal and loopback TCP, and a dialog that is already shown. Every test therefore
// starts as a first run, with no settings file.
class SetupDialog : public ::testing::Test {
 protected:
  // The environment variables are set before AppState and TSetup are built. That way the settings
  // path and the runtime folder the port list reads both resolve inside the test directory.
  void SetUp() override {
    dir = MakeTestDir("tessar-setup");
    std::filesystem::create_directories(dir / "runtime");
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (dir / "runtime").c_str(), 1);

    sim::SimulatorOptions options;
    options.tcp = true;
    simulator = std::make_unique<sim::Simulator>(options);
    std::string error;
    ASSERT_TRUE(simulator->start(&error)) << error;
    // Register 0x4000 of bank 1 gets a known value, so a read over either channel has something to
    // compare against.
    simulator->bank(1).set(0x4000, 0x1234);

    // AppState owns the prompter. The raw pointer is kept only to script answers and read the
    // records, and it stays valid until state is reset in TearDown.
    auto owned = std::make_unique<ScriptedPrompter>();
    prompter = owned.get();
    state = std::make_unique<AppState>(std::move(owned));
    portList = std::make_unique<TFormEnumerateComPort>();
    // TSetup holds the state and the port list by reference, so both must outlive it. The member
    // order and TearDown keep that true.
    setup = std::make_unique<TSetup>(*state, *portList);
    setup->show();
  }

  // Teardown runs in reverse order of construction. The dialog and port list go first because they
  // refer to the state. The link and log close before the state is destroyed and before the
  // simulator on the other end of the line stops. The folder is removed last.
  void TearDown() override {
    setup.reset();
    portList.reset();
    state->master.CloseLink();
    state->master.CloseLog();
    state.reset();
    simulator->stop();
    std::filesystem::remove_all(dir);
  }

  // Looks a control up by object name among the dialog's children. A missing name records a
  // failure that names it, but null is still returned, so the caller's dereference ends that test.
  template <typename T>
  T* control(const char* name) {
    T* found = setup->findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  QComboBox* port() { return control<QComboBox>("ComboPort"); }
  QLineEdit* edit(const char* name) { return control<QLineEdit>(name); }
  void clickStart() { control<QPushButton>("ButtonStart")->click(); }

  // Starts from zeroed settings rather than the defaults. A field the file does not hold then
  // reads as zero, which keeps saved values apart from defaults.
  CommSettings savedSettings() {
    CommSettings settings = ZeroCommSettings();
    LoadCommSettings(settings, CommSettingsPath());
    return settings;
  }

  std::filesystem::path dir;
  std::unique_ptr<sim::Simulator> simulator;
  ScriptedPrompter* prompter = nullptr;
  std::unique_ptr<AppState> state;
  std::unique_ptr<TFormEnumerateComPort> portList;
  std::unique_ptr<TSetup> setup;
};

// With no settings file, the dialog must show serial RTU, the Ethernet group hidden and a default
// in every field.
TEST_F(SetupDialog, FirstRunShowsTheDefaults) {
  EXPECT_EQ(setup->windowTitle(), "Setup Serial  Interface");
  EXPECT_EQ(port()->currentText(), "/dev/ttyS0");
  EXPECT_EQ(control<QComboBox>("ComboBaud")->currentText(), "57600");
  EXPECT_EQ(control<QComboBox>("ComboBaud")->count(), 11);
  EXPECT_EQ(control<QComboBox>("ComboFormat")->currentText(), "8N1");
  EXPECT_FALSE(control<QCheckBox>("CheckHalfDuplex")->isChecked());
  EXPECT_EQ(edit("EditTimeoutAnswer")->text(), "1000");
  EXPECT_EQ(edit("EditTimeoutChars")->text(), "100");
  EXPECT_TRUE(control<QRadioButton>("RadioRtu")->isChecked());
  EXPECT_TRUE(control<QGroupBox>("GroupSerial")->isVisible());
  EXPECT_FALSE(control<QGroupBox>("GroupEthernet")->isVisible());
  EXPECT_EQ(edit("EditIpAddress")->text(), "192.168.58.110");
  EXPECT_EQ(edit("EditIpAddress")->maxLength(), 16);
  EXPECT_EQ(edit("EditTcpPort")->text(), "502");
  EXPECT_TRUE(control<QRadioButton>("RadioTcp")->isEnabled());
}

// Baud index 7 and both timeouts are checked in three places: on the link, in the saved file, and
// in how the line behaves afterwards.
TEST_F(SetupDialog, StartOpensTheChosenPortAndSavesTheSettings) {
  port()->setEditText(QString::fromStdString(simulator->ptyPath()));
  control<QComboBox>("ComboBaud")->setCurrentIndex(7);
  edit("EditTimeoutAnswer")->setText("700");
  edit("EditTimeoutChars")->setText("0");
  clickStart();

  EXPECT_TRUE(prompter->records().empty());
  EXPECT_FALSE(setup->isVisible());
  EXPECT_EQ(setup->result(), QDialog::Accepted);
  EXPECT_TRUE(state->link.LinkOpen);
  EXPECT_FALSE(state->link.LinkUnavailable);
  EXPECT_EQ(state->link.FirstByteTimeoutMs, 700);
  EXPECT_EQ(state->link.InterByteTimeoutMs, 0);

  const CommSettings saved = savedSettings();
  EXPECT_EQ(SerialDevicePath(saved), simulator->ptyPath());
  EXPECT_EQ(saved.baudIndex, 7);
  EXPECT_EQ(saved.interByteTimeoutMs, 0);  // stored as typed

  // With "Timeout Chars" at 0 a reply ends after its first byte.
  state->link.SingleAttempt = true;
  // SingleAttempt allows only one try. The result 1, where a good read returns 0, together with an
  // RxCount of 1, shows that the reply was cut off after its first byte.
  EXPECT_EQ(state->master.ReadNWords(1, 0x4000, 1), 1);
  EXPECT_EQ(state->link.RxCount, 1);
  // The next showing puts the default back in the field.
  setup->show();
  EXPECT_EQ(edit("EditTimeoutChars")->text(), "100");
  EXPECT_EQ(port()->currentText(), QString::fromStdString(simulator->ptyPath()));
}

// An open failure is reported through the prompter, yet the dialog is still accepted, with the
// link marked unavailable instead of open.
TEST_F(SetupDialog, PortThatCannotBeOpenedMarksTheLinkUnavailable) {
  port()->setEditText("/dev/ttyUSB63");
  prompter->expectMessage();
  clickStart();
  ASSERT_EQ(prompter->records().size(), 1u);
  EXPECT_EQ(prompter->records()[0].caption, "System Message");
  EXPECT_EQ(prompter->records()[0].text, "Error Opening COM Port!");
  EXPECT_EQ(prompter->records()[0].icon, PromptIcon::Error);
  EXPECT_TRUE(state->link.LinkUnavailable);
  EXPECT_FALSE(state->link.LinkOpen);
  EXPECT_EQ(setup->result(), QDialog::Accepted);  // the program goes on
  // Every serial request now fails at once.
  EXPECT_EQ(state->master.ReadNWords(1, 0x4000, 1), 1);
  // A TxCount of 0 shows the request never reached the line.
  EXPECT_EQ(state->link.TxCount, 0);
}

// The TCP radio swaps which group is visible. The second half keeps the TCP channel and changes
// only the port, so a failed connection gives its own message and leaves the link unavailable.
TEST_F(SetupDialog, ModbusTcpToTheSimulatorAndToNobody) {
  control<QRadioButton>("RadioTcp")->click();
  EXPECT_FALSE(control<QGroupBox>("GroupSerial")->isVisible());
  EXPECT_TRUE(control<QGroupBox>("GroupEthernet")->isVisible());
  edit("EditIpAddress")->setText("127.0.0.1");
  edit("EditTcpPort")->setText(QString::number(simulator->tcpPort()));
  clickStart();
  EXPECT_TRUE(prompter->records().empty());
  EXPECT_TRUE(state->link.LinkOpen);
  ASSERT_EQ(state->master.ReadNWords(1, 0x4000, 1), 0);
  EXPECT_EQ(state->link.RxValue, 0x1234);
  // Choosing TCP is stored as channel 1 in the settings file.
  EXPECT_EQ(savedSettings().channel, 1);

  setup->show();
  EXPECT_TRUE(control<QRadioButton>("RadioTcp")->isChecked());
  edit("EditTcpPort")->setText("1");
  prompter->expectMessage();
  clickStart();
  ASSERT_EQ(prompter->records().size(), 1u);
  EXPECT_EQ(prompter->records()[0].text, "Unable to contact Host!");
  EXPECT_TRUE(state->link.LinkUnavailable);
}

// Ticking CheckLog makes Start ask for a save file through the prompter before the link opens.
// That question is the one record expected here.
TEST_F(SetupDialog, ActivateLogWritesTheHeaderOrSaysWhyNot) {
  port()->setEditText(QString::fromStdString(simulator->ptyPath()));
  control<QCheckBox>("CheckLog")->setChecked(true);
  const std::string log = (dir / "MODBUS_LOG.txt").string();
  prompter->answerSaveFile(QString::fromStdString(log));
  clickStart();
  ASSERT_EQ(prompter->records().size(), 1u);
  EXPECT_EQ(prompter->records()[0].caption, "Save Log File");
  EXPECT_TRUE(state->link.LogEnabled);
  ASSERT_EQ(state->master.ReadNWords(1, 0x4000, 1), 0);
  std::ifstream file(log, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  // Finding the header at position 0 checks that the header opens the file, including its CR CR LF
  // and blank CR LF line.
  EXPECT_EQ(text.str().rfind("--TESSAR MODBUS MONITOR COMMUNICATION LOG FILE--\r\r\n\r\n", 0), 0u);
  EXPECT_NE(text.str().find("Read N Words (03): Id: 1 Reg: 4000 Words: 1"), std::string::npos);

  // Confirming again closes that log; a log that cannot be created is refused.
  prompter->clear();
  setup->show();
  // A path inside folders that do not exist cannot be created. The save-file answer and the error
  // message are both recorded, in that order, which gives two records.
  prompter->answerSaveFile(QString::fromStdString((dir / "no" / "such" / "log.txt").string()))
      .expectMessage();
  clickStart();
  ASSERT_EQ(prompter->records().size(), 2u);
  EXPECT_EQ(prompter->records()[1].text, "Error Opening Log File!");
  // After the refusal the box is cleared and logging is off, so the earlier log is not kept open
  // either.
  EXPECT_FALSE(control<QCheckBox>("CheckLog")->isChecked());
  EXPECT_FALSE(state->link.LogEnabled);
}

TEST_F(SetupDialog, PortListShowsTheSimulatorAndADoubleClickPicksIt) {
  const std::string device = simulator->ptyPath();
  // A running simulator announces its port; here the test plays its part.
  std::filesystem::create_directories(dir / "runtime" / "tessar-sim");
  // The announcement file is named after this process's id and holds the device path followed by a
  // newline, which is the form the port list reads from the runtime folder.
  std::ofstream(dir / "runtime" / "tessar-sim" / std::to_string(::getpid())) << device << "\n";

  auto* list = portList->findChild<QListWidget*>("PortList");
  ASSERT_NE(list, nullptr);
  const QString line = QString::fromStdString(device) + " : Available";
  // Holding the device open through a second TSerial makes refresh list it as In Use. After Close
  // the same path is expected as Available.
  TSerial holder;
  ASSERT_TRUE(holder.Open(device, 57600));
  portList->refresh();
  EXPECT_EQ(list->findItems(QString::fromStdString(device) + " : In Use", Qt::MatchExactly).size(),
            1);
  holder.Close();

  // The timer fires only once an event loop runs. The test relies on the ButtonPorts click below
  // not returning until the list closes, so the double click happens inside that list and its
  // choice is already in ComboPort when the click returns.
  QTimer::singleShot(0, [&] {
    const auto items = list->findItems(line, Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1) << "the simulator's port is not listed as available";
    emit list->itemDoubleClicked(items.first());
  });
  control<QToolButton>("ButtonPorts")->click();
  EXPECT_EQ(port()->currentText(), QString::fromStdString(device));
}

TEST_F(SetupDialog, OddStoredValuesAndOddInput) {
  // A stored port index beyond the list is the first port.
  CommSettings stored = DefaultCommSettings();
  // Index 300 lies beyond any list of ports the dialog offers.
  stored.portIndex = 300;
  ASSERT_TRUE(SaveCommSettings(stored, CommSettingsPath()));
  // Hiding and showing again makes the dialog reload the settings file just written.
  setup->hide();
  setup->show();
  EXPECT_EQ(port()->currentText(), "/dev/ttyS0");

  // A device path that does not fit the record is refused, and nothing is saved.
  port()->setEditText("/dev/serial/by-id/usb-FTDI_USB_RS485_cable-if00-port0");
  prompter->expectMessage();
  clickStart();
  ASSERT_EQ(prompter->records().size(), 1u);
  // The stored record holds device paths of at most 23 characters, and this one is longer. Start
  // refuses it, the dialog stays open, and the file keeps the index 300 written above.
  EXPECT_NE(prompter->records()[0].text.indexOf("longer than 23 characters"), -1);
  EXPECT_TRUE(setup->isVisible());
  EXPECT_EQ(savedSettings().portIndex, 300);

  prompter->clear();
  prompter->expectMessage();
  // The TCP help button shows the suggested ports as an information prompt, with the numbers
  // padded so the colons line up.
  control<QToolButton>("ButtonTcpHelp")->click();
  EXPECT_EQ(prompter->records()[0].text,
            "Suggested TCP Ports:\n502     : MODBUS TCP Standard\n64738 : KORA TCP Port #2\n"
            "64739 : KORA TCP Port #3");
  EXPECT_EQ(prompter->records()[0].icon, PromptIcon::Information);
}

// With no main window shown, Exit rejects the dialog. Even with a field changed, no settings file
// is written and no link is opened.
TEST_F(SetupDialog, ExitAtStartUpEndsTheDialogWithoutSaving) {
  edit("EditTimeoutAnswer")->setText("4321");
  control<QPushButton>("ButtonExit")->click();
  EXPECT_EQ(setup->result(), QDialog::Rejected);
  EXPECT_FALSE(std::filesystem::exists(CommSettingsPath()));
  EXPECT_FALSE(state->link.LinkOpen);
}

// Once the main window is visible, both channel radios are disabled but the port can still be
// changed. Exit then only hides the dialog, leaves the main window up and saves nothing.
TEST_F(SetupDialog, WithTheMainWindowVisibleTheChannelTypeIsFixed) {
  QWidget mainWindow;
  mainWindow.show();
  setup->setMainWindow(&mainWindow);
  setup->hide();
  setup->show();
  EXPECT_FALSE(control<QRadioButton>("RadioRtu")->isEnabled());
  EXPECT_FALSE(control<QRadioButton>("RadioTcp")->isEnabled());
  EXPECT_TRUE(port()->isEnabled());
  edit("EditTimeoutAnswer")->setText("4321");
  control<QPushButton>("ButtonExit")->click();
  EXPECT_FALSE(setup->isVisible());
  EXPECT_TRUE(mainWindow.isVisible());
  EXPECT_FALSE(std::filesystem::exists(CommSettingsPath()));  // nothing saved or reopened
}

}  // namespace
}  // namespace tessar::testing
