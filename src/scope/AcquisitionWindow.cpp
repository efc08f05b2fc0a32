/*
 * Runs one recording window. A FeedbackAcquisition worker reads samples from the drive into a
 * ring, and a precise draw timer drains that ring onto the ScopeChart and, when saving, into the
 * data writer. The timer's ticks also pace the memory check, scrolling, the rate line and the
 * cursors. acquiring_, saving_ and fileFailed_ are the shared state. Every stop path stops the
 * draw timer first, then runs commonStop (which drains the last samples, closes the file and
 * restores the controls), then reportFileFailure and the main window's polling. The same chart
 * also serves loaded data files, navigation, cursors, CSV and picture export, and chart
 * configuration files.
 */
#include "scope/AcquisitionWindow.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QTableWidget>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "app/AppState.h"
#include "comm/SafeFileWrite.h"
#include "objects/TypedNumber.h"
#include "scope/FeedbackSeries.h"
#include "scope/MemoryWatch.h"
#include "scope/ScopeChart.h"
#include "scope/TGraph_Options.h"
#include "ui_AcquisitionWindow.h"

namespace tessar::scope {

namespace {

constexpr const char* kReadFailed = "Unable to read data from drive! Acquisition Aborted!";
constexpr const char* kWriteFailing =
    "Error! Unable to write data file! Acquisition goes on without saving.";
constexpr const char* kWriteFailed =
    "Error! Unable to write data file! It holds only what was recorded before the failure.";

// A number as the user typed it: commas taken as points, then read as far as it goes (an
// unreadable answer is 0, as it has always been).
double readSeconds(const QString& text) {
  // Commas become points, then sscanf reads as much as forms a number. "1,5" gives 1.5, "2.5s"
  // gives 2.5, and "abc" or "inf" gives 0.
  const std::string fixed = text.trimmed().replace(',', '.').toStdString();
  double value = 0;
  if (std::sscanf(fixed.c_str(), "%lf", &value) != 1 || !std::isfinite(value)) value = 0;
  return value;
}

}  // namespace

// At 60 Hz the interval is lround(16.67) = 17 ms; 144 Hz gives 7, raised to 8; 24 Hz gives 42, cut
// to 33. A reported rate of 1 or less is treated as no answer.
int DrawIntervalMs(const QScreen* screen) {
  // The screen's refresh, between 30 and 120 times a second; 60 where it says nothing.
  const double hz = screen != nullptr && screen->refreshRate() > 1 ? screen->refreshRate() : 60;
  return std::clamp(static_cast<int>(std::lround(1000 / hz)), 8, 33);
}

// Builds the worker from the setup's timing and layout. The chart lines are made by aboutToOpen,
// not here, so they are made afresh at each showing.
AcquisitionWindow::AcquisitionWindow(AppState& state, ScopeHooks hooks,
                                     const AcquisitionSetup& setup, QWidget* parent)
    : ToolWindow(parent),
      state_(state),
      hooks_(std::move(hooks)),
      setup_(setup),
      ui_(std::make_unique<Ui::AcquisitionWindow>()),
      options_(std::make_unique<TGraph_Options>(state.prompter(), this)),
      engine_(std::make_unique<FeedbackAcquisition>(state.master, state.settings, state.link,
                                                    setup.timing, setup.layout)),
      timeFrame_(setup.timeFrame),
      stepTime_(setup.stepTime) {
  ui_->setupUi(this);
  setWindowTitle(setup_.caption);
  // Auto Scale and Reset Scale belong to windows with scale groups, Hi Speed to blocks that
  // can switch the link.
  ui_->BtnAutoScale->setVisible(!setup_.scaleGroups.empty());
  ui_->BtnResetScale->setVisible(!setup_.scaleGroups.empty());
  if (!setup_.layout.modeRegister) ui_->CheckHiSpeed->hide();
  setWindowFlag(Qt::Window);
  chart_ = new ScopeChart(ui_->ChartHost);
  chart_->setObjectName("Chart");
  chart_->setMinimumSize(600, 380);
  ui_->ChartHostLayout->addWidget(chart_);
  ui_->CursorTable->setHorizontalHeaderLabels({"Line", "A", "B"});
  ui_->CursorTable->verticalHeader()->setVisible(false);
  ui_->CursorTable->setEditTriggers(QAbstractItemView::NoEditTriggers);

  // A precise timer keeps the ticks close to the interval that drawTick adds up as drawn time.
  drawTimer_.setTimerType(Qt::PreciseTimer);
  connect(&drawTimer_, &QTimer::timeout, this, &AcquisitionWindow::drawTick);

  connect(ui_->BtnStart, &QPushButton::clicked, this, &AcquisitionWindow::startAcquisition);
  connect(ui_->BtnStop, &QPushButton::clicked, this, &AcquisitionWindow::stopAcquisition);
  connect(ui_->BtnLoad, &QPushButton::clicked, this, &AcquisitionWindow::loadData);
  connect(ui_->BtnOptions, &QPushButton::clicked, this, [this] { showOptions(-1); });
  connect(ui_->BtnAutoScale, &QPushButton::clicked, this, &AcquisitionWindow::autoScale);
  connect(ui_->BtnResetScale, &QPushButton::clicked, this, &AcquisitionWindow::resetScale);
  connect(ui_->BtnBegin, &QToolButton::clicked, this, &AcquisitionWindow::goToBeginning);
  connect(ui_->BtnEnd, &QToolButton::clicked, this, &AcquisitionWindow::goToEnd);
  connect(ui_->BtnBack, &QToolButton::clicked, this, &AcquisitionWindow::stepBackward);
  connect(ui_->BtnForward, &QToolButton::clicked, this, &AcquisitionWindow::stepForward);
  connect(ui_->AutoScroll, &QCheckBox::clicked, this, &AcquisitionWindow::autoScrollToggled);
  connect(ui_->BtnExportCsv, &QPushButton::clicked, this, &AcquisitionWindow::exportCsv);
  connect(ui_->BtnSavePicture, &QPushButton::clicked, this, &AcquisitionWindow::savePicture);
  connect(ui_->CheckCursors, &QCheckBox::toggled, this, [this](bool on) {
    ui_->CursorPanel->setVisible(on);
    chart_->setCursorsEnabled(on);
  });
  // The two time fields are edited by double-click, through eventFilter.
  ui_->Time_Frame->installEventFilter(this);
  ui_->STEP_TIME->installEventFilter(this);

  connect(ui_->SecondPanel, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    QMenu menu(this);
    menu.addAction("Go to Time...", this, &AcquisitionWindow::goToTime);
    menu.addSeparator();
    menu.addAction("Save Chart Config", this, &AcquisitionWindow::saveChartConfig);
    menu.addAction("Load Chart Config", this, &AcquisitionWindow::loadChartConfig);
    menu.exec(ui_->SecondPanel->mapToGlobal(pos));
  });

