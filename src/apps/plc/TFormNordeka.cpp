/*
 * Implements the PLC-project window and the borderless picture dialog it opens. Every command
 * first checks that a project is loaded, and the drive exchanges also check that the drive's
 * stored project name matches. Get, Send, the download and the monitor reads run as tasks on a
 * one-thread pool. Each task posts its result back to the window's thread with a queued
 * invokeMethod, where setBusy re-enables the commands. The grids are filled from project_ by
 * fillGrids and read back by cells. The Mechanical grid is enabled only at the administrator
 * level, which is dropped each time the window is shown.
 */
#include "apps/plc/TFormNordeka.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTableWidget>
#include <QTextDocument>
#include <QVBoxLayout>
#include <memory>

#include "app/AppState.h"
#include "apps/plc/PlcText.h"
#include "ui/ScaleForDpi.h"
#include "ui_TFormNordeka.h"

namespace tessar {

namespace {

// One monitor tick every 500 ms; monitorTick skips a tick while the previous read is still on the
// worker.
constexpr int kMonitorMs = 500;
constexpr char kCaption[] = "System Message";
constexpr char kAdminCaption[] = "Enter Password";
constexpr char kAdminPrompt[] = "Password";

// Every project string is UTF-8 in a std::string and passes through here to reach a widget.
QString Text(const std::string& utf8) {
  return QString::fromStdString(utf8);
}

}  // namespace

// ---- the picture window ----

TFormNordekaImage::TFormNordekaImage(QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint), image_(new QLabel(this)) {
  setObjectName("TFormNordekaImage");
  image_->setObjectName("Image1");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(image_);
  setModal(true);
}

void TFormNordekaImage::setPicture(const QPixmap& picture) {
  image_->setPixmap(picture);
  image_->setFixedSize(picture.size());
  adjustSize();
}

void TFormNordekaImage::mousePressEvent(QMouseEvent* event) {
  event->accept();
  accept();
}

// ---- the window ----

TFormNordeka::TFormNordeka(AppState& state, TFormNordekaImage& picture,
                           std::function<bool(const QString&)> isAdminCode, QWidget* parent)
    : ToolWindow(parent),
      state_(state),
      picture_(picture),
      isAdminCode_(std::move(isAdminCode)),
      ui_(std::make_unique<Ui::TFormNordeka>()) {
  ui_->setupUi(this);
  setWindowFlag(Qt::Window);
  // With one thread the tasks never run at the same time, so a Get, Send, download and monitor
  // read never share the master at once.
  worker_.setMaxThreadCount(1);
  for (QTableWidget* grid : {ui_->StringGrid1, ui_->StringGrid2}) {
    // The name, description and value columns, in design pixels scaled for the screen's DPI.
    const int widths[] = {120, 215, 83};
    for (int c = 0; c < 3; ++c)
      grid->setColumnWidth(c, ScaleForDpi(widths[c]));
    grid->verticalHeader()->hide();
    grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                          QAbstractItemView::AnyKeyPressed);
    // An empty list still gives one blank, read-only row.
    fillGrid(*grid, {});
  }
  ui_->STOP_MONITOR->setEnabled(false);
  ui_->MonitorGroup->hide();
  // Clicks on Image1 go to eventFilter, which opens the full-size picture.
  ui_->Image1->installEventFilter(this);
  ui_->ProgressBar1->setValue(0);
  monitorTimer_.setInterval(kMonitorMs);
  connect(&monitorTimer_, &QTimer::timeout, this, &TFormNordeka::monitorTick);

  // Connects a button to a member function; the lambda drops the clicked signal's checked
  // argument.
  const auto on = [this](QPushButton* button, void (TFormNordeka::*action)()) {
    connect(button, &QPushButton::clicked, this, [this, action] { (this->*action)(); });
  };
  on(ui_->BitBtn1, &TFormNordeka::openProject);
  on(ui_->BitBtn2, &TFormNordeka::openApplication);
  on(ui_->BitBtn3, &TFormNordeka::saveApplication);
  on(ui_->BitBtn4, &TFormNordeka::sendProject);
  on(ui_->GET_DRIVE, &TFormNordeka::getFromDrive);
  on(ui_->SEND_DRIVE, &TFormNordeka::sendToDrive);
  on(ui_->STORE_NVRAM, &TFormNordeka::storeInNvram);
  on(ui_->BitBtn5, &TFormNordeka::askAdmin);
  on(ui_->START_MONITOR, &TFormNordeka::startMonitor);
  on(ui_->STOP_MONITOR, &TFormNordeka::stopMonitor);
  // printNotes is overloaded, so a lambda picks the overload without arguments.
  connect(ui_->ButtonPrint, &QPushButton::clicked, this, [this] { printNotes(); });
  setCaption();
}

