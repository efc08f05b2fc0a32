// "Motor Feedback Tuning": records the servo loop of a Varello drive on a strip chart with one
// line per quantity, optionally into a data file at the same time; loads such files back;
// saves and loads the chart's per-line settings. The reading happens on the acquisition
// engine's worker; this window drains its ring on a 1 ms timer, draws and writes the file.
#pragma once

#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "scope/FeedbackAcquisition.h"
#include "scope/ScopeFiles.h"
#include "ui/ToolWindow.h"

class QLineEdit;

namespace Ui {
class TFormMotorFdbStd;
}

namespace tessar {
class AppState;
}

namespace tessar::scope {

class ScopeChart;
class TGraph_Options;

// What the window needs from the main window.
struct ScopeHooks {
  std::function<int()> nodeId;        // the node-id box
  std::function<void()> stopPolling;  // stops the polling timer (and lets a poll finish)
  std::function<void()> startPolling;
};

class TFormMotorFdbStd : public ToolWindow {
  Q_OBJECT

 public:
  TFormMotorFdbStd(AppState& state, ScopeHooks hooks, QWidget* parent = nullptr);
  ~TFormMotorFdbStd() override;

  ScopeChart& chart() const { return *chart_; }
  TGraph_Options& graphOptions() const { return *options_; }
  FeedbackAcquisition& engine() { return *engine_; }
  bool acquiring() const { return acquiring_; }
  int timeFrame() const { return timeFrame_; }
  int stepTime() const { return stepTime_; }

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
  void autoScrollToggled(bool checked);
  void legendClicked(int line, Qt::KeyboardModifiers modifiers);
  void pointerAt(const QPoint& pos);
  void updateCursors();
  void zoomChanged();
  void showEndTime();
  bool navigationLocked() const;

  AppState& state_;
  ScopeHooks hooks_;
  std::unique_ptr<Ui::TFormMotorFdbStd> ui_;
  ScopeChart* chart_ = nullptr;
  std::unique_ptr<TGraph_Options> options_;
  std::unique_ptr<FeedbackAcquisition> engine_;
  QTimer drawTimer_;
  DataFileWriter writer_;
  bool saving_ = false;
  bool fileFailed_ = false;  // this recording's data file is incomplete, not yet reported
  bool acquiring_ = false;
  int timeFrame_ = 5000;
  int stepTime_ = 50;
  int32_t lastTime_ = 0;
  uint64_t ticks_ = 0;
  std::string meminfoPath_ = "/proc/meminfo";
};

}  // namespace tessar::scope