  connect(chart_, &ScopeChart::legendClicked, this, &AcquisitionWindow::legendClicked);
  connect(chart_, &ScopeChart::pointerMoved, this, &AcquisitionWindow::pointerAt);
  connect(chart_, &ScopeChart::pointerClicked, this, &AcquisitionWindow::pointerAt);
  // Only setups that ask for it let a zoom change the time frame.
  if (setup_.zoomSetsTimeFrame)
    connect(chart_, &ScopeChart::zoomChanged, this, &AcquisitionWindow::zoomChanged);
  connect(chart_, &ScopeChart::cursorsChanged, this, &AcquisitionWindow::updateCursors);
  resize(1100, 700);
}

AcquisitionWindow::~AcquisitionWindow() {
  drawTimer_.stop();
  // A recording still running leaves the drive and the link at their normal speed.
  if (acquiring_) engine_->stop(ui_->DRV_ID->value());
  // The worker goes before the lines and the link it reads through.
  engine_.reset();
}

// Replaces the worker with one built on the new timing; assigning to engine_ destroys the old
// worker.
void AcquisitionWindow::setEngineTiming(const AcquisitionTiming& timing) {
  engine_ = std::make_unique<FeedbackAcquisition>(state_.master, state_.settings, state_.link,
                                                  timing, setup_.layout);
}

void AcquisitionWindow::createLines() {
  chart_->createLines(setup_.lines);
}

// Prepares each showing: the node id from the hook, fresh lines, the setup's time frame and step,
// and a first memory check that only sets the title because nothing is recording yet. Hi Speed is
// offered only with a mode register, Modbus RTU at the normal baud index, and firmware at or above
// kHighSpeedFirmware; where it is not offered it is also unchecked.
void AcquisitionWindow::aboutToOpen() {
  if (hooks_.nodeId) ui_->DRV_ID->setValue(hooks_.nodeId());
  createLines();
  timeFrame_ = setup_.timeFrame;
  stepTime_ = setup_.stepTime;
  showTimeSettings();
  ui_->End_Time->setText("0");
  ui_->RateStatus->hide();
  chart_->setTimeRange(0, timeFrame_);
  memoryWatch();
  const bool hiSpeed = setup_.layout.modeRegister &&
                       state_.settings.channel == static_cast<uint8_t>(Channel::ModbusRtu) &&
                       state_.settings.baudIndex == kBaudIndexNormal &&
                       state_.identity.FirmwareWord >= kHighSpeedFirmware;
  if (!hiSpeed) ui_->CheckHiSpeed->setChecked(false);
  ui_->CheckHiSpeed->setVisible(hiSpeed);
}

