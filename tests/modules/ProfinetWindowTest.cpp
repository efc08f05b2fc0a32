// "ProfiNET Module" against a simulated Varello drive: what Read shows (the update time of an
// interface that has not updated yet is -1), the stores and the fields they refuse, and the
// update with a stand-in loader that records the arguments it was started with.
#include <QFile>
#include <QLineEdit>
#include <QSettings>
#include <QThread>
#include <filesystem>
#include <fstream>

#include "modules/ProfinetModule.h"
#include "modules/TFormPN.h"
#include "shared/ProfinetRegisters.h"
#include "support/DriveOnSimulator.h"
#include "support/QStringPrinting.h"
#include "support/TempDir.h"

namespace tessar::testing {
namespace {

namespace fs = std::filesystem;
namespace pn = profinet;

const char* const kIpFields[] = {"PN_IP_ADDR_B3", "PN_IP_ADDR_B2", "PN_IP_ADDR_B1",
                                 "PN_IP_ADDR_B0"};
// MAC fields from B5, the first byte as written, to B0, the last.
const char* const kMacFields[] = {"PN_MAC_ADDR_B5", "PN_MAC_ADDR_B4", "PN_MAC_ADDR_B3",
                                  "PN_MAC_ADDR_B2", "PN_MAC_ADDR_B1", "PN_MAC_ADDR_B0"};

class ProfinetWindow : public DriveOnSimulator {
 protected:
  // Only makes the scratch directory and the settings path. The drive and window start in open(),
  // so a test can change the link before building the window itself.
  void SetUp() override {
    dir = MakeTestDir("tessar-profinet");
    settingsPath = QString::fromStdString((dir / "tessar-monitor.ini").string());
  }
  void open() {
    ASSERT_NO_FATAL_FAILURE(start(sim::DriveProfileId::VarelloV2));
    window = std::make_unique<TFormPN>(*state, settingsPath);
    window->show();
  }
  // The window goes first since it refers to the simulator's state, then the simulator, then the
  // scratch files.
  void TearDown() override {
    window.reset();
    DriveOnSimulator::TearDown();
    fs::remove_all(dir);
  }
  QLineEdit* field(const char* name) {
    auto* edit = window->findChild<QLineEdit*>(name);
    EXPECT_NE(edit, nullptr) << name;
    return edit;
  }
  QString text(const char* name) { return field(name)->text(); }
  // Sets the named fields in order from texts; names must hold at least as many entries as texts.
  void setFields(const char* const* names, std::initializer_list<const char*> texts) {
    int i = 0;
    for (const char* t : texts)
      field(names[i++])->setText(QString::fromLatin1(t));
  }
  QString lastMessage() {
    return prompter->records().empty() ? QString() : prompter->records().back().text;
  }
  // A loader that writes each of its arguments on a line of `args`.
  QString standInLoader(const std::string& interpreter = "/bin/sh") {
    // The script prints each of its arguments on its own line into dir/args. Passing a missing
    // interpreter makes a loader that cannot start.
    const fs::path script = dir / "loader";
    std::ofstream(script) << "#!" << interpreter << "\nprintf '%s\\n' \"$@\" > '"
                          << (dir / "args").string() << "'\n";
    // owner_all gives the owner execute permission, so the window can run the script. The path
    // goes into the settings file under kProfinetLoaderKey and is synced so the window finds it
    // there.
    fs::permissions(script, fs::perms::owner_all);
    QSettings settings(settingsPath, QSettings::IniFormat);
    settings.setValue(kProfinetLoaderKey, QString::fromStdString(script.string()));
    settings.sync();
    return QString::fromStdString(script.string());
  }
  std::vector<std::string> loaderArguments() {
    // The loader runs detached: wait for it to have written its file.
    std::vector<std::string> lines;
    // Tries up to 500 times, 10 ms apart, about five seconds in all. A file with fewer than three
    // lines counts as not yet written and is read again; returns empty if it never fills.
    for (int i = 0; i < 500 && lines.empty(); ++i) {
      std::ifstream in(dir / "args");
      for (std::string line; std::getline(in, line);)
        lines.push_back(line);
      if (lines.size() < 3) {
        lines.clear();
        QThread::msleep(10);
      }
    }
    return lines;
  }
  // -1 when the drive reports no count of prepared updates.
  int prepared() { return drive().profinetUpdatesPrepared().value_or(-1); }

