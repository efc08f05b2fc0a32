// The capping cycle's recording: the engine on blocks laid out by hand, and the "Capping
// Application Tuning" window against a simulated capper over a real pseudo-terminal, driven
// through its controls with a scripted prompter; its files, and the refusal of the feedback
// window's files (and of its own by the feedback window).
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <cstring>
#include <fstream>
#include <thread>

#include "AcquisitionFixture.h"
#include "scope/CappingSeries.h"
#include "scope/FeedbackAcquisition.h"
#include "scope/ScopeChart.h"
#include "scope/TFormCappingTune.h"
#include "scope/TFormMotorFdbStd.h"
#include "support/Eventually.h"

namespace tessar::testing {
namespace {

using namespace std::chrono_literals;
using scope::SampleValues;

constexpr int kBankNode = 9;

std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The block's bytes go into the registers as a drive's do: wire order, first byte high.
void putBlock(sim::RegisterBank& bank, const std::vector<scope::CappingFields>& records,
              uint16_t count) {
  uint8_t bytes[scope::kCappingBlockBytes] = {};
  for (size_t i = 0; i < records.size(); ++i) {
    const auto r = scope::EncodeCappingRecord(records[i]);
    std::memcpy(bytes + i * scope::kCappingRecordBytes, r.data(), r.size());
  }
  std::memcpy(bytes + scope::kCappingCountOffset, &count, 2);
  for (int i = 0; i < scope::kCappingBlockWords; ++i)
    bank.set(static_cast<uint16_t>(0x2440 + i),
             static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]));
}

class CappingEngineTest : public AcquisitionFixture {
 protected:
  void stopProgram() override {
    engine.reset();
    AcquisitionFixture::stopProgram();
  }
  struct Taken {
    int32_t time;
    SampleValues values;
  };
  std::unique_ptr<scope::FeedbackAcquisition> engine;
  std::vector<Taken> taken;
};

// A block of four (or one that claims more) gives four records 2 ms apart, and the next block
// goes on 8 ms later; a block of none gives nothing. Each record's eight values come through
// as laid out.
TEST_F(CappingEngineTest, BlockCountsAndTimes) {
  capping = true;
  banks = {kBankNode};
  ASSERT_NO_FATAL_FAILURE(start());
  std::vector<scope::CappingFields> records;
  for (int i = 0; i < 4; ++i) {
    scope::CappingFields f;
    f.refSpeed = 100.5f + static_cast<float>(i);
    f.realSpeed = -3.25f;
    f.refCurrent = 1200;
    f.realCurrent = static_cast<uint16_t>(1100 + i);
    f.phase = 3;
    f.free = 14999;
    f.refPosition = 35999;
    f.realPosition = -7;
    records.push_back(f);
  }
  struct Case {
    uint16_t count;
    size_t perBlock;
  };
  for (const Case c : {Case{4, 4}, Case{9, 4}, Case{2, 2}, Case{0, 0}}) {
    SCOPED_TRACE(c.count);
    putBlock(simulator->bank(kBankNode), records, c.count);
    engine = std::make_unique<scope::FeedbackAcquisition>(
        state->master, state->settings, state->link, scope::kCappingTiming, scope::kCappingLayout);
    taken.clear();
    engine->start(kBankNode, false);
    Eventually([&] { return engine->blocksRead() >= 3; });
    engine->stop(kBankNode);
    engine->drain([&](int32_t t, const SampleValues& v) { taken.push_back({t, v}); });
    ASSERT_FALSE(engine->readError());
    const uint64_t blocks = engine->blocksRead();
    ASSERT_GE(blocks, 3u);
    ASSERT_EQ(taken.size(), blocks * c.perBlock);
    EXPECT_EQ(engine->recordsRead(), taken.size());
    for (size_t k = 0; k < taken.size(); ++k) {
      ASSERT_EQ(taken[k].time, static_cast<int32_t>(2 * k)) << k;
      const scope::CappingFields& f = records[k % c.perBlock];
      const auto& v = taken[k].values.values;
      ASSERT_EQ(v[0], f.refSpeed);
      EXPECT_EQ(v[1], -3.25);
      EXPECT_EQ(v[2], 1200);
      EXPECT_EQ(v[3], f.realCurrent);
      EXPECT_EQ(v[4], 3);
      EXPECT_EQ(v[5], 14999);
      EXPECT_EQ(v[6], 35999);
      EXPECT_EQ(v[7], -7);
    }
    // No mode write at the stop: the block's first register is as the test left it.
    EXPECT_EQ(simulator->bank(kBankNode).get(0x2440),
              static_cast<uint16_t>(scope::EncodeCappingRecord(records[0])[0] << 8 |
                                    scope::EncodeCappingRecord(records[0])[1]));
    engine.reset();
  }
}