// Stops a recording on close with the same steps as Stop, but without the lost-samples warning.
void AcquisitionWindow::endRecording() {
  if (!acquiring_) return;
  drawTimer_.stop();
  commonStop();
  reportFileFailure();
  if (hooks_.startPolling) hooks_.startPolling();
}

void AcquisitionWindow::closeEvent(QCloseEvent* event) {
  endRecording();
  // The lines and their axes go with the window; the next showing makes them again.
  chart_->removeLines();
  ToolWindow::closeEvent(event);
}

// The frame is shown in seconds with three decimals and the step in milliseconds, so a 2500 ms
// frame shows as 2.500.
void AcquisitionWindow::showTimeSettings() {
  ui_->Time_Frame->setText(FormatDecimals(timeFrame_ / 1000.0, 3));
  ui_->STEP_TIME->setText(QString::number(stepTime_));
}

// Stop is enabled exactly when the other controls are not.
void AcquisitionWindow::setControlsIdle(bool idle) {
  ui_->BtnStart->setEnabled(idle);
  ui_->BtnOptions->setEnabled(idle);
  ui_->BtnLoad->setEnabled(idle);
  ui_->CheckHiSpeed->setEnabled(idle);
  ui_->DRV_ID->setEnabled(idle);
  ui_->BtnStop->setEnabled(!idle);
}

// Whatever is on the chart goes when new data comes: the user says whether that is fine.
bool AcquisitionWindow::mayDiscardData() {
  // Nothing is asked when the chart is empty.
  return !chart_->hasPoints() ||
         state_.prompter().askYesNo("System Request",
                                    "Warning! Current data will be lost! Continue?",
                                    PromptIcon::Warning);
}

// A recording starts only when the data may go and any wanted file has been opened. A cancelled
// file dialog or a failed open returns before the chart is cleared.
void AcquisitionWindow::startAcquisition() {
  if (acquiring_ || !mayDiscardData()) return;
  Prompter& prompter = state_.prompter();
  saving_ = false;
  // A window that records every acquisition asks for the file at once.
  if (!setup_.askToSave ||
      prompter.askYesNo("System Request", "Save data to file?", PromptIcon::Information)) {
    const auto path = prompter.saveFileName("Save Data to File", QString(), setup_.dataFilter,
                                            setup_.dataExtension);
    if (!path) return;
    if (!writer_.open(path->toStdString(), setup_.dataMagic)) {
      prompter.message("System Error", "Error! Unable to open data file! Acquisition aborted!",
                       PromptIcon::Error);
      return;
    }
    saving_ = true;
  }
  // From here the recording is committed. The failure flag, counters and start time are reset
  // before the timer and the worker start, so the first tick sees a clean state.
  fileFailed_ = false;
  ui_->SaveStatus->hide();
  chart_->clearPoints();
  chart_->setTimeRange(0, timeFrame_);
  updateCursors();
  setControlsIdle(false);
  // With Auto Scroll on, the axes are hidden and panning is off for the recording; commonStop
  // turns both back on.
  if (ui_->AutoScroll->isChecked()) {
    chart_->setAxesShown(false);
    chart_->setPanningAllowed(false);
  }
  lastTime_ = 0;
  scrollReference_ = 0;
  drawnMs_ = 0;
  received_ = 0;
  startedAt_ = std::chrono::steady_clock::now();
  if (setup_.showsRate) {
    ui_->RateStatus->setText(QString());
    ui_->RateStatus->show();
  }
  acquiring_ = true;
  drawTimer_.start(DrawIntervalMs(screen()));
  // The main window's polling stays off for the whole recording, and every stop path restarts it.
  if (hooks_.stopPolling) hooks_.stopPolling();
  // Hi Speed counts only when its box is shown within this window and checked, so a checked box
  // hidden by the layout asks for normal speed.
  engine_->start(ui_->DRV_ID->value(),
                 ui_->CheckHiSpeed->isVisibleTo(this) && ui_->CheckHiSpeed->isChecked());
}

// The caller has already stopped the draw timer, so the drawTick below only drains. Its read-error
// branch needs an active timer, and it returns before the paced steps. The file's close result is
// folded into fileFailed_, and a nonzero firmware word read by the worker updates the shared
// identity.
void AcquisitionWindow::commonStop() {
  engine_->stop(ui_->DRV_ID->value());
  // What the worker put in the ring before it stopped still belongs to this recording.
  drawTick();
  acquiring_ = false;
  setControlsIdle(true);
  chart_->setAxesShown(true);
  chart_->setPanningAllowed(true);
  showEndTime();
  if (saving_) {
    if (!writer_.close()) fileFailed_ = true;
    saving_ = false;
  }
  showFileFailure();
  if (engine_->firmwareRead() != 0) state_.identity.FirmwareWord = engine_->firmwareRead();
  updateCursors();
  chart_->requestReplot();
}

