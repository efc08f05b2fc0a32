/*
 * Runs the QX419 service window: each button's action reads its entry fields through entries(),
 * hands the values to device_, and reports a failed transfer with one fixed message. Values coming
 * back pass through showValue, which fills the entry field and any Q24 label, degrees label or
 * external-oscillator box it has. Status is read either at once on the GUI thread or, while
 * "Online" is checked, every 500 ms on a one-thread pool; statusBusy_ lets only one such read run,
 * and its results are posted back to the GUI thread. The configuration file is loaded into and
 * saved from record_, which mirrors the parameter fields.
 */
#include "apps/qx419/TFormQX419.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>

#include "app/AppState.h"
#include "ui_TFormQX419.h"

namespace tessar {

namespace {

constexpr const char* kCaption = "System Message";
constexpr const char* kUnableRead = "Unable to read data!";
constexpr const char* kUnableWrite = "Unable to write data!";
constexpr const char* kFilter = "Configuration Files (*.Cfg419)";
constexpr int kStatusIntervalMs = 500;

QString qs(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace

TFormQX419::TFormQX419(AppState& state, QWidget* parent)
    : ToolWindow(parent),
      state_(state),
      ui_(std::make_unique<Ui::TFormQX419>()),
      device_(state.master, [&state] { return static_cast<int>(state.link.NodeId); }) {
  ui_->setupUi(this);
  // One thread, so queued status reads run one after another on the master.
  worker_.setMaxThreadCount(1);
  timer_.setInterval(kStatusIntervalMs);
  connect(&timer_, &QTimer::timeout, this, &TFormQX419::statusTick);

  ui_->Button25->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
  ui_->Button24->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));

