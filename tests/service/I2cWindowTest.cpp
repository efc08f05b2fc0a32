// "Test I2C Commands" against the I2C device of a simulated Varello drive on a real
// pseudo-terminal: the records each row writes (the device refuses a record whose code is
// not its register's), the reading rows, a command sequence, and the S-record download with
// the files it must refuse.
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QSpinBox>
#include <filesystem>
#include <fstream>
#include <set>

#include "app/DialogFolders.h"
#include "service/I2cCommands.h"
#include "service/TCustom_TestI2C.h"
#include "support/DriveOnSimulator.h"
#include "support/QStringPrinting.h"
#include "support/TempDir.h"

namespace tessar::testing {
namespace {

namespace fs = std::filesystem;

// Opens the window on the drive at kNode. The window is shown, and its device-address spin box is
// set to that node.
class I2cWindow : public DriveOnSimulator {
 protected:
  void SetUp() override {
    dir = MakeTestDir("tessar-i2c");
    ASSERT_NO_FATAL_FAILURE(start(sim::DriveProfileId::VarelloV2));
    window = std::make_unique<TCustom_TestI2C>(*state);
    window->findChild<QSpinBox*>("MOD_ID")->setValue(kNode);
    window->show();
  }
  void TearDown() override {
    // The window is destroyed before the base class tears down the state it was built on.
    window.reset();
    DriveOnSimulator::TearDown();
    fs::remove_all(dir);
  }
  QLineEdit* edit(const QString& name) {
    auto* e = window->findChild<QLineEdit*>(name);
    EXPECT_NE(e, nullptr) << name.toStdString();
    return e;
  }
  // Text of the last message the prompter recorded, or an empty string if none was recorded.
  QString lastMessage() {
    return prompter->records().empty() ? QString() : prompter->records().back().text;
  }
  fs::path writeFile(const std::string& name, const std::string& contents) {
    const fs::path path = dir / name;
    std::ofstream(path, std::ios::binary) << contents;
    return path;
  }
  // Opens the file on the Download page and sends it; the message shown.
  QString download(const std::string& contents) {
    const fs::path path = writeFile("fw.s19", contents);
    prompter->clear();
    prompter->answerOpenFile(QString::fromStdString(path.string())).expectMessage();
    window->openFirmware();
    window->sendFirmware();
    return lastMessage();
  }
  std::vector<std::string> records() {
    // An empty list when the device reports no records.
    return drive().i2cRecords().value_or(std::vector<std::string>{});
  }