// Once the writer reports a failure, fileFailed_ stays set for the recording. The label is filled
// only while hidden, so the final text set by reportFileFailure is not overwritten.
void AcquisitionWindow::showFileFailure() {
  if (!fileFailed_ && !(saving_ && writer_.failed())) return;
  fileFailed_ = true;
  if (ui_->SaveStatus->isHidden()) {
    ui_->SaveStatus->setText(kWriteFailing);
    ui_->SaveStatus->show();
  }
}

// Clears the flag, so the box appears once per failed recording.
void AcquisitionWindow::reportFileFailure() {
  if (!fileFailed_) return;
  fileFailed_ = false;
  // The line in the window stays, saying what the file now holds.
  ui_->SaveStatus->setText(kWriteFailed);
  ui_->SaveStatus->show();
  state_.prompter().message("System Error", kWriteFailed, PromptIcon::Error);
}

void AcquisitionWindow::lostSamplesWarning() {
  // Records without a counter cannot tell what went missing; the rate line says what came.
  if (!setup_.layout.counted) return;
  // Each lost sample counts as 4 ms in the message, so 25 lost samples are reported as "100ms".
  const int64_t lost = engine_->lost();
  if (lost == 0) return;
  // Samples lost while exchanges failed are the link's doing: the computer is not to blame.
  const int64_t errors = engine_->linkErrors();
  const QString text =
      errors == 0
          ? QString(
                "Warning! A total of %1ms of samples have been lost! Try to reduce CPU load "
                "closing unused application or don't perform other tasks during acquisition.")
                .arg(4 * lost)
          : QString(
                "Warning! A total of %1ms of samples have been lost! Communication errors "
                "with the drive: %2. Check the connection with the drive.")
                .arg(4 * lost)
                .arg(errors);
  state_.prompter().message("System Information", text, PromptIcon::Warning);
}

// The user's stop runs the same steps as the other stop paths, then gives the lost-samples warning
// with polling already back on.
void AcquisitionWindow::stopAcquisition() {
  if (!acquiring_) return;
  drawTimer_.stop();
  commonStop();
  reportFileFailure();
  if (hooks_.startPolling) hooks_.startPolling();
  lostSamplesWarning();
}

// Each tick first checks the worker's read error, then drains every record waiting in the ring.
// Each record adds one chart point per series and, when saving, one file point per series;
// received_ counts records, not points.
void AcquisitionWindow::drawTick() {
  if (acquiring_ && drawTimer_.isActive() && engine_->readError()) {
    // Said at once, before the stop steps, and with polling still off: the main window's
    // poll would otherwise find the same drive gone and pile its own message on this one.
    // No lost-samples warning follows; the failed read says why.
    drawTimer_.stop();
    state_.prompter().message("System Message", kReadFailed, PromptIcon::Error);
    commonStop();
    reportFileFailure();
    if (hooks_.startPolling) hooks_.startPolling();
    return;
  }
  const size_t drained = engine_->drain([this](int32_t time, const SampleValues& sample) {
    for (int s = 0; s < setup_.layout.seriesCount; ++s) {
      chart_->addPoint(s, time, sample.values[static_cast<size_t>(s)]);
      if (saving_)
        writer_.append(DataPoint{static_cast<uint32_t>(s), static_cast<double>(time),
                                 sample.values[static_cast<size_t>(s)]});
    }
    lastTime_ = time;
    ++received_;
  });
  if (drained > 0) {
    chart_->requestAppendedDraw();
    // A disk that filled up is shown while the recording goes on, without a box in its way.
    showFileFailure();
  }
  if (!drawTimer_.isActive()) return;  // the last drain of a stop
  // The memory watch every 200 ms and the scrolling every 41 ms of drawing, whatever the
  // drawing's pace.
  const uint64_t before = drawnMs_;
  // The interval is at most 33 ms, so one tick crosses at most one multiple of 200 or of 41. With
  // 17 ms ticks, drawn time going from 187 to 204 crosses 200 and runs the memory watch.
  drawnMs_ += static_cast<uint64_t>(drawTimer_.interval());
  const auto due = [&](uint64_t every) { return drawnMs_ / every != before / every; };
  if (due(200)) {
    memoryWatch();
    // memoryWatch may have stopped the recording, and then nothing more is to be done.
    if (!acquiring_) return;
  }
  if (due(41)) {
    if (setup_.scrollByGrowth) {
      scrollByGrowth();
    } else {
      ui_->End_Time->setText(QString::number(lastTime_ / 1000));
      applyAutoScroll();
    }
    if (setup_.showsRate) showRate();
    if (chart_->cursorsEnabled()) updateCursors();
  }
}

