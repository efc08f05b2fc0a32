// The three module windows against simulated modules at node 128, with the scripted prompter:
// Read fills the fields, Open shows the file's checksum or version, Update asks, programs with
// the window painted and the polling paused, and says how it ended; the alias and E²PROM
// commands of the EtherCAT window.
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>

#include "modules/TFormETH.h"
#include "modules/TFormQWV00.h"
#include "modules/TFormZAD.h"
#include "support/ModuleFixture.h"
#include "support/QStringPrinting.h"

namespace tessar::testing {
namespace {

// Fixture over ModuleOnSimulator that keeps the window under test as a ModuleWindow, so the
// helpers can look children up by object name whatever window type open built.
class ModuleWindowTest : public ModuleOnSimulator {
 protected:
  // Starts the simulated module, builds a window of type W on the shared state with any extra
  // constructor arguments, and shows it. The returned reference keeps the concrete type for calls
  // only W has. Call it before text, visible or click, which all go through window.
  template <typename W, typename... Args>
  W& open(sim::ModuleSetup setup, Args&&... args) {
    start(setup);
    auto owned = std::make_unique<W>(*state, std::forward<Args>(args)...);
    W& made = *owned;
    ModuleUpdateOptions options;
    // No wait after the reset, and 2000 ms for the module to come back, keep the update tests
    // short while still giving the simulator time to answer.
    options.resetWaitMs = 0;
    options.comeBackMs = 2000;
    made.setUpdateOptions(options);
    made.show();
    window = std::move(owned);
    return made;
  }
  void TearDown() override {
    // The window is built on *state, so it goes before the base TearDown, which stops what the
    // window still refers to.
    window.reset();
    ModuleOnSimulator::TearDown();
  }
  // Looks for a line edit first, then a label, of that name. If neither exists, the test records a
  // failure naming the field and goes on with an empty string.
  QString text(const char* name) {
    if (auto* edit = window->findChild<QLineEdit*>(name)) return edit->text();
    if (auto* label = window->findChild<QLabel*>(name)) return label->text();
    ADD_FAILURE() << name;
    return {};
  }
  // isVisible is false when the widget or any of its ancestors is hidden, so this tells what the
  // user sees, not only the child's own flag.
  bool visible(const char* name) { return window->findChild<QWidget*>(name)->isVisible(); }
  void click(const char* name) { window->findChild<QPushButton*>(name)->click(); }
  // Texts of every prompt the scripted prompter has shown, in the order they were asked.
  std::vector<QString> texts() {
    std::vector<QString> all;
    for (const PromptRecord& r : prompter->records())
      all.push_back(r.text);
    return all;
  }
  // A setup with only the module kind set; other fields such as eraseFails keep their defaults.
  sim::ModuleSetup kind(sim::ModuleKindId id) {
    sim::ModuleSetup setup;
    setup.kind = id;
    return setup;
  }

