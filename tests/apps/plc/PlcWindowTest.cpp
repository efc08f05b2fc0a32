// The PLC-project window against the simulated kvPLC runtime behind a real pseudo-terminal:
// a project loaded into the grids, notes and picture (and a file that does not load leaving
// them), the stored-name check, the cells sent and their refusals, the administrator level,
// the download on the worker with its progress, the monitor, and the notes printed to a PDF.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>
#include <bit>
#include <chrono>
#include <fstream>
#include <thread>

#include "PlcProjectText.h"
#include "apps/plc/PlcCompiledFile.h"
#include "apps/plc/TFormNordeka.h"
#include "objects/ObjectTables.h"
#include "sim/Simulator.h"
#include "support/ProgramOnSimulator.h"
#include "support/QStringPrinting.h"
#include "support/TempDir.h"

namespace tessar::testing {
namespace {

using namespace std::chrono_literals;
// Node number the simulated drive answers at; SetUp also sets it on state->link so every request
// from the window goes to this drive.
constexpr int kNode = 3;

class PlcWindow : public ::testing::Test {
 protected:
  // Each test gets a fresh simulator, program and window, and a project on disk that load() opens:
  // line3.tsplc, with four descriptions and two notes, and a picture beside it under the same base
  // name.
  void SetUp() override {
    dir = MakeTestDir("plc-window");
    sim::DriveSetup drive;
    drive.node = kNode;
    drive.profile = sim::DriveProfileId::VarelloV2;
    drive.storeTime = 0ms;
    drive.resetTime = 50ms;
    drive.kvplc = true;
    drive.kvplcStoreBusy = 100ms;
    sim::SimulatorOptions options;
    options.drives = {drive};
    simulator = std::make_unique<sim::Simulator>(options);
    std::string error;
    // If the simulator cannot start, the test stops here with its error text, before any program
    // is opened on its pseudo-terminal.
    ASSERT_TRUE(simulator->start(&error)) << error;
    ASSERT_NO_FATAL_FAILURE(OpenProgramOn(simulator->ptyPath(), state, prompter));
    state->link.NodeId = kNode;
    state->objects.SelectObjectTable(kTableVarelloV2);
    picture = std::make_unique<TFormNordekaImage>();
    // The access checker accepts only the exact text "kaw", so the tests can show that "KAW" is
    // refused.
    window = std::make_unique<TFormNordeka>(*state, *picture,
                                            [](const QString& typed) { return typed == "kaw"; });
    ProjectText text;
    text.name = u"Line3";
    // Ids 0 and 1 become rows of grid 1 and ids 80 and 81 rows of grid 2, as ALoadedProject…
    // checks: two rows each, with "Length" and "Offset" in the second rows.
    text.descriptions = {{"0", u"Speed"}, {"1", u"Length"}, {"80", u"Ratio"}, {"81", u"Offset"}};
    text.debugRows = {"8"};
    // ProjectText ends each note with a NUL and "tail", and the memo check expects only the text
    // before the NUL.
    text.notes = {u"Check the belt", u"Oil weekly"};
    projectPath = dir / "line3.tsplc";
    std::ofstream(projectPath) << text.text();
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    // The image is a 64 × 48 solid fill; Image1 only has to end up with a pixmap that is not null.
    ASSERT_TRUE(image.save(QString::fromStdString((dir / "line3.jpg").string())));
  }
  void TearDown() override {
    // The window and picture go first because the window was built on *state and *picture; the
    // link is closed before state is released.
    window.reset();
    picture.reset();
    if (state) state->master.CloseLink();
    state.reset();
    if (simulator) simulator->stop();
  }