// With a 5000 ms frame, a last time of 5200 and a reference of 5100, the axis scrolls by 100. The
// reference moves on at every look, also before the frame is full, so growth from that time is
// never scrolled later.
void AcquisitionWindow::scrollByGrowth() {
  // The time axis moves on by what the recording grew since the last look.
  if (lastTime_ > timeFrame_) {
    const int32_t grown = lastTime_ - scrollReference_;
    if (ui_->AutoScroll->isChecked() && grown != 0) chart_->scrollTime(grown);
  }
  scrollReference_ = lastTime_;
}

// Records per second since the start; 0 in the very first instant.
double AcquisitionWindow::achievedRate() const {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt_).count();
  return seconds > 0 ? static_cast<double>(received_) / seconds : 0;
}

void AcquisitionWindow::showRate() {
  ui_->RateStatus->setText(QString("Rate: %1 of %2 records/s")
                               .arg(std::lround(achievedRate()))
                               .arg(setup_.driveRecordsPerSecond));
}

// Moves the view only once the data has passed the right edge. The view then jumps so the latest
// time sits a quarter frame from the right: a 10000 ms frame and a last time of 12000 give 4500 to
// 14500. Integer division truncates the quarter.
void AcquisitionWindow::applyAutoScroll() {
  if (lastTime_ > timeFrame_ && ui_->AutoScroll->isChecked() && lastTime_ > chart_->timeMax()) {
    const double max = lastTime_ + timeFrame_ / 4;
    chart_->setTimeRange(max - timeFrame_, max);
  }
}

// Free memory read from meminfoPath_ goes into the title, and nothing happens when it cannot be
// read. A load of 100 − free above kMemoryLoadLimit stops a running recording with the same steps
// as a read error.
void AcquisitionWindow::memoryWatch() {
  const std::optional<int> free = FreeMemoryPercent(meminfoPath_);
  if (!free) return;
  setWindowTitle(QString("%1 (%2 % free mem)").arg(setup_.caption).arg(*free));
  if (100 - *free > kMemoryLoadLimit && acquiring_) {
    drawTimer_.stop();
    state_.prompter().message(
        "System Message", "The system ran out of memory. Acquisition stopped!", PromptIcon::Error);
    commonStop();
    reportFileFailure();
    if (hooks_.startPolling) hooks_.startPolling();
  }
}

void AcquisitionWindow::showEndTime() {
  ui_->End_Time->setText(FormatDecimals(chart_->largestTime() / 1000.0, 3));
}

// The file's first kMagicBytes are checked against the setup's magic before anything is cleared,
// so a wrong file leaves the chart as it was.
void AcquisitionWindow::loadData() {
  if (acquiring_ || !mayDiscardData()) return;
  Prompter& prompter = state_.prompter();
  const auto path = prompter.openFileName("Open Data File", QString(), setup_.dataFilter);
  if (!path) return;
  {
    std::ifstream probe(path->toStdString(), std::ios::binary);
    if (!probe) {
      prompter.message("System Error", "Error! Unable to open data file!", PromptIcon::Error);
      return;
    }
    char head[kMagicBytes] = {};
    if (!probe.read(head, kMagicBytes) ||
        std::string(head, kMagicBytes) != std::string(setup_.dataMagic, kMagicBytes)) {
      prompter.message("System Error", "Error! Not recognized file format", PromptIcon::Error);
      return;
    }
  }
  chart_->clearPoints();
  ui_->SaveStatus->hide();
  chart_->undoZoom();
  chart_->setTimeRange(0, timeFrame_);
  // Chart updates are off while the points are added one by one, then turned back on with a single
  // replot.
  chart_->setUpdatesEnabled(false);
  const LoadStatus status =
      LoadDataFile(path->toStdString(), setup_.dataMagic,
                   static_cast<uint32_t>(setup_.layout.seriesCount), [this](const DataPoint& p) {
                     chart_->addPoint(static_cast<int>(p.series), p.time, p.value);
                   });
  chart_->setUpdatesEnabled(true);
  chart_->requestReplot();
  // The cursors read the data now on the chart, whatever came of the loading.
  updateCursors();
  switch (status) {
    case LoadStatus::Ok:
      showEndTime();
      prompter.message("System Information", "Data file imported succesfully!",
                       PromptIcon::Information);
      break;
    case LoadStatus::BadData:
      prompter.message("System Error", "Error! Bad data file! Import aborted!", PromptIcon::Error);
      break;
    case LoadStatus::OpenFailed:
      prompter.message("System Error", "Error! Unable to open data file!", PromptIcon::Error);
      break;
    case LoadStatus::BadMagic:
      prompter.message("System Error", "Error! Not recognized file format", PromptIcon::Error);
      break;
  }
}