  fs::path dir;
  QString settingsPath;
  std::unique_ptr<TFormPN> window;
};

TEST_F(ProfinetWindow, ShowingReadsTheInterface) {
  ASSERT_NO_FATAL_FAILURE(open());
  EXPECT_EQ(text("PN_FW_VERS"), "V01 r03");
  EXPECT_EQ(text("PN_PCODE"), "0A31");
  const char* ip[] = {"192", "168", "0", "10"};
  const char* mac[] = {"00", "55", "11", "22", "33", "44"};
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(text(kIpFields[i]), ip[i]);
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(text(kMacFields[i]), mac[i]);
  // Registers 0xFFFF 0xFFFF: no cyclic update yet.
  EXPECT_EQ(text("PN_UPD_TIME"), "-1");
  EXPECT_EQ(text("PN_STATUS"), "0000");
  EXPECT_TRUE(prompter->records().empty());

  // After 5 s of simulated time, the interface reports a status and an update time.
  advance(std::chrono::milliseconds(5003));
  window->read();
  EXPECT_EQ(text("PN_STATUS"), "0501");
  EXPECT_EQ(text("PN_UPD_TIME"), "4");
}

TEST_F(ProfinetWindow, AFailedReadEndsThereAndLeavesTheRestAlone) {
  ASSERT_NO_FATAL_FAILURE(open());
  field("PN_STATUS")->setText("----");
  field("PN_MAC_ADDR_B1")->setText("--");
  // The IP register now reads as 10.0…, and the MAC register gives no answer, so the read stops
  // there. The IP field shows the new value, while the MAC and status fields keep the text set
  // above.
  write(pn::kIpRegister, 0x0A00);
  dropRegister(pn::kMacRegister);
  prompter->expectMessage();
  window->read();
  EXPECT_EQ(lastMessage(), "Unable to read data!");
  EXPECT_EQ(prompter->records().back().icon, PromptIcon::Error);
  EXPECT_EQ(text("PN_IP_ADDR_B3"), "10");  // read before the failure
  EXPECT_EQ(text("PN_MAC_ADDR_B1"), "--");
  EXPECT_EQ(text("PN_STATUS"), "----");
}

TEST_F(ProfinetWindow, WithNoDriveConnectedShowingReadsNothing) {
  ASSERT_NO_FATAL_FAILURE(start(sim::DriveProfileId::VarelloV2));
  // With the drive marked unconnected, building and showing the window must send nothing (TxCount
  // unchanged) and leave the placeholders.
  state->link.DriveConnected = false;
  const int sent = state->link.TxCount;
  window = std::make_unique<TFormPN>(*state, settingsPath);
  window->show();
  EXPECT_EQ(state->link.TxCount, sent);
  EXPECT_EQ(text("PN_FW_VERS"), "----");
  EXPECT_EQ(text("PN_IP_ADDR_B0"), "--");
}

TEST_F(ProfinetWindow, StoreIpTakesFourBytesAndRefusesAnythingElse) {
  ASSERT_NO_FATAL_FAILURE(open());
  struct Case {
    std::initializer_list<const char*> fields;
    bool stored;
    const char* said;
  };
  const Case cases[] = {
      {{"10", "1", "0", "77"}, true, "New configuration stored succesfully!"},
      {{"300", "1", "0", "77"}, false, "300"},
      {{"10", "", "0", "77"}, false, "byte 2"},
      {{"10", "1", "256", "7"}, false, "256"},
  };
  for (const Case& c : cases) {
    write32(pn::kIpRegister, 0xC0A8000A);
    setFields(kIpFields, c.fields);
    prompter->clear();
    prompter->answerYesNo(true).expectMessage();
    window->storeIp();
    SCOPED_TRACE(lastMessage().toStdString());
    // Every case, refused or not, first asks for confirmation.
    EXPECT_EQ(prompter->records().front().caption, "System Request");
    EXPECT_EQ(prompter->records().front().text, "Are you sure to store new IP Address?");
    EXPECT_TRUE(lastMessage().contains(QString::fromLatin1(c.said)));
    EXPECT_EQ(static_cast<uint32_t>(reg32(pn::kIpRegister)), c.stored ? 0x0A01004Du : 0xC0A8000Au);
  }
  // No: nothing is written.
  setFields(kIpFields, {"1", "2", "3", "4"});
  prompter->clear();
  // Answering no leaves the register at its last value.
  prompter->answerYesNo(false);
  window->storeIp();
  EXPECT_EQ(static_cast<uint32_t>(reg32(pn::kIpRegister)), 0xC0A8000Au);
}

TEST_F(ProfinetWindow, StoreMacWritesThreeWordsAndRefusesWhatIsNotAByte) {
  ASSERT_NO_FATAL_FAILURE(open());
  // Fields B5..B0 are 02, 1A, 2b, 3C, 4D, 5. They are stored as B1B0 = 0x4D05 at kMacRegister,
  // B3B2 = 0x2B3C at +1 and B5B4 = 0x021A at +2. The lone "5" is byte 0x05, and lower-case hex is
  // taken.
  setFields(kMacFields, {"02", "1A", "2b", "3C", "4D", "5"});
  prompter->answerYesNo(true).expectMessage();
  window->storeMac();
  EXPECT_EQ(lastMessage(), "New configuration stored succesfully!");
  EXPECT_EQ(reg(pn::kMacRegister), 0x4D05);
  EXPECT_EQ(reg(pn::kMacRegister + 1), 0x2B3C);
  EXPECT_EQ(reg(pn::kMacRegister + 2), 0x021A);

  // Non-hex, over-a-byte, empty and negative texts in B0 are all refused naming byte 0, and
  // nothing is written.
  for (const char* bad : {"G1", "100", "", "-1"}) {
    setFields(kMacFields, {"AA", "BB", "CC", "DD", "EE", bad});
    prompter->clear();
    prompter->answerYesNo(true).expectMessage();
    window->storeMac();
    EXPECT_TRUE(lastMessage().contains("MAC Address byte 0")) << bad;
    EXPECT_EQ(reg(pn::kMacRegister), 0x4D05) << bad;
    EXPECT_EQ(reg(pn::kMacRegister + 2), 0x021A) << bad;
  }

  // The second word fails: the first stays written, the third is not tried.
  setFields(kMacFields, {"AA", "BB", "CC", "DD", "EE", "FF"});
  // Words go out from kMacRegister upward and stop at the first failure.
  dropRegister(pn::kMacRegister + 1);
  prompter->clear();
  prompter->answerYesNo(true).expectMessage();
  window->storeMac();
  EXPECT_EQ(lastMessage(), "Unable to store new MAC Address!");
  EXPECT_EQ(reg(pn::kMacRegister), 0xEEFF);
  EXPECT_EQ(reg(pn::kMacRegister + 2), 0x021A);
}

TEST_F(ProfinetWindow, UpdateStartsTheLoaderWithItsArgumentList) {
  ASSERT_NO_FATAL_FAILURE(open());
  standInLoader();
  // A path with a blank and a quote reaches the loader as one argument.
  const QString firmware = QString::fromStdString((dir / "new fw \"1\".bin").string());
  prompter->answerOpenFile(firmware);
  window->openFirmware();
  EXPECT_EQ(prompter->records().back().caption, "Open Firmware");
  EXPECT_EQ(text("PN_FIRM_NAME"), firmware);
  // "010" in the last field reaches the loader as "10".
  setFields(kIpFields, {"127", "0", "0", "010"});
  window->update();
  // A successful update shows no message: the only record is the open dialog.
  EXPECT_EQ(prompter->records().size(), 1u);  // the open dialog, no message
  const std::vector<std::string> args = loaderArguments();
  EXPECT_EQ(args, (std::vector<std::string>{firmware.toStdString(), "127.0.0.10", "999"}));
  // Before starting the loader, the window prepares the drive once, and the status register's top
  // bit is set.
  EXPECT_EQ(prepared(), 1);
  EXPECT_EQ(reg(pn::kStatusRegister) & 0x8000, 0x8000);
}

TEST_F(ProfinetWindow, UpdateRefusals) {
  ASSERT_NO_FATAL_FAILURE(open());
  const QString firmware = QString::fromStdString((dir / "VEV1.bin").string());
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* said;
    int prepared;
  };
  // Every case starts from a valid firmware name and IP fields, with no loader set. Only the last
  // case, whose interpreter does not exist, gets as far as preparing the drive before it fails. In
  // none of them does the loader run, so no args file appears.
  const Case cases[] = {
      {"no file", [&] { field("PN_FIRM_NAME")->clear(); }, "Select the firmware file to download!",
       0},
      {"an empty IP field", [&] { field("PN_IP_ADDR_B1")->clear(); }, "byte 1", 0},
      {"no loader set", [] {}, "No firmware loader program is set", 0},
      {"a loader that is not a program",
       [&] {
         standInLoader();
         // Read and write without execute permission: the file exists but cannot be run.
         fs::permissions(dir / "loader", fs::perms::owner_read | fs::perms::owner_write);
       },
       "is not a program that can run", 0},
      {"no interface",
       [&] {
         standInLoader();
         dropRegister(pn::kFirmwareRegister);
       },
       "Unable to read data!", 0},
      {"the command refused",
       [&] {
         standInLoader();
         // The drive refuses this register, so the update command is not accepted.
         drive().guards().refuse(0x4063);
       },
       "Unable to start update process!", 0},
      {"a loader that cannot start", [&] { standInLoader("/nonexistent/sh"); },
       "Unable to start the firmware loader", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The settings file and loader are removed, so each case sets up only what its arrange adds.
    fs::remove(dir / "loader");
    QFile::remove(settingsPath);
    answerAll();
    drive().guards().clear();
    state->link.SingleAttempt = false;
    setFields(kIpFields, {"127", "0", "0", "9"});
    window->findChild<QLineEdit*>("PN_FIRM_NAME")->setText(firmware);
    // Counted as a difference, since earlier cases may already have prepared the drive.
    const int before = prepared();
    c.arrange();
    prompter->clear();
    prompter->expectMessage();
    window->update();
    EXPECT_TRUE(lastMessage().contains(QString::fromLatin1(c.said))) << lastMessage().toStdString();
    EXPECT_EQ(prepared() - before, c.prepared);
    EXPECT_FALSE(fs::exists(dir / "args"));
  }
}

// Over Modbus TCP the window talks to the drive's node id just the same.
TEST(ProfinetWindowTcp, ReadsAndStoresOverTcp) {
  sim::DriveSetup drive;
  drive.node = 4;
  drive.profile = sim::DriveProfileId::VarelloV1;
  sim::SimulatorOptions options;
  // Modbus TCP only, with no RTU link; the window still addresses node 4.
  options.rtu = false;
  options.tcp = true;
  options.drives = {drive};
  sim::Simulator simulator(options);
  std::string error;
  ASSERT_TRUE(simulator.start(&error)) << error;
  // The AppState takes ownership of the prompter; the reference stays usable while state lives.
  auto owned = std::make_unique<ScriptedPrompter>();
  ScriptedPrompter& prompter = *owned;
  AppState state(std::move(owned));
  SetDefaultCommSettings(state.settings);
  state.settings.channel = static_cast<uint8_t>(Channel::ModbusTcp);
  std::snprintf(state.settings.ipAddress, sizeof state.settings.ipAddress, "127.0.0.1");
  state.settings.tcpPort = simulator.tcpPort();
  ASSERT_EQ(state.master.OpenLink(), 0) << state.master.openErrorText();
  state.link.NodeId = 4;
  {
    // The window is scoped so it is destroyed before the link is closed.
    TFormPN window(state, QString());
    window.read();
    EXPECT_EQ(window.findChild<QLineEdit*>("PN_FW_VERS")->text(), "V01 r03");
    EXPECT_EQ(window.findChild<QLineEdit*>("PN_IP_ADDR_B0")->text(), "10");
    window.findChild<QLineEdit*>("PN_IP_ADDR_B0")->setText("99");
    prompter.answerYesNo(true).expectMessage();
    window.storeIp();
    EXPECT_EQ(prompter.records().back().text, "New configuration stored succesfully!");
  }
  uint16_t low = 0;
  EXPECT_EQ(simulator.drive(4)->readRegisters(pn::kIpRegister + 1, 1, &low), 0);
  EXPECT_EQ(low, 0x0063);
  state.master.CloseLink();
  simulator.stop();
}

TEST(ProfinetTexts, FieldsAndArguments) {
  EXPECT_EQ(ProfinetFirmwareText(0x0103), "V01 r03");
  // Each byte of the firmware word prints as two hexadecimal digits: 0x1AFF gives V1A and rFF.
  EXPECT_EQ(ProfinetFirmwareText(0x1AFF), "V1A rFF");
  EXPECT_EQ(IpByteTexts(0xC0A8000A), QStringList({"192", "168", "0", "10"}));
  EXPECT_EQ(ProfinetLoaderArguments("/x/VEV.bin", {"192", "168", "0", "10"}),
            QStringList({"/x/VEV.bin", "192.168.0.10", "999"}));
  QString error;
  EXPECT_EQ(ParseIpFields({"0", "0", "0", "255"}, &error), 255u);
  EXPECT_EQ(ParseIpFields({"0", "0", "0", "1e2"}, &error), std::nullopt);
  // MAC fields are given B5 first and come back B0 first: the last field "10" is element 0 as
  // 0x10. One-digit and mixed-case fields are taken.
  const auto mac = ParseMacFields({"0", "1", "a", "Bc", "fF", "10"}, &error);
  ASSERT_TRUE(mac.has_value());
  EXPECT_EQ(*mac, (std::array<uint8_t, 6>{0x10, 0xFF, 0xBC, 0x0A, 0x01, 0x00}));
}

}  // namespace
}  // namespace tessar::testing
