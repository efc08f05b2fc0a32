// The "Download Firmware" window with a scripted prompter, on a simulated drive over a real
// pseudo-terminal.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <fstream>

#include "app/AppState.h"
#include "service/FirmwareUpdate.h"
#include "service/TDOWNLOAD.h"
#include "sim/BootLoader.h"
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

// Each test gets its own directory, a simulator with one drive of the VarelloV2 profile, a program
// state opened on the simulator's pseudo-terminal with a scripted prompter, and the window built
// on that state; start() swaps in other drives partway through a test.
class DownloadWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = testing::MakeTestDir("tessar-download");
    sim::DriveSetup drive;
    drive.profile = sim::DriveProfileId::VarelloV2;
    drive.resetTime = std::chrono::milliseconds(50);
    start({drive});
  }
  // Releases in the reverse of the order start builds: the window built on the state first, then
  // the link and the state, then the simulator the link runs over, then the files.
  void TearDown() override {
    window.reset();
    if (state) state->master.CloseLink();
    state.reset();
    simulator->stop();
    fs::remove_all(dir);
  }

  // Tears down the previous run in the same order as TearDown, except that the state is only
  // closed here, then builds a new simulator, state and window from the given drives.
  void start(std::vector<sim::DriveSetup> drives) {
    window.reset();
    if (state) state->master.CloseLink();
    if (simulator) simulator->stop();
    sim::SimulatorOptions options;
    options.drives = std::move(drives);
    simulator = std::make_unique<sim::Simulator>(options);
    std::string error;
    ASSERT_TRUE(simulator->start(&error)) << error;
    // ASSERT_NO_FATAL_FAILURE makes a failed assertion inside OpenProgramOn fail start too, before
    // a window is built on a state that was not opened.
    ASSERT_NO_FATAL_FAILURE(OpenProgramOn(simulator->ptyPath(), state, prompter));
    window = std::make_unique<TDOWNLOAD>(*state);
  }

  // Truncates a file that already has the name, which the test that changes the firmware on disk
  // relies on.
  QString writeFile(const char* name, const std::vector<uint8_t>& bytes) {
    const fs::path path = dir / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    return QString::fromStdString(path.string());
  }

  // A control missing under that object name is reported by name and nullptr is returned.
  template <typename T>
  T* control(const char* name) {
    T* found = window->findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  QString text(const char* name) { return control<QLineEdit>(name)->text(); }
  QString status() { return control<QLabel>("STATUS")->text(); }
  // Only valid once at least one prompt has been recorded.
  const testing::PromptRecord& lastPrompt() { return prompter->records().back(); }

  // Opens a file through "&Open"; a refused file is said.
  void open(const QString& path, bool refused = false) {
    prompter->answerOpenFile(path);
    if (refused) prompter->expectMessage();
    control<QPushButton>("BitBtn1")->click();
  }

  fs::path dir;
  std::unique_ptr<sim::Simulator> simulator;
  ScriptedPrompter* prompter = nullptr;
  std::unique_ptr<AppState> state;
  std::unique_ptr<TDOWNLOAD> window;
};