// Saves the settings of every chart line, in line order, under the setup's header.
void AcquisitionWindow::saveChartConfig() {
  Prompter& prompter = state_.prompter();
  const auto path = prompter.saveFileName("Save Chart Config", QString(), setup_.configFilter,
                                          setup_.configExtension);
  if (!path) return;
  std::vector<LineConfig> lines;
  for (int i = 0; i < chart_->lineCount(); ++i)
    lines.push_back(chart_->lineConfig(i));
  if (!SaveChartConfig(path->toStdString(), setup_.configHeader, lines))
    prompter.message("System Error", "Error! Unable to open config file!", PromptIcon::Error);
}

void AcquisitionWindow::loadChartConfig() {
  Prompter& prompter = state_.prompter();
  const auto path = prompter.openFileName("Open Chart Config", QString(), setup_.configFilter);
  if (!path) return;
  // The list starts with the current settings of every line and is handed to LoadChartConfig with
  // the line count. It is applied to the chart only on Ok.
  std::vector<LineConfig> lines;
  for (int i = 0; i < chart_->lineCount(); ++i)
    lines.push_back(chart_->lineConfig(i));
  switch (LoadChartConfig(path->toStdString(), setup_.configHeader,
                          static_cast<size_t>(chart_->lineCount()), lines)) {
    case ConfigStatus::OpenFailed:
      prompter.message("System Error", "Error! Unable to open config file!", PromptIcon::Error);
      return;
    case ConfigStatus::BadHeader:
      prompter.message("System Error", "Not Recognized Configuration File!", PromptIcon::Error);
      return;
    case ConfigStatus::Ok:
      break;
  }
  for (int i = 0; i < chart_->lineCount(); ++i)
    chart_->setLineConfig(i, lines[static_cast<size_t>(i)]);
}

// During an auto-scrolled recording the view belongs to the scrolling, so the navigation buttons
// and Shift-click on the legend do nothing.
bool AcquisitionWindow::navigationLocked() const {
  return acquiring_ && ui_->AutoScroll->isChecked();
}

void AcquisitionWindow::goToBeginning() {
  if (navigationLocked()) return;
  chart_->setTimeRange(0, timeFrame_);
}

void AcquisitionWindow::goToEnd() {
  if (navigationLocked()) return;
  // Shows the last frame, ending at the largest time cut to whole milliseconds. Data shorter than
  // one frame leaves the view unchanged.
  const double t = std::trunc(chart_->largestTime());
  if (t > timeFrame_) chart_->setTimeRange(t - timeFrame_, t);
}

void AcquisitionWindow::stepBackward() {
  if (navigationLocked()) return;
  // Steps back only when a whole step fits before the left edge; a left edge at 300 with a step of
  // 500 does not move.
  if (stepTime_ <= chart_->timeMin()) chart_->scrollTime(-stepTime_);
}

void AcquisitionWindow::stepForward() {
  if (navigationLocked()) return;
  // Steps forward only while data lies beyond the right edge.
  if (chart_->largestTime() > chart_->timeMax()) chart_->scrollTime(stepTime_);
}

// Turning Auto Scroll on hides the axes, stops panning and shows the last frame, or the first one
// when the data is shorter than a frame.
void AcquisitionWindow::autoScrollToggled(bool checked) {
  chart_->setAxesShown(!checked);
  chart_->setPanningAllowed(!checked);
  if (!checked) return;
  const double t = std::trunc(chart_->largestTime());
  if (t > timeFrame_)
    chart_->setTimeRange(t - timeFrame_, t);
  else
    chart_->setTimeRange(0, timeFrame_);
}

void AcquisitionWindow::goToTime() {
  const auto answer =
      state_.prompter().inputText("Go to Time..", "Insert Time Value to go (s)", QString());
  if (!answer || answer->isEmpty()) return;
  const double ms = readSeconds(*answer) * 1000;
  // A time of 0 (which an unreadable answer also gives) and times at or past the end are ignored.
  // Otherwise the view keeps its width and is centred there: a width of 4000 and 10 s give 8000 to
  // 12000 ms.
  if (ms == 0 || ms >= chart_->largestTime()) return;
  const double width = chart_->timeMax() - chart_->timeMin();
  chart_->setTimeRange(ms - width / 2, ms + width / 2);
}

// In strict setups an unchanged answer does nothing, and the text must pass ParseTypedReal between
// 0 and 1e6 s; otherwise readSeconds takes what it can. The step is reset to a tenth of the frame,
// so "2,5" gives a 2500 ms frame and a 250 ms step.
void AcquisitionWindow::editTimeFrame() {
  const auto answer =
      state_.prompter().inputText("Update Value", "Insert Item New Value", ui_->Time_Frame->text());
  if (!answer) return;
  if (setup_.strictTimeFrame && *answer == ui_->Time_Frame->text()) return;
  double seconds = 0;
  if (setup_.strictTimeFrame) {
    const TypedReal typed = ParseTypedReal(answer->toStdString(), "TimeFrame (s)", 0, 1e6);
    if (!typed) {
      state_.prompter().message("System Message", QString::fromStdString(typed.message),
                                PromptIcon::Error);
      return;
    }
    seconds = *typed;
  } else {
    seconds = readSeconds(*answer);
  }
  // A frame of 0 falls back to the setup's zeroTimeFrame, given in milliseconds.
  if (seconds == 0) seconds = setup_.zeroTimeFrame / 1000.0;
  // A frame that would not fit the axis (or is negative) is not a time window.
  seconds = std::clamp(seconds, 0.001, 1e6);
  timeFrame_ = static_cast<int>(seconds * 1000);
  stepTime_ = static_cast<int>(timeFrame_ * 0.1);
  showTimeSettings();
  chart_->setTimeRange(0, timeFrame_);
  if (acquiring_ && !setup_.scrollByGrowth) applyAutoScroll();
}