// stopDownload_ makes a running download's stopRequested return true, and waitForDone blocks until
// the task has ended, so no task still uses the window's members afterwards.
TFormNordeka::~TFormNordeka() {
  stopDownload_ = true;
  monitorTimer_.stop();
  worker_.waitForDone();
}

void TFormNordeka::openVariant(int variant) {
  // Any value other than 1 selects variant 0.
  variant_ = variant == 1 ? 1 : 0;
  // A window already open takes the other variant's caption and logo at once.
  setCaption();
  show();
  raise();
  activateWindow();
}

void TFormNordeka::showEvent(QShowEvent* event) {
  // Each show resets the dictionary to edition B and drops the administrator level, so the code
  // must be typed again after the window was hidden.
  project_.dictionary().setEdition(DictionaryEdition::B);
  admin_ = false;
  ui_->StringGrid2->setEnabled(false);
  setCaption();
  ToolWindow::showEvent(event);
}

void TFormNordeka::hideEvent(QHideEvent* event) {
  // The monitor timer stops whenever the window is hidden or closed, so no reads run for an unseen
  // window.
  stopMonitor();
  ToolWindow::hideEvent(event);
}

void TFormNordeka::closeEvent(QCloseEvent* event) {
  stopMonitor();
  ToolWindow::closeEvent(event);
}

bool TFormNordeka::eventFilter(QObject* watched, QEvent* event) {
  // The press is consumed, so the label itself never receives it.
  if (watched == ui_->Image1 && event->type() == QEvent::MouseButtonPress) {
    showPicture();
    return true;
  }
  return ToolWindow::eventFilter(watched, event);
}

void TFormNordeka::setCaption() {
  setWindowTitle((variant_ == 0 ? "Nordeka - " : "Valt - ") + Text(project_.name()));
  ui_->Logo_Nordeka->setVisible(variant_ == 0);
  ui_->Logo_Valt->setVisible(variant_ == 1);
}

void TFormNordeka::error(const QString& text) {
  state_.prompter().message(kCaption, text, PromptIcon::Error);
}

void TFormNordeka::information(const QString& text) {
  state_.prompter().message(kCaption, text, PromptIcon::Information);
}

// PrjName is set only by a successful loadProject, so its text serves as the "project loaded"
// marker.
bool TFormNordeka::projectLoaded() {
  if (!ui_->PrjName->text().isEmpty()) return true;
  error(plc::kNoProjectMessage);
  return false;
}

// StoredNameMismatch returns an empty string when the names agree, and otherwise the message to
// show.
bool TFormNordeka::storedNameMatches() {
  const std::string mismatch = project_.StoredNameMismatch();
  if (mismatch.empty()) return true;
  error(Text(mismatch));
  return false;
}

// ---- the project ----

void TFormNordeka::openProject() {
  // The dialog starts in the folder of the current project's path.
  const auto path = state_.prompter().openFileName(
      "Open Project", QFileInfo(Text(project_.path().string())).absolutePath(),
      "kvPLC Projects (*.tsplc)");
  if (path) loadProject(*path);
}

bool TFormNordeka::loadProject(const QString& path) {
  // Load returns an empty string on success and the reason otherwise; on failure the window's
  // fields are left as they were.
  const std::string why = project_.Load(path.toStdString(), state_.objects, state_.watchList);
  if (!why.empty()) {
    error("The kvPLC Project could not be loaded!\n" + Text(why));
    return false;
  }
  ui_->PrjName->setText(Text(project_.fileName()));
  QStringList notes;
  for (const std::string& line : project_.notesUtf8())
    notes << Text(line);
  ui_->Memo1->setPlainText(notes.join('\n'));
  fillGrids();
  loadPicture();
  setCaption();
  return true;
}

void TFormNordeka::fillGrid(QTableWidget& grid, const std::vector<std::array<QString, 3>>& rows) {
  grid.clearContents();
  // Example: no rows gives one row of three blank cells, all read-only; three rows give three rows
  // with only column 2 editable.
  grid.setRowCount(rows.empty() ? 1 : static_cast<int>(rows.size()));
  for (int r = 0; r < grid.rowCount(); ++r) {
    for (int c = 0; c < 3; ++c) {
      auto* item = new QTableWidgetItem(
          rows.empty() ? QString() : rows[static_cast<size_t>(r)][static_cast<size_t>(c)]);
      // Only the value column (c == 2) of real rows can be edited; the name and description stay
      // fixed.
      if (c < 2 || rows.empty()) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
      grid.setItem(r, c, item);
    }
  }
}