  fs::path dir;
  std::unique_ptr<TCustom_TestI2C> window;
};

TEST_F(I2cWindow, EachRowWritesItsRecord) {
  struct Case {
    uint8_t code;
    std::vector<QString> inputs;  // the list item, or the fields
    int reg;
    std::vector<uint16_t> registers;
  };
  // 05 and FF go through the up-down, which clamps them to 10 and 60. The 4F register then holds
  // 0x0A4F, then 0x3C4F: the value in the high byte, the code in the low byte.
  const Case cases[] = {
      {0x4F, {"05"}, 0x304E, {0x0A4F}},  // the up-down clamps to 10..60
      {0x4F, {"FF"}, 0x304E, {0x3C4F}},
      {0x16, {"FF"}, 0x3006, {0xFF16}},
      {0x26, {"a5"}, 0x3013, {0xA526}},
      {0x1B, {"1000", "2000", "3000"}, 0x3045, {0x1BE8, 0x03D0, 0x07B8, 0x0B00}},
      {0xE7, {"100000"}, 0x3026, {0xE7A0, 0x8601, 0x0000}},
      {0xE6, {"-1"}, 0x3023, {0xE6FF, 0xFFFF, 0xFF00}},
      {0x37, {"1234"}, 0x300E, {0x0004, 0xD237}},
      {0x2A, {"200"}, 0x301B, {0xC82A}},
      {0x10, {"Auto"}, 0x3004, {0x0410}},
      {0x11, {"128"}, 0x3005, {0x8011}},
      {0x32, {"Digit"}, 0x301C, {0x0132}},
      {0x42, {"Disabled"}, 0x3031, {0x0042}},
      {0x1E, {}, 0x3008, {0x001E}},
  };
  for (const Case& c : cases) {
    // Two upper-case hex digits, for example 0x1B gives "1B". These name the row's widgets.
    const QString code = QStringLiteral("%1").arg(c.code, 2, 16, QLatin1Char('0')).toUpper();
    SCOPED_TRACE(code.toStdString());
    // A row with a list takes its item. A three-value row fills Value1B_0 to Value1B_2. Others
    // fill their single field. A case with no inputs sends only the command.
    if (auto* list = window->findChild<QComboBox*>("List" + code)) {
      list->setCurrentText(c.inputs.at(0));
    } else if (c.inputs.size() == 3) {
      for (int i = 0; i < 3; ++i)
        edit(QStringLiteral("Value%1_%2").arg(code).arg(i))
            ->setText(c.inputs[static_cast<size_t>(i)]);
    } else if (!c.inputs.empty()) {
      edit("Value" + code)->setText(c.inputs[0]);
    }
    EXPECT_EQ(window->setCommand(c.code), 0);
    for (size_t i = 0; i < c.registers.size(); ++i)
      EXPECT_EQ(reg(c.reg + static_cast<int>(i)), c.registers[i]) << i;
  }
  // No row showed a message.
  EXPECT_TRUE(prompter->records().empty());
  // The up-down took the clamped position and showed it in its field.
  EXPECT_EQ(window->findChild<QSpinBox*>("UpDown4F")->value(), 60);
  EXPECT_EQ(edit("Value4F")->text(), "3C");
}

TEST_F(I2cWindow, FieldsThatDoNotFitAreRefusedBeforeAnythingIsSent) {
  const std::pair<const char*, const char*> cases[] = {{"Value48", "70000"},
                                                       {"Value48", "12x"},
                                                       {"Value16", "G"},
                                                       {"Value2A", "256"},
                                                       {"Value16", ""}};
  for (const auto& [field, text] : cases) {
    edit(field)->setText(text);
    const int sent = state->link.TxCount;
    prompter->clear();
    prompter->expectMessage();
    // The code comes from the field name after "Value": "Value48" gives 0x48.
    EXPECT_NE(window->setCommand(static_cast<uint8_t>(QString(field).mid(5).toUInt(nullptr, 16))),
              0);
    // An unchanged TxCount shows that no request was sent for the refused text.
    EXPECT_EQ(state->link.TxCount, sent) << field << " " << text;
    EXPECT_EQ(prompter->records().back().icon, PromptIcon::Error);
  }
}

TEST_F(I2cWindow, ReadingRowsFollowTheDevice) {
  ASSERT_EQ(window->setCommand(0x22), 0);  // Mot_On
  ASSERT_EQ(window->getReading(0x3002), 0);
  EXPECT_EQ(edit("Read3002")->text(), "0001H");
  EXPECT_EQ(edit("Read3002")->toolTip(), "0000000000000001");
  // Simulated time moves on a second, so the readings that follow reflect the running motor.
  advance(std::chrono::seconds(1));
  ASSERT_EQ(window->getReading(0x304F), 0);
  EXPECT_EQ(edit("Read304F")->text(), "200");
  ASSERT_EQ(window->getReading(0x3010), 0);
  EXPECT_EQ(edit("Read3010")->text(), "4");

  edit("Value17")->setText("11");
  edit("Value16")->setText("22");
  edit("ValueE9")->setText("33");
  // Three commands whose values the 3034 reading shows in its three fields.
  for (uint8_t code : {0x17, 0x16, 0xE9})
    ASSERT_EQ(window->setCommand(code), 0);
  ASSERT_EQ(window->getReading(0x3034), 0);
  EXPECT_EQ(edit("Read3034_0")->text(), "11");
  EXPECT_EQ(edit("Read3034_1")->text(), "22");
  EXPECT_EQ(edit("Read3034_2")->text(), "33");
  ASSERT_EQ(window->getReading(0x3036), 0);
  EXPECT_EQ(edit("Read3036_0")->text(), "DEB1");
  EXPECT_EQ(edit("Read3036_1")->text(), "00C8");

  bool statusShown = false;
  QObject::connect(window.get(), &TCustom_TestI2C::driveStatusRead, [&] { statusShown = true; });
  ASSERT_EQ(window->getReading(0x4000), 0);
  // The status is shown as eight hex digits and "H". Its low 16 bits are copied into the state's
  // identity, and the window signals that it read it.
  EXPECT_EQ(edit("Read4000")->text(),
            QStringLiteral("%1H").arg(reg(0x4000), 8, 16, QLatin1Char('0')).toUpper());
  EXPECT_EQ(state->identity.DriveStatusWord & 0xFFFF, reg(0x4000));
  EXPECT_TRUE(statusShown);

  window->getDeviceInfo();
  EXPECT_EQ(edit("DriveTypeEdit")->text(), "07");
  EXPECT_EQ(edit("FwVerEdit")->text(), "12");
  EXPECT_EQ(edit("RevEdit")->text(), "3");
}

TEST_F(I2cWindow, FailedRequestsAndTheirMessages) {
  // Requests for the dropped register fail, and each failure shows the message checked next.
  dropRegister(0x3001);
  prompter->expectMessage();
  window->setCommand(0x13);
  EXPECT_EQ(lastMessage(), "Unable to write data!");
  dropRegister(0x3011);
  prompter->expectMessage();
  window->setCommand(0x22);
  EXPECT_EQ(lastMessage(), "Unable to read data!");
  edit("Read3010")->setText("7");
  dropRegister(0x3010);
  prompter->expectMessage();
  window->getReading(0x3010);
  EXPECT_EQ(lastMessage(), "Unable to read data!");
  // A failed reading leaves the field's earlier text in place.
  EXPECT_EQ(edit("Read3010")->text(), "7");
}

TEST_F(I2cWindow, ASequenceRunsTheRowsOfItsCodes) {
  auto* sequence = edit("SequenceEdit");
  // 99 is no row's code; 1B's row is not one a sequence runs.
  sequence->setText("2E 22 99 1B 23");
  const int sent = state->link.TxCount;
  window->runSequence();
  // Of the five codes, only 2E, 22 and 23 are run: one request each, three in all.
  EXPECT_EQ(state->link.TxCount, sent + 3);
  EXPECT_EQ(edit("Read3002")->text(), "0000H");  // read before the motor went on
  EXPECT_EQ(reg(0x3011), 0x0022);
  EXPECT_EQ(reg(0x3012), 0x0023);
  EXPECT_EQ(reg(0x3002) & sim::I2cDevice::kStatusRunning, 0);
  EXPECT_TRUE(prompter->records().empty());
  // Parsing stops at the first token that is not hex, so "10" after "zz" is lost.
  EXPECT_EQ(ParseCommandSequence("E7 ee zz 10"), (std::vector<uint8_t>{0xE7, 0xEE}));
  // Forty codes are cut to the first 30.
  EXPECT_EQ(ParseCommandSequence(QString("11 ").repeated(40)).size(), 30u);
}

TEST_F(I2cWindow, DownloadSendsTheRecordsInOrder) {
  std::vector<bool> paused;
  int reconnects = 0;
  QObject::connect(window.get(), &TCustom_TestI2C::pollingPaused,
                   [&](bool p) { paused.push_back(p); });
  QObject::connect(window.get(), &TCustom_TestI2C::reconnectRequested, [&] { ++reconnects; });
  const std::string head = "S00600004844521B";
  const std::string data = "S1130000285F245F2212226A000424290008237C2A";
  EXPECT_EQ(download(head + "\r\n" + data + "\r\nS9030000FC\r\n"),
            "Firmware downloaded succesfully!");
  // A trailing carriage return makes the length odd: it stays behind.
  EXPECT_EQ(records(), (std::vector<std::string>{head, data, "S9030000FC"}));
  EXPECT_EQ(window->findChild<QProgressBar*>("ProgressBar")->value(), 3);
  // Polling is paused for the download and resumed after it, and one reconnect is requested at the
  // end.
  EXPECT_EQ(paused, (std::vector<bool>{true, false}));
  EXPECT_EQ(reconnects, 1);

  // Records of one and two registers: the "S" still goes first.
  EXPECT_EQ(download("S9\nxx S903\n"), "Firmware downloaded succesfully!");
  EXPECT_EQ(records(), (std::vector<std::string>{"S9", "S903"}));
}

TEST_F(I2cWindow, DownloadFailures) {
  const std::string good = "S1130000285F245F2212226A000424290008237C2A\n";
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> sent;  // what the device got before the failure
  };
  const Case cases[] = {
      {"no final line feed", good + "S9030000FC", {good.substr(0, good.size() - 1)}},
      {"junk after the last line feed", good + "\r\n", {good.substr(0, good.size() - 1)}},
      {"a record of no register", "S\n" + good, {}},
      {"a record over 123 registers", good + "S" + std::string(247, '1') + "\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The device forgets the last download's records when the next starts.
    write(0x3022, 0x0055);
    EXPECT_EQ(download(c.file), "Error downloading firmware!");
    EXPECT_EQ(records(), c.sent);
  }
  // 123 registers is the most one request carries: sent whole.
  const std::string longest = "S" + std::string(245, '2') + "\n";
  EXPECT_EQ(download(longest), "Firmware downloaded succesfully!");
  EXPECT_EQ(records(), (std::vector<std::string>{longest.substr(0, 246)}));

  // The device refuses records when no download was started.
  dropRegister(0x3022);
  EXPECT_EQ(download(good), "Error downloading firmware!");
}

TEST_F(I2cWindow, TheFileSizeLimit) {
  prompter->expectMessage();
  // Sending with no file loaded only shows a message.
  window->sendFirmware();
  EXPECT_EQ(lastMessage(), "Load a firmware file first!");

  const fs::path largest = writeFile("largest.s19", std::string(65536, 'S'));
  prompter->clear();
  prompter->answerOpenFile(QString::fromStdString(largest.string()));
  window->openFirmware();
  EXPECT_EQ(edit("FirmwareFile")->text().toStdString(), largest.string());
  // The only record is the open-file answer: a file of exactly 65536 bytes is taken without a
  // message, and its folder is remembered.
  EXPECT_EQ(prompter->records().size(), 1u);
  EXPECT_EQ(
      FolderOf(state->settings.firmwareFolder, sizeof state->settings.firmwareFolder).toStdString(),
      dir.string());

  const fs::path tooBig = writeFile("big.s19", std::string(65537, 'S'));
  prompter->clear();
  prompter->answerOpenFile(QString::fromStdString(tooBig.string())).expectMessage();
  window->openFirmware();
  EXPECT_EQ(lastMessage(), ".S19 file too big!");
  // A refused file clears the field, so a send afterwards has no file.
  EXPECT_TRUE(edit("FirmwareFile")->text().isEmpty());
  prompter->expectMessage();
  window->sendFirmware();
  EXPECT_EQ(lastMessage(), "Load a firmware file first!");
}

TEST(I2cCommandTable, CaptionsAndCodes) {
  EXPECT_EQ(I2cCaption(0x13, "SW Reset"), "(13H) SW Reset");
  const I2cCommand* start = FindI2cCommand(0xE7);
  ASSERT_NE(start, nullptr);
  // The 0xE7 row is shown with the code 46H. The code 0x46 itself names no row.
  EXPECT_EQ(I2cCaption(start->shown, start->name), "(46H) Start_Freq_Hz:");
  EXPECT_EQ(FindI2cCommand(0x46), nullptr);
  // Every row's registers lie in the device's range, and no two rows share a register.
  std::set<int> used;
  for (const I2cCommand& row : I2cCommands()) {
    for (int i = 0; i < row.words; ++i) {
      EXPECT_TRUE(used.insert(row.reg + i).second) << std::hex << row.reg;
      EXPECT_GE(row.reg + i, 0x3000);
      EXPECT_LE(row.reg + i, 0x3050);
    }
  }
}

}  // namespace
}  // namespace tessar::testing