// The step is a whole number of milliseconds, so "250" gives 250. "2,5" becomes "2.5", which toInt
// refuses, so the setup's zeroStepTime is taken, as it is for 0.
void AcquisitionWindow::editStepTime() {
  const auto answer =
      state_.prompter().inputText("Update Value", "Insert Item New Value", ui_->STEP_TIME->text());
  if (!answer || *answer == ui_->STEP_TIME->text()) return;
  bool ok = false;
  int step = QString(*answer).replace(',', '.').trimmed().toInt(&ok);
  if (!ok || step == 0) step = setup_.zeroStepTime;
  stepTime_ = step;
  showTimeSettings();
}

// Each scale group gets one common range over the value spans of its lines, widened by a quarter
// of the span on each side: a span of −10 to 30 gives −20 to 40. Groups without any values are
// left alone, and every line of a scaled group loses auto scale.
void AcquisitionWindow::autoScale() {
  for (const std::vector<int>& group : setup_.scaleGroups) {
    std::optional<std::pair<double, double>> span;
    for (int line : group) {
      const auto s = chart_->valueSpan(line);
      if (!s) continue;
      span =
          span ? std::make_pair(std::min(span->first, s->first), std::max(span->second, s->second))
               : *s;
    }
    if (!span) continue;
    double quarter = (span->second - span->first) / 4;
    // A line that never moved still gets a range it can be seen in.
    if (quarter == 0) quarter = std::max(1.0, std::abs(span->first) / 4);
    for (int line : group) {
      LineConfig c = chart_->lineConfig(line);
      c.autoScale = false;
      c.min = span->first - quarter;
      c.max = span->second + quarter;
      chart_->setLineConfig(line, c);
    }
  }
}

// Reads setup_.lines by chart line index; the two match because createLines makes the lines from
// that same list.
void AcquisitionWindow::resetScale() {
  timeFrame_ = setup_.timeFrame;
  stepTime_ = setup_.stepTime;
  showTimeSettings();
  chart_->setTimeRange(0, timeFrame_);
  for (int i = 0; i < chart_->lineCount(); ++i) {
    LineConfig c = chart_->lineConfig(i);
    c.autoScale = false;
    c.min = setup_.lines[static_cast<size_t>(i)].min;
    c.max = setup_.lines[static_cast<size_t>(i)].max;
    chart_->setLineConfig(i, c);
  }
  if (acquiring_) applyAutoScroll();
}

// A zoom sets the time frame to the axis width, truncated to whole milliseconds, and leaves the
// step as it is.
void AcquisitionWindow::zoomChanged() {
  timeFrame_ = static_cast<int>(chart_->timeMax() - chart_->timeMin());
  ui_->Time_Frame->setText(FormatDecimals(timeFrame_ / 1000.0, 3));
}

void AcquisitionWindow::showOptions(int line) {
  options_->execFor(*chart_, line);
}

// Ctrl toggles values in the legend. Shift toggles the line and opens its options, unless
// navigation is locked.
void AcquisitionWindow::legendClicked(int line, Qt::KeyboardModifiers modifiers) {
  if (modifiers & Qt::ControlModifier) {
    chart_->setLegendShowsValues(!chart_->legendShowsValues());
    return;
  }
  if (modifiers & Qt::ShiftModifier) {
    if (navigationLocked()) return;
    chart_->setLineActive(line, !chart_->lineActive(line));
    showOptions(line);
    return;
  }
  // A plain click is a click on the entry's check box.
  chart_->setLineActive(line, !chart_->lineActive(line));
}

void AcquisitionWindow::pointerAt(const QPoint& pos) {
  // Values under the pointer are shown only while nothing is recording.
  if (acquiring_) return;
  const auto point = chart_->pointAt(pos);
  ui_->S_CUR_VAL->setText(point ? FormatDecimals(point->second, 4) : QString());
}