void TFormNordeka::fillGrids() {
  // Float values show with the locale's decimal point, e.g. "1.5" shows as "1,5" under a comma
  // locale.
  const QChar point = QLocale().decimalPoint().at(0);
  const auto& variables = project_.variables();
  std::vector<std::array<QString, 3>> working;
  // workingRows and mechanicalRows give indices into variables(), which index it directly.
  for (int k : project_.workingRows()) {
    QString value = Text(project_.workingText(k));
    if (variables[static_cast<size_t>(k)].isFloat()) value.replace('.', point);
    working.push_back({Text(project_.variableName(k)),
                       Text(plc::ToUtf8(variables[static_cast<size_t>(k)].description)), value});
  }
  std::vector<std::array<QString, 3>> mechanical;
  for (int k : project_.mechanicalRows()) {
    mechanical.push_back({Text(project_.variableName(k)),
                          Text(plc::ToUtf8(variables[static_cast<size_t>(k)].description)),
                          Text(project_.mechanicalText(k))});
  }
  fillGrid(*ui_->StringGrid1, working);
  fillGrid(*ui_->StringGrid2, mechanical);
}

// Collects the value column row by row until the first row whose name is missing or empty. The
// placeholder row of an empty grid therefore yields an empty vector.
std::vector<std::string> TFormNordeka::cells(const QTableWidget& grid) const {
  std::vector<std::string> texts;
  for (int r = 0; r < grid.rowCount(); ++r) {
    const QTableWidgetItem* name = grid.item(r, 0);
    if (name == nullptr || name->text().isEmpty()) break;
    const QTableWidgetItem* value = grid.item(r, 2);
    // A missing value item still adds an empty string, so the count always equals the number of
    // named rows.
    texts.push_back(value == nullptr ? std::string() : value->text().toStdString());
  }
  return texts;
}

void TFormNordeka::loadPicture() {
  const QString path = Text(project_.picturePath().string());
  QPixmap picture;
  // hasPicture_ is false when the file is missing or does not load; clearing the label then
  // removes a previous project's picture.
  hasPicture_ = QFileInfo::exists(path) && picture.load(path);
  if (hasPicture_) {
    ui_->Image1->setPixmap(picture);
    picture_.setPicture(picture);
  } else {
    ui_->Image1->clear();
  }
}

void TFormNordeka::showPicture() {
  // exec blocks until a click on the picture accepts the dialog.
  if (hasPicture_) picture_.exec();
}

// ---- the variables ----

// Get and Send run on the worker (a project may have 256 variables); the commands stay
// disabled until they are done.
void TFormNordeka::getFromDrive() {
  if (!projectLoaded() || !storedNameMatches()) return;
  setBusy(true);
  ModbusMaster& master = state_.master;
  const int node = state_.link.NodeId;
  // The master is captured by reference and the node by value, taken at the moment of the click.
  worker_.start([this, &master, node] {
    const plc::PlcProject::GetResult got = project_.GetFromDrive(master, node);
    QMetaObject::invokeMethod(
        this,
        [this, got] {
          setBusy(false);
          // The cells read before a failure keep their new values.
          for (size_t r = 0; r < got.working.size(); ++r)
            ui_->StringGrid1->item(static_cast<int>(r), 2)->setText(Text(got.working[r]));
          for (size_t r = 0; r < got.mechanical.size(); ++r)
            ui_->StringGrid2->item(static_cast<int>(r), 2)->setText(Text(got.mechanical[r]));
          if (!got.error.empty()) error(Text(got.error));
        },
        Qt::QueuedConnection);
  });
}

void TFormNordeka::sendToDrive() {
  if (!projectLoaded() || !storedNameMatches()) return;
  setBusy(true);
  ModbusMaster& master = state_.master;
  const int node = state_.link.NodeId;
  // The cell texts are copied on the UI thread before the task starts, so the worker never touches
  // widgets.
  worker_.start([this, &master, node, working = cells(*ui_->StringGrid1),
                 mechanical = cells(*ui_->StringGrid2)] {
    const std::string why = project_.SendToDrive(master, node, working, mechanical);
    QMetaObject::invokeMethod(
        this,
        [this, why] {
          setBusy(false);
          if (!why.empty()) error(Text(why));
        },
        Qt::QueuedConnection);
  });
}