class CappingTuneWindowTest : public AcquisitionFixture {
 protected:
  void stopProgram() override {
    window.reset();
    feedback.reset();
    AcquisitionFixture::stopProgram();
  }
  void open() {
    capping = true;
    ASSERT_NO_FATAL_FAILURE(start());
    scope::ScopeHooks hooks{[] { return kScopeNode; }, [this] { ++pollingStops; },
                            [this] { ++pollingStarts; }};
    window = std::make_unique<scope::TFormCappingTune>(*state, hooks);
    window->show();
  }
  template <typename T>
  T* child(const char* name) {
    T* found = window->findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  scope::ScopeChart& chart() { return window->chart(); }
  void runCycle() {
    uint32_t run = 1;
    ASSERT_EQ(state->master.WriteNWords(kScopeNode, 24, 2, &run), 0);
  }

  std::unique_ptr<scope::TFormCappingTune> window;
  std::unique_ptr<scope::TFormMotorFdbStd> feedback;
  int pollingStops = 0;
  int pollingStarts = 0;
};

TEST_F(CappingTuneWindowTest, LooksAsTheCappingWindowShould) {
  ASSERT_NO_FATAL_FAILURE(open());
  EXPECT_EQ(window->windowTitle().left(28), "Capping Application Tuning (");
  EXPECT_EQ(child<QSpinBox>("DRV_ID")->value(), kScopeNode);
  EXPECT_FALSE(child<QPushButton>("BtnAutoScale")->isVisible());
  EXPECT_FALSE(child<QPushButton>("BtnResetScale")->isVisible());
  EXPECT_FALSE(window->findChild<QWidget*>("CheckHiSpeed")->isVisible());
  EXPECT_EQ(child<QLineEdit>("Time_Frame")->text(), "1");
  EXPECT_EQ(child<QLineEdit>("STEP_TIME")->text(), "10");
  ASSERT_EQ(chart().lineCount(), 8);
  const char* titles[] = {"RefSpeed",  "RealSpeed", "RefCurrent",  "RealCurrent",
                          "Cap_Phase", "Cap_Free",  "RefPosition", "RealPosition"};
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(chart().lineTitle(i), titles[i]);
    EXPECT_TRUE(chart().lineActive(i));
    // Odd lines on the right, even ones on the left.
    EXPECT_EQ(chart().axisOf(i)->axisType(), i % 2 ? QCPAxis::atRight : QCPAxis::atLeft);
  }
  EXPECT_EQ(chart().axisOf(6)->range().upper, 36000);
  EXPECT_EQ(chart().timeMax(), 1000);
}