// The table is rebuilt at each call with one row per active line, showing '-' where a cursor is
// unset or the line has no value there. Δt is B minus A and can be negative.
void AcquisitionWindow::updateCursors() {
  const auto a = chart_->cursorTime(0);
  const auto b = chart_->cursorTime(1);
  const auto ms = [](std::optional<double> t) {
    return t ? FormatDecimals(*t, 1) + " ms" : QString("-");
  };
  QString text = QString("A: %1\nB: %2").arg(ms(a), ms(b));
  if (a && b) text += QString("\n\u0394t: %1 ms").arg(FormatDecimals(*b - *a, 1));
  ui_->CursorTimes->setText(text);
  QTableWidget* table = ui_->CursorTable;
  table->setRowCount(0);
  for (int i = 0; i < chart_->lineCount(); ++i) {
    if (!chart_->lineActive(i)) continue;
    const int row = table->rowCount();
    table->insertRow(row);
    const auto value = [&](std::optional<double> t) {
      const auto v = t ? chart_->valueAt(i, *t) : std::nullopt;
      return v ? FormatDecimals(*v, 4) : QString("-");
    };
    auto* title = new QTableWidgetItem(chart_->lineTitle(i));
    title->setForeground(chart_->graphOf(i)->pen().color());
    table->setItem(row, 0, title);
    table->setItem(row, 1, new QTableWidgetItem(value(a)));
    table->setItem(row, 2, new QTableWidgetItem(value(b)));
  }
  table->resizeColumnsToContents();
}

void AcquisitionWindow::exportCsv() {
  Prompter& prompter = state_.prompter();
  if (!chart_->hasPoints()) return;
  const bool visibleOnly =
      prompter.askYesNo("Export CSV", "Export only the visible time range? (No exports everything)",
                        PromptIcon::Question);
  const auto path = prompter.saveFileName("Export CSV", QString(), "CSV Files (*.csv)", "csv");
  if (!path) return;
  // Without the visible range the bounds are infinite, so every point is exported.
  const double from = visibleOnly ? chart_->timeMin() : -std::numeric_limits<double>::infinity();
  const double to = visibleOnly ? chart_->timeMax() : std::numeric_limits<double>::infinity();
  std::vector<std::string> titles;
  for (int i = 0; i < chart_->lineCount(); ++i)
    titles.push_back(chart_->lineTitle(i).toStdString());
  std::string text = CsvHeader(titles);
  // Walk all lines together in time order, every point of them (not what the chart draws);
  // a line without a point at a time stays empty.
  const int n = chart_->lineCount();
  std::vector<size_t> at(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
    at[static_cast<size_t>(i)] = chart_->points(i).lowerBound(from);
  // A merge over the lines. Each pass takes the smallest next time of all lines, fills the row
  // from the lines that have exactly that time, and advances those lines. Lines with times 0, 4, 8
  // and 0, 8 give rows at 0, 4 and 8, with the second cell of row 4 empty. The loop stops when all
  // lines are used up or the next time passes `to`.
  for (;;) {
    double next = std::numeric_limits<double>::infinity();
    for (int i = 0; i < n; ++i) {
      const auto times = chart_->points(i).times();
      if (at[static_cast<size_t>(i)] < times.size())
        next = std::min(next, times[at[static_cast<size_t>(i)]]);
    }
    if (!std::isfinite(next) || next > to) break;
    std::vector<std::optional<double>> row(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      const LinePyramid& points = chart_->points(i);
      size_t& k = at[static_cast<size_t>(i)];
      if (k < points.size() && points.times()[k] == next) {
        row[static_cast<size_t>(i)] = points.values()[k];
        ++k;
      }
    }
    text += CsvRow(next, row);
  }
  if (!SafeWriteFile(path->toStdString(), text))
    prompter.message("System Error", "Error! Unable to write file!", PromptIcon::Error);
}

void AcquisitionWindow::savePicture() {
  Prompter& prompter = state_.prompter();
  const auto path = prompter.saveFileName("Save Chart Picture", QString(),
                                          "PNG Images (*.png);;PDF Documents (*.pdf)", "png");
  if (!path) return;
  // Replots first so the picture shows the current state. A suffix of pdf in any case saves a PDF;
  // anything else saves a PNG.
  chart_->replotNow();
  const bool pdf = QFileInfo(*path).suffix().compare("pdf", Qt::CaseInsensitive) == 0;
  const bool ok = pdf ? chart_->savePdf(*path) : chart_->savePng(*path);
  if (!ok) prompter.message("System Error", "Error! Unable to write file!", PromptIcon::Error);
}

// A double-click on either time field opens its editor and is consumed; every other event goes on
// to ToolWindow.
bool AcquisitionWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick) {
    if (watched == ui_->Time_Frame) {
      editTimeFrame();
      return true;
    }
    if (watched == ui_->STEP_TIME) {
      editStepTime();
      return true;
    }
  }
  return ToolWindow::eventFilter(watched, event);
}

}  // namespace tessar::scope
