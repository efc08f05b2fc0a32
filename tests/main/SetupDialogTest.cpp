// The setup dialog and the port list, driven through their controls, against the simulated
// bus on a pseudo-terminal and on loopback TCP.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <QValidator>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "PortHolderProcess.h"
#include "app/AppState.h"
#include "comm/SerialPortList.h"
#include "main/TFormEnumerateComPort.h"
#include "main/TSetup.h"
#include "sim/Simulator.h"
#include "support/PtyPair.h"
#include "support/QStringPrinting.h"
#include "support/ScriptedPrompter.h"
#include "support/SimProcess.h"
#include "support/TempDir.h"

namespace tessar::testing {
namespace {

// tessar-sim as the technician starts it, with a link for its pseudo-terminal.
class SimulatorProcess {
 public:
  // Stopping in the destructor means a test that fails half way still leaves no simulator process
  // running.
  ~SimulatorProcess() { stop(); }

  // Starts it and waits until its link is there and it has announced itself.
  bool start(const std::string& link) {
    // The process serves node 1 with 0x1234 preset at register 0x4000, the value the tests read
    // back over its link.
    if (!process_.start({"--pty", link, "--node", "1", "--set", "4000=0x1234"})) return false;
    // A running simulator announces itself by a file named after its pid in the tessar-sim folder
    // under XDG_RUNTIME_DIR, which SetUp points into the test's own directory.
    const std::filesystem::path announcement =
        std::filesystem::path(std::getenv("XDG_RUNTIME_DIR")) / "tessar-sim" /
        std::to_string(process_.pid());
    // Checks up to 100 times, 50 ms apart, so about 5 s at most, until the link exists and the
    // announcement file has content; the error_code overloads keep a missing file from throwing.
    for (int i = 0; i < 100; ++i) {
      std::error_code ignored;
      if (std::filesystem::exists(link, ignored) &&
          std::filesystem::file_size(announcement, ignored) > 0) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  void stop() {
    // A process that never started has no positive pid, so there is nothing to signal; otherwise
    // SIGTERM is sent and its exit awaited, so a following start never overlaps with it.
    if (process_.pid() <= 0) return;
    process_.signal(SIGTERM);
    process_.waitExit();
  }

 private:
  SimProcess process_;
};

class SetupDialog : public ::testing::Test {
 protected:
  // Config and runtime folders point into a fresh per-test directory, so saved settings and
  // announcements of one test never reach another and the user's own settings stay untouched.
  void SetUp() override {
    dir = MakeTestDir("tessar-setup");
    std::filesystem::create_directories(dir / "runtime");
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (dir / "runtime").c_str(), 1);

    sim::SimulatorOptions options;
    options.tcp = true;
    // An in-process simulator with TCP on serves both a pseudo-terminal and a TCP port; node 1
    // gets 0x1234 at register 0x4000, so a read over either link can be checked.
    simulator = std::make_unique<sim::Simulator>(options);
    std::string error;
    ASSERT_TRUE(simulator->start(&error)) << error;
    simulator->bank(1).set(0x4000, 0x1234);

    auto owned = std::make_unique<ScriptedPrompter>();
    prompter = owned.get();
    // AppState owns the prompter; the raw pointer is kept to script answers and read the records.
    state = std::make_unique<AppState>(std::move(owned));
    portList = std::make_unique<TFormEnumerateComPort>();
    setup = std::make_unique<TSetup>(*state, *portList);
    // The dialog is shown at once, so every test begins with it as a first run presents it.
    setup->show();
  }

  // Torn down in dependency order: the dialog before the port list and the state it refers to, the
  // link and log closed before the state goes, then the simulator and the directory.
  void TearDown() override {
    setup.reset();
    portList.reset();
    state->master.CloseLink();
    state->master.CloseLog();
    state.reset();
    simulator->stop();
    std::filesystem::remove_all(dir);
  }

  template <typename T>
  T* control(const char* name) {
    T* found = setup->findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  QComboBox* port() { return control<QComboBox>("ComboPort"); }
  QLineEdit* edit(const char* name) { return control<QLineEdit>(name); }
  void clickStart() { control<QPushButton>("ButtonStart")->click(); }

  // Lists a device in the port list, as a running simulator announces its own.
  void announce(const std::string& device) {
    std::filesystem::create_directories(dir / "runtime" / "tessar-sim");
    std::ofstream(dir / "runtime" / "tessar-sim" / std::to_string(::getpid())) << device << "\n";
  }
  // Returns the one item whose text matches exactly; null when none or several match.
  QListWidgetItem* portListLine(const QString& text) {
    auto* list = portList->findChild<QListWidget*>("PortList");
    const auto items = list->findItems(text, Qt::MatchExactly);
    return items.size() == 1 ? items.first() : nullptr;
  }
  QString portListAdvice() { return portList->findChild<QLabel*>("Advice")->text(); }

  // Starts from zeroed settings and loads the saved file over them, so a test can check what Start
  // wrote; without a saved file the fields stay zero.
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

TEST_F(SetupDialog, FirstRunShowsTheDefaults) {
  EXPECT_EQ(setup->windowTitle(), "Setup Serial  Interface");
  EXPECT_EQ(port()->currentText(), "/dev/ttyS0");
  EXPECT_EQ(control<QComboBox>("ComboBaud")->currentText(), "57600");
  // The speed box holds eleven rates.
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

TEST_F(SetupDialog, StartOpensTheChosenPortAndSavesTheSettings) {
  port()->setEditText(QString::fromStdString(simulator->ptyPath()));
  // Speed index 7 with "Timeout Chars" 0, which stands for that speed's default inter-byte
  // timeout, InterByteDefaultTable[7].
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
  // "Timeout Chars" 0 is the default of the chosen speed at once, not only on the next showing.
  EXPECT_EQ(state->link.InterByteTimeoutMs, InterByteDefaultTable[7]);

  const CommSettings saved = savedSettings();
  EXPECT_EQ(SerialDevicePath(saved), simulator->ptyPath());
  EXPECT_EQ(saved.baudIndex, 7);
  EXPECT_EQ(saved.interByteTimeoutMs, InterByteDefaultTable[7]);

  // So a reply is read whole, not cut after its first byte.
  state->link.SingleAttempt = true;
  ASSERT_EQ(state->master.ReadNWords(1, 0x4000, 1), 0);
  EXPECT_EQ(state->link.RxValue, 0x1234);
  // Shown again, the inter-byte field reads 100 and the port field keeps the pseudo-terminal
  // chosen before.
  setup->show();
  EXPECT_EQ(edit("EditTimeoutChars")->text(), "100");
  EXPECT_EQ(port()->currentText(), QString::fromStdString(simulator->ptyPath()));
}

TEST_F(SetupDialog, PortThatCannotBeOpenedMarksTheLinkUnavailable) {
  // A port that cannot be opened brings one error message and marks the link unavailable instead
  // of open.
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
  EXPECT_EQ(state->link.TxCount, 0);
}

TEST_F(SetupDialog, ModbusTcpToTheSimulatorAndToNobody) {
  // Choosing TCP hides the serial group and shows the Ethernet group.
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
  // TCP is saved as channel 1; the serial default checked elsewhere is 0.
  EXPECT_EQ(savedSettings().channel, 1);

  setup->show();
  EXPECT_TRUE(control<QRadioButton>("RadioTcp")->isChecked());
  // Nothing answers on port 1 of the loopback address, so Start reports the host unreachable and
  // marks the link unavailable.
  edit("EditTcpPort")->setText("1");
  prompter->expectMessage();
  clickStart();
  ASSERT_EQ(prompter->records().size(), 1u);
  EXPECT_EQ(prompter->records()[0].text, "Unable to contact Host!");
  EXPECT_TRUE(state->link.LinkUnavailable);
}

TEST_F(SetupDialog, ActivateLogWritesTheHeaderOrSaysWhyNot) {
  port()->setEditText(QString::fromStdString(simulator->ptyPath()));
  // With the log box ticked Start asks for a file through a save dialog, which the prompter
  // answers with a path in the test directory.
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
  // rfind at position 0 succeeds only when the header opens the file; the header line ends with CR
  // CR LF and is followed by an empty line.
  EXPECT_EQ(text.str().rfind("--TESSAR MODBUS MONITOR COMMUNICATION LOG FILE--\r\r\n\r\n", 0), 0u);
  // Each request is logged with its function code, node id, hex register and word count.
  EXPECT_NE(text.str().find("Read N Words (03): Id: 1 Reg: 4000 Words: 1"), std::string::npos);

  // Confirming again closes that log; a log that cannot be created is refused.
  prompter->clear();
  setup->show();
  // answerSaveFile returns the prompter, so expectMessage chains; a path in a missing folder
  // cannot be created, so the second record is the error, the box is unticked and logging is off.
  prompter->answerSaveFile(QString::fromStdString((dir / "no" / "such" / "log.txt").string()))
      .expectMessage();
  clickStart();
  ASSERT_EQ(prompter->records().size(), 2u);
  EXPECT_EQ(prompter->records()[1].text, "Error Opening Log File!");
  EXPECT_FALSE(control<QCheckBox>("CheckLog")->isChecked());
  EXPECT_FALSE(state->link.LogEnabled);
}

TEST_F(SetupDialog, PortListShowsTheSimulatorAndADoubleClickPicksIt) {
  const std::string device = simulator->ptyPath();
  // A running simulator announces its port; here the test plays its part.
  std::filesystem::create_directories(dir / "runtime" / "tessar-sim");
  std::ofstream(dir / "runtime" / "tessar-sim" / std::to_string(::getpid())) << device << "\n";

  auto* list = portList->findChild<QListWidget*>("PortList");
  ASSERT_NE(list, nullptr);
  const QString line = QString::fromStdString(device) + " : Available";
  // A second TSerial holding the port makes the refresh report it "In Use"; closing it lets the
  // later listing show it "Available".
  TSerial holder;
  ASSERT_TRUE(holder.Open(device, 57600));
  portList->refresh();
  EXPECT_EQ(list->findItems(QString::fromStdString(device) + " : In Use", Qt::MatchExactly).size(),
            1);
  holder.Close();

  // ButtonPorts opens the port list modally, so the double click is queued to run inside its event
  // loop; choosing a line puts its device into the port field.
  QTimer::singleShot(0, [&] {
    const auto items = list->findItems(line, Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1) << "the simulator's port is not listed as available";
    emit list->itemDoubleClicked(items.first());
  });
  control<QToolButton>("ButtonPorts")->click();
  EXPECT_EQ(port()->currentText(), QString::fromStdString(device));
}

TEST_F(SetupDialog, APortListNamesTheLinkThatASimulatorAnnounces) {
  const std::string device = simulator->ptyPath();
  const std::string link = (dir / "drive").string();
  // A symlink to the pseudo-terminal is announced on the second line, after the device, so the
  // list names it in parentheses.
  std::filesystem::create_symlink(device, link);
  const auto folder = dir / "runtime" / "tessar-sim";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / std::to_string(::getpid())) << device << "\n" << link << "\n";
  // Another simulator (pid 1 is always there) whose "link" leads elsewhere: not named.
  const int other = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::grantpt(other), 0);
  ASSERT_EQ(::unlockpt(other), 0);
  const std::string otherDevice = ::ptsname(other);
  std::ofstream(folder / "1") << otherDevice << "\n/dev/null\n";

  // A named link appears as "device (link)" in both the list and the port field.
  const QString label = QString::fromStdString(device + " (" + link + ")");
  auto* list = portList->findChild<QListWidget*>("PortList");
  ASSERT_NE(list, nullptr);
  portList->refresh();
  EXPECT_EQ(list->findItems(QString::fromStdString(otherDevice) + " : Available", Qt::MatchExactly)
                .size(),
            1);
  QTimer::singleShot(0, [&] {
    const auto items = list->findItems(label + " : Available", Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1) << "the simulator's link is not named";
    emit list->itemDoubleClicked(items.first());
  });
  control<QToolButton>("ButtonPorts")->click();
  EXPECT_EQ(port()->currentText(), label);

  // The setup keeps the link, as chosen, and opens the device behind it.
  clickStart();
  EXPECT_TRUE(prompter->records().empty());
  EXPECT_TRUE(state->link.LinkOpen);
  // The saved path is the link, not the device it resolved to at the time.
  EXPECT_EQ(SerialDevicePath(savedSettings()), link);
  ASSERT_EQ(state->master.ReadNWords(1, 0x4000, 1), 0);
  EXPECT_EQ(state->link.RxValue, 0x1234);
  ::close(other);
}

TEST_F(SetupDialog, ARestartedSimulatorIsFoundAgainAtItsLink) {
  // A link typed in, longer than the record's reserved bytes.
  const std::string link = (dir / "bench-drive").string();
  ASSERT_GT(link.size(), 23u);
  auto bench = std::make_unique<SimulatorProcess>();
  ASSERT_TRUE(bench->start(link));
  // Hiding and showing again reloads the port field, which now offers the link the started
  // simulator announced.
  setup->hide();
  setup->show();
  // canonical resolves the link to the pseudo-terminal it leads to at this moment.
  const std::string device = std::filesystem::canonical(link).string();
  const QString label = QString::fromStdString(device + " (" + link + ")");
  EXPECT_GE(port()->findText(label), 0) << "the port field does not name the link";

  port()->setEditText(QString::fromStdString(link));
  clickStart();
  ASSERT_TRUE(prompter->records().empty());
  ASSERT_TRUE(state->link.LinkOpen);
  EXPECT_EQ(SerialDevicePath(savedSettings()), link);
  ASSERT_EQ(state->master.ReadNWords(1, 0x4000, 1), 0);

  // The simulator stops and starts again, on whatever device it gets this time.
  state->master.CloseLink();
  bench->stop();
  bench = std::make_unique<SimulatorProcess>();
  ASSERT_TRUE(bench->start(link));
  // The restarted simulator may get another pseudo-terminal, so the expected label uses the link's
  // new target; the field finds it because the saved setting is the link.
  const std::string newDevice = std::filesystem::canonical(link).string();
  setup->show();
  EXPECT_EQ(port()->currentText(), QString::fromStdString(newDevice + " (" + link + ")"));
  clickStart();
  EXPECT_TRUE(prompter->records().empty());
  EXPECT_TRUE(state->link.LinkOpen);
  ASSERT_EQ(state->master.ReadNWords(1, 0x4000, 1), 0);
  EXPECT_EQ(state->link.RxValue, 0x1234);
  state->master.CloseLink();
}

TEST_F(SetupDialog, OddStoredValuesAndOddInput) {
  // A stored port index beyond the list is the first port.
  CommSettings stored = DefaultCommSettings();
  // Port index 300 lies past the port list, so the field falls back to the first port.
  stored.portIndex = 300;
  ASSERT_TRUE(SaveCommSettings(stored, CommSettingsPath()));
  setup->hide();
  setup->show();
  EXPECT_EQ(port()->currentText(), "/dev/ttyS0");

  // A device path beyond any sense is refused, and nothing is saved.
  port()->setEditText("/dev/serial/by-id/" + QString(300, 'x'));
  prompter->expectMessage();
  clickStart();
  ASSERT_EQ(prompter->records().size(), 1u);
  EXPECT_NE(prompter->records()[0].text.indexOf("longer than 255 characters"), -1);
  EXPECT_TRUE(setup->isVisible());
  EXPECT_EQ(savedSettings().portIndex, 300);

  prompter->clear();
  prompter->expectMessage();
  // The TCP help button shows the suggested ports as an information message, not an error.
  control<QToolButton>("ButtonTcpHelp")->click();
  EXPECT_EQ(prompter->records()[0].text,
            "Suggested TCP Ports:\n502     : MODBUS TCP Standard\n64738 : KORA TCP Port #2\n"
            "64739 : KORA TCP Port #3");
  EXPECT_EQ(prompter->records()[0].icon, PromptIcon::Information);
}

// Input that is not what its field takes: refused at "&Start" with a message, and nothing
// changes (no file, no channel, the dialog stays).
TEST_F(SetupDialog, InputThatIsNotANumberOrAnAddressIsRefused) {
  const QString portNumber = QString::number(simulator->tcpPort());
  const QString kIp =
      "The IP address must be four numbers from 0 to 255 separated by dots, for example "
      "192.168.58.110.";
  // The number fields go through the program's one reader of typed numbers: its message,
  // naming the field.
  struct Case {
    bool tcp;
    const char* field;
    QString text;
    QString message;
  };
  const Case cases[] = {
      {true, "EditTcpPort", "80556", "Port #: 80556 is out of range (0..65535)!"},
      {true, "EditTcpPort", "5o2", "Port #: \"5o2\" is not a valid number!"},
      {true, "EditTcpPort", "-1", "Port #: -1 is out of range (0..65535)!"},
      {true, "EditIpAddress", "127.0.0", kIp},
      {true, "EditIpAddress", "127.0.0.256", kIp},
      {true, "EditIpAddress", "localhost", kIp},
      {true, "EditIpAddress", "127.0.0.1.5", kIp},
      {true, "EditIpAddress", "127..0.1", kIp},
      {true, "EditIpAddress", "127.0.0.01", kIp},
      {true, "EditIpAddress", "127.0.0.1H", kIp},
      {false, "EditTimeoutAnswer", "1O00",
       "Timeout Answer: \"1O00\" is not a valid number!"},  // a letter O
      {false, "EditTimeoutChars", "abc", "Timeout Chars: \"abc\" is not a valid number!"},
      {false, "EditTimeoutChars", "1 5", "Timeout Chars: \"1 5\" is not a valid number!"},
  };
  // Each case starts from a freshly shown dialog and a cleared prompter with every other field
  // valid, so the single message can only come from the field under test.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " = " + c.text.toStdString());
    setup->hide();
    setup->show();
    prompter->clear();
    // Everything else good, and never the default address.
    if (c.tcp) control<QRadioButton>("RadioTcp")->click();
    port()->setEditText(QString::fromStdString(simulator->ptyPath()));
    edit("EditIpAddress")->setText("127.0.0.1");
    edit("EditTcpPort")->setText(portNumber);
    edit(c.field)->setText(c.text);
    prompter->expectMessage();
    clickStart();

    ASSERT_EQ(prompter->records().size(), 1u);
    EXPECT_EQ(prompter->records()[0].caption, "System Message");
    EXPECT_EQ(prompter->records()[0].text, c.message);
    EXPECT_EQ(prompter->records()[0].icon, PromptIcon::Error);
    EXPECT_TRUE(setup->isVisible());
    EXPECT_FALSE(state->link.LinkOpen);
    // No settings file and the default port, address and channel still in the state show the
    // refused Start changed nothing.
    EXPECT_FALSE(std::filesystem::exists(CommSettingsPath()));
    EXPECT_EQ(state->settings.tcpPort, 502);
    EXPECT_STREQ(state->settings.ipAddress, "192.168.58.110");
    EXPECT_EQ(state->settings.channel, 0);
  }

  // Letters do not even get into the address field.
  int at = 0;
  QString letters = "10.0.0.a";
  // The address validator rejects letters outright, while an unfinished address such as "10.0." is
  // not rejected, so typing can go on.
  EXPECT_EQ(edit("EditIpAddress")->validator()->validate(letters, at), QValidator::Invalid);
  QString partial = "10.0.";
  EXPECT_NE(edit("EditIpAddress")->validator()->validate(partial, at), QValidator::Invalid);
}

// The number fields read what technicians type everywhere in the program: hexadecimal with
// its H or 0x, and blanks around a number.
TEST_F(SetupDialog, NumberFieldsTakeHexadecimalAndBlanks) {
  port()->setEditText(QString::fromStdString(simulator->ptyPath()));
  // "2BCH" is 0x2BC = 700 and " 0x28 " trimmed is 0x28 = 40.
  edit("EditTimeoutAnswer")->setText("2BCH");
  edit("EditTimeoutChars")->setText(" 0x28 ");
  clickStart();
  EXPECT_TRUE(prompter->records().empty());
  EXPECT_TRUE(state->link.LinkOpen);
  EXPECT_EQ(state->link.FirstByteTimeoutMs, 700);
  EXPECT_EQ(state->link.InterByteTimeoutMs, 40);
  EXPECT_EQ(savedSettings().firstByteTimeoutMs, 700);
  EXPECT_EQ(savedSettings().interByteTimeoutMs, 40);

  // What the fields let a technician type: the digits of either notation, five at most.
  for (const char* name : {"EditTimeoutAnswer", "EditTimeoutChars", "EditTcpPort"}) {
    SCOPED_TRACE(name);
    const QValidator* validator = edit(name)->validator();
    ASSERT_NE(validator, nullptr);
    int at = 0;
    for (QString typed : {QString("1F6H"), QString("0x1F6"), QString("65535")})
      EXPECT_EQ(validator->validate(typed, at), QValidator::Acceptable) << typed.toStdString();
    for (QString typed : {QString("1.5"), QString("12 3"), QString("1,5"), QString("-1")})
      EXPECT_EQ(validator->validate(typed, at), QValidator::Invalid) << typed.toStdString();
    EXPECT_EQ(edit(name)->maxLength(), 5);
  }

  setup->show();
  control<QRadioButton>("RadioTcp")->click();
  edit("EditIpAddress")->setText("127.0.0.1");
  // The port in hex with an H suffix; arg with base 16 writes lowercase digits, which the field
  // reads too.
  edit("EditTcpPort")->setText(QStringLiteral("%1H").arg(simulator->tcpPort(), 0, 16));
  clickStart();
  EXPECT_TRUE(prompter->records().empty());
  ASSERT_TRUE(state->link.LinkOpen);
  EXPECT_EQ(savedSettings().tcpPort, simulator->tcpPort());
}

TEST_F(SetupDialog, EmptiedFieldsKeepTheirValuesAndZeroGivesTheDefault) {
  // Stored timeouts of 700 and 40 plus the simulator's loopback address and TCP port are saved
  // first, so emptied fields have values to fall back to.
  CommSettings stored = DefaultCommSettings();
  stored.firstByteTimeoutMs = 700;
  stored.interByteTimeoutMs = 40;
  stored.tcpPort = simulator->tcpPort();
  std::snprintf(stored.ipAddress, sizeof stored.ipAddress, "127.0.0.1");
  ASSERT_TRUE(StoreSerialDevicePath(stored, simulator->ptyPath(), nullptr));
  ASSERT_TRUE(SaveCommSettings(stored, CommSettingsPath()));
  setup->hide();
  setup->show();

  // An empty field and one holding only a blank keep the stored 700 and 40 instead of raising an
  // error.
  edit("EditTimeoutAnswer")->clear();
  edit("EditTimeoutChars")->setText(" ");
  clickStart();
  EXPECT_TRUE(prompter->records().empty());
  EXPECT_TRUE(state->link.LinkOpen);
  EXPECT_EQ(state->link.FirstByteTimeoutMs, 700);
  EXPECT_EQ(state->link.InterByteTimeoutMs, 40);
  EXPECT_EQ(savedSettings().firstByteTimeoutMs, 700);
  EXPECT_EQ(savedSettings().interByteTimeoutMs, 40);

  // 0 is the default: 1000 ms, and the inter-byte default of the chosen speed.
  setup->show();
  // Speed index 3 with both timeouts at 0 gives 1000 ms and InterByteDefaultTable[3].
  control<QComboBox>("ComboBaud")->setCurrentIndex(3);
  edit("EditTimeoutAnswer")->setText("0");
  edit("EditTimeoutChars")->setText("0");
  clickStart();
  EXPECT_EQ(state->link.FirstByteTimeoutMs, 1000);
  EXPECT_EQ(state->link.InterByteTimeoutMs, InterByteDefaultTable[3]);
  EXPECT_EQ(savedSettings().firstByteTimeoutMs, 1000);
  EXPECT_EQ(savedSettings().interByteTimeoutMs, InterByteDefaultTable[3]);

  // An emptied port number keeps the stored one, which reaches the simulator.
  setup->show();
  control<QRadioButton>("RadioTcp")->click();
  ASSERT_EQ(edit("EditIpAddress")->text(), "127.0.0.1");
  // An empty port number keeps the stored simulator port, which the read then proves reachable.
  edit("EditTcpPort")->clear();
  clickStart();
  EXPECT_TRUE(prompter->records().empty());
  ASSERT_TRUE(state->link.LinkOpen);
  EXPECT_EQ(savedSettings().tcpPort, simulator->tcpPort());
  ASSERT_EQ(state->master.ReadNWords(1, 0x4000, 1), 0);
  EXPECT_EQ(state->link.RxValue, 0x1234);
}

TEST_F(SetupDialog, ExitAtStartUpEndsTheDialogWithoutSaving) {
  edit("EditTimeoutAnswer")->setText("4321");
  // Exit during start-up rejects the dialog: no settings file is written and no link opens, so the
  // typed 4321 is lost.
  control<QPushButton>("ButtonExit")->click();
  EXPECT_EQ(setup->result(), QDialog::Rejected);
  EXPECT_FALSE(std::filesystem::exists(CommSettingsPath()));
  EXPECT_FALSE(state->link.LinkOpen);
}

TEST_F(SetupDialog, WithTheMainWindowVisibleTheChannelTypeIsFixed) {
  QWidget mainWindow;
  mainWindow.show();
  // With a visible main window the channel radio buttons are disabled while the port stays
  // editable, and Exit only hides the dialog, leaving the main window shown.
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

namespace tessar::testing {
namespace {

// A terminal program that opens the port without any lock: the port list and "&Start" name
// it, and the port is not shared with it.
TEST_F(SetupDialog, APortThatAnotherProgramHoldsIsNamedAndRefused) {
  // A pseudo-terminal that belongs to no simulator; announcing it puts it in the port list.
  PtyPair line;
  const QString device = QString::fromStdString(line.slavePath());
  announce(line.slavePath());
  // A child process holds the port open, and its name with its pid is what the list and the
  // message show as the holder; ready confirms it holds the port before anything is checked.
  auto terminal = std::make_unique<PortHolderProcess>(line.slavePath(), "minicom");
  ASSERT_TRUE(terminal->ready());
  const QString holder = QStringLiteral("minicom (pid %1)").arg(terminal->pid());

  portList->refresh();
  QListWidgetItem* item = portListLine(device + " : In Use by " + holder);
  ASSERT_NE(item, nullptr) << "the holder is not named in the port list";
  // The line's tooltip tells how to free the port, and the advice label repeats the same text.
  EXPECT_TRUE(item->toolTip().contains("Close that program")) << item->toolTip().toStdString();
  EXPECT_EQ(portListAdvice(), item->toolTip());

  port()->setEditText(device);
  prompter->expectMessage();
  clickStart();
  ASSERT_EQ(prompter->records().size(), 1u);
  // The message names the device and the holder and tells how to free the port.
  EXPECT_EQ(prompter->records()[0].text, "Error Opening COM Port!\n\n" + device + " is in use by " +
                                             holder +
                                             ".\nClose that program, or choose another port.");
  EXPECT_EQ(prompter->records()[0].icon, PromptIcon::Error);
  EXPECT_TRUE(state->link.LinkUnavailable);
  EXPECT_FALSE(state->link.LinkOpen);

  // Once the other program has ended, the same port opens and the list calls it free.
  terminal.reset();
  prompter->clear();
  setup->show();
  port()->setEditText(device);
  clickStart();
  EXPECT_TRUE(prompter->records().empty());
  EXPECT_TRUE(state->link.LinkOpen);
  // The link is closed before the refresh, so this program's own hold does not mark the port in
  // use.
  state->master.CloseLink();
  portList->refresh();
  EXPECT_NE(portListLine(device + " : Available"), nullptr);
}

TEST_F(SetupDialog, APortTheUserMayNotOpenSaysHowToBeAllowed) {
  PtyPair line;
  const QString device = QString::fromStdString(line.slavePath());
  announce(line.slavePath());
  QString tooltip;
  QString advice;
  {
    // Inside this block the current user may not open the device; anything that needs the refused
    // permission runs here, and the checks follow once the permission is back.
    NoAccessUser user(line.slavePath());
    if (!user.active()) GTEST_SKIP() << "cannot take away the permission to open the port";
    portList->refresh();
    if (QListWidgetItem* item = portListLine(device + " : No Access")) tooltip = item->toolTip();
    advice = portListAdvice();
    port()->setEditText(device);
    prompter->expectMessage();
    clickStart();
  }
  // The tooltip and the advice label both carry the command that adds the user to the dialout
  // group.
  EXPECT_TRUE(tooltip.contains("\n    sudo usermod -aG dialout $USER\n")) << tooltip.toStdString();
  EXPECT_EQ(advice, tooltip);
  ASSERT_EQ(prompter->records().size(), 1u);
  const QString text = prompter->records()[0].text;
  EXPECT_TRUE(text.startsWith("Error Opening COM Port!\n\nYour user may not open " + device))
      << text.toStdString();
  EXPECT_TRUE(text.contains("dialout group")) << text.toStdString();
  EXPECT_TRUE(text.contains("\n    sudo usermod -aG dialout $USER\nthen log out and in again."))
      << text.toStdString();
  EXPECT_TRUE(state->link.LinkUnavailable);
}

// A USB converter listed with its stable link and what the system says of it.
TEST(PortListLines, AdapterDetailsAndStableLinks) {
  // Two pseudo-terminals: one stands for a USB converter reached through a by-id style link, the
  // other has no link.
  PtyPair adapter;
  PtyPair plain;
  const auto dir = MakeTestDir("tessar-by-id");
  const std::string byId = (dir / "usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0").string();
  std::filesystem::create_symlink(adapter.slavePath(), byId);
  // A link that leads to /dev/null matches neither port's device, so no port gets it.
  std::filesystem::create_symlink("/dev/null", dir / "usb-Other_Thing-if00");

  SerialPortEntry usb;
  usb.device = QString::fromStdString(adapter.slavePath());
  usb.description = "FT232R USB UART";
  usb.manufacturer = "FTDI";
  usb.serialNumber = "A10K3XYZ";
  usb.vendorId = 0x0403;
  usb.productId = 0x6001;
  SerialPortEntry other;
  other.device = QString::fromStdString(plain.slavePath());
  QList<SerialPortEntry> ports{usb, other};
  // Scans the folder for links whose target is a port's device and records each such link on that
  // port.
  AttachStableLinks(ports, QString::fromStdString(dir.string()));
  // The folder is removed right away; the attached links are kept as strings.
  std::filesystem::remove_all(dir);

  const QString link = QString::fromStdString(byId);
  EXPECT_EQ(ports[0].link, link);
  // path() prefers the link over the device, so the settings store the stable name.
  EXPECT_EQ(ports[0].path(), link) << "the settings keep the stable link";
  EXPECT_TRUE(ports[1].link.isEmpty());

  // Description, manufacturer, serial number and vendor:product ids in hex, appended in brackets
  // after the state.
  const QString details = "   [FT232R USB UART, FTDI, serial A10K3XYZ, 0403:6001]";
  PortStatus status;
  status.state = PortState::Available;
  QString line = PortListLine(ports[0], status);
  EXPECT_EQ(line, usb.device + " (" + link + ") : Available" + details);
  // Whatever holder text or details follow, the line resolves to the link, the name that is opened
  // and saved.
  EXPECT_EQ(DeviceOfPortListLine(line), link);

  status.state = PortState::InUse;
  status.holders = {{812, "ModemManager"}};
  line = PortListLine(ports[0], status);
  EXPECT_EQ(line, usb.device + " (" + link + ") : In Use by ModemManager (pid 812)" + details);
  EXPECT_EQ(DeviceOfPortListLine(line), link);

  status.holders.clear();
  status.state = PortState::NoAccess;
  // A port without link or details is listed as its bare device and state, and resolves to its
  // device.
  EXPECT_EQ(PortListLine(ports[1], status), other.device + " : No Access");
  EXPECT_EQ(DeviceOfPortListLine(PortListLine(ports[1], status)), other.device);
}

}  // namespace
}  // namespace tessar::testing