TEST_F(DownloadWindowTest, OpenChoosesTheDrivesEntryAndShowsTheChecksum) {
  window->show();
  EXPECT_EQ(window->windowTitle(), "Download Firmware");
  EXPECT_EQ(text("Edit2"), "0000");
  // The identity set here decides which of the open dialog's filters is preselected, as checked
  // below.
  state->identity.DriveType = 21;
  state->identity.DriveSubtype = 1;

  // No file chosen: only the dialog is recorded and nothing is loaded.
  prompter->answerOpenFile(std::nullopt);
  control<QPushButton>("BitBtn1")->click();
  ASSERT_EQ(prompter->records().size(), 1u);
  const testing::PromptRecord& dialog = prompter->records()[0];
  EXPECT_EQ(dialog.kind, PromptKind::OpenFile);
  EXPECT_EQ(dialog.caption, "Open Firmware File");
  EXPECT_EQ(dialog.selectedFilter, "Firmwares for PKR31H Drives (*.qfw) (PKR31H*.qfw)");
  EXPECT_EQ(dialog.text.split(";;").size(), 13);
  EXPECT_FALSE(window->loaded());

  const auto bytes = sim::makeFirmwareFile(1000, "WQF01   ", 1);
  const QString path = writeFile("WQF01_00.qfw", bytes);
  open(path);
  EXPECT_TRUE(window->loaded());
  EXPECT_EQ(text("Edit1"), path);
  // The checksum shown is the little-endian word in the last two bytes of the 1000-byte file, as
  // four uppercase hex digits: bytes 0x34 at 998 and 0x12 at 999 show "1234".
  EXPECT_EQ(
      text("Edit2"),
      QStringLiteral("%1").arg(bytes[998] | bytes[999] << 8, 4, 16, QLatin1Char('0')).toUpper());
  // The folder of the opened file is remembered in the settings.
  EXPECT_EQ(QString::fromLatin1(state->settings.firmwareFolder),
            QString::fromStdString(dir.string()));

  // A file the check refuses empties both fields and must be opened again.
  open(writeFile("broken.qfw", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}), true);
  EXPECT_EQ(lastPrompt().text, "Not a valid binary file!");
  EXPECT_EQ(lastPrompt().icon, PromptIcon::Error);
  EXPECT_EQ(lastPrompt().caption, "System Message");
  EXPECT_EQ(text("Edit1"), "");
  EXPECT_EQ(text("Edit2"), "");
  EXPECT_FALSE(window->loaded());
  EXPECT_TRUE(prompter->allAnswered());
}

TEST_F(DownloadWindowTest, StartUpdatesTheDriveAndSaysItRunsTheNewFirmware) {
  window->setNodeId(1);
  window->show();
  EXPECT_EQ(control<QSpinBox>("MOD_ID")->value(), 1);
  // Start without a loaded file only warns; nothing is sent to the drive.
  prompter->expectMessage();
  control<QPushButton>("BitBtn2")->click();
  EXPECT_EQ(lastPrompt().text, "Load a firmware file first!");

  const auto bytes = sim::makeFirmwareFile(3000, "WQF01   ", 2);
  open(writeFile("WQF01_00_Fw_C456_V02r11.qfw", bytes));
  const QString checksum = text("Edit2");
  prompter->expectMessage();
  control<QPushButton>("BitBtn2")->click();
  // The message keeps the window's own "\n\r" and spelling, and repeats the checksum from Edit2
  // with an H after it.
  EXPECT_EQ(lastPrompt().text,
            "Firmware downloaded succesfully!\n\rVerified: the drive runs the new firmware "
            "(checksum " +
                checksum + "H).");
  EXPECT_EQ(lastPrompt().icon, PromptIcon::Information);
  EXPECT_EQ(status(), "Download completed (checksum " + checksum + "H verified)");
  EXPECT_EQ(control<QProgressBar>("ProgressBar1")->value(), 100);
  EXPECT_TRUE(control<QPushButton>("BitBtn1")->isEnabled());
  EXPECT_TRUE(control<QPushButton>("BitBtn2")->isEnabled());
  // Out of the boot loader again: the drive was restarted into the new firmware.
  EXPECT_FALSE(simulator->drive(1)->inBootLoader());
  EXPECT_TRUE(prompter->allAnswered());

  // A new showing starts afresh, on the link's node.
  window->hide();
  // Each showing takes the node from the link, so the spin box follows NodeId, while status and
  // progress are cleared.
  state->link.NodeId = 5;
  window->show();
  EXPECT_EQ(control<QSpinBox>("MOD_ID")->value(), 5);
  EXPECT_EQ(status(), "");
  EXPECT_EQ(control<QProgressBar>("ProgressBar1")->value(), 0);
  EXPECT_TRUE(window->loaded()) << "the file stays loaded between showings";
}

