// The scan window and the configure window, driven as a user would with a scripted prompter,
// on simulated drives over a real pseudo-terminal and, for the address scan, on loopback.
//
// Network safety: the address scans here are given a 127.0.0.x subnet explicitly.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTimer>
#include <filesystem>

#include "app/AppState.h"
#include "service/DeviceConfig.h"
#include "service/TCONFIG_DEVICE.h"
#include "service/TSCAN_NET.h"
#include "sim/DriveLink.h"
#include "sim/Simulator.h"
#include "support/ProgramOnSimulator.h"
#include "support/QStringPrinting.h"
#include "support/ScriptedPrompter.h"
#include "support/TempDir.h"

namespace tessar {
namespace {

using testing::PromptKind;
using testing::ScriptedPrompter;
namespace fs = std::filesystem;

// A VarelloV2 drive at the given node and rate, with a simulated reset time of 30 ms.
sim::DriveSetup Drive(int node, uint32_t baud = 0) {
  sim::DriveSetup drive;
  drive.node = node;
  drive.profile = sim::DriveProfileId::VarelloV2;
  drive.baud = baud;
  drive.resetTime = std::chrono::milliseconds(30);
  return drive;
}

sim::DriveSetup SerialDrive(int node, uint32_t baud = 0) {
  sim::DriveSetup drive = Drive(node, baud);
  drive.profile = sim::DriveProfileId::Tessar;
  drive.type = 19;  // PKR10: node id and baud rate only
  return drive;
}

class ScanWindowTest : public ::testing::Test {
 protected:
  // The scan window holds the configure window, and both hold *state, so the windows go first and
  // the scan window before the configure window. Then the link is closed, the state freed, the
  // simulator stopped and the directory removed.
  void TearDown() override {
    scanWindow.reset();
    configWindow.reset();
    if (state) state->master.CloseLink();
    state.reset();
    if (simulator) simulator->stop();
    if (!dir.empty()) fs::remove_all(dir);
  }

  void start(std::vector<sim::DriveSetup> drives, bool tcp = false, bool guards = true) {
    dir = testing::MakeTestDir("tessar-scan");
    settingsPath = QString::fromStdString((dir / "settings.ini").string());
    if (guards) {
      // The scoped QSettings writes the keys when it is destroyed at the end of this block, before
      // the configure window opens the same file.
      QSettings settings(settingsPath, QSettings::IniFormat);
      settings.setValue(kNodeIdGuardKey, QString("0x%1").arg(sim::kNodeIdGuard, 0, 16));
      settings.setValue(kBaudRateGuardKey, QString::number(sim::kBaudIndexGuard));
    }
    sim::SimulatorOptions options;
    options.rtu = !tcp;
    options.drives = std::move(drives);
    simulator = std::make_unique<sim::Simulator>(options);
    std::string error;
    ASSERT_TRUE(simulator->start(&error)) << error;
    if (tcp) {
      auto owned = std::make_unique<ScriptedPrompter>();
      prompter = owned.get();
      state = std::make_unique<AppState>(std::move(owned));
      SetDefaultCommSettings(state->settings);
      state->settings.channel = static_cast<uint8_t>(Channel::ModbusTcp);
      std::snprintf(state->settings.ipAddress, sizeof state->settings.ipAddress, "127.0.0.5");
      state->settings.tcpPort = simulator->tcpPort();
      state->delays.setScale(0);
    } else {
      ASSERT_NO_FATAL_FAILURE(testing::OpenProgramOn(simulator->ptyPath(), state, prompter));
      state->settings.firstByteTimeoutMs = 200;
      // The link is closed and opened again so it runs with the new timeout and baud index 6.
      state->master.CloseLink();
      state->settings.baudIndex = 6;  // 57600
      ASSERT_EQ(state->master.OpenLink(), 0);
    }
    // The configure window comes first because the scan window is built with a reference to it.
    configWindow = std::make_unique<TCONFIG_DEVICE>(*state, settingsPath);
    scanWindow = std::make_unique<TSCAN_NET>(*state, *configWindow);
  }

