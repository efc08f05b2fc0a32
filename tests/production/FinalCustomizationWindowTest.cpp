// The telemetry window's "Final Customization" group and the "Lot Certification" window, with a
// scripted prompter, on a simulated drive over a real pseudo-terminal and the factory tree of
// make-factory: a lot of two systems customized from the window (the work on a worker thread
// while the window stays live, its drive buttons off meanwhile), the report printed to a PDF
// file, the printing window that will not close unprinted, and the window that will not close
// while a customization runs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTimer>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "FactoryTree.h"
#include "diag/TDiag.h"
#include "production/FinalCustomizationPanel.h"
#include "production/TFormEdit.h"
#include "support/DriveOnSimulator.h"
#include "support/Eventually.h"
#include "support/TempDir.h"

namespace tessar::production {
namespace {

namespace fs = std::filesystem;
using testing::Eventually;
using testing::PromptKind;

// Waits with the event loop turning: the customization's worker hands its messages and its
// end to the window's thread.
template <typename Done>
bool Served(Done&& done) {
  return Eventually(done, [] { QApplication::processEvents(QEventLoop::AllEvents, 5); });
}

class FinalCustomizationWindow : public testing::DriveOnSimulator {
 protected:
  void TearDown() override {
    window.reset();
    DriveOnSimulator::TearDown();
  }

  void open() {
    sim::DriveSetup drive;
    drive.profile = sim::DriveProfileId::VarelloV2;
    drive.resetTime = std::chrono::milliseconds(0);  // back at once from the final reset
    ASSERT_NO_FATAL_FAILURE(start(drive));
    dir = testing::MakeTestDir("final-customization");
    std::string error;
    auto made = factory::MakeFactoryTree(dir, sim::DriveProfileId::VarelloV2, kNode, &error);
    ASSERT_TRUE(made.has_value()) << error;
    tree = *made;
    const QString settingsPath = QString::fromStdString((dir / "settings.ini").string());
    {
      QSettings settings(settingsPath, QSettings::IniFormat);
      settings.setValue("DriveGuards/NodeId", "0xA5");
      settings.setValue("DriveGuards/BaudRate", "0xC3");
      settings.setValue("DriveGuards/MotorType", "0x5A");
      settings.setValue("Factory/Root", QString::fromStdString(tree.root.string()));
      settings.setValue("Factory/Delivery", QString::fromStdString(tree.delivery.string()));
      settings.setValue("Factory/BenchSignal", QString::fromStdString(tree.bench.string()));
      settings.setValue("Factory/LotFolder", QString::fromStdString(tree.lots.string()));
    }
    DiagHooks hooks;
    hooks.settingsPath = settingsPath;
    window = std::make_unique<TDiag>(*state, hooks);
    prompter->answerInput(QStringLiteral("Anna"));  // the operator box of the first showing
    window->show();
    panel = &window->finalCustomization();
    panel->lotWindow().setPrinterSetup([this](QPrinter& printer) {
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(QString::fromStdString((dir / "lot.pdf").string()));
      return true;
    });
  }

  template <typename W>
  W* child(const char* name) {
    W* found = window->findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }

  // One customization from the button: the lot size (when asked), the serial, the code.
  void customize(std::vector<QString> answers) {
    for (const QString& answer : answers)
      prompter->answerInput(answer);
    prompter->expectMessage();  // the success
    child<QPushButton>("Final_Customization")->click();
    ASSERT_TRUE(Served([this] { return !panel->isRunning(); }));
  }

