// The window of a recording: a drive's sample block on a strip chart with one line per
// quantity, into a data file at the same time; loads such files back; saves and loads the
// chart's per-line settings. The reading happens on the acquisition engine's worker; the
// window drains its ring at the screen's pace (about 60 times a second), draws and writes
// the file: the ring and the chart keep every sample, the drawing need not see each one
// arrive. What differs between the
// feedback loop's and the capping cycle's recordings is in AcquisitionSetup.
#pragma once

#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "scope/FeedbackAcquisition.h"
#include "scope/FeedbackSeries.h"
#include "scope/ScopeFiles.h"
#include "ui/ToolWindow.h"

class QLineEdit;
class QScreen;

namespace Ui {
class AcquisitionWindow;
}

namespace tessar {
class AppState;
}

namespace tessar::scope {

class ScopeChart;
class TGraph_Options;

// Milliseconds between two drains of the ring: one refresh of `screen`.
int DrawIntervalMs(const QScreen* screen);

// What the window needs from the main window.
struct ScopeHooks {
  std::function<int()> nodeId;        // the node-id box
  std::function<void()> stopPolling;  // stops the polling timer (and lets a poll finish)
  std::function<void()> startPolling;
};

struct AcquisitionSetup {
  const char* caption;
  std::span<const LineSetup> lines;
  // Lines that "Auto Scale" gives one range; none: no "Auto Scale" and "Reset Scale".
  std::span<const std::vector<int>> scaleGroups;
  SampleLayout layout;
  AcquisitionTiming timing;
  const char* dataMagic;
  const char* dataFilter;
  const char* dataExtension;
  const char* configHeader;
  const char* configFilter;
  const char* configExtension;
  int timeFrame;      // ms at the start
  int stepTime;       // ms at the start
  int zeroTimeFrame;  // ms that an answer of 0 means
  int zeroStepTime;   // ms that an answer of 0 means
  // "Save data to file?" is asked; otherwise every acquisition goes to a file.
  bool askToSave;
  // A zoom (and its undo) sets the time frame to what it shows.
  bool zoomSetsTimeFrame;
  // Auto-scroll moves the axis on by what the recording grew, and End Time waits for the stop;
  // otherwise the axis jumps a quarter frame ahead of the newest sample.
  bool scrollByGrowth;
  // The time frame takes only a changed answer, read whole, and leaves auto-scroll be.
  bool strictTimeFrame;
  // The status line shows the records received per second against the drive's rate.
  bool showsRate;
  int driveRecordsPerSecond;
};

class AcquisitionWindow : public ToolWindow {
  Q_OBJECT

 public:
  AcquisitionWindow(AppState& state, ScopeHooks hooks, const AcquisitionSetup& setup,
                    QWidget* parent = nullptr);
  ~AcquisitionWindow() override;

  ScopeChart& chart() const { return *chart_; }
  TGraph_Options& graphOptions() const { return *options_; }
  FeedbackAcquisition& engine() { return *engine_; }
  bool acquiring() const { return acquiring_; }
  int timeFrame() const { return timeFrame_; }
  int stepTime() const { return stepTime_; }
  // Records received per second since the start of the recording.
  double achievedRate() const;

  // The controls' actions, for the buttons, the pop-up menu and the tests.
  void startAcquisition();
  void stopAcquisition();
  void loadData();
  void saveChartConfig();
  void loadChartConfig();
  void goToTime();
  void goToBeginning();
  void goToEnd();
  void stepBackward();
  void stepForward();
  void autoScale();
  void resetScale();
  void editTimeFrame();
  void editStepTime();
  void showOptions(int line);
  void exportCsv();
  void savePicture();
  void drawTick();
  void memoryWatch();
  // Ends a recording that is running as closing the window does: the program is ending and
  // the drive and the link must be left at their normal speed.
  void endRecording();

  // Tests point these elsewhere.
  void setMeminfoPath(const std::string& path) { meminfoPath_ = path; }
  void setEngineTiming(const AcquisitionTiming& timing);

 protected:
  void aboutToOpen() override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool mayDiscardData();
  void createLines();
  void commonStop();
  // The message for a data file that could not be written whole, once per recording.
  void reportFileFailure();
  void showFileFailure();
  void lostSamplesWarning();
  void setControlsIdle(bool idle);
  void showTimeSettings();
  void applyAutoScroll();
  void scrollByGrowth();
  void showRate();
  void autoScrollToggled(bool checked);
  void legendClicked(int line, Qt::KeyboardModifiers modifiers);
  void pointerAt(const QPoint& pos);
  void updateCursors();
  void zoomChanged();
  void showEndTime();
  bool navigationLocked() const;

  AppState& state_;
  ScopeHooks hooks_;
  const AcquisitionSetup setup_;
  std::unique_ptr<Ui::AcquisitionWindow> ui_;
  ScopeChart* chart_ = nullptr;
  std::unique_ptr<TGraph_Options> options_;
  std::unique_ptr<FeedbackAcquisition> engine_;
  QTimer drawTimer_;
  DataFileWriter writer_;
  bool saving_ = false;
  bool fileFailed_ = false;  // this recording's data file is incomplete, not yet reported
  bool acquiring_ = false;
  int timeFrame_ = 0;
  int stepTime_ = 0;
  int32_t lastTime_ = 0;
  int32_t scrollReference_ = 0;
  uint64_t received_ = 0;
  std::chrono::steady_clock::time_point startedAt_;
  uint64_t drawnMs_ = 0;  // drawing time of this recording, by the timer's ticks
  std::string meminfoPath_ = "/proc/meminfo";
};

}  // namespace tessar::scope