  template <typename T>
  T* control(QWidget& window, const char* name) {
    // Looks a child widget up by object name; a missing name is recorded as a failure that names
    // it.
    T* found = window.findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  template <typename T>
  T* scanControl(const char* name) {
    return control<T>(*scanWindow, name);
  }
  template <typename T>
  T* configControl(const char* name) {
    return control<T>(*configWindow, name);
  }

  // Scans from the window's button, the parameters set first.
  void scanNodes(int from, int to, bool stopFirst, bool currentBaud) {
    // The click on BUTTON_SCAN returns only after the scan ends, so callers read the results right
    // after it, and timers set beforehand fire while it runs.
    scanWindow->show();
    scanControl<QSpinBox>("S_NODEID")->setValue(from);
    scanControl<QSpinBox>("E_NODEID")->setValue(to);
    scanControl<QCheckBox>("STOP_FIRST")->setChecked(stopFirst);
    scanControl<QCheckBox>("CURR_BAUD")->setChecked(currentBaud);
    scanControl<QPushButton>("BUTTON_SCAN")->click();
  }
  QStringList listLines() {
    // The result list's texts in row order.
    QStringList lines;
    auto* list = scanControl<QListWidget>("ListBox1");
    for (int i = 0; i < list->count(); ++i)
      lines << list->item(i)->text();
    return lines;
  }
  // Opens the configure window for list line `row` and runs `body` inside it.
  void configureRow(int row, const std::function<void()>& body) {
    scanControl<QListWidget>("ListBox1")->setCurrentRow(row);
    // The click opens the configure window and returns only once it is closed, so the body is
    // queued first and runs inside that window's loop. Both checks skip the body and the closing
    // if the window has already closed itself; a body that leaves the window open is ended by
    // reject.
    QTimer::singleShot(0, [this, body] {
      if (configWindow->isVisible()) body();
      if (configWindow->isVisible()) configWindow->reject();
    });
    scanControl<QPushButton>("BUTTON_CONF")->click();
  }
  QString octets(const char* base) {
    QStringList parts;
    for (const char* b : {"_B3", "_B2", "_B1", "_B0"})
      parts << configControl<QLineEdit>((std::string(base) + b).c_str())->text();
    return parts.join('.');
  }
  void typeOctets(const char* base, const QString& dotted) {
    // A missing part becomes an empty field through QStringList::value: "255..255.0" leaves _B2
    // empty. Parts past the fourth are ignored.
    const QStringList parts = dotted.split('.');
    int i = 0;
    for (const char* b : {"_B3", "_B2", "_B1", "_B0"})
      configControl<QLineEdit>((std::string(base) + b).c_str())->setText(parts.value(i++));
  }
  std::vector<QString> messages() const {
    std::vector<QString> texts;
    for (const auto& record : prompter->records())
      texts.push_back(record.text);
    return texts;
  }

  fs::path dir;
  QString settingsPath;
  std::unique_ptr<sim::Simulator> simulator;
  std::unique_ptr<AppState> state;
  // Not owned: in the tcp branch AppState owns it, otherwise OpenProgramOn sets it.
  ScriptedPrompter* prompter = nullptr;
  std::unique_ptr<TCONFIG_DEVICE> configWindow;
  std::unique_ptr<TSCAN_NET> scanWindow;
};

TEST_F(ScanWindowTest, AScanListsWhatItFindsAndAbortShowsOnlyWhileScanning) {
  ASSERT_NO_FATAL_FAILURE(start({Drive(2), SerialDrive(4)}));
  bool abortShown = false;
  bool scanHidden = false;
  bool configureDisabled = false;
  QTimer probe;
  // The probe samples the buttons every 5 ms while the scan runs; each flag is OR-ed, so one
  // sample during the scan is enough.
  QObject::connect(&probe, &QTimer::timeout, [&] {
    abortShown = abortShown || scanControl<QPushButton>("BUTTON_ABORT")->isVisible();
    scanHidden = scanHidden || !scanControl<QPushButton>("BUTTON_SCAN")->isVisible();
    configureDisabled = configureDisabled || !scanControl<QPushButton>("BUTTON_CONF")->isEnabled();
  });
  probe.start(5);
  // Nodes 1 to 6 at the current rate only: the drives at 2 and 4 are listed, and no prompt
  // appears.
  scanNodes(1, 6, false, true);
  EXPECT_TRUE(abortShown);
  EXPECT_TRUE(scanHidden);
  EXPECT_TRUE(configureDisabled);
  EXPECT_EQ(listLines(), (QStringList{"Baud:  at 57.6K  Id: 002 : WQF01 (02)",
                                      "Baud:  at 57.6K  Id: 004 : PKR10 (01)"}));
  EXPECT_EQ(scanControl<QLabel>("Label3")->text(), "Devices found!");
  EXPECT_FALSE(scanControl<QPushButton>("BUTTON_ABORT")->isVisible());
  EXPECT_TRUE(scanControl<QPushButton>("BUTTON_SCAN")->isVisible());
  EXPECT_EQ(scanControl<QProgressBar>("ProgressBar1")->value(),
            scanControl<QProgressBar>("ProgressBar1")->maximum());
  EXPECT_TRUE(prompter->records().empty());
}

TEST_F(ScanWindowTest, AbortStopsTheScanAndNothingFoundIsSaid) {
  // The lone drive at node 100 is not reached before the abort at 120 ms, so the scan ends with
  // nothing found.
  ASSERT_NO_FATAL_FAILURE(start({Drive(100)}));
  // Closing is refused while the scan runs; "Abort" ends it.
  bool stayedOpen = false;
  // At 60 ms the scan is still running, so the window must refuse to close and stay open while
  // scanning.
  QTimer::singleShot(60, [&] {
    scanWindow->reject();
    stayedOpen = scanWindow->isVisible() && scanWindow->scanning();
  });
  QTimer::singleShot(120, [this] { scanControl<QPushButton>("BUTTON_ABORT")->click(); });
  prompter->expectMessage();
  QElapsedTimer elapsed;
  elapsed.start();
  scanNodes(1, 127, true, true);
  // 127 silent nodes would take over six seconds.
  EXPECT_LT(elapsed.elapsed(), 3000);
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(messages(), std::vector<QString>{"No device found!"});
  EXPECT_EQ(prompter->records()[0].icon, PromptIcon::Error);
  EXPECT_TRUE(listLines().isEmpty());
}

TEST_F(ScanWindowTest, ConfigureSaysWhyADeviceCannotBeConfigured) {
  sim::DriveSetup boot = Drive(1);
  boot.boot = true;
  sim::DriveSetup tessar = Drive(2);
  tessar.profile = sim::DriveProfileId::Tessar;  // PKR02: not configurable
  ASSERT_NO_FATAL_FAILURE(start({boot, tessar}));
  scanNodes(1, 2, false, true);
  ASSERT_EQ(listLines().size(), 2);
  // One message is queued for each of the three clicks below. With row -1 nothing is selected, row
  // 0 is the drive in its boot loader, and row 1 is the PKR02.
  prompter->expectMessage().expectMessage().expectMessage();
  scanControl<QListWidget>("ListBox1")->setCurrentRow(-1);
  scanControl<QPushButton>("BUTTON_CONF")->click();
  scanControl<QListWidget>("ListBox1")->setCurrentRow(0);
  scanControl<QPushButton>("BUTTON_CONF")->click();
  scanControl<QListWidget>("ListBox1")->setCurrentRow(1);
  scanControl<QPushButton>("BUTTON_CONF")->click();
  EXPECT_EQ(messages(), (std::vector<QString>{
                            "Select a node first!",
                            "Drive in Boot Mode! Download a valid firmware to configure the drive!",
                            "Cannot configure the drive!"}));
  EXPECT_EQ(prompter->records()[0].icon, PromptIcon::Information);
  EXPECT_EQ(prompter->records()[1].icon, PromptIcon::Error);
}

TEST_F(ScanWindowTest, ADriveFoundAt19200IsConfiguredThereAndTheLinkComesBack) {
  ASSERT_NO_FATAL_FAILURE(start({SerialDrive(3, 19200)}));
  // With the current-rate box cleared, the scan also tries other rates and finds the drive at
  // 19.2K; afterwards the link is back at index 6.
  scanNodes(1, 4, true, false);
  ASSERT_EQ(listLines(), QStringList{"Baud:  at 19.2K  Id: 003 : PKR10 (01)"});
  EXPECT_EQ(state->settings.baudIndex, 6);
  // Yes to the confirmation, then the success message.
  prompter->answerYesNo(true).expectMessage();
  int baudDuring = -1;
  configureRow(0, [&] {
    baudDuring = state->settings.baudIndex;
    EXPECT_TRUE(configControl<QGroupBox>("SerialGroup")->isVisible());
    EXPECT_FALSE(configControl<QGroupBox>("NetworkGroup")->isVisible());
    EXPECT_EQ(configControl<QSpinBox>("NODE_ID")->value(), 3);
    EXPECT_EQ(configControl<QComboBox>("BAUD_RATE")->currentText(), "19.2K");
    configControl<QSpinBox>("NODE_ID")->setValue(12);
    configControl<QComboBox>("BAUD_RATE")->setCurrentIndex(0);
    configControl<QPushButton>("BitBtn1")->click();
  });
  // While the configure window is open the link runs at the drive's rate, index 4, and afterwards
  // it returns to index 6. The combo's index 0 is stored as baud index 0.
  EXPECT_EQ(baudDuring, 4);
  EXPECT_EQ(state->settings.baudIndex, 6);
  EXPECT_EQ(messages(), (std::vector<QString>{"Are you sure to store new configuration?",
                                              "New configuration stored succesfully!\nReset "
                                              "drive to makes it active."}));
  EXPECT_EQ(prompter->records()[0].caption, "System Request");
  const sim::NvImage image = simulator->drive(3)->nvImage();
  EXPECT_EQ(image.registers.at(sim::kNodeIdRegister), 12);
  EXPECT_EQ(image.registers.at(sim::kBaudIndexRegister), 0);
}

TEST_F(ScanWindowTest, WithoutTheGuardBytesInTheSettingsNothingIsWritten) {
  // Guards false: the settings hold no guard bytes.
  ASSERT_NO_FATAL_FAILURE(start({SerialDrive(3)}, false, false));
  scanNodes(1, 3, true, true);
  prompter->expectMessage();
  configureRow(0, [&] { configControl<QPushButton>("BitBtn1")->click(); });
  // Exactly one message: the store is refused before any yes/no question is asked.
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_TRUE(messages()[0].startsWith("The node id and baud rate guard bytes are not set!"));
  EXPECT_EQ(simulator->drive(3)->nvImage().registers.count(sim::kNodeIdRegister), 0u);
}

TEST_F(ScanWindowTest, NetworkSettingsAreCheckedBeforeAnythingIsAskedOrWritten) {
  ASSERT_NO_FATAL_FAILURE(start({Drive(1)}));
  scanNodes(1, 1, true, true);
  struct Case {
    const char* field;
    QString typed;
  };
  // In turn: an octet over 255 in the address, an empty netmask field, and a non-digit in the
  // gateway.
  for (const Case& c : {Case{"IP_ADDR", "192.168.1.300"}, Case{"IP_NETMASK", "255..255.0"},
                        Case{"IP_GW", "10.0.x.1"}}) {
    SCOPED_TRACE(c.field);
    prompter->clear();
    // Only one message is scripted, so a yes/no question before the kBadOctet message would not
    // match the script.
    prompter->expectMessage();
    configureRow(0, [&] {
      typeOctets(c.field, c.typed);
      configControl<QPushButton>("BitBtn1")->click();
    });
    EXPECT_EQ(messages(), std::vector<QString>{kBadOctet});
  }
  prompter->clear();
  prompter->expectMessage();
  configureRow(0, [&] {
    configControl<QLineEdit>("CONN_TIMEOUT")->setText("70000");
    configControl<QPushButton>("BitBtn1")->click();
  });
  EXPECT_EQ(messages(), std::vector<QString>{kBadTimeout});
  // No to the question writes nothing either.
  prompter->clear();
  // BitBtn5 fills in defaults, and the store is then declined; the drive's stored image must still
  // hold no address.
  prompter->answerYesNo(false);
  configureRow(0, [&] {
    configControl<QPushButton>("BitBtn5")->click();
    configControl<QPushButton>("BitBtn1")->click();
  });
  EXPECT_EQ(simulator->drive(1)->nvImage().registers.count(sim::kIpAddressRegister), 0u);
}

TEST_F(ScanWindowTest, DefaultThenStoreWritesTheThreeAddressesHalfASecondApart) {
  sim::DriveSetup drive = Drive(1);
  // Without a connection timeout, the timeout field and its label stay hidden.
  drive.connectionTimeout = false;
  ASSERT_NO_FATAL_FAILURE(start({drive}));
  scanNodes(1, 1, true, true);
  // With a scale of 0.2 each half-second wait lasts 100 ms, so a store of at least 300 ms shows
  // three of them.
  state->delays.setScale(0.2);  // 100 ms for every 500 ms
  prompter->answerYesNo(true).expectMessage();
  qint64 storeMs = 0;
  configureRow(0, [&] {
    EXPECT_TRUE(configControl<QGroupBox>("NetworkGroup")->isVisible());
    EXPECT_FALSE(configControl<QLineEdit>("CONN_TIMEOUT")->isVisible());
    EXPECT_FALSE(configControl<QLabel>("CONN_TIMEOUT_Label")->isVisible());
    EXPECT_EQ(octets("IP_ADDR"), "192.168.1.10");
    configControl<QPushButton>("BitBtn5")->click();
    EXPECT_EQ(octets("IP_ADDR"), "90.0.0.254");
    EXPECT_EQ(octets("IP_NETMASK"), "255.255.255.0");
    EXPECT_EQ(octets("IP_GW"), "90.0.0.2");
    QElapsedTimer elapsed;
    elapsed.start();
    configControl<QPushButton>("BitBtn1")->click();
    storeMs = elapsed.elapsed();
  });
  EXPECT_GE(storeMs, 300);
  EXPECT_EQ(prompter->records().back().text, kStoreDone);
  // Reads the drive's live registers through readRegisters, not its stored image.
  const auto word = [&](int reg) {
    uint16_t value = 0;
    EXPECT_EQ(simulator->drive(1)->readRegisters(static_cast<uint16_t>(reg), 1, &value), 0);
    return value;
  };
  EXPECT_EQ(word(sim::kIpAddressRegister), 0x5A00);
  EXPECT_EQ(word(sim::kIpAddressRegister + 1), 0x00FE);
  EXPECT_EQ(word(sim::kNetmaskRegister), 0xFFFF);
  EXPECT_EQ(word(sim::kNetmaskRegister + 1), 0xFF00);
  EXPECT_EQ(word(sim::kGatewayRegister), 0x5A00);
  EXPECT_EQ(word(sim::kGatewayRegister + 1), 0x0002);
}

TEST_F(ScanWindowTest, AnUnreadableDeviceSaysSoAndTheWindowCloses) {
  ASSERT_NO_FATAL_FAILURE(start({SerialDrive(3)}));
  scanNodes(1, 3, true, true);
  // The injected Drop fault leaves the reads made on opening the window unanswered, so node id and
  // baud rate both fail and the window closes itself.
  simulator->faults().injectNext(sim::Fault{sim::FaultKind::Drop}, 100);
  prompter->expectMessage().expectMessage();
  scanControl<QListWidget>("ListBox1")->setCurrentRow(0);
  scanControl<QPushButton>("BUTTON_CONF")->click();  // returns once the window closed
  EXPECT_EQ(messages(),
            (std::vector<QString>{"Unable to get Node Id!", "Unable to get Baud Rate!"}));
  EXPECT_FALSE(configWindow->isVisible());
}

TEST_F(ScanWindowTest, TheAddressScanShowsItsSubnetAndRefusesAMissingOne) {
  sim::DriveSetup a = Drive(5);
  a.tcpHost = "127.0.0.5";
  sim::DriveSetup b = Drive(9);
  b.tcpHost = "127.0.0.9";
  ASSERT_NO_FATAL_FAILURE(start({a, b}, true));
  scanWindow->show();
  // Over TCP the GroupBox1 group is hidden, STOP_FIRST starts unchecked and CURR_BAUD checked.
  EXPECT_FALSE(scanControl<QGroupBox>("GroupBox1")->isVisible());
  EXPECT_FALSE(scanControl<QCheckBox>("STOP_FIRST")->isChecked());
  EXPECT_TRUE(scanControl<QCheckBox>("CURR_BAUD")->isChecked());
  EXPECT_TRUE(scanControl<QLineEdit>("SUBNET")->isVisible());
  // A host with nothing but loopback has no subnet to offer.
  scanControl<QLineEdit>("SUBNET")->clear();
  prompter->expectMessage().expectMessage();
  scanControl<QPushButton>("BUTTON_SCAN")->click();
  scanControl<QLineEdit>("SUBNET")->setText("127.0.256");
  scanControl<QPushButton>("BUTTON_SCAN")->click();
  // An empty subnet and one with an octet of 256 are each refused with their own message before
  // any scan runs.
  EXPECT_EQ(messages(), (std::vector<QString>{kNoSubnet, kBadSubnet}));

  scanControl<QLineEdit>("SUBNET")->setText("127.0.0");
  scanControl<QPushButton>("BUTTON_SCAN")->click();
  // Both loopback drives are listed in address order as "address : model".
  EXPECT_EQ(listLines(), (QStringList{"127.0.0.5 : WQF01 (02)", "127.0.0.9 : WQF01 (02)"}));
}

}  // namespace
}  // namespace tessar