  connect(ui_->Button2, &QPushButton::clicked, this, [this] { readParameters(); });
  connect(ui_->Button3, &QPushButton::clicked, this, [this] { writeParameters(); });
  connect(ui_->Button4, &QPushButton::clicked, this, [this] { readCommands(); });
  connect(ui_->Button5, &QPushButton::clicked, this, [this] { writeCommands(); });
  connect(ui_->Button1, &QPushButton::clicked, this, [this] { readStatus(); });
  connect(ui_->Button25, &QPushButton::clicked, this, [this] { openFile(); });
  connect(ui_->Button24, &QPushButton::clicked, this, [this] { saveFile(); });
  connect(ui_->CheckBox1, &QCheckBox::toggled, this, &TFormQX419::setOnline);
  for (const Qx419Field& field : Qx419Parameters()) {
    if (field.setButton == nullptr) continue;
    auto* button = findChild<QPushButton*>(QLatin1String(field.setButton));
    // The lambda holds a reference to the table entry itself, which setGain then passes on as the
    // field to parse and write.
    connect(button, &QPushButton::clicked, this, [this, &field] { setGain(field); });
  }
  // Every command field is wired to its own Set button; none is skipped here.
  for (const Qx419Field& field : Qx419Commands()) {
    auto* button = findChild<QPushButton*>(QLatin1String(field.setButton));
    connect(button, &QPushButton::clicked, this, [this, &field] { setCommand(field); });
  }
  setFixedSize(sizeHint());
}

TFormQX419::~TFormQX419() {
  timer_.stop();
  // A status read still on the worker uses the master; what it posts to this window is
  // dropped with the window.
  worker_.waitForDone();
}

QLineEdit* TFormQX419::edit(const Qx419Field& field) const {
  return findChild<QLineEdit*>(QLatin1String(field.control));
}

QLabel* TFormQX419::label(const QString& name) const {
  return findChild<QLabel*>(name);
}

// The formatting helpers take a char, so the locale's point is used only when it is one ASCII
// character (a German locale gives ','); anything else falls back to '.'.
char TFormQX419::decimalPoint() const {
  const QString point = locale().decimalPoint();
  return point.size() == 1 && point[0].unicode() < 0x80 ? static_cast<char>(point[0].unicode())
                                                        : '.';
}

void TFormQX419::error(const QString& text) {
  state_.prompter().message(kCaption, text, PromptIcon::Error);
}

void TFormQX419::showValue(const Qx419Field& field, std::optional<int32_t> value) {
  QLineEdit* box = edit(field);
  if (!value) {
    // A Hall angle's degrees keep what they showed.
    box->setText("????");
    return;
  }
  box->setText(qs(Qx419Text(field, *value, decimalPoint())));
  const QString name = QLatin1String(field.control);
  if (field.format == Qx419Format::Gain)
    label(name + "_Q24")->setText(qs(Qx419GainIntegerText(*value)));
  // Only two-register fields that have a "_DEG" label get degrees; one-register fields with such a
  // label are left alone.
  if (QLabel* degrees = label(name + "_DEG"); degrees != nullptr && field.words == 2)
    degrees->setText(qs(Qx419DegreesText(*value, decimalPoint())));
  if (field.reg == kQx419StatusWordRegister)
    ui_->BIT_EXT_OSC->setChecked((*value & kQx419ExtOscillatorBit) != 0);
}

// Parses the fields in order and stops at the first refusal, so no partial list is ever returned.
// The result has one entry per field at the same index, which writeParameters and saveFile rely on
// when they index Qx419Parameters() in parallel.
std::optional<std::vector<Qx419Entry>> TFormQX419::entries(std::span<const Qx419Field> fields) {
  std::vector<Qx419Entry> read;
  for (const Qx419Field& field : fields) {
    Qx419Entry entry = ParseQx419Field(field, edit(field)->text().toStdString());
    if (!entry) {
      error(qs(entry.message));
      // The field may be on a page that is not in front.
      for (int i = 0; i < ui_->PageControl->count(); ++i) {
        if (ui_->PageControl->widget(i)->isAncestorOf(edit(field)))
          ui_->PageControl->setCurrentIndex(i);
      }
      edit(field)->setFocus();
      return std::nullopt;
    }
    read.push_back(std::move(entry));
  }
  return read;
}

// ---- parameters ----

int TFormQX419::readParameters() {
  // If the parameter read fails, the Hall tables are not read at all; the Hall read's own outcome
  // is not checked.
  const auto shown = [this](const Qx419Field& field, std::optional<int32_t> value) {
    showValue(field, value);
  };
  if (!device_.readParameters(shown)) {
    error(kUnableRead);
    return 1;
  }
  device_.readHall(shown);
  return 0;
}

int TFormQX419::writeParameters() {
  const auto read = entries(Qx419Parameters());
  if (!read) return 1;
  std::vector<int32_t> values;
  // read and Qx419Parameters() line up by index because entries pushes exactly one entry per
  // field.
  for (size_t i = 0; i < read->size(); ++i) {
    const Qx419Field& field = Qx419Parameters()[i];
    // A gain typed with a comma is shown with a point again before the values go out.
    if (field.format == Qx419Format::Gain)
      edit(field)->setText(qs(NormaliseGainText(edit(field)->text().toStdString())));
    values.push_back(*(*read)[i].value);
  }
  if (!device_.writeParameters(values)) {
    error(kUnableWrite);
    return 1;
  }
  return 0;
}

// After the write, successful or not, all parameters are read back so the window shows what the
// controller holds.
int TFormQX419::setGain(const Qx419Field& gain) {
  const auto read = entries({&gain, 1});
  if (!read) return 1;
  int result = 0;
  if (!device_.write(gain, gain.reg, *read->front().value)) {
    error(kUnableWrite);
    result = 1;
  }
  // Bitwise OR of two 0/1 results: 1 when the write, the reread or both failed, each with its own
  // message.
  return readParameters() | result;
}

// ---- commands ----

int TFormQX419::readCommands() {
  if (!device_.readCommands([this](const Qx419Field& field, std::optional<int32_t> value) {
        showValue(field, value);
      })) {
    error(kUnableRead);
    return 1;
  }
  return 0;
}

int TFormQX419::writeCommands() {
  const auto read = entries(Qx419Commands());
  if (!read) return 1;
  std::vector<int32_t> values;
  for (const Qx419Entry& entry : *read)
    values.push_back(*entry.value);
  if (!device_.writeCommands(values)) {
    error(kUnableWrite);
    return 1;
  }
  return 0;
}

int TFormQX419::setCommand(const Qx419Field& command) {
  const auto read = entries({&command, 1});
  if (!read) return 1;
  // On a failed write the commands are not read back; on success the whole command set is
  // refreshed.
  if (!device_.write(command, command.reg, *read->front().value)) {
    error(kUnableWrite);
    return 1;
  }
  return readCommands();
}

// ---- status ----

int TFormQX419::readStatus() {
  // Runs synchronously on the GUI thread, unlike the timer-driven reads.
  StatusReading reading;
  reading.outcome =
      device_.readStatus([&reading](const Qx419Field& field, std::optional<int32_t> value) {
        reading.values.emplace_back(&field, *value);
      });
  // Values that did arrive are shown before the failure is reported.
  showStatus(reading);
  if (!reading.outcome) {
    statusFailed();
    return 1;
  }
  return 0;
}

void TFormQX419::showStatus(const StatusReading& reading) {
  for (const auto& [field, value] : reading.values)
    showValue(*field, value);
}

// Unchecking fires toggled, which reaches setOnline(false) and stops the timer.
void TFormQX419::statusFailed() {
  // Unchecking stops the timer: one failure, one message.
  ui_->CheckBox1->setChecked(false);
  error(kUnableRead);
}

void TFormQX419::setOnline(bool online) {
  if (online)
    timer_.start();
  else
    timer_.stop();
}

void TFormQX419::statusTick() {
  // exchange returns the previous flag, so a tick that finds a read still running does nothing and
  // sets nothing.
  if (!ui_->CheckBox1->isChecked() || statusBusy_.exchange(true)) return;
  // The node is copied here so the worker never touches state_.link or the widgets; the device it
  // builds answers with this fixed node.
  const int node = state_.link.NodeId;
  ModbusMaster& master = state_.master;
  worker_.start([this, node, &master] {
    const Qx419Device device(master, [node] { return node; });
    StatusReading reading;
    reading.outcome =
        device.readStatus([&reading](const Qx419Field& field, std::optional<int32_t> value) {
          reading.values.emplace_back(&field, *value);
        });
    // The queued call runs the lambda on the window's thread with its own copy of reading.
    QMetaObject::invokeMethod(
        this,
        [this, reading] {
          // Clearing the flag only here means the next tick cannot start a read until this one's
          // values have been shown.
          statusBusy_ = false;
          showStatus(reading);
          // A failure after "Online" was unchecked (by the user, or by an earlier failure)
          // says nothing more.
          if (!reading.outcome && ui_->CheckBox1->isChecked()) statusFailed();
        },
        Qt::QueuedConnection);
  });
}

// waitForDone only ends the worker's task; processEvents then runs the queued lambda that shows
// the values and clears statusBusy_.
void TFormQX419::waitForStatus() {
  worker_.waitForDone();
  QCoreApplication::processEvents();
}

void TFormQX419::hideEvent(QHideEvent* event) {
  // Hiding the window stops the periodic reads through the toggled signal.
  ui_->CheckBox1->setChecked(false);
  ToolWindow::hideEvent(event);
}

// ---- the configuration file ----

void TFormQX419::openFile() {
  const auto path = state_.prompter().openFileName("Open Configuration File", folder_, kFilter);
  if (!path) return;
  // The start folder follows the chosen path even when the file then cannot be read.
  folder_ = QFileInfo(*path).absolutePath();
  std::string reason;
  const int count = ReadQx419File(path->toStdString(), record_, &reason);
  const QString name = QFileInfo(*path).fileName();
  if (count < 0)
    ui_->StatusLine->setText(QString("Unable to open %1: %2").arg(name, qs(reason)));
  else if (count < kQx419FileSize)
    ui_->StatusLine->setText(QString("%1: read %2 of %3 bytes; the rest kept its values")
                                 .arg(name)
                                 .arg(count)
                                 .arg(kQx419FileSize));
  else
    ui_->StatusLine->setText(QString("%1: read %2 bytes").arg(name).arg(count));
  // The fields show the record whether or not the file could be read.
  for (const Qx419Field& field : Qx419Parameters())
    edit(field)->setText(qs(record_.text(field, decimalPoint())));
}

// The fields are checked and copied into record_ before the save dialog, so record_ holds them
// even when the dialog is cancelled. Gains are stored as their typed real value, other fields as
// their integer.
void TFormQX419::saveFile() {
  const auto read = entries(Qx419Parameters());
  if (!read) return;
  for (size_t i = 0; i < read->size(); ++i) {
    const Qx419Field& field = Qx419Parameters()[i];
    if (field.format == Qx419Format::Gain) {
      edit(field)->setText(qs(NormaliseGainText(edit(field)->text().toStdString())));
      record_.setGain(field, (*read)[i].gain);
    } else {
      record_.setInteger(field, *(*read)[i].value);
    }
  }
  const auto path =
      state_.prompter().saveFileName("Save Configuration File", folder_, kFilter, "Cfg419");
  if (!path) return;
  folder_ = QFileInfo(*path).absolutePath();
  std::string reason;
  if (!WriteQx419File(path->toStdString(), record_, &reason)) {
    state_.prompter().message(kCaption, "Error Saving Configuration File!", PromptIcon::Error);
    ui_->StatusLine->setText(
        QString("Unable to save %1: %2").arg(QFileInfo(*path).fileName(), qs(reason)));
    return;
  }
  // The reported size is the fixed file size, not a count from the write.
  ui_->StatusLine->setText(
      QString("%1: saved %2 bytes").arg(QFileInfo(*path).fileName()).arg(kQx419FileSize));
}

}  // namespace tessar