  fs::path dir;
  factory::FactoryTree tree;
  std::unique_ptr<TDiag> window;
  FinalCustomizationPanel* panel = nullptr;
};

TEST_F(FinalCustomizationWindow, ALotOfTwoFromTheWindowToItsPrintedReport) {
  ASSERT_NO_FATAL_FAILURE(open());
  EXPECT_EQ(child<QLabel>("LabelCCLot")->text(), "C000000000000");
  EXPECT_FALSE(child<QPushButton>("ButtonLot")->isVisible());

  ASSERT_NO_FATAL_FAILURE(customize({"2", "SN0000000000000A", QString::fromStdString(tree.code)}));
  EXPECT_EQ(panel->lastResult().error, kNoError);
  EXPECT_TRUE(panel->lastResult().done);
  EXPECT_EQ(child<QLabel>("FC_Phase")->text(), kSucceeded);
  EXPECT_EQ(child<QLabel>("LabelCCLot")->text().toStdString(), tree.code);
  EXPECT_EQ(child<QLabel>("LabelNumLot")->text(), "1");
  EXPECT_TRUE(child<QPushButton>("ButtonLot")->isVisible());
  EXPECT_EQ(child<QLineEdit>("FW_NAME")->text(), "Line.cfg");
  EXPECT_TRUE(child<QTabWidget>("PageControl1")->isEnabled());  // back on after the run
  const auto& records = prompter->records();
  EXPECT_EQ(records.back().text, kSucceeded);
  EXPECT_EQ(records.back().caption, kCaption);

  // The second system completes the lot: the report must be printed before anything else.
  // The printing window, once it shows, first refuses to close unprinted, then prints.
  QTimer watcher;
  watcher.setInterval(10);
  QObject::connect(&watcher, &QTimer::timeout, [this, &watcher] {
    if (!panel->lotWindow().isVisible()) return;
    watcher.stop();
    prompter->expectMessage();  // "Certification not printed!"
    panel->lotWindow().reject();
    EXPECT_TRUE(panel->lotWindow().isVisible());
    panel->lotWindow().print();
    panel->lotWindow().reject();
  });
  watcher.start();
  ASSERT_NO_FATAL_FAILURE(customize({"SN0000000000000B", QString::fromStdString(tree.code)}));
  const auto& after = prompter->records();
  ASSERT_GE(after.size(), 2u);
  EXPECT_EQ(after[after.size() - 1].text, "Certification not printed!");
  EXPECT_EQ(after[after.size() - 1].caption, "System Error");
  EXPECT_EQ(child<QLabel>("LabelCCLot")->text(), "C000000000000");
  EXPECT_FALSE(child<QPushButton>("ButtonLot")->isVisible());
  EXPECT_FALSE(LotFilesExist(tree.lots));

  const fs::path text = dir / "lot.txt";
  ASSERT_EQ(
      std::system(("pdftotext -layout '" + (dir / "lot.pdf").string() + "' '" + text.string() + "'")
                      .c_str()),
      0);
  std::ifstream in(text);
  const std::string report(std::istreambuf_iterator<char>(in), {});
  EXPECT_NE(report.find("SN0000000000000A"), std::string::npos) << report;
  EXPECT_NE(report.find("SN0000000000000B"), std::string::npos) << report;
}

// A lot takes its code from its first system's code: until then it shows none.
TEST_F(FinalCustomizationWindow, ANewLotShowsNoCodeUntilItsFirstSystemsCode) {
  ASSERT_NO_FATAL_FAILURE(open());
  prompter->answerInput(QStringLiteral("3")).answerInput(std::nullopt);  // Cancel at the serial
  child<QPushButton>("Final_Customization")->click();
  ASSERT_TRUE(Served([this] { return child<QLabel>("LabelNumLot")->text() == "3"; }));
  EXPECT_FALSE(panel->isRunning());
  EXPECT_EQ(child<QLabel>("LabelCCLot")->text(), "C000000000000");

  ASSERT_NO_FATAL_FAILURE(customize({"SN0000000000000A", QString::fromStdString(tree.code)}));
  EXPECT_EQ(child<QLabel>("LabelCCLot")->text().toStdString(), tree.code);
  EXPECT_EQ(child<QLabel>("LabelNumLot")->text(), "2");
}

TEST_F(FinalCustomizationWindow, TheWindowStaysOpenWhileACustomizationRuns) {
  ASSERT_NO_FATAL_FAILURE(open());
  // A customization held in its first wait: the drive's clock does not move, but the waits
  // are real here so that the run lasts.
  state->delays.setScale(1.0);
  prompter->answerInput(QStringLiteral("1"))
      .answerInput(QStringLiteral("SN0000000000000A"))
      .answerInput(QString::fromStdString(tree.code));
  child<QPushButton>("Final_Customization")->click();
  ASSERT_TRUE(panel->isRunning());
  EXPECT_FALSE(child<QTabWidget>("PageControl1")->isEnabled());
  EXPECT_FALSE(child<QPushButton>("BitBtn4")->isEnabled());
  // A second click does nothing; closing the window is refused with a message.
  child<QPushButton>("Final_Customization")->click();
  prompter->expectMessage();
  window->reject();
  EXPECT_TRUE(window->isVisible());
  // Stop: the run ends at its next step, certified as that step's failure.
  prompter->expectMessage();  // the stop's message
  child<QPushButton>("ButtonStopCustomization")->click();
  ASSERT_TRUE(Served([this] { return !panel->isRunning(); }));
  EXPECT_FALSE(panel->lastResult().done);
  EXPECT_TRUE(panel->lastResult().certified);
  EXPECT_TRUE(child<QTabWidget>("PageControl1")->isEnabled());
}

}  // namespace
}  // namespace tessar::production