  std::unique_ptr<ModuleWindow> window;
};

TEST_F(ModuleWindowTest, EtherCatReadShowsTheModuleAndItsAliasControls) {
  // An empty settings path; only the alias test gives the window a real file.
  open<TFormETH>(kind(sim::ModuleKindId::Wqf00cm), QString());
  // BitBtn4 is the read button: the fields below are filled only after it.
  click("BitBtn4");
  EXPECT_TRUE(window->readCompleted());
  EXPECT_EQ(text("FW_VERS"), "WQF00CM Fw C123 V01 r05");
  EXPECT_EQ(text("ETH_STATUS"), "Operational");
  EXPECT_EQ(text("BOOT_VERS"), "WQF00CM Boot V01 r03");
  EXPECT_TRUE(visible("CHANGE_ALIAS"));
  EXPECT_FALSE(visible("GroupBoxTCP"));
  EXPECT_FALSE(visible("BOOT_CK"));
  // Read asks nothing of the user, so the prompter has no records.
  EXPECT_TRUE(prompter->records().empty());
}

TEST_F(ModuleWindowTest, ModbusTcpModuleShowsItsStatistics) {
  open<TFormETH>(kind(sim::ModuleKindId::ModbusTcp), QString());
  click("BitBtn4");
  EXPECT_TRUE(visible("GroupBoxTCP"));
  EXPECT_FALSE(visible("ETH_STATUS"));
  EXPECT_FALSE(visible("CHANGE_ALIAS"));
  EXPECT_NE(text("MTCPREAD"), "???");
}

TEST_F(ModuleWindowTest, UpdateProgramsVerifiesAndHandsThePollingBack) {
  TFormETH& eth = open<TFormETH>(kind(sim::ModuleKindId::Wqf00cm), QString());
  // The spy records each pollingPaused argument: the update must send true before it programs and
  // false after, in that order.
  QSignalSpy paused(&eth, &ModuleWindow::pollingPaused);
  const auto image = ModuleImage(5000);
  const QString path = firmwareFile("WQF00CM_Fw_C01x.qfw", image);
  prompter->answerOpenFile(path);
  click("BitBtn2");
  EXPECT_EQ(text("FIRM_NAME"), path);
  EXPECT_EQ(text("N_FW_CK"), ChecksumText(ReceivedChecksum(image)));
  // The progress shows while it programs.
  int highest = 0;
  QString elapsed;
  auto* bar = eth.findChild<QProgressBar*>("ProgressBar1");
  // Checked on every progress step: the read button stays disabled the whole time programming
  // runs, and the highest value seen must reach 100.
  QObject::connect(bar, &QProgressBar::valueChanged, [&](int value) {
    highest = std::max(highest, value);
    EXPECT_FALSE(eth.findChild<QWidget*>("BitBtn4")->isEnabled());
  });
  // Open left a record for its file dialog; clearing it makes texts() hold only the update's two
  // prompts. The script answers yes to the confirmation, then takes one message.
  prompter->clear();
  prompter->answerYesNo(true).expectMessage();
  click("BitBtn1");
  EXPECT_EQ(highest, 100);
  EXPECT_EQ(text("STATUS"), "Update completed succesfully!");
  EXPECT_EQ(texts(), (std::vector<QString>{"Are you sure to update software?",
                                           "Software update completed succesfully!"}));
  EXPECT_EQ(prompter->records().back().icon, PromptIcon::Information);
  EXPECT_EQ(module().firmwareImage(), image);
  ASSERT_EQ(paused.size(), 2);
  EXPECT_TRUE(paused[0][0].toBool());
  EXPECT_FALSE(paused[1][0].toBool());
  EXPECT_TRUE(eth.findChild<QWidget*>("BitBtn4")->isEnabled());
  // The Read after it shows what the module runs now.
  EXPECT_EQ(text("FW_CK"), ChecksumText(ReceivedChecksum(image)));
}

TEST_F(ModuleWindowTest, AFailedProgrammingSaysSoAndHandsThePollingBackToo) {
  sim::ModuleSetup setup = kind(sim::ModuleKindId::Qwv00);
  // Erasing fails in the simulated module, so programming ends in error; the polling must still be
  // handed back (second signal false) and Update enabled again.
  setup.eraseFails = true;
  TFormQWV00& qwv = open<TFormQWV00>(setup);
  QSignalSpy paused(&qwv, &ModuleWindow::pollingPaused);
  prompter->answerOpenFile(firmwareFile("QWV00.qfw", ModuleImage(300), "QWV00   "));
  click("BitBtn2");
  prompter->answerYesNo(true).expectMessage();
  click("BitBtn1");
  EXPECT_EQ(text("STATUS"), "Error occurred");
  EXPECT_EQ(texts().back(), "Error downloading firmware!");
  ASSERT_EQ(paused.size(), 2);
  EXPECT_FALSE(paused[1][0].toBool());
  EXPECT_TRUE(qwv.findChild<QWidget*>("BitBtn1")->isEnabled());
}

TEST_F(ModuleWindowTest, AStoppedProgrammingIsNotACompletedUpdate) {
  TFormQWV00& qwv = open<TFormQWV00>(kind(sim::ModuleKindId::Qwv00));
  int blocks = 0;
  // The stop check answers false on its first two calls and true on its third, so programming
  // stops partway and must end as "Update stopped" with an error icon, not as success.
  qwv.setStop([&blocks] { return ++blocks > 2; });
  prompter->answerOpenFile(firmwareFile("QWV00.qfw", ModuleImage(3000), "QWV00   "));
  click("BitBtn2");
  prompter->answerYesNo(true).expectMessage();
  click("BitBtn1");
  EXPECT_EQ(text("STATUS"), "Update stopped");
  EXPECT_NE(texts().back(), "Software update completed succesfully!");
  EXPECT_EQ(prompter->records().back().icon, PromptIcon::Error);
}

TEST_F(ModuleWindowTest, OpenRefusesFilesTheWindowDoesNotTake) {
  open<TFormZAD>(kind(sim::ModuleKindId::Profibus));
  struct Case {
    QString path;
    const char* message;
  };
  // Two refused files: one whose header names another module, and one holding only a ZAD-style
  // header and a single zero byte. Each must leave the name empty and the new checksum at 0000H.
  const Case cases[] = {
      {firmwareFile("WQF.qfw", ModuleImage(100), "WQF00CM "), "Not a valid ZAD firmware!"},
      {write("short.qfw", {'Z', 'A', 'D', '0', '0', ' ', ' ', ' ', 0}),
       "Not a valid ZAD firmware!"},
  };
  for (const Case& c : cases) {
    prompter->clear();
    prompter->answerOpenFile(c.path).expectMessage();
    click("BitBtn2");
    EXPECT_EQ(texts().back(), QString::fromLatin1(c.message));
    EXPECT_EQ(text("FIRM_NAME"), "");
    EXPECT_EQ(text("N_FW_CK"), "0000H");
  }
  // With no file taken, Update asks no confirmation and only says to pick a file.
  prompter->clear();
  prompter->expectMessage();
  click("BitBtn1");
  EXPECT_EQ(texts().back(), "Select the firmware file to download!");
}

TEST_F(ModuleWindowTest, ProfibusReadAndUpdate) {
  open<TFormZAD>(kind(sim::ModuleKindId::Profibus));
  click("BitBtn4");
  EXPECT_EQ(text("FW_VERS"), "ZAD00 Fw V01r04");
  EXPECT_EQ(text("ZAD_STATUS"), "Data Exchange with Master in Progress");
  EXPECT_EQ(text("ZAD_CYCLE"), "2");
  EXPECT_FALSE(visible("APP_VERS"));
  const auto image = ModuleImage(1000);
  prompter->answerOpenFile(firmwareFile("any.qfw", image, "ZAD00   "));
  click("BitBtn2");
  prompter->answerYesNo(true).expectMessage();
  click("BitBtn1");
  EXPECT_EQ(texts().back(), "Software update completed succesfully!");
  EXPECT_EQ(module().firmwareImage(), image);
}

TEST_F(ModuleWindowTest, QwvBootOpenShowsTheVersionWordAndTheUpdateVerifiesIt) {
  open<TFormQWV00>(kind(sim::ModuleKindId::Qwv00));
  click("BitBtn4");
  EXPECT_EQ(text("BOARD_TYPE"), "QWV00V12");
  // A boot file with version word 0 shows V00r00, whatever its size.
  prompter->answerOpenFile(bootFile("QWV00short.bin", 16380, 0));
  click("BitBtn3");
  EXPECT_EQ(text("N_BOOT_VER"), "V00r00");
  // Version word 0x0A05 shows as "V0Ar05": the high byte 0x0A after V and the low byte 0x05 after
  // r, each as two hexadecimal digits. After the boot update, the read-back BOOT_VERS shows the
  // same word as "V0A r05", with a blank.
  const QString boot = bootFile("QWV00.bin", 30000, 0x0A05);
  prompter->answerOpenFile(boot);
  click("BitBtn3");
  EXPECT_EQ(text("N_BOOT_VER"), "V0Ar05");
  prompter->clear();
  prompter->answerYesNo(true).expectMessage();
  click("BitBtn5");
  EXPECT_EQ(prompter->records()[0].text,
            "Are you sure to update software? If the boot update process fails, the drive must be "
            "sent to KORA for repair!");
  EXPECT_EQ(texts().back(), "Software update completed succesfully!");
  EXPECT_EQ(text("STATUS_BOOT"), "Update completed succesfully!");
  EXPECT_EQ(text("BOOT_VERS"), "V0A r05");
}

TEST_F(ModuleWindowTest, AliasTakesOnlyAWholeNumberAndEepromRestoreNeedsItsGuard) {
  const std::string settings = (MakeTestDir("module-settings") / "tessar-monitor.ini").string();
  sim::ModuleSetup setup = kind(sim::ModuleKindId::Wqf00cm);
  // The module refuses the E²PROM restore unless the window's settings file holds this guard
  // value.
  setup.eepromGuard = 0x01020304;
  open<TFormETH>(setup, QString::fromStdString(settings));
  click("BitBtn4");
  // "1O0" has a letter O, so after the yes the alias input is refused with an error and the module
  // keeps alias 0.
  prompter->answerYesNo(true).answerInput(QStringLiteral("1O0")).expectMessage();
  click("CHANGE_ALIAS");
  // Record 1 is the input prompt, which starts from the module's current alias.
  EXPECT_EQ(prompter->records()[1].initial, "0");
  EXPECT_EQ(prompter->records().back().icon, PromptIcon::Error);
  EXPECT_EQ(module().stationAlias(), 0);
  prompter->clear();
  prompter->answerYesNo(true).answerInput(QStringLiteral("100")).expectMessage();
  click("CHANGE_ALIAS");
  EXPECT_EQ(texts().back(),
            "Configured Station Alias changed! It will be active at next switch on.");
  // The new alias takes effect only after a power cycle, as the message says.
  module().powerCycle();
  EXPECT_EQ(module().stationAlias(), 100);

  prompter->clear();
  prompter->answerYesNo(true).expectMessage();
  // Without the guard in the settings file, the restore is refused with a message naming the
  // ModuleEeprom key.
  click("EE_DEFAULT");
  EXPECT_TRUE(texts().back().contains("ModuleEeprom"));
  // The temporary QSettings writes the value out when it is destroyed at the end of this
  // statement, before the next click reads the file.
  QSettings(QString::fromStdString(settings), QSettings::IniFormat)
      .setValue("DriveGuards/ModuleEeprom", "0x01020304");
  prompter->clear();
  prompter->answerYesNo(true).expectMessage();
  click("EE_DEFAULT");
  EXPECT_EQ(texts().back(),
            "EEPROM content restored to default value! It will be active at next switch on.");
  module().powerCycle();
  // The restore put the alias back to 0, seen after the next power cycle.
  EXPECT_EQ(module().stationAlias(), 0);
}

}  // namespace
}  // namespace tessar::testing