  template <typename T>
  T* child(const char* name) {
    // A missing child is reported as a non-fatal failure naming it, and the null pointer is
    // returned.
    auto* found = window->findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  // Any n other than 1 selects StringGrid2, the mechanical grid.
  QTableWidget* grid(int n) { return child<QTableWidget>(n == 1 ? "StringGrid1" : "StringGrid2"); }
  QString cell(int n, int row, int column) {
    QTableWidgetItem* item = grid(n)->item(row, column);
    // A cell with no item reads as an empty string, so comparisons fail instead of crashing.
    return item == nullptr ? QString() : item->text();
  }
  void click(const char* button) { QTest::mouseClick(child<QPushButton>(button), Qt::LeftButton); }
  QString lastMessage() {
    // Empty when the prompter has recorded nothing yet.
    return prompter->records().empty() ? QString() : prompter->records().back().text;
  }
  sim::DriveModel& drive() { return *simulator->drive(kNode); }
  int32_t reg32(int address) {
    uint16_t words[2] = {};
    EXPECT_EQ(drive().readRegisters(static_cast<uint16_t>(address), 2, words), 0);
    // The first register is the high half: words {0x0000, 0x000C} give 12, and {0xFFFF, 0xFFFD}
    // give -3.
    return static_cast<int32_t>(uint32_t{words[0]} << 16 | words[1]);
  }
  void storeName(const std::string& name) {
    uint16_t words[16] = {};
    // One character per register, in the high byte, so "Line3" starts with 0x4C00; the name must
    // fit the 16 words, and the rest stay zero.
    for (size_t i = 0; i < name.size(); ++i)
      words[i] = static_cast<uint16_t>(name[i] << 8);
    // The window's stored-name check reads the name placed here, as the "Project Stored: Line4"
    // message shows.
    ASSERT_EQ(drive().writeRegisters(0x5900, 16, words), 0);
  }
  void load() {
    // Variant 0 is the Nordeka one; the open-file answer is queued before the click so the dialog
    // raised by BitBtn1 gets the project path.
    window->openVariant(0);
    prompter->answerOpenFile(QString::fromStdString(projectPath.string()));
    click("BitBtn1");
  }

  std::filesystem::path dir;
  std::filesystem::path projectPath;
  std::unique_ptr<sim::Simulator> simulator;
  ScriptedPrompter* prompter = nullptr;
  std::unique_ptr<AppState> state;
  std::unique_ptr<TFormNordekaImage> picture;
  std::unique_ptr<TFormNordeka> window;
};

TEST_F(PlcWindow, ALoadedProjectFillsTheGridsNotesPictureAndCaption) {
  ASSERT_NO_FATAL_FAILURE(load());
  // PrjName shows the file's base name in lower case, while the caption uses the name written
  // inside the file, "Line3".
  EXPECT_EQ(child<QLineEdit>("PrjName")->text(), "line3");
  EXPECT_EQ(window->windowTitle(), "Nordeka - Line3");
  EXPECT_TRUE(child<QLabel>("Logo_Nordeka")->isVisible());
  EXPECT_FALSE(child<QLabel>("Logo_Valt")->isVisible());
  ASSERT_EQ(grid(1)->rowCount(), 2);
  EXPECT_EQ(cell(1, 1, 0), "User_Long_Var[1]");
  EXPECT_EQ(cell(1, 1, 1), "Length");
  EXPECT_EQ(cell(1, 1, 2), "0");
  ASSERT_EQ(grid(2)->rowCount(), 2);
  EXPECT_EQ(cell(2, 1, 1), "Offset");
  EXPECT_EQ(cell(2, 1, 2), "0.0000");
  // The mechanical grid stays disabled until the administrator level is reached.
  EXPECT_FALSE(grid(2)->isEnabled());
  EXPECT_EQ(child<QTextEdit>("Memo1")->toPlainText(), "Check the belt\nOil weekly");
  EXPECT_FALSE(child<QLabel>("Image1")->pixmap().isNull());
  // The loaded project also fills the shared watch list; the failed load below must leave this
  // line as it is.
  EXPECT_EQ(state->watchList.lines(), std::vector<std::string>{"1203 Master_Register = ????"});

  // Switching the variant changes the caption's prefix and the logo but keeps the loaded project.
  window->openVariant(1);
  EXPECT_EQ(window->windowTitle(), "Valt - Line3");
  EXPECT_TRUE(child<QLabel>("Logo_Valt")->isVisible());
  EXPECT_FALSE(child<QLabel>("Logo_Nordeka")->isVisible());
}

TEST_F(PlcWindow, AProjectThatDoesNotLoadSaysWhyAndLeavesTheWindow) {
  ASSERT_NO_FATAL_FAILURE(load());
  ProjectText bad;
  // A ninth TASK_END and a different description make a file that is refused, so the test can
  // check that nothing from it reaches the window.
  bad.extraTaskEnds = 1;
  bad.descriptions = {{"0", u"Other"}};
  std::ofstream(dir / "bad.tsplc") << bad.text();
  prompter->answerOpenFile(QString::fromStdString((dir / "bad.tsplc").string()));
  prompter->expectMessage();
  click("BitBtn1");
  EXPECT_TRUE(lastMessage().startsWith("The kvPLC Project could not be loaded!\n"))
      << lastMessage().toStdString();
  EXPECT_EQ(child<QLineEdit>("PrjName")->text(), "line3");
  EXPECT_EQ(cell(1, 0, 1), "Speed");
  // The project model, not only the grid, still holds the first file's description.
  EXPECT_EQ(window->project().variables()[0].description, u"Speed");
  EXPECT_EQ(state->watchList.lines(), std::vector<std::string>{"1203 Master_Register = ????"});
}

TEST_F(PlcWindow, CommandsNeedAProjectAndTheDriveToHoldIt) {
  window->openVariant(0);
  // Each command, including the ones that would read or write files, refuses in the same words
  // while no project is loaded.
  for (const char* button :
       {"GET_DRIVE", "SEND_DRIVE", "STORE_NVRAM", "BitBtn4", "BitBtn2", "BitBtn3"}) {
    prompter->expectMessage();
    click(button);
    EXPECT_EQ(lastMessage(), "You must load an kvPLC Project first!") << button;
  }
  ASSERT_NO_FATAL_FAILURE(load());
  // Before any Start Monitor the stored name is empty.
  prompter->expectMessage();
  click("GET_DRIVE");
  // The stored name is empty here, so it cannot match "Line3".
  EXPECT_EQ(lastMessage(),
            "The Project stored in the drive is not same currently loaded!\nProject Stored: ");
  storeName("Line4");
  prompter->expectMessage();
  click("START_MONITOR");
  EXPECT_EQ(lastMessage(),
            "The Project stored in the drive is not same currently loaded!\nProject Stored: Line4");
  // A refused start leaves the monitor timer off.
  EXPECT_FALSE(window->monitorTimer().isActive());
}

TEST_F(PlcWindow, CellsGoToTheDriveOnlyWhenEveryOneIsANumber) {
  ASSERT_NO_FATAL_FAILURE(load());
  // With a matching stored name, START_MONITOR passes its check; STOP_MONITOR follows at once so
  // that no monitor pass runs during the grid edits.
  storeName("Line3");
  click("START_MONITOR");
  click("STOP_MONITOR");
  // The mechanical grid opens at the administrator level only, with the code typed exactly.
  prompter->answerInput(QString("KAW"));
  click("BitBtn5");
  // The administrator code is asked for with masked input.
  EXPECT_TRUE(prompter->records().back().masked);
  EXPECT_FALSE(grid(2)->isEnabled());
  prompter->answerInput(QString("kaw"));
  click("BitBtn5");
  EXPECT_TRUE(grid(2)->isEnabled());

  grid(1)->item(0, 2)->setText("12");
  grid(1)->item(1, 2)->setText("twelve");
  // "1,5" is read with a decimal comma as 1.5, as the float register written further down shows.
  grid(2)->item(0, 2)->setText("1,5");
  prompter->expectMessage();
  click("SEND_DRIVE");
  EXPECT_FALSE(grid(1)->isEnabled());  // while the pass runs
  // The send runs on the worker; grid 1 is disabled until waitForWorker returns.
  window->waitForWorker();
  EXPECT_TRUE(grid(1)->isEnabled());
  // One cell that is not a number refuses the whole send, and the message names that cell's
  // variable.
  EXPECT_TRUE(lastMessage().contains("User_Long_Var[1]")) << lastMessage().toStdString();
  EXPECT_EQ(reg32(0), 0);  // nothing was written

  grid(1)->item(1, 2)->setText("-3");
  click("SEND_DRIVE");
  window->waitForWorker();
  // User_Long_Var[0] lands at register 0 and User_Long_Var[1] at register 2, two registers each;
  // the float at 0x100 holds the IEEE bits of 1.5f.
  EXPECT_EQ(reg32(0), 12);
  EXPECT_EQ(reg32(2), -3);
  EXPECT_EQ(reg32(0x100), std::bit_cast<int32_t>(1.5f));

  // The cell is spoiled locally so that GET_DRIVE must bring 12 back from the drive; the float
  // comes back with four decimals.
  grid(1)->item(0, 2)->setText("0");
  click("GET_DRIVE");
  window->waitForWorker();
  EXPECT_EQ(cell(1, 0, 2), "12");
  EXPECT_EQ(cell(2, 0, 2), "1.5000");

  // Saved as 1.5, and the file opens again.
  const QString app = QString::fromStdString((dir / "set.app").string());
  prompter->answerSaveFile(app);
  click("BitBtn3");
  std::ifstream in(app.toStdString());
  std::string saved((std::istreambuf_iterator<char>(in)), {});
  // The saved file gives the float six decimals, and AppName takes the saved file's base name.
  EXPECT_NE(saved.find("User_Float_Var[0] 1.500000\n"), std::string::npos) << saved;
  EXPECT_EQ(child<QLineEdit>("AppName")->text(), "set");
}

TEST_F(PlcWindow, TheDownloadRunsOnTheWorkerWithItsProgress) {
  ASSERT_NO_FATAL_FAILURE(load());
  plc::CompiledProject compiled;
  compiled.records = {{0, 1, 0x1017, 1234}};
  // The object file holds 8212 program bytes, but the drive's image is checked for 128 × 64 = 8192
  // of them.
  compiled.program.assign(8212, 0x42);
  const auto bytes = plc::EncodeCompiledProject(compiled, "TS_KVPLC_SW4_BIN 1 2 0\n");
  // No file dialog is answered, so the download finds this object file beside the project under
  // its base name.
  std::ofstream(dir / "line3.tsplcobj", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  // Delays are scaled to 0.05 so the many blocks fit inside the 60 s deadline below.
  state->delays.setScale(0.05);
  auto* progress = child<QProgressBar>("ProgressBar1");
  int seen = 0;
  QObject::connect(progress, &QProgressBar::valueChanged, [&seen](int) { ++seen; });
  // The download starts on the worker, and GET_DRIVE is disabled while it runs.
  click("BitBtn4");
  EXPECT_TRUE(window->downloading());
  EXPECT_FALSE(child<QPushButton>("GET_DRIVE")->isEnabled());
  // The window keeps running while the blocks go out.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  // The event loop runs in 20 ms steps while the worker downloads; the records are cleared while
  // it is still running, so the last record is the message that ends the download.
  while (window->downloading() && std::chrono::steady_clock::now() < deadline) {
    prompter->expectMessage();
    QTest::qWait(20);
    if (window->downloading()) prompter->clear();
  }
  ASSERT_FALSE(window->downloading());
  EXPECT_EQ(lastMessage(), "Project downloaded successfully!");
  EXPECT_EQ(prompter->records().back().icon, PromptIcon::Information);
  // More than 100 progress changes show that the bar moved while the blocks went out, not only at
  // the end.
  EXPECT_GT(seen, 100);
  EXPECT_EQ(progress->value(), progress->maximum());
  EXPECT_TRUE(child<QPushButton>("GET_DRIVE")->isEnabled());
  EXPECT_EQ(drive().nvImage().plcProgram, std::vector<uint8_t>(128 * 64, 0x42));
}

TEST_F(PlcWindow, TheMonitorShowsTheRunningPlcUntilAReadFails) {
  // The drive is given a 64-byte stored program before the project is loaded.
  sim::NvImage image = drive().nvImage();
  image.plcProgram.assign(64, 1);
  drive().loadNvImage(image);
  ASSERT_NO_FATAL_FAILURE(load());
  storeName("Line3");
  click("START_MONITOR");
  EXPECT_FALSE(child<QPushButton>("START_MONITOR")->isEnabled());
  EXPECT_TRUE(child<QWidget>("MonitorGroup")->isVisible());
  // A tick is called directly instead of waiting for the timer, and waitForWorker waits for its
  // read to finish.
  window->monitorTick();
  window->waitForWorker();
  EXPECT_EQ(child<QLabel>("TARGET_POS_VALUE")->text(), "100000");
  EXPECT_EQ(child<QLabel>("TARGET_SPEED_VALUE")->text(), "1500");

  // With one attempt per request, the dropped reply fails the read at once instead of being
  // retried.
  state->link.SingleAttempt = true;
  sim::Fault drop;
  drop.kind = sim::FaultKind::Drop;
  // Dropping replies for register 254 makes the next monitor read fail; the failure stops the
  // timer, re-enables START_MONITOR and hides the monitor group.
  simulator->faults().setRegisterFault(254, drop);
  prompter->expectMessage();
  window->monitorTick();
  window->waitForWorker();
  EXPECT_EQ(lastMessage(), "Unable to read data!");
  EXPECT_FALSE(window->monitorTimer().isActive());
  EXPECT_TRUE(child<QPushButton>("START_MONITOR")->isEnabled());
  EXPECT_FALSE(child<QWidget>("MonitorGroup")->isVisible());
}

TEST_F(PlcWindow, NotesPrintToAPdf) {
  ASSERT_NO_FATAL_FAILURE(load());
  const QString pdf = QString::fromStdString((dir / "notes.pdf").string());
  QPrinter printer;
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(pdf);
  // The notes are printed straight to the given PDF printer, with no print dialog.
  window->printNotes(printer);
  QProcess text;
  // pdftotext must be on the PATH; "-layout" keeps the lines as printed, and "-" writes the text
  // to standard output.
  text.start("pdftotext", {"-layout", pdf, "-"});
  ASSERT_TRUE(text.waitForFinished(20000));
  const QString printed = QString::fromUtf8(text.readAllStandardOutput());
  // The page heading starts with the project's base name and " : ", over a rule of 50 dashes, and
  // the document takes the same name.
  EXPECT_TRUE(printed.contains("line3 : ")) << printed.toStdString();
  EXPECT_TRUE(printed.contains(QString(50, '-'))) << printed.toStdString();
  EXPECT_TRUE(printed.contains("Check the belt")) << printed.toStdString();
  EXPECT_TRUE(printed.contains("Oil weekly")) << printed.toStdString();
  EXPECT_EQ(printer.docName(), "line3");
}

}  // namespace
}  // namespace tessar::testing