// The checksum after the restart is a second line under the success of the programming: a
// drive that reports another one was still programmed to the end.
TEST_F(DownloadWindowTest, AnotherChecksumAfterTheRestartIsAWarningUnderTheSuccess) {
  window->show();
  std::vector<uint8_t> bytes = sim::makeFirmwareFile(2000, "WQF01   ", 6);
  // Flipping bits at byte 10 changes the image but not its stored checksum, so the drive's
  // checksum after the restart differs from the file's while programming still runs to the end.
  bytes[10] ^= 0x5A;  // the checksum word no longer fits the image
  open(writeFile("WQF01_00_Fw_C456_V02r11.qfw", bytes));
  const QString file = text("Edit2");
  prompter->expectMessage();
  control<QPushButton>("BitBtn2")->click();
  ASSERT_TRUE(prompter->allAnswered());
  // Reads one word at 0x4098 on node 1; RxValue then holds the checksum the drive reports,
  // formatted below as the window shows it.
  ASSERT_EQ(state->master.ReadNWords(1, 0x4098, 1), 0);
  const QString drive =
      QStringLiteral("%1").arg(state->link.RxValue, 4, 16, QLatin1Char('0')).toUpper();
  ASSERT_NE(drive, file);
  EXPECT_EQ(lastPrompt().text,
            "Firmware downloaded succesfully!\n\rNot verified: the drive reports checksum " +
                drive + "H, the file has " + file +
                "H. Check that the file is intact and made for this drive, then "
                "program it again.");
  EXPECT_EQ(lastPrompt().icon, PromptIcon::Warning);
  EXPECT_EQ(lastPrompt().caption, "System Message");
  EXPECT_EQ(status(), "Download completed (not verified)");
  EXPECT_EQ(control<QProgressBar>("ProgressBar1")->value(), 100);
  EXPECT_TRUE(control<QPushButton>("BitBtn2")->isEnabled());
  EXPECT_FALSE(simulator->drive(1)->inBootLoader());
}

TEST_F(DownloadWindowTest, StartReadsTheFileAgainAndReportsFailures) {
  window->show();
  const QString path = writeFile("fw.qfw", sim::makeFirmwareFile(1000, "WQF01   ", 3));
  open(path);
  ASSERT_TRUE(window->loaded());

  // Changed on disk since it was opened: refused at Start, and forgotten.
  writeFile("fw.qfw", {1, 2, 3});
  prompter->expectMessage();
  control<QPushButton>("BitBtn2")->click();
  EXPECT_EQ(lastPrompt().text, "Not a valid binary file!");
  EXPECT_FALSE(window->loaded());
  EXPECT_EQ(text("Edit1"), "");
  // The refusal comes before anything reaches the drive, which never entered its boot loader.
  EXPECT_FALSE(simulator->drive(1)->inBootLoader());

  // A drive whose erase does not finish.
  sim::DriveSetup drive;
  drive.profile = sim::DriveProfileId::VarelloV2;
  drive.eraseFails = true;
  // start builds a new window too, so it is shown and the file opened again on the drive whose
  // erase fails.
  start({drive});
  window->show();
  open(writeFile("fw.qfw", sim::makeFirmwareFile(1000, "WQF01   ", 3)));
  prompter->expectMessage();
  control<QPushButton>("BitBtn2")->click();
  EXPECT_EQ(lastPrompt().text, "Error downloading firmware!");
  EXPECT_EQ(lastPrompt().icon, PromptIcon::Error);
  EXPECT_EQ(status(), "Error occurred");

  // Nobody at the node.
  control<QSpinBox>("MOD_ID")->setValue(9);
  prompter->expectMessage();
  control<QPushButton>("BitBtn2")->click();
  EXPECT_EQ(lastPrompt().text, "Unable to establish a connection with the drive!");
  EXPECT_TRUE(prompter->allAnswered());
}

}  // namespace
}  // namespace tessar
