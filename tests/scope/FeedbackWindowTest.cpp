// The "Motor Feedback Tuning" window on a simulated Varello drive over a real pseudo-terminal,
// driven through its controls with a scripted prompter: acquisitions stopped by the user, by
// a read failure and by the memory watch, the data file record by record, loading, the time
// controls, the chart configuration and the "Chart Options" dialog.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>

#include "AcquisitionFixture.h"
#include "scope/ScopeChart.h"
#include "scope/TFormMotorFdbStd.h"
#include "scope/TGraph_Options.h"
#include "support/Eventually.h"
#include "support/QStringPrinting.h"

namespace tessar::testing {
namespace {

using namespace std::chrono_literals;
using scope::DataPoint;
using scope::ScopeChart;
using scope::TFormMotorFdbStd;

std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class FeedbackWindowTest : public AcquisitionFixture {
 protected:
  void stopProgram() override {
    window.reset();
    AcquisitionFixture::stopProgram();
  }

  // `firmware`: the drive's firmware word, which the program then knows from the connection;
  // `lineBaud`: the drive's UART rate (0: it understands any).
  void open(std::optional<uint16_t> firmware = std::nullopt, uint32_t lineBaud = 0) {
    ASSERT_NO_FATAL_FAILURE(start(firmware, true, lineBaud));
    if (firmware) state->identity.FirmwareWord = *firmware;
    scope::ScopeHooks hooks{[] { return kScopeNode; }, [this] { ++pollingStops; },
                            [this] {
                              ++pollingStarts;
                              promptsAtPollingStart = prompter->records().size();
                            }};
    window = std::make_unique<TFormMotorFdbStd>(*state, hooks);
    scope::AcquisitionTiming timing;
    timing.startDelayTicks = 2;
    window->setEngineTiming(timing);
    window->show();
  }

  template <typename T>
  T* child(const char* name) {
    T* found = window->findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  ScopeChart& chart() { return window->chart(); }

  // Lets the event loop turn until the condition holds (bounded; the test's own assertion
  // after it says what was missing).
  bool waitUntil(const std::function<bool()>& done) {
    return Eventually(done, [] { QTest::qWait(10); });
  }

  // Stops; a lost-samples warning may come if the machine was too busy to read in time.
  void stopExpectingLoss() {
    prompter->expectMessage();
    window->stopAcquisition();
    const int64_t lost = window->engine().lost();
    if (lost == 0) {
      ASSERT_FALSE(prompter->allAnswered());
      prompter->clear();
    } else {
      ASSERT_FALSE(prompter->records().empty());
      EXPECT_EQ(prompter->records().back().text,
                QString("Warning! A total of %1ms of samples have been lost! Try to reduce CPU "
                        "load closing unused application or don't perform other tasks during "
                        "acquisition.")
                    .arg(4 * lost));
      prompter->clear();
    }
  }

  // The cursor table's reading of `line` at cursor A (0) or B (1), "" without such a row.
  QString cursorReading(const QString& line, int cursor) {
    auto* table = child<QTableWidget>("CursorTable");
    for (int row = 0; row < table->rowCount(); ++row) {
      if (table->item(row, 0)->text() == line) return table->item(row, 1 + cursor)->text();
    }
    return {};
  }

  std::unique_ptr<TFormMotorFdbStd> window;
  int pollingStops = 0;
  int pollingStarts = 0;
  size_t promptsAtPollingStart = 0;
};

constexpr const char* kReadFailed = "Unable to read data from drive! Acquisition Aborted!";

TEST_F(FeedbackWindowTest, AcquisitionWrittenToFileRecordByRecordAndLoadedBack) {
  ASSERT_NO_FATAL_FAILURE(open());
  EXPECT_EQ(window->windowTitle().left(23), "Motor Feedback Tuning (");
  EXPECT_EQ(child<QSpinBox>("DRV_ID")->value(), kScopeNode);
  const auto path = dir / "run.fdbsm";
  prompter->answerYesNo(true).answerSaveFile(QString::fromStdString(path.string()));
  window->startAcquisition();
  ASSERT_TRUE(window->acquiring());
  EXPECT_EQ(pollingStops, 1);
  EXPECT_FALSE(child<QPushButton>("BtnStart")->isEnabled());
  EXPECT_FALSE(child<QPushButton>("BtnLoad")->isEnabled());
  EXPECT_FALSE(child<QSpinBox>("DRV_ID")->isEnabled());
  EXPECT_TRUE(child<QPushButton>("BtnStop")->isEnabled());
  EXPECT_FALSE(chart().xAxis->visible());  // auto-scroll hides the axes
  waitUntil([&] { return chart().pointCount(0) > 100; });
  ASSERT_NO_FATAL_FAILURE(stopExpectingLoss());
  EXPECT_FALSE(window->acquiring());
  EXPECT_EQ(pollingStarts, 1);
  EXPECT_TRUE(child<QPushButton>("BtnStart")->isEnabled());
  EXPECT_FALSE(child<QPushButton>("BtnStop")->isEnabled());
  EXPECT_TRUE(chart().xAxis->visible());

  const int points = chart().pointCount(0);
  ASSERT_GT(points, 100);
  for (int s = 1; s < 10; ++s)
    ASSERT_EQ(chart().pointCount(s), points);
  EXPECT_EQ(child<QLineEdit>("End_Time")->text(),
            scope::FormatDecimals(chart().largestTime() / 1000, 3));

  // The file: the magic line, then per sample ten records, series 0 to 9, each the chart's
  // point with that sample's time.
  const std::string bytes = readAll(path);
  ASSERT_EQ(bytes.size(), 14u + 24u * 10u * static_cast<size_t>(points));
  EXPECT_EQ(bytes.substr(0, 14), "FDB_TUNE V1.0\n");
  EXPECT_TRUE(std::filesystem::exists(dir / "run.fdbsm.err"));
  for (int k = 0; k < points; ++k) {
    for (uint32_t s = 0; s < 10; ++s) {
      const char* r = bytes.data() + 14 + 24 * (10 * k + s);
      uint32_t series = 0, reserved = 1;
      double time = 0, value = 0;
      std::memcpy(&series, r, 4);
      std::memcpy(&reserved, r + 4, 4);
      std::memcpy(&time, r + 8, 8);
      std::memcpy(&value, r + 16, 8);
      const scope::LinePyramid& line = chart().points(static_cast<int>(s));
      ASSERT_EQ(series, s) << "sample " << k;
      ASSERT_EQ(reserved, 0u);
      ASSERT_EQ(time, line.times()[static_cast<size_t>(k)]) << "sample " << k << " series " << s;
      ASSERT_EQ(value, line.values()[static_cast<size_t>(k)]) << "sample " << k << " series " << s;
    }
  }

  // Loaded back, the chart holds the same points.
  const auto values = chart().points(8).values();
  const std::vector<double> before(values.begin(), values.end());
  prompter->answerYesNo(true).answerOpenFile(QString::fromStdString(path.string())).expectMessage();
  window->loadData();
  EXPECT_EQ(prompter->records()[0].text, "Warning! Current data will be lost! Continue?");
  EXPECT_EQ(prompter->records().back().text, "Data file imported succesfully!");
  EXPECT_EQ(prompter->records().back().caption, "System Information");
  ASSERT_EQ(chart().pointCount(8), points);
  for (int k = 0; k < points; ++k)
    ASSERT_EQ(chart().points(8).values()[static_cast<size_t>(k)], before[static_cast<size_t>(k)]);
}

TEST_F(FeedbackWindowTest, ReadFailureStopsTheAcquisitionAndKeepsThePoints) {
  ASSERT_NO_FATAL_FAILURE(open());
  prompter->answerYesNo(false);
  window->startAcquisition();
  waitUntil([&] { return chart().pointCount(0) > 0; });
  ASSERT_GT(chart().pointCount(0), 0);
  prompter->expectMessage().expectMessage();  // perhaps lost samples, then the failure
  silenceDrive();
  waitUntil([&] { return !window->acquiring(); });
  ASSERT_FALSE(window->acquiring());
  ASSERT_FALSE(prompter->records().empty());
  const PromptRecord& last = prompter->records().back();
  EXPECT_EQ(last.caption, "System Message");
  EXPECT_EQ(last.text, "Unable to read data from drive! Acquisition Aborted!");
  EXPECT_EQ(last.icon, PromptIcon::Error);
  prompter->clear();
  EXPECT_EQ(pollingStarts, 1);
  EXPECT_TRUE(child<QPushButton>("BtnStart")->isEnabled());
  EXPECT_GT(chart().pointCount(0), 0);
}

TEST_F(FeedbackWindowTest, MemoryWatchStopsOnceAndKeepsTheData) {
  ASSERT_NO_FATAL_FAILURE(open());
  std::ofstream(dir / "meminfo") << "MemTotal: 1000 kB\nMemAvailable: 50 kB\n";
  window->setMeminfoPath((dir / "meminfo").string());
  prompter->answerYesNo(false).expectMessage();
  window->startAcquisition();
  waitUntil([&] { return !window->acquiring(); });
  ASSERT_FALSE(window->acquiring());
  ASSERT_EQ(prompter->records().size(), 2u);
  EXPECT_EQ(prompter->records()[1].text, "The system ran out of memory. Acquisition stopped!");
  EXPECT_EQ(window->windowTitle(), "Motor Feedback Tuning (5 % free mem)");
  EXPECT_EQ(pollingStarts, 1);
}

TEST_F(FeedbackWindowTest, ClosingWhileAcquiringStopsAndRemovesTheLines) {
  // A drive that knows the high-speed mode, on a UART that follows it: the recording runs at
  // 460800 baud when the window is closed.
  ASSERT_NO_FATAL_FAILURE(open(0x0300, 115200));
  auto* hiSpeed = child<QCheckBox>("CheckHiSpeed");
  ASSERT_TRUE(hiSpeed->isVisible());
  hiSpeed->setChecked(true);
  prompter->answerYesNo(false);
  window->startAcquisition();
  waitUntil([&] { return chart().pointCount(0) >= 20; });
  ASSERT_TRUE(window->engine().switchedToHighSpeed());
  ASSERT_EQ(drive().lineBaud(), 460800u);
  ASSERT_EQ(state->settings.baudIndex, 9);
  window->close();
  EXPECT_FALSE(window->acquiring());
  EXPECT_FALSE(window->engine().running());
  EXPECT_EQ(chart().lineCount(), 0);
  EXPECT_EQ(pollingStarts, 1);
  // The drive was told to leave the mode, and drive and link are back on 115200 baud.
  EXPECT_EQ(drive().samplerBaudRate(), 115200u);
  EXPECT_EQ(drive().lineBaud(), 115200u);
  EXPECT_EQ(state->settings.baudIndex, 7);
  EXPECT_EQ(state->master.ReadNWords(kScopeNode, 0x4000, 1), 0);
  window->show();  // made again
  EXPECT_EQ(chart().lineCount(), 10);
  EXPECT_FALSE(chart().hasPoints());
}

TEST_F(FeedbackWindowTest, LoadingBadFiles) {
  ASSERT_NO_FATAL_FAILURE(open());
  const std::string good = scope::EncodeDataRecord({2, 4.0, 1000.0});
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
    int points;  // of line 2
  };
  const Case cases[] = {
      {"capping.capsm", std::string(scope::kCapDataMagic) + good,
       "Error! Not recognized file format", 0},
      {"bad.fdbsm",
       std::string(scope::kFdbDataMagic) + good + scope::EncodeDataRecord({10, 8.0, 1.0}),
       "Error! Bad data file! Import aborted!", 1},
      {"empty.fdbsm", scope::kFdbDataMagic, "Data file imported succesfully!", 0},
      {"tail.fdbsm", std::string(scope::kFdbDataMagic) + good + good.substr(0, 20),
       "Data file imported succesfully!", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(dir / c.name, std::ios::binary) << c.bytes;
    if (chart().hasPoints()) prompter->answerYesNo(true);
    prompter->answerOpenFile(QString::fromStdString((dir / c.name).string())).expectMessage();
    window->loadData();
    ASSERT_FALSE(prompter->records().empty());
    EXPECT_EQ(prompter->records().back().text, c.message);
    EXPECT_EQ(chart().pointCount(2), c.points);
    prompter->clear();
  }
  ASSERT_TRUE(chart().hasPoints());
  prompter->answerYesNo(true)
      .answerOpenFile(QString::fromStdString((dir / "missing.fdbsm").string()))
      .expectMessage();
  window->loadData();
  EXPECT_EQ(prompter->records().back().text, "Error! Unable to open data file!");
  EXPECT_EQ(prompter->records().back().caption, "System Error");
}

TEST_F(FeedbackWindowTest, TimeControls) {
  ASSERT_NO_FATAL_FAILURE(open());
  const std::string points = std::string(scope::kFdbDataMagic) +
                             scope::EncodeDataRecord({0, 0.0, 1.0}) +
                             scope::EncodeDataRecord({0, 20000.0, 2.0});
  std::ofstream(dir / "two.fdbsm", std::ios::binary) << points;
  prompter->answerOpenFile(QString::fromStdString((dir / "two.fdbsm").string())).expectMessage();
  window->loadData();
  EXPECT_EQ(child<QLineEdit>("End_Time")->text(), "20");

  // "Go to Time..." beyond the last sample does nothing; within, it centres the window.
  prompter->answerInput("25");
  window->goToTime();
  EXPECT_EQ(chart().timeMin(), 0);
  EXPECT_EQ(chart().timeMax(), 5000);
  prompter->answerInput("10,5");
  window->goToTime();
  EXPECT_EQ(chart().timeMin(), 8000);
  EXPECT_EQ(chart().timeMax(), 13000);

  struct FrameCase {
    const char* typed;
    int frame;
    int step;
    const char* shown;
  };
  for (const FrameCase c :
       {FrameCase{"1,5", 1500, 150, "1.5"}, FrameCase{"0", 5000, 500, "5"},
        FrameCase{"abc", 5000, 500, "5"}, FrameCase{"2.25", 2250, 225, "2.25"}}) {
    prompter->answerInput(c.typed);
    window->editTimeFrame();
    EXPECT_EQ(window->timeFrame(), c.frame) << c.typed;
    EXPECT_EQ(window->stepTime(), c.step) << c.typed;
    EXPECT_EQ(child<QLineEdit>("Time_Frame")->text(), c.shown) << c.typed;
    EXPECT_EQ(chart().timeMax(), c.frame);
  }
  prompter->answerInput("0");
  window->editStepTime();
  EXPECT_EQ(window->stepTime(), 500);

  window->goToEnd();
  EXPECT_EQ(chart().timeMin(), 20000 - 2250);
  window->stepForward();  // nothing beyond the end
  EXPECT_EQ(chart().timeMax(), 20000);
  window->stepBackward();
  EXPECT_EQ(chart().timeMax(), 19500);
  window->goToBeginning();
  window->stepBackward();  // nothing before 0
  EXPECT_EQ(chart().timeMin(), 0);

  chart().replotNow();
  // A rubber-band zoom sets the time frame from what it shows; its undo does too.
  const QRect plot = chart().axisRect()->rect();
  chart().zoomTo(QRect(plot.left() + 10, plot.top() + 10, plot.width() / 2, plot.height() / 2));
  EXPECT_EQ(window->timeFrame(), static_cast<int>(chart().timeMax() - chart().timeMin()));
  chart().undoZoom();
  EXPECT_EQ(window->timeFrame(), 2250);

  window->resetScale();
  EXPECT_EQ(window->timeFrame(), 5000);
  EXPECT_EQ(window->stepTime(), 50);
}

TEST_F(FeedbackWindowTest, AutoScaleGivesEachGroupItsSpanWidenedByAQuarter) {
  ASSERT_NO_FATAL_FAILURE(open());
  std::string bytes = scope::kFdbDataMagic;
  for (const DataPoint& p : {DataPoint{0, 0, -100}, DataPoint{1, 0, 300}, DataPoint{9, 0, 100},
                             DataPoint{2, 0, 1000}, DataPoint{3, 0, 3000}})
    bytes += scope::EncodeDataRecord(p);
  std::ofstream(dir / "scale.fdbsm", std::ios::binary) << bytes;
  prompter->answerOpenFile(QString::fromStdString((dir / "scale.fdbsm").string())).expectMessage();
  window->loadData();
  window->autoScale();
  for (int line : {0, 1, 9}) {
    EXPECT_DOUBLE_EQ(chart().axisOf(line)->range().lower, -200);
    EXPECT_DOUBLE_EQ(chart().axisOf(line)->range().upper, 400);
  }
  EXPECT_DOUBLE_EQ(chart().axisOf(2)->range().lower, 500);
  EXPECT_DOUBLE_EQ(chart().axisOf(3)->range().upper, 3500);
  EXPECT_DOUBLE_EQ(chart().axisOf(6)->range().upper, 655360);  // no points: untouched
  window->resetScale();
  EXPECT_DOUBLE_EQ(chart().axisOf(0)->range().lower, -1500);
}

TEST_F(FeedbackWindowTest, ChartConfigRoundTrip) {
  ASSERT_NO_FATAL_FAILURE(open());
  scope::LineConfig changed{false, false, true, false, -12.5, 99.25};
  chart().setLineConfig(4, changed);
  const auto path = dir / "chart.fdbcfg";
  prompter->answerSaveFile(QString::fromStdString(path.string()));
  window->saveChartConfig();
  const std::string saved = readAll(path);
  EXPECT_EQ(saved.substr(0, 28), "FDB_TUNE CHART CONFIG V1.0\r\n");
  window->resetScale();
  chart().setLineConfig(4, {true, true, false, false, 0, 400});
  prompter->answerOpenFile(QString::fromStdString(path.string()));
  window->loadChartConfig();
  const scope::LineConfig back = chart().lineConfig(4);
  EXPECT_EQ(back.active, false);
  EXPECT_EQ(back.axisVisible, false);
  EXPECT_EQ(back.stairs, true);
  EXPECT_DOUBLE_EQ(back.min, -12.5);
  EXPECT_DOUBLE_EQ(back.max, 99.25);
  EXPECT_EQ(chart().graphOf(4)->lineStyle(), QCPGraph::lsStepLeft);

  std::ofstream(dir / "other.fdbcfg") << "CAP_TUNE CHART CONFIG V1.0\r\n";
  prompter->answerOpenFile(QString::fromStdString((dir / "other.fdbcfg").string())).expectMessage();
  window->loadChartConfig();
  EXPECT_EQ(prompter->records().back().text, "Not Recognized Configuration File!");
  EXPECT_EQ(prompter->records().back().caption, "System Error");
}

TEST_F(FeedbackWindowTest, HiSpeedShownOnlyWhereTheDriveCanDoIt) {
  struct Case {
    uint32_t firmware;
    int baudIndex;
    bool shown;
  };
  ASSERT_NO_FATAL_FAILURE(open());
  for (const Case c : {Case{657, 7, false}, Case{658, 7, true}, Case{0x300, 9, false}}) {
    window->close();
    state->identity.FirmwareWord = c.firmware;
    state->settings.baudIndex = c.baudIndex;
    window->show();
    EXPECT_EQ(child<QCheckBox>("CheckHiSpeed")->isVisible(), c.shown) << c.firmware;
  }
  state->settings.baudIndex = 7;
}

TEST_F(FeedbackWindowTest, ChartOptionsRules) {
  ASSERT_NO_FATAL_FAILURE(open());
  scope::TGraph_Options& dialog = window->graphOptions();
  auto* combo = dialog.findChild<QComboBox*>("ComboBox1");
  auto* min = dialog.findChild<QLineEdit*>("Edit1");
  auto* max = dialog.findChild<QLineEdit*>("Edit2");
  ASSERT_TRUE(combo && min && max);

  dialog.prepare(chart(), -1);
  EXPECT_TRUE(combo->isEnabled());
  EXPECT_EQ(combo->count(), 10);
  EXPECT_EQ(combo->currentText(), "RefSpeed");
  EXPECT_EQ(min->text(), "-1500");
  min->setText("5");
  max->setText("5");
  dialog.apply();
  EXPECT_DOUBLE_EQ(chart().axisOf(0)->range().lower, 4.999);
  EXPECT_DOUBLE_EQ(chart().axisOf(0)->range().upper, 5);

  // Changing the line applies the shown settings to the one before.
  max->setText("1,5");
  min->setText("-2");
  combo->setCurrentIndex(5);
  EXPECT_DOUBLE_EQ(chart().axisOf(0)->range().upper, 1.5);
  EXPECT_EQ(min->text(), "-327.68");
  dialog.findChild<QCheckBox*>("CheckBox3")->setChecked(true);
  dialog.apply();
  EXPECT_EQ(chart().graphOf(5)->lineStyle(), QCPGraph::lsStepLeft);

  dialog.prepare(chart(), 0);
  max->setText("1,5");
  dialog.apply();
  EXPECT_EQ(max->text(), "1.5");
  // Cancel keeps what is shown, as OK does.
  dialog.prepare(chart(), 2);
  max->setText("7000");
  dialog.findChild<QPushButton*>("BtnCancel")->click();
  EXPECT_DOUBLE_EQ(chart().axisOf(2)->range().upper, 7000);

  dialog.prepare(chart(), 7);
  EXPECT_FALSE(combo->isEnabled());
  EXPECT_EQ(combo->currentText(), "RealPosition");
}

TEST_F(FeedbackWindowTest, LegendClicks) {
  ASSERT_NO_FATAL_FAILURE(open());
  chart().replotNow();
  const auto entry = [this](int line) {
    return chart().legend->itemWithPlottable(chart().graphOf(line))->outerRect().center();
  };
  // Ctrl: names or last values; a plain click: the entry's check box.
  QTest::mouseClick(&chart(), Qt::LeftButton, Qt::ControlModifier, entry(0));
  EXPECT_TRUE(chart().legendShowsValues());
  EXPECT_TRUE(chart().lineActive(0));
  QTest::mouseClick(&chart(), Qt::LeftButton, Qt::NoModifier, entry(1));
  EXPECT_FALSE(chart().lineActive(1));
  // Shift: the line is switched and "Chart Options" opens on it, the line fixed.
  bool comboEnabled = true;
  QString shown;
  QTimer::singleShot(0, window.get(), [&] {
    scope::TGraph_Options& dialog = window->graphOptions();
    comboEnabled = dialog.findChild<QComboBox*>("ComboBox1")->isEnabled();
    shown = dialog.findChild<QComboBox*>("ComboBox1")->currentText();
    dialog.findChild<QPushButton*>("BtnOK")->click();
  });
  QTest::mouseClick(&chart(), Qt::LeftButton, Qt::ShiftModifier, entry(4));
  EXPECT_FALSE(comboEnabled);
  EXPECT_EQ(shown, "Vbus");
  EXPECT_TRUE(chart().lineActive(4));  // off at start
}

TEST_F(FeedbackWindowTest, CursorsReadEveryVisibleLineAndCsvExport) {
  ASSERT_NO_FATAL_FAILURE(open());
  std::string bytes = scope::kFdbDataMagic;
  for (int t = 0; t < 5; ++t) {
    for (uint32_t s = 0; s < 10; ++s)
      bytes += scope::EncodeDataRecord({s, t * 4.0, t * 10.0 + s});
  }
  std::ofstream(dir / "five.fdbsm", std::ios::binary) << bytes;
  prompter->answerOpenFile(QString::fromStdString((dir / "five.fdbsm").string())).expectMessage();
  window->loadData();
  child<QCheckBox>("CheckCursors")->setChecked(true);
  chart().setCursorTime(0, 4);
  chart().setCursorTime(1, 13);  // between samples: the last one before it
  EXPECT_EQ(chart().valueAt(3, 4), 13);
  EXPECT_EQ(chart().valueAt(3, 13), 33);
  EXPECT_EQ(chart().valueAt(3, -1), std::nullopt);
  EXPECT_TRUE(child<QLabel>("CursorTimes")->text().contains(u8"\u0394t: 9 ms"));
  auto* table = child<QTableWidget>("CursorTable");
  // Vbus and the stall error are not drawn at start.
  ASSERT_EQ(table->rowCount(), 8);
  EXPECT_EQ(table->item(2, 0)->text(), "RefCurrent");
  EXPECT_EQ(table->item(2, 1)->text(), "12");
  EXPECT_EQ(table->item(2, 2)->text(), "32");

  const auto csv = dir / "all.csv";
  prompter->answerYesNo(false).answerSaveFile(QString::fromStdString(csv.string()));
  window->exportCsv();
  const std::string text = readAll(csv);
  EXPECT_EQ(text.substr(0, text.find("\r\n")),
            "Time (ms),RefSpeed,RealSpeed,RefCurrent,RealCurrent,Vbus,Mot Stall Act Error,"
            "RefPosition,RealPosition,Following Error,Err_Speed");
  EXPECT_NE(text.find("\r\n16,40,41,42,43,44,45,46,47,48,49\r\n"), std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6);

  const auto png = dir / "chart.png";
  prompter->answerSaveFile(QString::fromStdString(png.string()));
  window->savePicture();
  EXPECT_GT(std::filesystem::file_size(png), 1000u);
}

// A long recording is drawn from a few points per pixel column, but the cursors, the
// pointer's readout and the CSV export read every point, and a one-sample spike is drawn.
TEST_F(FeedbackWindowTest, LongRecordingDrawnDecimatedButReadInFull) {
  ASSERT_NO_FATAL_FAILURE(open());
  constexpr int kPoints = 40'000;
  constexpr int kSpike = 23'457;
  const auto valueOf = [](int k) { return k == kSpike ? 5000.0 : static_cast<double>(k % 50); };
  std::string bytes = scope::kFdbDataMagic;
  for (int k = 0; k < kPoints; ++k)
    bytes += scope::EncodeDataRecord({2, k * 0.125, valueOf(k)});
  std::ofstream(dir / "long.fdbsm", std::ios::binary) << bytes;
  prompter->answerOpenFile(QString::fromStdString((dir / "long.fdbsm").string())).expectMessage();
  window->loadData();
  ASSERT_EQ(chart().pointCount(2), kPoints);
  chart().setAxisRange(2, -100, 6000);
  chart().replotNow();

  // Drawn: far fewer points, the spike among them.
  const auto drawn = chart().graphOf(2)->data();
  EXPECT_LT(drawn->size(), kPoints / 4);
  EXPECT_LE(drawn->size(), 4 * chart().width() + 2);
  const auto drawnAt = [&](double time) {
    auto it = drawn->findBegin(time, false);
    return it != drawn->constEnd() && it->key == time;
  };
  EXPECT_TRUE(drawnAt(kSpike * 0.125));
  // A point that is not drawn (neither first, last nor extreme of its column).
  int hidden = -1;
  for (int k = 1000; k < 2000 && hidden < 0; ++k) {
    if (!drawnAt(k * 0.125)) hidden = k;
  }
  ASSERT_GE(hidden, 0);

  child<QCheckBox>("CheckCursors")->setChecked(true);
  chart().setCursorTime(0, hidden * 0.125);
  chart().setCursorTime(1, kSpike * 0.125 + 0.1);  // between the spike and the next point
  auto* table = child<QTableWidget>("CursorTable");
  ASSERT_GT(table->rowCount(), 2);
  EXPECT_EQ(table->item(2, 0)->text(), "RefCurrent");
  EXPECT_EQ(table->item(2, 1)->text(), scope::FormatDecimals(valueOf(hidden), 4));
  EXPECT_EQ(table->item(2, 2)->text(), "5000");

  // The pointer over the spike's tip.
  const auto pixelOf = [this, &valueOf](int k) {
    return QPoint(static_cast<int>(std::lround(chart().xAxis->coordToPixel(k * 0.125))),
                  static_cast<int>(std::lround(chart().axisOf(2)->coordToPixel(valueOf(k)))));
  };
  const auto spike = chart().pointAt(pixelOf(kSpike));
  ASSERT_TRUE(spike);
  EXPECT_EQ(*spike, std::make_pair(2, 5000.0));

  // A line that scales itself takes the span of its visible points, the spike's or not.
  scope::LineConfig config = chart().lineConfig(2);
  config.autoScale = true;
  chart().setLineConfig(2, config);
  chart().replotNow();
  EXPECT_EQ(chart().axisOf(2)->range().lower, 0);
  EXPECT_EQ(chart().axisOf(2)->range().upper, 5000);
  chart().setTimeRange(0, kSpike * 0.125 - 1);
  chart().replotNow();
  EXPECT_EQ(chart().axisOf(2)->range().upper, 49);
  chart().setTimeRange(0, 5000);

  // Every point goes into the export.
  const auto csv = dir / "long.csv";
  prompter->answerYesNo(false).answerSaveFile(QString::fromStdString(csv.string()));
  window->exportCsv();
  const std::string text = readAll(csv);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), kPoints + 1);
  const std::string row = "\r\n" + scope::FormatDecimals(hidden * 0.125, 3).toStdString() + ",,," +
                          scope::FormatDecimals(valueOf(hidden), 4).toStdString() + ",";
  EXPECT_NE(text.find(row), std::string::npos) << row;
}

// Pulling the drive mid-recording: the first read that gets no answer ends the recording with
// one message, shown before the main window polls again (whose own "lost" message would
// otherwise pile up on it), and without a warning about lost samples, whose cause is the link
// here; the failed exchanges are counted.
TEST_F(FeedbackWindowTest, PulledDriveEndsTheRecordingWithOneMessage) {
  ASSERT_NO_FATAL_FAILURE(open());
  prompter->answerYesNo(false);
  window->startAcquisition();
  waitUntil([&] { return chart().pointCount(0) >= 20; });
  ASSERT_GE(chart().pointCount(0), 20);
  const int32_t errors = state->link.ErrCount;
  // Room for a surplus message, which then fails the test below rather than the script.
  prompter->expectMessage().expectMessage().expectMessage();
  simulator->stop();  // its end of the line hangs up
  waitUntil([&] { return !window->acquiring(); });
  ASSERT_FALSE(window->acquiring());
  ASSERT_EQ(prompter->records().size(), 2u);  // the question about saving, then:
  EXPECT_EQ(prompter->records()[1].caption, "System Message");
  EXPECT_EQ(prompter->records()[1].text, kReadFailed);
  EXPECT_EQ(prompter->records()[1].icon, PromptIcon::Error);
  EXPECT_EQ(pollingStarts, 1);
  EXPECT_EQ(promptsAtPollingStart, 2u);
  // One attempt at the block and one at leaving the high-speed mode, each counted.
  EXPECT_EQ(state->link.ErrCount - errors, 2);
  EXPECT_TRUE(child<QPushButton>("BtnStart")->isEnabled());
  EXPECT_GT(chart().pointCount(0), 0);
  prompter->clear();
}

// A reply that comes cut short is retried, as the master retries it, and the recording goes
// on; the samples lost meanwhile are put down to the link, not to the computer's load.
TEST_F(FeedbackWindowTest, SamplesLostToALinkFailureAreNotBlamedOnTheComputer) {
  ASSERT_NO_FATAL_FAILURE(open());
  prompter->answerYesNo(false);
  window->startAcquisition();
  waitUntil([&] { return chart().pointCount(0) >= 20; });
  const int32_t errors = state->link.ErrCount;
  sim::Fault cut;
  cut.kind = sim::FaultKind::Truncate;
  simulator->faults().injectNext(cut, 1);
  // The retry waits out the rest of the cut reply: far longer than the drive's buffer lasts.
  waitUntil([&] { return window->engine().lost() > 0; });
  QTest::qWait(200);
  ASSERT_TRUE(window->acquiring());
  ASSERT_GT(window->engine().lost(), 0);
  prompter->expectMessage();
  window->stopAcquisition();
  ASSERT_EQ(prompter->records().size(), 2u);
  const PromptRecord& warning = prompter->records()[1];
  EXPECT_EQ(warning.caption, "System Information");
  EXPECT_EQ(warning.icon, PromptIcon::Warning);
  EXPECT_EQ(warning.text,
            QString("Warning! A total of %1ms of samples have been lost! Communication errors with "
                    "the drive: 1. Check the connection with the drive.")
                .arg(4 * window->engine().lost()));
  EXPECT_EQ(state->link.ErrCount - errors, 1);
}

// A data file that cannot be written (the disk is full) is reported in the window while the
// recording goes on, and in a message when it stops.
TEST_F(FeedbackWindowTest, FailedDataFileWriteIsReportedAtOnceAndAtStop) {
  ASSERT_NO_FATAL_FAILURE(open());
  const auto path = dir / "full.fdbsm";
  std::filesystem::create_symlink("/dev/full", path);
  auto* status = child<QLabel>("SaveStatus");
  EXPECT_FALSE(status->isVisible());
  prompter->answerYesNo(true).answerSaveFile(QString::fromStdString(path.string()));
  window->startAcquisition();
  ASSERT_TRUE(window->acquiring());
  waitUntil([&] { return status->isVisible(); });
  ASSERT_TRUE(status->isVisible());
  EXPECT_TRUE(window->acquiring());
  EXPECT_EQ(status->text(),
            "Error! Unable to write data file! Acquisition goes on without saving.");
  EXPECT_EQ(prompter->records().size(), 2u);  // no box in the way of the recording
  prompter->expectMessage().expectMessage();  // the failure, and perhaps lost samples
  window->stopAcquisition();
  ASSERT_GE(prompter->records().size(), 3u);
  EXPECT_EQ(prompter->records()[2].caption, "System Error");
  EXPECT_EQ(prompter->records()[2].text,
            "Error! Unable to write data file! It holds only what was recorded before the "
            "failure.");
  EXPECT_EQ(prompter->records()[2].icon, PromptIcon::Error);
  EXPECT_EQ(status->text(), prompter->records()[2].text);  // what the file holds, still shown
  EXPECT_TRUE(chart().hasPoints());
  prompter->clear();

  // The next recording starts without the old complaint, and one that is not saved has none.
  prompter->answerYesNo(true).answerYesNo(false);
  window->startAcquisition();
  EXPECT_FALSE(status->isVisible());
  QTest::qWait(300);
  ASSERT_NO_FATAL_FAILURE(stopExpectingLoss());
}

// What the drive sends that is not a number (a speed estimate gone wrong) is drawn as a gap,
// written to the file as it came, and the file loads back whole.
TEST_F(FeedbackWindowTest, SpeedThatIsNotANumberIsAGapKeptInTheFileAndLoadedBack) {
  nanSpeedEvery = 7;
  ASSERT_NO_FATAL_FAILURE(open());
  const auto path = dir / "gaps.fdbsm";
  prompter->answerYesNo(true).answerSaveFile(QString::fromStdString(path.string()));
  window->startAcquisition();
  waitUntil([&] { return chart().pointCount(1) >= 100; });
  ASSERT_NO_FATAL_FAILURE(stopExpectingLoss());
  const auto recorded = chart().points(1).values();
  const std::vector<double> speeds(recorded.begin(), recorded.end());
  const auto gaps =
      std::count_if(speeds.begin(), speeds.end(), [](double v) { return std::isnan(v); });
  ASSERT_GT(gaps, 5);
  ASSERT_LT(gaps, static_cast<long>(speeds.size()) / 2);
  // Drawn with breaks: the line handed to the chart holds the gaps.
  chart().replotNow();
  const auto drawn = chart().graphOf(1)->data();
  EXPECT_TRUE(std::any_of(drawn->constBegin(), drawn->constEnd(),
                          [](const QCPGraphData& d) { return std::isnan(d.value); }));
  // The other lines of those samples are whole, and auto scale looks at the numbers only.
  for (double v : chart().points(0).values())
    ASSERT_TRUE(std::isfinite(v));
  window->autoScale();
  EXPECT_TRUE(std::isfinite(chart().axisOf(1)->range().lower));
  EXPECT_TRUE(std::isfinite(chart().axisOf(1)->range().upper));

  prompter->answerYesNo(true).answerOpenFile(QString::fromStdString(path.string())).expectMessage();
  window->loadData();
  EXPECT_EQ(prompter->records().back().text, "Data file imported succesfully!");
  const auto loaded = chart().points(1).values();
  ASSERT_EQ(loaded.size(), speeds.size());
  for (size_t k = 0; k < speeds.size(); ++k) {
    ASSERT_EQ(std::isnan(loaded[k]), std::isnan(speeds[k])) << k;
    if (!std::isnan(speeds[k])) {
      ASSERT_EQ(loaded[k], speeds[k]) << k;
    }
  }
  EXPECT_EQ(chart().pointCount(9), static_cast<int>(speeds.size()));
}

// The cursor readings always belong to what the chart shows: data loaded later, or a new
// recording, replaces them.
TEST_F(FeedbackWindowTest, CursorReadingsFollowNewData) {
  ASSERT_NO_FATAL_FAILURE(open());
  const auto writeFile = [this](const char* name, double sign) {
    std::string bytes = scope::kFdbDataMagic;
    for (int t = 0; t < 5; ++t) {
      for (uint32_t s = 0; s < 10; ++s)
        bytes += scope::EncodeDataRecord({s, t * 4.0, sign * (t * 10.0 + s)});
    }
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return QString::fromStdString((dir / name).string());
  };
  const QString up = writeFile("up.fdbsm", 1);
  const QString down = writeFile("down.fdbsm", -1);
  prompter->answerOpenFile(up).expectMessage();
  window->loadData();
  child<QCheckBox>("CheckCursors")->setChecked(true);
  chart().setCursorTime(0, 4);
  chart().setCursorTime(1, 12);
  EXPECT_EQ(cursorReading("RefCurrent", 0), "12");
  EXPECT_EQ(cursorReading("RefCurrent", 1), "32");

  prompter->answerYesNo(true).answerOpenFile(down).expectMessage();
  window->loadData();
  EXPECT_EQ(cursorReading("RefCurrent", 0), "-12");
  EXPECT_EQ(cursorReading("RefCurrent", 1), "-32");

  // A new recording: nothing to read at first, then what it recorded.
  prompter->answerYesNo(true).answerYesNo(false);
  window->startAcquisition();
  EXPECT_EQ(cursorReading("RefCurrent", 0), "-");
  EXPECT_EQ(cursorReading("RefCurrent", 1), "-");
  waitUntil([&] { return chart().largestTime() > 12; });
  ASSERT_NO_FATAL_FAILURE(stopExpectingLoss());
  ASSERT_GT(chart().largestTime(), 12);
  EXPECT_EQ(cursorReading("RefCurrent", 0), scope::FormatDecimals(*chart().valueAt(2, 4), 4));
  EXPECT_EQ(cursorReading("RefCurrent", 1), scope::FormatDecimals(*chart().valueAt(2, 12), 4));
}

}  // namespace
}  // namespace tessar::testing