// A cycle recorded over a real pseudo-terminal: the file holds, per record, eight records of
// series 0..7 at one time, 2 ms after the record before, each the chart's point; the
// companion file is there and empty; nothing is written to the drive's block at the stop.
TEST_F(CappingTuneWindowTest, CycleRecordedRecordByRecord) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_NO_FATAL_FAILURE(runCycle());
  const auto path = dir / "cycle.capsm";
  // No "Save data to file?": the dialog comes at once.
  prompter->answerSaveFile(QString::fromStdString(path.string()));
  window->startAcquisition();
  ASSERT_TRUE(window->acquiring());
  EXPECT_EQ(pollingStops, 1);
  EXPECT_FALSE(child<QPushButton>("BtnStart")->isEnabled());
  EXPECT_FALSE(child<QSpinBox>("DRV_ID")->isEnabled());
  // The rate the recording achieves is shown against the drive's.
  auto* rate = child<QLabel>("RateStatus");
  // Enough of the cycle for its phases to move (a few hundred records).
  Eventually(
      [&] {
        return chart().pointCount(0) > 200 && rate->isVisible() &&
               rate->text().startsWith("Rate: ");
      },
      [] { QTest::qWait(10); });
  EXPECT_TRUE(rate->isVisible());
  EXPECT_TRUE(rate->text().startsWith("Rate: ")) << rate->text().toStdString();
  EXPECT_TRUE(rate->text().endsWith(" of 500 records/s")) << rate->text().toStdString();
  window->stopAcquisition();
  EXPECT_TRUE(prompter->allAnswered());
  EXPECT_EQ(prompter->records().size(), 1u);  // no lost-samples message
  EXPECT_EQ(pollingStarts, 1);
  EXPECT_TRUE(child<QPushButton>("BtnStart")->isEnabled());

  const int points = chart().pointCount(0);
  ASSERT_GT(points, 200);
  for (int s = 1; s < 8; ++s)
    ASSERT_EQ(chart().pointCount(s), points);
  // The cycle moved through its phases while recording.
  const auto phases = chart().valueSpan(4);
  ASSERT_TRUE(phases);
  EXPECT_LT(phases->first, phases->second);

  const std::string bytes = readAll(path);
  ASSERT_EQ(bytes.size(), 14u + 24u * 8u * static_cast<size_t>(points));
  EXPECT_EQ(bytes.substr(0, 14), "CAP_TUNE V1.0\n");
  ASSERT_TRUE(std::filesystem::exists(dir / "cycle.capsm.err"));
  EXPECT_EQ(std::filesystem::file_size(dir / "cycle.capsm.err"), 0u);
  for (int k = 0; k < points; ++k) {
    for (uint32_t s = 0; s < 8; ++s) {
      const char* r = bytes.data() + 14 + 24 * (8 * k + s);
      uint32_t series = 0, reserved = 1;
      double time = 0, value = 0;
      std::memcpy(&series, r, 4);
      std::memcpy(&reserved, r + 4, 4);
      std::memcpy(&time, r + 8, 8);
      std::memcpy(&value, r + 16, 8);
      ASSERT_EQ(series, s) << "record " << k;
      ASSERT_EQ(reserved, 0u);
      ASSERT_EQ(time, 2.0 * k) << "record " << k;
      ASSERT_EQ(value, chart().points(static_cast<int>(s)).values()[static_cast<size_t>(k)])
          << "record " << k << " series " << s;
    }
  }
  EXPECT_EQ(child<QLineEdit>("End_Time")->text(),
            scope::FormatDecimals(2.0 * (points - 1) / 1000, 3));
}

TEST_F(CappingTuneWindowTest, CancellingTheSaveDialogStartsNothing) {
  ASSERT_NO_FATAL_FAILURE(open());
  prompter->answerSaveFile(std::nullopt);
  window->startAcquisition();
  EXPECT_FALSE(window->acquiring());
  EXPECT_FALSE(window->engine().running());
  EXPECT_EQ(pollingStops, 0);
  EXPECT_TRUE(child<QPushButton>("BtnStart")->isEnabled());
  ASSERT_EQ(prompter->records().size(), 1u);
  EXPECT_EQ(prompter->records()[0].caption, "Save Data to File");
  EXPECT_TRUE(std::filesystem::is_empty(dir));
}

TEST_F(CappingTuneWindowTest, MemoryStopShowsOneMessage) {
  ASSERT_NO_FATAL_FAILURE(open());
  std::ofstream(dir / "meminfo") << "MemTotal: 1000 kB\nMemAvailable: 50 kB\n";
  window->setMeminfoPath((dir / "meminfo").string());
  prompter->answerSaveFile(QString::fromStdString((dir / "m.capsm").string())).expectMessage();
  window->startAcquisition();
  Eventually([&] { return !window->acquiring(); }, [] { QTest::qWait(10); });
  ASSERT_FALSE(window->acquiring());
  QTest::qWait(50);
  ASSERT_EQ(prompter->records().size(), 2u);
  EXPECT_EQ(prompter->records()[1].text, "The system ran out of memory. Acquisition stopped!");
  EXPECT_EQ(window->windowTitle(), "Capping Application Tuning (5 % free mem)");
  EXPECT_EQ(pollingStarts, 1);
}

