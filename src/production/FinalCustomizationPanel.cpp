/*
 * Builds the panel's widgets and runs one customization at a time in two stages: prepare asks its
 * questions on the window's thread, then execute runs on worker_. The Customization reports
 * through the CustomizationEvents made here. Display updates are posted to the window's thread
 * without waiting, while messages and lot printing block the worker until the window has handled
 * them. running_, stop_ and refreshAfter_ are atomics shared by both threads. The worker's result
 * comes back through a posted call that ends in finish.
 */
#include "production/FinalCustomizationPanel.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>

#include "app/AppState.h"
#include "production/TFormEdit.h"

namespace tessar::production {

namespace {

constexpr char kUnknownFile[] = "<< Unknown >>";
constexpr char kNoChecksum[] = "0000";

QString Text(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace

FinalCustomizationPanel::FinalCustomizationPanel(AppState& state, PanelHooks hooks, QWidget* parent)
    : QGroupBox(QStringLiteral("Final Customization"), parent),
      state_(state),
      hooks_(std::move(hooks)),
      lotWindow_(std::make_unique<TFormEdit>(state.prompter(), this)),
      start_(new QPushButton(QStringLiteral("Final Customization"), this)),
      stopButton_(new QPushButton(QStringLiteral("Stop"), this)),
      fileName_(new QLineEdit(QString::fromLatin1(kUnknownFile), this)),
      checksum_(new QLineEdit(QString::fromLatin1(kNoChecksum), this)),
      progress_(new QProgressBar(this)),
      phase_(new QLabel(this)),
      lotCode_(new QLabel(QString::fromLatin1(kNoLotCode), this)),
      lotCount_(new QLabel(this)),
      notes_(new QPlainTextEdit(this)),
      lotButton_(new QPushButton(QStringLiteral("Lot"), this)) {
  setObjectName(QStringLiteral("GroupFinalCustomization"));
  start_->setObjectName(QStringLiteral("Final_Customization"));
  stopButton_->setObjectName(QStringLiteral("ButtonStopCustomization"));
  fileName_->setObjectName(QStringLiteral("FW_NAME"));
  checksum_->setObjectName(QStringLiteral("FW_CK"));
  progress_->setObjectName(QStringLiteral("ProgressBar1"));
  phase_->setObjectName(QStringLiteral("FC_Phase"));
  lotCode_->setObjectName(QStringLiteral("LabelCCLot"));
  lotCount_->setObjectName(QStringLiteral("LabelNumLot"));
  notes_->setObjectName(QStringLiteral("Memo1"));
  lotButton_->setObjectName(QStringLiteral("ButtonLot"));
  for (QPushButton* button : {start_, stopButton_, lotButton_})
    button->setAutoDefault(false);
  fileName_->setReadOnly(true);
  checksum_->setReadOnly(true);
  checksum_->setMaximumWidth(60);
  notes_->setReadOnly(true);
  notes_->setMaximumHeight(70);
  progress_->setRange(0, 100);
  progress_->setValue(0);
  phase_->setWordWrap(true);
  stopButton_->setVisible(false);
  lotButton_->setVisible(false);

  auto* grid = new QGridLayout(this);
  grid->addWidget(start_, 0, 0);
  grid->addWidget(stopButton_, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("File:"), this), 0, 2);
  grid->addWidget(fileName_, 0, 3);
  grid->addWidget(checksum_, 0, 4);
  grid->addWidget(progress_, 1, 0, 1, 5);
  grid->addWidget(phase_, 2, 0, 1, 5);
  auto* lotRow = new QHBoxLayout;
  lotRow->addWidget(new QLabel(QStringLiteral("Lot:"), this));
  lotRow->addWidget(lotCode_);
  lotRow->addWidget(new QLabel(QStringLiteral("Systems to do:"), this));
  lotRow->addWidget(lotCount_);
  lotRow->addStretch(1);
  lotRow->addWidget(lotButton_);
  grid->addLayout(lotRow, 3, 0, 1, 5);
  grid->addWidget(notes_, 4, 0, 1, 5);
  grid->setColumnStretch(3, 1);

  CustomizationSetup setup;
  setup.settingsPath = hooks_.settingsPath;
  // The events capture `this` and write into the widgets built above, so the customization is made
  // only once they exist.
  customization_ = std::make_unique<Customization>(state_, setup, makeEvents());

  connect(start_, &QPushButton::clicked, this, &FinalCustomizationPanel::startCustomization);
  // This only raises the flag. The run stops where the customization next asks events.stop.
  connect(stopButton_, &QPushButton::clicked, this, [this] { stop_ = true; });
  connect(lotButton_, &QPushButton::clicked, this,
          [this] { lotWindow_->showForViewing(customization_->lotReport()); });
}

FinalCustomizationPanel::~FinalCustomizationPanel() {
  stop_ = true;
  // The worker uses the panel's members, so it is joined here before they are destroyed.
  if (worker_.joinable()) worker_.join();
}

void FinalCustomizationPanel::stopAndWait() {
  if (!running_) return;
  stop_ = true;
  // The worker may be waiting for this thread (a message): keep serving it until it ends.
  while (running_) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(5);
  }
  if (worker_.joinable()) worker_.join();
}

void FinalCustomizationPanel::onWindowThread(const std::function<void()>& call) {
  // A blocking queued call made from the window's own thread would wait on itself forever, so such
  // calls run directly.
  if (QThread::currentThread() == thread()) {
    call();
  } else {
    QMetaObject::invokeMethod(this, call, Qt::BlockingQueuedConnection);
  }
}

void FinalCustomizationPanel::post(std::function<void()> call) {
  // This returns at once, so the worker never waits for display updates. Each call carries its own
  // copies of the values it shows.
  QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

void FinalCustomizationPanel::showLot(const LotState& lot) {
  // A new lot takes its code from its first system's code; until then it shows none.
  lotCode_->setText(lot.open() && !lot.code.empty() ? Text(lot.code)
                                                    : QString::fromLatin1(kNoLotCode));
  lotCount_->setText(QString::number(lot.remaining));
  lotButton_->setVisible(lot.open());
}

CustomizationEvents FinalCustomizationPanel::makeEvents() {
  CustomizationEvents events;
  events.phase = [this](const std::string& text) {
    post([this, text] { phase_->setText(Text(text)); });
  };
  events.progress = [this](int percent) {
    post([this, percent] { progress_->setValue(percent); });
  };
  events.file = [this](const std::string& name, const std::string& checksum) {
    post([this, name, checksum] {
      fileName_->setText(Text(name));
      checksum_->setText(Text(checksum));
    });
  };
  events.notes = [this](const std::string& text) {
    post([this, text] { notes_->setPlainText(Text(text)); });
  };
  // Override cursors stack, so an "off" with no cursor set does nothing.
  events.busy = [this](bool on) {
    post([on] {
      if (on) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
      } else if (QApplication::overrideCursor() != nullptr) {
        QApplication::restoreOverrideCursor();
      }
    });
  };
  events.message = [this](const std::string& text, PromptIcon icon) {
    onWindowThread([this, text, icon] {
      state_.prompter().message(QString::fromLatin1(kCaption), Text(text), icon);
    });
  };
  events.lotChanged = [this](const LotState& lot) { post([this, lot] { showLot(lot); }); };
  events.printLot = [this](const std::string& report) {
    onWindowThread([this, report] {
      // The lot is marked printed only when the print window reports it printed; the lot display
      // is refreshed either way.
      if (lotWindow_->showForPrinting(report)) customization_->lotPrinted();
      showLot(customization_->lot());
    });
  };
  // finish reads this flag and, if it is set, asks the window to refresh its telemetry after the
  // run.
  events.refreshTelemetry = [this] { refreshAfter_ = true; };
  events.stop = [this] { return stop_.load(); };
  return events;
}

void FinalCustomizationPanel::openSavedLotOnce() {
  if (openedLot_) return;
  openedLot_ = true;
  // The folders are read first, so the saved lot is looked for in the folders the settings file
  // names at this moment.
  customization_->setup().folders = ReadFactoryFolders(hooks_.settingsPath);
  customization_->openSavedLot();
  showLot(customization_->lot());
}

void FinalCustomizationPanel::startCustomization() {
  if (running_) return;  // a click while one runs does nothing
  CustomizationSetup& setup = customization_->setup();
  // The folders and node are read again at every start, so a changed settings file or link takes
  // effect on the next run.
  setup.folders = ReadFactoryFolders(hooks_.settingsPath);
  setup.node = static_cast<int>(state_.link.NodeId);
  const std::string missing = MissingFactoryFolder(setup.folders, hooks_.settingsPath);
  if (!missing.empty()) {
    state_.prompter().message(QString::fromLatin1(kCaption), Text(missing), PromptIcon::Error);
    return;
  }
  if (hooks_.operatorName)
    customization_->certification().operatorName = hooks_.operatorName().toStdString();
  CustomizationQuestions questions;
  questions.ask = [this](const QString& caption, const QString& prompt, const QString& initial) {
    return state_.prompter().inputText(caption, prompt, initial);
  };
  // This is set before prepare, whose questions open dialogs with their own event loops, so a
  // second click meanwhile does nothing.
  running_ = true;
  stop_ = false;
  refreshAfter_ = false;
  start_->setEnabled(false);
  if (hooks_.running) hooks_.running(true);
  // A preparation that fails never starts the worker; finish then gives the buttons back.
  if (!customization_->prepare(questions)) {
    running_ = false;
    finish();
    return;
  }
  stopButton_->setVisible(true);
  // Assigning to a std::thread that is still joinable calls std::terminate, so any earlier worker
  // is joined first.
  if (worker_.joinable()) worker_.join();
  worker_ = std::thread([this] {
    const CustomizationResult result = customization_->execute();
    post([this, result] {
      result_ = result;
      // running_ is cleared before finish so that finish joins the worker, which by then has only
      // to return from its lambda.
      running_ = false;
      finish();
    });
  });
}

void FinalCustomizationPanel::finish() {
  // The worker is joined only once running_ is clear, so a call while a worker runs never blocks
  // the window.
  if (worker_.joinable() && !running_) worker_.join();
  stopButton_->setVisible(false);
  start_->setEnabled(true);
  if (hooks_.running) hooks_.running(false);
  // The telemetry is refreshed only if the run asked for it through events.refreshTelemetry. The
  // flag is then cleared for the next run.
  if (refreshAfter_ && hooks_.refreshTelemetry) hooks_.refreshTelemetry();
  refreshAfter_ = false;
}

}  // namespace tessar::production
