// The "Drive Telemetry" window with a scripted prompter, on simulated drives over a real
// pseudo-terminal: the operator box, what a Varello and an older drive show, the failing
// identity read, the motor type and its guard byte, the counters' reset, the boot erase, and
// the report saved as text and as PDF.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <filesystem>

#include "TelemetryFixture.h"
#include "diag/MotorTypeGuard.h"
#include "diag/TDiag.h"
#include "objects/ObjectTables.h"
#include "sim/Telemetry.h"
#include "support/QStringPrinting.h"

namespace tessar {
namespace {

namespace fs = std::filesystem;
using sim::DriveProfileId;
using testing::PromptKind;

// Drives a TDiag window on the fixture's simulated drive. Hooks stand in for drive info, the
// buffer-errors read, boot erase, report opening, the clock and the settings file, and erasedNode
// and opened record what the window asked of them.
class TelemetryWindow : public testing::TelemetryFixture {
 protected:
  // The window is built on *state, which the base TearDown resets, so the window is destroyed
  // first. Tests that call TearDown halfway rely on this order too.
  void TearDown() override {
    window.reset();
    TelemetryFixture::TearDown();
  }

  // The drive is started and identified before the window exists. The settings file lives in the
  // test's directory, so no guard byte is set until setGuard writes one. `boot` is passed through
  // to the simulated drive as setup.boot.
  void open(DriveProfileId profile, bool boot = false) {
    sim::DriveSetup setup = drive(profile);
    setup.boot = boot;
    start(setup);
    settingsPath = QString::fromStdString((dir / "tessar-monitor.ini").string());
    DiagHooks hooks;
    hooks.driveInfo = [] {
      ReportHeader header;
      header.driveType = "WQF01 (02)";
      return header;
    };
    hooks.readBufferErrors = errorReader();
    // Only records the node; nothing is erased on the simulated drive.
    hooks.eraseBoot = [this](int node) { erasedNode = node; };
    hooks.openReport = [this](const QString& path) { opened = path; };
    // A fixed clock makes the report's capture time predictable, as the PDF test checks.
    hooks.now = [] { return QDateTime(QDate(2026, 12, 13), QTime(3, 20)); };
    hooks.settingsPath = settingsPath;
    window = std::make_unique<TDiag>(*state, std::move(hooks));
  }

  // Scripts one operator name for the box shown by show(), then clears the records so later checks
  // see only prompts from later actions.
  void showAs(const QString& name) {
    prompter->answerInput(name);
    window->show();
    prompter->clear();
  }

  // Writes straight into the ini file that TDiag reads through hooks.settingsPath.
  void setGuard(const QString& value) {
    QSettings settings(settingsPath, QSettings::IniFormat);
    settings.setValue(kMotorTypeGuardKey, value);
  }