TEST_F(CappingTuneWindowTest, ReadFailureStopsAndSaysSo) {
  ASSERT_NO_FATAL_FAILURE(open());
  prompter->answerSaveFile(QString::fromStdString((dir / "f.capsm").string())).expectMessage();
  window->startAcquisition();
  Eventually([&] { return chart().pointCount(0) > 0; }, [] { QTest::qWait(10); });
  ASSERT_GT(chart().pointCount(0), 0);
  silenceDrive();
  Eventually([&] { return !window->acquiring(); }, [] { QTest::qWait(10); });
  ASSERT_FALSE(window->acquiring());
  ASSERT_EQ(prompter->records().size(), 2u);
  EXPECT_EQ(prompter->records()[1].caption, "System Message");
  EXPECT_EQ(prompter->records()[1].text, "Unable to read data from drive! Acquisition Aborted!");
  EXPECT_EQ(pollingStarts, 1);
  EXPECT_GT(chart().pointCount(0), 0);
}

// Each window takes only its own data files.
TEST_F(CappingTuneWindowTest, FilesOfTheOtherWindowAreRefused) {
  ASSERT_NO_FATAL_FAILURE(open());
  feedback = std::make_unique<scope::TFormMotorFdbStd>(*state, scope::ScopeHooks{});
  feedback->show();
  const auto fdb = dir / "loop.fdbsm";
  const auto cap = dir / "cycle.capsm";
  std::ofstream(fdb, std::ios::binary)
      << scope::kFdbDataMagic << scope::EncodeDataRecord({0, 0.0, 1.0});
  std::ofstream(cap, std::ios::binary)
      << scope::kCapDataMagic << scope::EncodeDataRecord({7, 2.0, 5.0});
  struct Case {
    scope::AcquisitionWindow* window;
    std::filesystem::path file;
    const char* answer;
  };
  for (const Case& c : {Case{window.get(), fdb, "Error! Not recognized file format"},
                        Case{feedback.get(), cap, "Error! Not recognized file format"},
                        Case{window.get(), cap, "Data file imported succesfully!"}}) {
    SCOPED_TRACE(c.file.string());
    prompter->clear();
    prompter->answerOpenFile(QString::fromStdString(c.file.string())).expectMessage();
    c.window->loadData();
    ASSERT_EQ(prompter->records().size(), 2u);
    EXPECT_EQ(prompter->records()[1].text, c.answer);
  }
  EXPECT_EQ(chart().pointCount(7), 1);
  EXPECT_FALSE(feedback->chart().hasPoints());
}

TEST_F(CappingTuneWindowTest, ChartConfigAndTimeControls) {
  ASSERT_NO_FATAL_FAILURE(open());
  const auto path = dir / "lines.capcfg";
  prompter->answerSaveFile(QString::fromStdString(path.string()));
  window->saveChartConfig();
  const std::string text = readAll(path);
  EXPECT_EQ(text.substr(0, 28), "CAP_TUNE CHART CONFIG V1.0\r\n");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 9);
  EXPECT_EQ(prompter->records()[0].caption, "Save Chart Config");

  struct FrameCase {
    const char* typed;
    int frame;
    int step;
  };
  // 0 means a second; an unchanged answer is not taken; a typo is refused with a message.
  for (const FrameCase c :
       {FrameCase{"2", 2000, 200}, FrameCase{"2", 2000, 200}, FrameCase{"0", 1000, 100},
        FrameCase{"0,5", 500, 50}, FrameCase{"1x", 500, 50}}) {
    SCOPED_TRACE(c.typed);
    prompter->clear();
    prompter->answerInput(c.typed);
    if (std::string(c.typed) == "1x") prompter->expectMessage();
    window->editTimeFrame();
    EXPECT_TRUE(prompter->allAnswered());
    EXPECT_EQ(window->timeFrame(), c.frame);
    EXPECT_EQ(window->stepTime(), c.step);
  }
  prompter->answerInput("0");
  window->editStepTime();
  EXPECT_EQ(window->stepTime(), 100);
}

}  // namespace
}  // namespace tessar::testing