void TFormNordeka::storeInNvram() {
  if (!projectLoaded()) return;
  // Runs synchronously on the UI thread; a return of zero means the store succeeded.
  if (plc::PlcProject::StoreInNvram(state_.master, state_.link.NodeId) != 0)
    error(plc::kStoreFailed);
  else
    information(plc::kStored);
}

void TFormNordeka::openApplication() {
  if (!projectLoaded()) return;
  const auto path =
      state_.prompter().openFileName("Open Application", appPath_, "Application Files (*.app)");
  if (!path) return;
  const std::string why = project_.OpenApplication(path->toStdString());
  if (!why.empty()) {
    error(Text(why));
    return;
  }
  // The path is remembered only after a successful open, so the next dialog starts there.
  appPath_ = *path;
  ui_->AppName->setText(QFileInfo(*path).completeBaseName());
  fillGrids();
}

void TFormNordeka::saveApplication() {
  if (!projectLoaded()) return;
  const auto path = state_.prompter().saveFileName("Save Application", appPath_,
                                                   "Application Files (*.app)", "app");
  if (!path) return;
  // The grid values go into the project first; if TakeCells refuses them, nothing is saved. The
  // grids are then refilled to show the values as the project now holds them.
  std::string why = project_.TakeCells(cells(*ui_->StringGrid1), cells(*ui_->StringGrid2));
  if (why.empty()) why = project_.SaveApplication(path->toStdString());
  if (!why.empty()) {
    error(Text(why));
    return;
  }
  appPath_ = *path;
  ui_->AppName->setText(QFileInfo(*path).completeBaseName());
  fillGrids();
}

void TFormNordeka::askAdmin() {
  // The level is dropped before asking, so a cancelled or wrong entry, or an empty isAdminCode_,
  // leaves it off.
  admin_ = false;
  ui_->StringGrid2->setEnabled(false);
  const auto typed = state_.prompter().inputText(kAdminCaption, kAdminPrompt, QString(), true);
  if (typed && isAdminCode_ && isAdminCode_(*typed)) admin_ = true;
  ui_->StringGrid2->setEnabled(admin_);
}

// ---- the download ----

void TFormNordeka::setBusy(bool busy) {
  for (QWidget* w : std::initializer_list<QWidget*>{
           ui_->BitBtn1, ui_->BitBtn2, ui_->BitBtn3, ui_->BitBtn4, ui_->GET_DRIVE, ui_->SEND_DRIVE,
           ui_->STORE_NVRAM, ui_->BitBtn5, ui_->START_MONITOR})
    w->setEnabled(!busy);
  // The grids wait too, so that no cell changes under a pass.
  ui_->StringGrid1->setEnabled(!busy);
  // When not busy, the Mechanical grid is enabled only at the administrator level.
  ui_->StringGrid2->setEnabled(!busy && admin_);
  if (busy)
    setCursor(Qt::BusyCursor);
  else
    unsetCursor();
}

void TFormNordeka::sendProject() {
  // downloading_ keeps a second click from starting a second download while one runs.
  if (!projectLoaded() || downloading_) return;
  const std::filesystem::path compiledPath = project_.compiledPath();
  if (!std::filesystem::exists(compiledPath)) {
    error(plc::kCompiledMissing);
    return;
  }
  project_.dictionary().setEdition(DictionaryEdition::B);
  const Delays& delays = state_.delays;
  // The file is read on the UI thread with the configured delays; a result that tests false means
  // the file cannot be used.
  plc::CompiledResult compiled = plc::ReadCompiledProject(compiledPath, plc::CompiledForm::Normal,
                                                          plc::kWindowConfigurationCode,
                                                          [&delays](int ms) { delays.wait(ms); });
  if (!compiled) {
    error(plc::kCompiledIncompatible);
    return;
  }
  // The monitor is stopped before the download so that its reads do not queue between the
  // download's exchanges. setBusy afterwards disables START_MONITOR, which stopMonitor has just
  // enabled.
  stopMonitor();
  downloading_ = true;
  stopDownload_ = false;
  setBusy(true);
  ui_->ProgressBar1->setValue(0);
  // The compiled project moves into a shared_ptr so the task lambda stays copyable.
  auto project = std::make_shared<plc::CompiledProject>(std::move(*compiled.project));
  ModbusMaster& master = state_.master;
  const int node = state_.link.NodeId;
  worker_.start([this, project, &master, &delays, node] {
    // The worker uses its own edition-B dictionary rather than project_'s.
    AppDictionary dictionary(DictionaryEdition::B);
    plc::DownloadOptions options;
    options.node = node;
    plc::DownloadCallbacks callbacks;
    callbacks.wait = [&delays](int ms) { delays.wait(ms); };
    // stopDownload_ is reset at each start and set again only by the destructor.
    callbacks.stopRequested = [this] { return stopDownload_.load(); };
    // Each report is posted to the UI thread, which sets the maximum before the value.
    callbacks.progress = [this](int value, int maximum) {
      QMetaObject::invokeMethod(
          this,
          [this, value, maximum] {
            ui_->ProgressBar1->setMaximum(maximum);
            ui_->ProgressBar1->setValue(value);
          },
          Qt::QueuedConnection);
    };
    const plc::DownloadResult result =
        plc::DownloadPlcProject(master, dictionary, *project, options, callbacks);
    QMetaObject::invokeMethod(
        this, [this, result] { downloadFinished(result); }, Qt::QueuedConnection);
  });
}