  template <typename T>
  T* control(const char* name) {
    // The name in the failure message tells which object name the window lacks.
    T* found = window->findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  QString text(const char* name) { return control<QLineEdit>(name)->text(); }
  void click(const char* name) { control<QPushButton>(name)->click(); }
  // Not hidden by the window (it may sit on a page not shown at the moment).
  bool shown(const char* name) { return !control<QWidget>(name)->isHidden(); }
  // Precondition: at least one prompt has been recorded, since back() is taken unchecked.
  const testing::PromptRecord& lastPrompt() { return prompter->records().back(); }
  // Reads the register from the drive model directly, so neither the link nor any injected fault
  // takes part.
  int motorTypeOfDrive() {
    uint16_t value = 0;
    simulator->drive(testing::kTelemetryNode)->readRegisters(kMotorTypeRegister, 1, &value);
    return value;
  }

  QString settingsPath;
  std::unique_ptr<TDiag> window;
  int erasedNode = 0;
  QString opened;
};

TEST_F(TelemetryWindow, OperatorBoxAsksUntilItGetsAName) {
  open(DriveProfileId::VarelloV2);
  // A cancelled box (nullopt) and an empty name are both asked again, so three input prompts come
  // before "Ann" is taken.
  prompter->answerInput(std::nullopt).answerInput(QString()).answerInput("Ann");
  window->show();
  ASSERT_EQ(prompter->records().size(), 3u);
  for (const testing::PromptRecord& record : prompter->records()) {
    EXPECT_EQ(record.kind, PromptKind::Input);
    EXPECT_EQ(record.caption, "Operator");
    EXPECT_EQ(record.text, "Insert Operator Name:");
  }
  EXPECT_EQ(window->windowTitle(), "Drive Telemetry - Operator: Ann");
  EXPECT_EQ(control<QTabWidget>("PageControl1")->currentIndex(), 2);
  // Shown again: asked again, the last name offered.
  window->hide();
  prompter->clear();
  prompter->answerInput("Bob");
  window->show();
  EXPECT_EQ(lastPrompt().initial, "Ann");
  EXPECT_EQ(window->windowTitle(), "Drive Telemetry - Operator: Bob");
}

TEST_F(TelemetryWindow, VarelloAndOlderDrivesShowTheirPages) {
  open(DriveProfileId::VarelloV2);
  showAs("Ann");
  EXPECT_TRUE(prompter->records().empty());
  EXPECT_EQ(text("WORK_HH"), "12");
  EXPECT_EQ(text("P0C"), "2");
  EXPECT_EQ(text("AL_W11"), "1");
  EXPECT_EQ(text("PCODE"), "06280002");
  EXPECT_EQ(control<QLabel>("PCODE_LAB")->text(), "WQF01V02");
  EXPECT_EQ(control<QLabel>("RNUM_LAB")->text(), "Mnt03 PCB01");
  EXPECT_EQ(text("EESPI_DOM_ERR"), "80000001");
  EXPECT_EQ(control<QLineEdit>("EESPI_DOM_ERR")->toolTip(), "Bit #0 Bit #31 ");
  EXPECT_EQ(control<QLineEdit>("WH_WC_RATIO")->toolTip(), "Should be less than 100...");
  EXPECT_EQ(control<QComboBox>("MOT_TYPE")->currentIndex(), 2);
  EXPECT_EQ(control<QComboBox>("MOT_TYPE")->currentText(), "2 - BLAC");
  EXPECT_TRUE(shown("GroupMotorType"));
  EXPECT_TRUE(shown("ButtonEraseBoot"));
  EXPECT_TRUE(shown("BitBtn13"));
  // Ends the Varello half so the older drive starts on a new simulator and window.
  TearDown();

  open(DriveProfileId::Tessar);
  showAs("Ann");
  EXPECT_TRUE(prompter->records().empty());
  EXPECT_EQ(text("PCODE"), "05060003");
  EXPECT_EQ(control<QLabel>("PCODE_LAB")->text(), "PKR01V03");
  // An older drive leaves the motor-type combo with no selection, index -1.
  EXPECT_EQ(control<QComboBox>("MOT_TYPE")->currentIndex(), -1);
  EXPECT_FALSE(shown("GroupMotorType"));
  EXPECT_FALSE(shown("ButtonEraseBoot"));
  prompter->expectMessage();
  click("BitBtn3");
  EXPECT_EQ(lastPrompt().text, "Motor Type supported only in Varello!");
  EXPECT_EQ(lastPrompt().caption, "System Error");
}

TEST_F(TelemetryWindow, RefreshStopsAtAFailingIdentityRead) {
  open(DriveProfileId::VarelloV2);
  showAs("Ann");
  // Type, working parameters and alarms answer; the serial number does not.
  state->link.SingleAttempt = true;
  // The default Fault{} entries let three requests through. The appended refusal then hits the
  // fourth, and SingleAttempt keeps it from being retried.
  simulator->faults().injectNext(sim::Fault{}, 3);
  sim::Fault refuse;
  refuse.kind = sim::FaultKind::Exception;
  simulator->faults().appendNext(refuse, 1);
  prompter->expectMessage();
  click("BitBtn4");
  ASSERT_EQ(prompter->records().size(), 1u);
  EXPECT_EQ(lastPrompt().caption, "System Error");
  EXPECT_EQ(lastPrompt().text, "Unable to get calibration from drive!");
  EXPECT_EQ(lastPrompt().icon, PromptIcon::Error);
  EXPECT_EQ(text("SNUM"), "????");
  EXPECT_EQ(text("PCODE"), "06280002");
}

// The type register that does not answer tells nothing about the drive: the drive type stays
// what identification found, for this window and every other.
TEST_F(TelemetryWindow, ATypeReadThatFailsKeepsTheDriveType) {
  open(DriveProfileId::VarelloV2);
  showAs("Ann");
  const uint32_t type = state->identity.DriveType;
  const uint32_t subtype = state->identity.DriveSubtype;
  // 48 is the lower bound of the type range read as Varello in WorkingParametersTest.
  ASSERT_GE(type, 48u);
  // The master's last reply is the status word (no drive type at all) ...
  ASSERT_EQ(state->master.ReadNWords(testing::kTelemetryNode, drive::kStatusRegister, 1), 0);
  // Bits 8 to 15 of RxValue are where identification takes the drive type. The assertion proves
  // this stale reply differs from it, so a window that took the type from it would be caught.
  ASSERT_NE(static_cast<uint32_t>(state->link.RxValue) >> 8 & 0xFF, type);
  // ... when the type register's read is refused; the rest of the refresh answers.
  refuseNext(1);
  click("BitBtn4");
  EXPECT_TRUE(prompter->records().empty());
  EXPECT_EQ(state->identity.DriveType, type);
  EXPECT_EQ(state->identity.DriveSubtype, subtype);
  // Still read as the Varello drive it is.
  EXPECT_TRUE(shown("GroupMotorType"));
  EXPECT_EQ(control<QComboBox>("MOT_TYPE")->currentText(), "2 - BLAC");
  // The write counter comes from the working parameters, read after the refused type read.
  EXPECT_EQ(text("EESPI_WRITE_CNT"), "37");
}

TEST_F(TelemetryWindow, MotorTypeIsWrittenWithTheGuardFromTheSettings) {
  open(DriveProfileId::VarelloV2);
  showAs("Ann");
  auto* types = control<QComboBox>("MOT_TYPE");

  // With no selection the window refuses before asking for any guard or writing anything.
  types->setCurrentIndex(-1);
  prompter->expectMessage();
  click("BitBtn3");
  EXPECT_EQ(lastPrompt().caption, "Error");
  EXPECT_EQ(lastPrompt().text, "Select a valid Motor Type!");

  // No guard byte in the settings: nothing is written.
  types->setCurrentIndex(3);
  prompter->expectMessage();
  click("BitBtn3");
  EXPECT_TRUE(lastPrompt().text.startsWith("The motor type guard byte is not set!"));
  EXPECT_EQ(motorTypeOfDrive(), 2);

  // A guard the drive does not expect: refused.
  setGuard("0x11");
  // One attempt only, so the drive's refusal of this guard reaches the message at once.
  state->link.SingleAttempt = true;
  prompter->expectMessage();
  click("BitBtn3");
  EXPECT_EQ(lastPrompt().text,
            "Unable to set Motor Type! Check Firmware Version! Must be >= V01r17");
  EXPECT_EQ(motorTypeOfDrive(), 2);

  setGuard(QString::number(sim::kDefaultMotorTypeGuard));
  prompter->clear();
  click("BitBtn3");
  EXPECT_TRUE(prompter->records().empty());
  EXPECT_EQ(motorTypeOfDrive(), 3);
  // The combo follows the drive after the write, not just the operator's choice.
  EXPECT_EQ(types->currentIndex(), 3);  // refreshed from the drive
}

TEST_F(TelemetryWindow, ResetTelemetryClearsTheCountersSilently) {
  open(DriveProfileId::VarelloV2);
  showAs("Ann");
  ASSERT_EQ(text("P0C"), "2");
  click("BitBtn13");
  EXPECT_TRUE(prompter->records().empty());
  // The reset writes without reading back, so the old counter stays on screen until BitBtn4
  // refreshes.
  EXPECT_EQ(text("P0C"), "2");  // no refresh of its own
  click("BitBtn4");
  EXPECT_EQ(text("P0C"), "0");
  EXPECT_EQ(text("EESPI_DOM_ERR"), "00000000");
}

TEST_F(TelemetryWindow, EraseBootOnlyForAVarelloDriveInItsBootLoader) {
  open(DriveProfileId::VarelloV2);
  showAs("Ann");
  prompter->expectMessage();
  click("ButtonEraseBoot");
  EXPECT_EQ(lastPrompt().caption, "Warning");
  // A drive not in its boot loader is warned about and the erase hook is never called.
  EXPECT_EQ(lastPrompt().text, "Not a XMC Board or not in boot mode!");
  EXPECT_EQ(erasedNode, 0);
  TearDown();

  open(DriveProfileId::VarelloV2, true);
  state->objects.SelectObjectTable(kTableVarelloV2);
  prompter->answerInput("Ann");
  for (int i = 0; i < 1; ++i)
    prompter->expectMessage();  // the telemetry is not there
  window->show();
  prompter->clear();
  // Answering no leaves erasedNode at 0; answering yes passes node 1 to the hook.
  prompter->answerYesNo(false);
  click("ButtonEraseBoot");
  EXPECT_EQ(lastPrompt().text, "Are you sure to erase boot?");
  EXPECT_EQ(erasedNode, 0);
  prompter->answerYesNo(true);
  click("ButtonEraseBoot");
  EXPECT_EQ(erasedNode, testing::kTelemetryNode);
}

TEST_F(TelemetryWindow, SaveAllDriveInfosWritesAndOpensTheReport) {
  open(DriveProfileId::VarelloV2);
  showAs("Ann");
  // With the link marked disconnected, the save is refused before any file dialog.
  state->link.DriveConnected = false;
  prompter->expectMessage();
  click("BitBtn15");
  EXPECT_EQ(lastPrompt().text, "You MUST be connected to drive!");
  state->link.DriveConnected = true;

  // A cancelled dialog writes nothing and opens nothing. The dialog's filter is recorded as the
  // prompt text.
  prompter->answerSaveFile(std::nullopt);
  click("BitBtn15");
  EXPECT_EQ(lastPrompt().caption, "Save Captured Data");
  EXPECT_EQ(lastPrompt().text, "Text Files (*.txt)");
  EXPECT_TRUE(opened.isEmpty());

  const fs::path report = dir / "drive.report.txt";
  prompter->answerSaveFile(QString::fromStdString(report.string()));
  click("BitBtn15");
  EXPECT_EQ(opened, QString::fromStdString(report.string()));
  const std::string bytes = readFile(report);
  // The file is stored as Latin-1 with CR LF line ends, which is why the checks look for "\r\n".
  EXPECT_EQ(bytes.rfind("Drive Info captured on : ", 0), 0u);
  EXPECT_NE(bytes.find("\r\nOperator       : Ann\r\n"), std::string::npos);
  EXPECT_NE(bytes.find("\r\n DRIVE TYPE    : WQF01 (02)\r\n"), std::string::npos);
  // The objects file takes the report's name up to its first dot, so "drive.report.txt" gives
  // "drive.cfg" in the same folder.
  EXPECT_TRUE(fs::exists(dir / "drive.cfg"));

  // A folder that takes no file: said, nothing opened.
  opened.clear();
  // The folder does not exist, so the write fails, a message is shown and the open hook is not
  // called.
  prompter->answerSaveFile(QString::fromStdString((dir / "missing" / "r.txt").string()));
  prompter->expectMessage();
  click("BitBtn15");
  EXPECT_EQ(lastPrompt().text, "Unable to save to file!");
  EXPECT_TRUE(opened.isEmpty());
}

TEST_F(TelemetryWindow, SaveAsPdfLaysOutTheSameReport) {
  open(DriveProfileId::VarelloV2);
  showAs("Ann");
  const fs::path pdf = dir / "sheet.pdf";
  prompter->answerSaveFile(QString::fromStdString(pdf.string()));
  click("ButtonSavePdf");
  EXPECT_EQ(lastPrompt().kind, PromptKind::SaveFile);
  // Saving as PDF shows only the file dialog, with no other prompt.
  ASSERT_EQ(prompter->records().size(), 1u);
  const std::string bytes = readFile(pdf);
  ASSERT_GT(bytes.size(), 1000u);
  EXPECT_EQ(bytes.rfind("%PDF", 0), 0u);

  QProcess text;
  // PDFTOTEXT names the converter. With -layout and "-" it prints the page text, keeping the
  // padded columns, to standard output.
  text.start(PDFTOTEXT, {"-layout", QString::fromStdString(pdf.string()), "-"});
  // Waits at most 20 seconds for the conversion.
  ASSERT_TRUE(text.waitForFinished(20000));
  const QString out = QString::fromUtf8(text.readAllStandardOutput());
  const QString captured =
      "Drive Info captured on : " +
      QLocale().toString(QDateTime(QDate(2026, 12, 13), QTime(3, 20)), QLocale::ShortFormat);
  EXPECT_TRUE(out.contains(captured)) << out.left(400).toStdString();
  for (const char* line : {" DRIVE TYPE    : WQF01 (02)", "Operator       : Ann", "BUFFER ERRORS:",
                           "Working Parameters:", " Product_Code    : 06280002 WQF01V02",
                           "Internal Peripherals:", "Drive Objects:"}) {
    EXPECT_TRUE(out.contains(line)) << line;
  }
}

}  // namespace
}  // namespace tessar