void TFormNordeka::downloadFinished(const plc::DownloadResult& result) {
  downloading_ = false;
  setBusy(false);
  // The firmware word is kept whenever the download reports one, even if it failed.
  if (result.firmwareWord) state_.identity.FirmwareWord = *result.firmwareWord;
  if (result.ok)
    information(plc::kDownloaded);
  else
    state_.prompter().message(kCaption, plc::kDownloadFailed, PromptIcon::Warning);
}

void TFormNordeka::waitForWorker() {
  worker_.waitForDone();
  // processEvents delivers the results the finished task has posted, so they show before the call
  // returns.
  QCoreApplication::processEvents();
}

// ---- the monitor ----

void TFormNordeka::startMonitor() {
  // A nonzero return means the drive did not give its stored name. When no project is loaded, the
  // error shows what the drive holds.
  if (project_.ReadStoredName(state_.master, state_.link.NodeId) != 0) {
    error(plc::kDriveNotReady);
    return;
  }
  if (ui_->PrjName->text().isEmpty()) {
    error(QString(plc::kNoProjectMessage) +
          "\nProject Stored: " + Text(plc::ToUtf8(project_.storedName())));
    return;
  }
  if (!storedNameMatches()) return;
  monitorTimer_.start();
  ui_->START_MONITOR->setEnabled(false);
  ui_->STOP_MONITOR->setEnabled(true);
  ui_->MonitorGroup->show();
}

void TFormNordeka::stopMonitor() {
  monitorTimer_.stop();
  ui_->START_MONITOR->setEnabled(!downloading_);
  ui_->STOP_MONITOR->setEnabled(false);
  ui_->MonitorGroup->hide();
}

void TFormNordeka::monitorTick() {
  // isActive drops ticks that arrive after a stop. exchange sets the flag and returns its old
  // value, so a tick during a running read returns at once.
  if (!monitorTimer_.isActive() || monitorBusy_.exchange(true)) return;
  ModbusMaster& master = state_.master;
  const int node = state_.link.NodeId;
  worker_.start([this, &master, node] {
    const std::optional<plc::MonitorValues> values = plc::PlcProject::ReadMonitor(master, node);
    QMetaObject::invokeMethod(
        this,
        [this, values] {
          // The flag is cleared before the isActive check, so a stop followed by a start is not
          // blocked by the old read.
          monitorBusy_ = false;
          if (!monitorTimer_.isActive()) return;
          // A failed read stops the monitor, so the error appears once and not on every tick.
          if (!values) {
            stopMonitor();
            error(plc::kUnableToReadData);
            return;
          }
          ui_->CURR_POS_VALUE->setText(QString::number(values->currentPosition));
          ui_->TARGET_POS_VALUE->setText(QString::number(values->targetPosition));
          ui_->CURR_SPEED_VALUE->setText(QString::number(values->currentSpeed));
          ui_->TARGET_SPEED_VALUE->setText(QString::number(values->targetSpeed));
        },
        Qt::QueuedConnection);
  });
}

// ---- printing ----

QString TFormNordeka::printText() const {
  QStringList lines;
  // Example title line: "<project file> : <date and time in the locale's short format>".
  lines << Text(project_.fileName()) + " : " +
               QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
  lines << QString(50, '-') << QString();
  for (const std::string& note : project_.notesUtf8())
    lines << Text(note);
  return lines.join('\n');
}

void TFormNordeka::printNotes() {
  QPrinter printer;
  QPrintDialog dialog(&printer, this);
  if (dialog.exec() != QDialog::Accepted) return;
  printNotes(printer);
}

void TFormNordeka::printNotes(QPrinter& printer) {
  // The printed document takes the project's file name.
  printer.setDocName(Text(project_.fileName()));
  QTextDocument page;
  page.setPlainText(printText());
  page.print(&printer);
}

}  // namespace tessar
