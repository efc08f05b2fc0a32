/*
 * A tool window for a drive's direct objects: it reads and writes them through the shared
 * drive-command functions, shows them in line edits, check boxes and drop-downs, and sends move,
 * stop and reset commands. confirmed_ holds, for each line edit, the text and exact value last
 * read or written. A field whose text still equals that text counts as untouched, so writes and
 * unit changes use the exact value rather than parsing the shown figure again. In on-line mode the
 * general fields are read-only and timer_ calls readAll each second, until the first failed read.
 * stepIndex_ and lastStopSteps_ keep the last step-code row and stop step count to fall back on.
 */
#include "motion/TDirect_CMD.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <algorithm>

#include "app/AppState.h"
#include "shared/DriveCommands.h"
#include "ui_TDirect_CMD.h"

namespace tessar {

namespace {

using D = DirectObject;

constexpr const char* kUnableRead = "Unable to read data!";
constexpr const char* kUnableWrite = "Unable to write data!";
constexpr const char* kUnableSend = "Unable send command!";

// The fields that on-line mode makes read-only, and that the Enter key writes.
constexpr D kEditableGeneral[] = {D::MinCurrent,   D::MaxCurrent,      D::BoostCurrent,
                                  D::Acceleration, D::Deceleration,    D::MinVelocity,
                                  D::MaxVelocity,  D::ProfileVelocity, D::Position};

// Fields that a double click edits through the input box (besides kEditableGeneral).
constexpr D kDoubleClickOnly[] = {
    D::NominalCurrent,
    D::FdbPositionErrorLimit,
    D::FdbVelocityErrorLimit,
    D::FdbCalibrationSpeed,
    D::FdbCalibrationCurrent,
    D::FdbLimitSpeed,
    D::FdbKiLimit,
    D::FdbIqMin,
    D::FdbBoostCurrent,
    D::FdbEncoderFilterTime,
    D::FdbKp,
    D::FdbKv,
    D::FdbKffwAcc,
    D::FdbKffwDec,
    D::FdbKfbwAcc,
    D::FdbKfbwDec,
    D::FdbKi,
    D::I2tPeakCurrent,
    D::I2tTMaxPeakCurrent,
};

// Searches the objects from 0 through CommandCmd for the first one whose control name equals
// `control`. Objects without a control are skipped.
std::optional<D> ObjectOfControl(const QString& control) {
  for (int i = 0; i <= static_cast<int>(D::CommandCmd); ++i) {
    const DirectObjectInfo& info = DirectObjectInfoOf(static_cast<D>(i));
    if (info.control != nullptr && control == QLatin1String(info.control)) return info.object;
  }
  return std::nullopt;
}

// Sized by template, so the same check works on both lists.
template <size_t N>
bool Contains(const D (&list)[N], D object) {
  return std::find(std::begin(list), std::end(list), object) != std::end(list);
}

}  // namespace

// Runs the refresh timer every 1000 ms. Drop-downs start with no row, so nothing looks chosen
// until aboutToOpen picks defaults or a read fills them.
TDirect_CMD::TDirect_CMD(AppState& state, QWidget* parent)
    : ToolWindow(parent), state_(state), ui_(std::make_unique<Ui::TDirect_CMD>()) {
  ui_->setupUi(this);
  timer_.setInterval(1000);
  connect(&timer_, &QTimer::timeout, this, &TDirect_CMD::refreshTick);
  for (const CommandType& type : kMoveTypes)
    ui_->Mov_Par0->addItem(QString::fromLatin1(type.text));
  for (const CommandType& type : kStopTypes)
    ui_->Stop_Par0->addItem(QString::fromLatin1(type.text));
  // Adding items to an empty QComboBox selects its first row; -1 clears that.
  ui_->Mov_Par0->setCurrentIndex(-1);
  ui_->Stop_Par0->setCurrentIndex(-1);
  ui_->COUNTER_CFG_0->setCurrentIndex(-1);
  ui_->COUNTER_CFG_1->setCurrentIndex(-1);
  ui_->FDBSET_TYPE->setCurrentIndex(-1);

  connect(ui_->BtnMove, &QPushButton::clicked, this, [this] { move(); });
  connect(ui_->BtnStop, &QPushButton::clicked, this, [this] { stop(); });
  connect(ui_->BtnReadGeneral, &QPushButton::clicked, this, [this] { readAll(); });
  connect(ui_->BtnWriteGeneral, &QPushButton::clicked, this, [this] { writeGeneral(); });
  connect(ui_->BtnReadGear, &QPushButton::clicked, this, [this] { readElectricGear(); });
  connect(ui_->BtnWriteGear, &QPushButton::clicked, this, [this] { writeElectricGear(); });
  connect(ui_->BtnGearMode, &QPushButton::clicked, this, [this] { toggleElectricGear(); });
  connect(ui_->BtnResetDrive, &QPushButton::clicked, this, [this] { resetDrive(); });
  connect(ui_->ONLINE, &QCheckBox::toggled, this, &TDirect_CMD::setOnline);
  connect(ui_->SPEED_MU_HZ, &QRadioButton::toggled, this, &TDirect_CMD::speedUnitChanged);
  connect(ui_->Stop_Par1, &QLineEdit::editingFinished, this, &TDirect_CMD::stopStepsEdited);
  // Only the user's choices write: "activated" and "clicked" stay quiet when a read sets them.
  connect(ui_->MTSTEPA, &QComboBox::activated, this, &TDirect_CMD::stepAngleChosen);
  connect(ui_->COUNTER_CFG_0, &QComboBox::activated, this,
          [this](int index) { counterChosen(0, index); });
  connect(ui_->COUNTER_CFG_1, &QComboBox::activated, this,
          [this](int index) { counterChosen(1, index); });
  connect(ui_->FDBSET_TYPE, &QComboBox::activated, this, &TDirect_CMD::feedbackTypeChosen);
  // Of the three check boxes, only motor enable reports a failed read.
  connect(ui_->MOT_ENABLE, &QCheckBox::clicked, this,
          [this](bool on) { toggleBit(D::Master, kMotorEnableBit, on, true); });
  connect(ui_->FDB_ENABLE, &QCheckBox::clicked, this,
          [this](bool on) { toggleBit(D::WorkingSettings, kFeedbackEnableBit, on, false); });
  connect(ui_->I2T_PROT_EN, &QCheckBox::clicked, this,
          [this](bool on) { toggleBit(D::WorkingSettingsExt, kI2tProtectionBit, on, false); });

  // Both lists get the filter so that double clicks and Enter reach eventFilter. enterField then
  // accepts Enter only for kEditableGeneral.
  for (D object : kEditableGeneral)
    field(QLatin1String(DirectObjectInfoOf(object).control))->installEventFilter(this);
  for (D object : kDoubleClickOnly)
    field(QLatin1String(DirectObjectInfoOf(object).control))->installEventFilter(this);
  // Brings buttons and read-only state in line with the check box's initial state.
  setOnline(ui_->ONLINE->isChecked());
  timer_.stop();  // the timer starts when the window opens
}

TDirect_CMD::~TDirect_CMD() = default;

// Derived from the shared state on each call, so a change of drive is picked up.
DirectDevice TDirect_CMD::device() const {
  return DirectDeviceOf(state_);
}

int TDirect_CMD::node() const {
  return state_.link.NodeId;
}

bool TDirect_CMD::rpm() const {
  return ui_->SPEED_MU_RPM->isChecked();
}

QLineEdit* TDirect_CMD::field(const QString& control) const {
  return findChild<QLineEdit*>(control);
}

void TDirect_CMD::error(const QString& text) {
  state_.prompter().message("System Message", text, PromptIcon::Error);
}

// ---- showing ----

void TDirect_CMD::aboutToOpen() {
  // Board-dependent widgets are set up on every opening, since the drive may have changed since
  // the last one.
  const DirectDevice dev = device();
  ui_->GroupCounters->setVisible(!dev.otherBoard());
  ui_->COUNTER_CFG_1->setVisible(!dev.n682());
  ui_->LabelCOUNTER_CFG_1->setVisible(!dev.n682());
  // Defaults only when nothing was chosen: move type row 0, stop type row 1. An earlier choice is
  // kept across openings.
  if (ui_->Mov_Par0->currentIndex() < 0) ui_->Mov_Par0->setCurrentIndex(0);
  if (ui_->Stop_Par0->currentIndex() < 0) ui_->Stop_Par0->setCurrentIndex(1);
  ui_->GroupRamps->setTitle((state_.identity.ProductCode & 0xFF) == 0x80 ? "Profile Ramps"
                                                                         : "Profile Ramps (ms)");
  // The step codes depend on dev.varello, so the list is rebuilt. Its row and stepIndex_ stay
  // unknown (-1) until a read.
  ui_->MTSTEPA->clear();
  for (const StepRow& row : StepTable(dev.varello))
    ui_->MTSTEPA->addItem(QString::number(row.code));
  ui_->MTSTEPA->setMaxVisibleItems(ui_->MTSTEPA->count());
  ui_->MTSTEPA->setCurrentIndex(-1);
  ui_->MTSTEPA->setPlaceholderText(QString());
  stepIndex_ = -1;
  ui_->NOMCUR->setVisible(dev.varello);
  ui_->LabelNOMCUR->setVisible(dev.varello);
  ui_->PageControl1->setTabVisible(ui_->PageControl1->indexOf(ui_->TabFeedback), dev.varelloV2);
  ui_->PageControl1->setTabVisible(ui_->PageControl1->indexOf(ui_->TabI2T), dev.varelloV2);
  // readAll chooses what to read by the current page. A hidden Feedback or I2T page must not stay
  // current, so such a page gives way to General.
  if (!dev.varelloV2 && ui_->PageControl1->currentWidget() != ui_->TabGear)
    ui_->PageControl1->setCurrentWidget(ui_->TabGeneral);
  if (ui_->ONLINE->isChecked()) {
    setOnline(true);
    // A drive that does not answer now would only repeat the message every second.
    if (readAll() != 0) {
      ui_->ONLINE->setChecked(false);
    } else {
      timer_.start();
    }
  } else {
    setOnline(false);
  }
}

// Nothing is read while the window is hidden; aboutToOpen restarts the timer.
void TDirect_CMD::hideEvent(QHideEvent* event) {
  timer_.stop();
  ToolWindow::hideEvent(event);
}

void TDirect_CMD::setOnline(bool online) {
  // On line, the timer does the reading, so the read and write buttons are disabled. Read-only
  // fields make enterField ignore Enter. editField does not check read-only.
  for (QPushButton* button :
       {ui_->BtnReadGeneral, ui_->BtnWriteGeneral, ui_->BtnReadGear, ui_->BtnWriteGear}) {
    button->setEnabled(!online);
  }
  for (D object : kEditableGeneral)
    field(QLatin1String(DirectObjectInfoOf(object).control))->setReadOnly(online);
  ui_->NOMCUR->setReadOnly(online);
  // A hidden window does not start the timer here; aboutToOpen does.
  if (online && isVisible()) {
    timer_.start();
  } else if (!online) {
    timer_.stop();
  }
}

void TDirect_CMD::refreshTick() {
  // While the link is in OfflineMode, ticks skip the read and the timer keeps running.
  if (state_.link.OfflineMode) return;
  // Stopped during the read, so that another tick cannot start a second read while ReadGeneral's
  // callback processes events.
  timer_.stop();
  if (readAll() != 0) {
    // One message, then on-line mode ends.
    ui_->ONLINE->setChecked(false);
    setOnline(false);
    return;
  }
  // The user may have closed the window or left on-line mode during the read.
  if (isVisible() && ui_->ONLINE->isChecked()) timer_.start();
}

// Speed objects are shown in the current unit through SpeedText and stepsPerRevolution_. Others
// are shown as plain decimal.
QString TDirect_CMD::textOf(D object, int32_t value) const {
  return DirectObjectInfoOf(object).speed ? SpeedText(value, rpm(), stepsPerRevolution_)
                                          : QString::number(value);
}

void TDirect_CMD::confirm(QLineEdit* edit, D object, int32_t value) {
  const QString text = textOf(object, value);
  edit->setText(text);
  confirmed_[edit] = {text, value};
}

// Puts back the last confirmed text, or "----" for a field never confirmed.
void TDirect_CMD::restore(QLineEdit* edit) {
  const auto known = confirmed_.constFind(edit);
  edit->setText(known != confirmed_.cend() ? known->text : QStringLiteral("----"));
}

bool TDirect_CMD::untouched(QLineEdit* edit) const {
  const auto known = confirmed_.constFind(edit);
  return known != confirmed_.cend() && known->text == edit->text();
}

void TDirect_CMD::showField(D object, const std::optional<int32_t>& value) {
  const DirectObjectInfo& info = DirectObjectInfoOf(object);
  if (info.control == nullptr) return;
  QLineEdit* edit = field(QLatin1String(info.control));
  if (edit == nullptr) return;
  // A missing value drops the confirmation, so the field's text is parsed the next time it is
  // written.
  if (!value) {
    edit->setText(QStringLiteral("????"));
    confirmed_.remove(edit);
    return;
  }
  confirm(edit, object, *value);
}

// `generalTab` decides what WorkingSettings drives: the gear caption on the General and gear
// pages, the feedback check box on the Feedback page.
void TDirect_CMD::showReadout(const DirectReadout& readout, bool generalTab) {
  const DirectDevice dev = device();
  for (const auto& [object, value] : readout.values) {
    switch (object) {
      case D::StepAngle: {
        // value_or(0) only keeps the computation defined. A missing value still gives row -1.
        const auto code = static_cast<uint16_t>(value.value_or(0) & 0xFFFF);
        stepIndex_ = value ? StepIndexOf(code, dev.varello) : -1;
        ui_->MTSTEPA->setCurrentIndex(stepIndex_);
        // A code with no row (0 stands for 65536 steps) is a setting of its own: shown, kept.
        ui_->MTSTEPA->setPlaceholderText(value ? QString::number(code) : QString());
        break;
      }
      case D::WorkingSettings:
        if (!value) break;
        if (generalTab) {
          ui_->BtnGearMode->setText((*value & kElectricGearBit) != 0 ? "ON" : "OFF");
        } else {
          ui_->FDB_ENABLE->setChecked((*value & kFeedbackEnableBit) != 0);
        }
        break;
      case D::WorkingSettingsExt:
        if (value) ui_->I2T_PROT_EN->setChecked((*value & kI2tProtectionBit) != 0);
        break;
      case D::Counter0:
      case D::Counter1: {
        QComboBox* box = object == D::Counter0 ? ui_->COUNTER_CFG_0 : ui_->COUNTER_CFG_1;
        // A value outside the list's rows, e.g. 3 with two items, shows no row.
        box->setCurrentIndex(value && *value >= 0 && *value < box->count() ? *value : -1);
        break;
      }
      case D::Master:
        if (value) ui_->MOT_ENABLE->setChecked((*value & kMotorEnableBit) != 0);
        break;
      case D::FeedbackSettings:
        ui_->FDBSET_TYPE->setCurrentIndex(value ? FeedbackTypeIndex(static_cast<uint32_t>(*value))
                                                : 0);
        break;
      default:
        showField(object, value);
    }
  }
}

// ---- reads ----

int TDirect_CMD::readAll() {
  const DirectDevice dev = device();
  QWidget* page = ui_->PageControl1->currentWidget();
  DirectReadout readout;
  // The gear tab counts as general here as well.
  const bool general = page != ui_->TabFeedback && page != ui_->TabI2T;
  if (page == ui_->TabFeedback) {
    readout = ReadFeedback(state_.master, node(), dev);
  } else if (page == ui_->TabI2T) {
    readout = ReadI2t(state_.master, node(), dev);
  } else {
    readout = ReadGeneral(state_.master, node(), dev, state_.link.OfflineMode, stepsPerRevolution_,
                          [] { QCoreApplication::processEvents(); });
  }
  showReadout(readout, general);
  if (!readout.ok) {
    error(kUnableRead);
    return 1;
  }
  return 0;
}

int TDirect_CMD::readElectricGear() {
  const DirectReadout readout = ReadElectricGear(state_.master, node(), device());
  showReadout(readout, true);
  if (!readout.ok) {
    error(kUnableRead);
    return 1;
  }
  return 0;
}

// ---- writes ----

std::optional<int32_t> TDirect_CMD::parseField(D object, const QString& text) {
  const TypedNumber typed = ParseDirectValue(object, text, rpm(), stepsPerRevolution_);
  if (!typed) {
    error(QString::fromStdString(typed.message));
    return std::nullopt;
  }
  return static_cast<int32_t>(*typed);
}

std::optional<int32_t> TDirect_CMD::valueOf(D object) {
  QLineEdit* edit = field(QLatin1String(DirectObjectInfoOf(object).control));
  // An unchanged field writes its exact confirmed value. A speed shown rounded in one unit goes
  // back to the drive unchanged.
  if (untouched(edit)) return confirmed_.value(edit).value;
  return parseField(object, edit->text());
}

int TDirect_CMD::writeField(D object, int32_t value) {
  if (WriteDirectObject(state_.master, node(), device().kind, object, value) != 0) {
    error(kUnableWrite);
    return 1;
  }
  // After the write, the field's text counts as untouched.
  confirm(field(QLatin1String(DirectObjectInfoOf(object).control)), object, value);
  return 0;
}

int TDirect_CMD::writeGeneral() {
  const DirectDevice dev = device();
  std::vector<D> order = {D::MinCurrent, D::MaxCurrent, D::BoostCurrent};
  // Nominal current is written only on a varello drive, in this position of the order.
  if (dev.varello) order.push_back(D::NominalCurrent);
  for (D object : {D::Acceleration, D::Deceleration, D::MinVelocity, D::MaxVelocity,
                   D::ProfileVelocity, D::Position}) {
    order.push_back(object);
  }
  // Every field must hold a value of its object before anything goes to the drive.
  std::vector<std::pair<D, int32_t>> values;
  for (D object : order) {
    const auto value = valueOf(object);
    if (!value) return 1;
    values.emplace_back(object, *value);
  }
  for (size_t i = 0; i < values.size(); ++i) {
    if (writeField(values[i].first, values[i].second) != 0) {
      // What was not written shows what the drive still has.
      for (size_t j = i; j < values.size(); ++j)
        restore(field(QLatin1String(DirectObjectInfoOf(values[j].first).control)));
      return 1;
    }
  }
  // No row chosen: the drive keeps its step code (0, 65536 steps, has no row of its own).
  const int row = ui_->MTSTEPA->currentIndex();
  if (row < 0) return 0;
  if (WriteDirectObject(state_.master, node(), dev.kind, D::StepAngle,
                        StepTable(dev.varello)[static_cast<size_t>(row)].code) != 0) {
    // The list goes back to the last row the drive had accepted.
    ui_->MTSTEPA->setCurrentIndex(stepIndex_);
    error(kUnableWrite);
    return 1;
  }
  stepIndex_ = row;
  return 0;
}

int TDirect_CMD::writeElectricGear() {
  const DirectDevice dev = device();
  // Counters are written only on boards that are not otherBoard(), and the second one only when
  // the drive is not n682(). A write failure skips the re-read.
  if (!dev.otherBoard()) {
    const auto writeCounter = [&](D object, QComboBox* box) {
      if (box->currentIndex() < 0) return 0;  // nothing chosen, nothing to send
      return WriteDirectObject(state_.master, node(), dev.kind, object, box->currentIndex());
    };
    if (writeCounter(D::Counter0, ui_->COUNTER_CFG_0) != 0 ||
        (!dev.n682() && writeCounter(D::Counter1, ui_->COUNTER_CFG_1) != 0)) {
      error(kUnableWrite);
      return 1;
    }
  }
  // The re-read shows what the drive now holds, with its own read error.
  return readElectricGear();
}

void TDirect_CMD::counterChosen(int counter, int index) {
  const DirectDevice dev = device();
  // An n682 drive has no second counter, so its choice sends nothing.
  if (counter == 1 && dev.n682()) return;
  if (WriteDirectObject(state_.master, node(), dev.kind, counter == 0 ? D::Counter0 : D::Counter1,
                        index) != 0) {
    error(kUnableWrite);
    return;
  }
  readElectricGear();
}

int TDirect_CMD::toggleElectricGear() {
  const DirectDevice dev = device();
  // Read first so that every bit other than kElectricGearBit goes back as the drive had it.
  const auto value = ReadDirectObject(state_.master, node(), dev.kind, D::WorkingSettings);
  if (!value) {
    error(kUnableRead);
    return 1;
  }
  // The caption picks the direction: "OFF" turns the gear on, any other caption turns it off.
  const bool on = ui_->BtnGearMode->text() == "OFF";
  const auto word =
      static_cast<uint16_t>(on ? (*value | kElectricGearBit) : (*value & ~kElectricGearBit));
  if (WriteDirectObject(state_.master, node(), dev.kind, D::WorkingSettings, word) != 0) {
    // The drive kept its mode, and so does the caption.
    error(kUnableWrite);
    return 1;
  }
  ui_->BtnGearMode->setText(on ? "ON" : "OFF");
  return 0;
}

void TDirect_CMD::toggleBit(D object, uint16_t mask, bool set, bool reportRead) {
  QCheckBox* box = object == D::Master            ? ui_->MOT_ENABLE
                   : object == D::WorkingSettings ? ui_->FDB_ENABLE
                                                  : ui_->I2T_PROT_EN;
  // Only the bits in `mask` change: set to all ones or all zeros.
  switch (ChangeBits(state_.master, node(), device().kind, object, mask, set ? mask : 0)) {
    case BitsResult::Done:
      return;
    case BitsResult::ReadFailed:
      if (reportRead) error(kUnableRead);
      break;
    case BitsResult::WriteFailed:
      error(kUnableWrite);
      break;
  }
  // Every path that reaches here failed, so the box goes back to its state before the click.
  box->setChecked(!set);  // the drive did not take it
}

void TDirect_CMD::feedbackTypeChosen(int index) {
  // The type is the low four bits, which take the row index. A failed read stays silent.
  const BitsResult result = ChangeBits(state_.master, node(), device().kind, D::FeedbackSettings,
                                       0x000F, static_cast<uint16_t>(index));
  if (result == BitsResult::Done) return;
  if (result == BitsResult::WriteFailed) error(kUnableWrite);
  ui_->FDBSET_TYPE->setCurrentIndex(-1);  // what the drive has is not known
}

void TDirect_CMD::stepAngleChosen(int index) {
  const DirectDevice dev = device();
  const auto table = StepTable(dev.varello);
  // Guards the table lookup against an index without a row.
  if (index < 0 || static_cast<size_t>(index) >= table.size()) return;
  if (WriteDirectObject(state_.master, node(), dev.kind, D::StepAngle,
                        table[static_cast<size_t>(index)].code) != 0) {
    ui_->MTSTEPA->setCurrentIndex(stepIndex_);
    error(kUnableWrite);
    return;
  }
  stepIndex_ = index;
}

int TDirect_CMD::enterField(const QString& control) {
  const auto object = ObjectOfControl(control);
  QLineEdit* edit = field(control);
  // Only general fields not made read-only by on-line mode take Enter. Other fields ignore it and
  // report success.
  if (!object || edit == nullptr || !Contains(kEditableGeneral, *object) || edit->isReadOnly())
    return 0;
  const auto value = valueOf(*object);
  // A failed parse or write puts back the last confirmed text.
  if (!value || writeField(*object, *value) != 0) {
    restore(edit);
    return 1;
  }
  return 0;
}

int TDirect_CMD::editField(const QString& control) {
  const auto object = ObjectOfControl(control);
  QLineEdit* edit = field(control);
  if (!object || edit == nullptr ||
      (!Contains(kEditableGeneral, *object) && !Contains(kDoubleClickOnly, *object))) {
    return 0;
  }
  const QString before = edit->text();
  const auto answer =
      state_.prompter().inputText("Update Value", "Insert Item New Value", before, false);
  // Cancelling the box, or keeping its text unchanged, writes nothing.
  if (!answer || *answer == before) return 0;
  const auto value = parseField(*object, *answer);
  if (!value) return 1;
  return writeField(*object, *value);
}

int TDirect_CMD::resetDrive() {
  if (!state_.prompter().askYesNo("Warning", "Are you sure to reset Drive?", PromptIcon::Warning))
    return 0;
  const uint16_t reset = drive::kCommandResetDrive;
  // The result of the write is not checked. The wait follows in any case.
  state_.master.WriteNWords(node(), drive::kCommandRegister, 1, &reset);
  state_.delays.busyWait(kDirectResetWaitMs);
  return 0;
}

// ---- move and stop ----

int32_t TDirect_CMD::stopSteps(uint16_t code, QString& note) {
  // Every valid number becomes the fallback for later stops. For example, with "abc" typed and 200
  // last valid, a stop type that takes steps goes out with 200 and a note.
  const QString text = ui_->Stop_Par1->text();
  // An empty field stands for 0: a plain stop needs no steps.
  if (text.trimmed().isEmpty()) return lastStopSteps_ = 0;
  const TypedNumber typed = ParseTypedNumber(text.toStdString(), StopStepsField());
  if (typed) return lastStopSteps_ = static_cast<int32_t>(*typed);
  // A stop is never held back by its field: the types that take steps go with the last
  // number the field held, and say so; the others ignore the parameter.
  if (StopTakesSteps(code)) {
    note = QStringLiteral("%1 The stop went out with %2 steps, the last valid value.")
               .arg(QString::fromStdString(typed.message))
               .arg(lastStopSteps_);
  }
  return lastStopSteps_;
}

// Keeps the fallback current from valid edits even when no stop is sent.
void TDirect_CMD::stopStepsEdited() {
  const TypedNumber typed =
      ParseTypedNumber(ui_->Stop_Par1->text().toStdString(), StopStepsField());
  if (typed) lastStopSteps_ = static_cast<int32_t>(*typed);
}

int TDirect_CMD::sendCommand(bool moving) {
  QComboBox* type = moving ? ui_->Mov_Par0 : ui_->Stop_Par0;
  // Cleared first, so an earlier note disappears even when this command fails.
  ui_->StatusLine->clear();
  if (type->currentIndex() < 0) {
    state_.prompter().message(
        "System Message", moving ? "Select a movement type first!" : "Select a stop type first!",
        PromptIcon::Warning);
    return 1;
  }
  const auto& types = moving ? kMoveTypes : kStopTypes;
  const uint16_t code = types[static_cast<size_t>(type->currentIndex())].code;
  int32_t parameter = 0;
  QString note;
  if (moving) {
    // A free move needs no steps: an empty field stands for 0.
    const QString text = ui_->Mov_Par1->text();
    if (!text.trimmed().isEmpty()) {
      const TypedNumber typed = ParseTypedNumber(text.toStdString(), MoveStepsField());
      if (!typed) {
        error(QString::fromStdString(typed.message));
        return 1;
      }
      parameter = static_cast<int32_t>(*typed);
    }
  } else {
    parameter = stopSteps(code, note);
  }
  if (SendDirectCommand(state_.master, node(), device().kind, moving, code, parameter) != 0) {
    error(kUnableSend);
    return 1;
  }
  // The note appears only after the command went out.
  ui_->StatusLine->setText(note);
  return 0;
}

int TDirect_CMD::move() {
  return sendCommand(true);
}

int TDirect_CMD::stop() {
  return sendCommand(false);
}

void TDirect_CMD::speedUnitChanged() {
  ui_->GroupSpeeds->setTitle(rpm() ? "Profile Speeds (RPM)" : "Profile Speeds (Hz)");
  // What is shown follows the unit at once, so that Enter and Write All never read a figure
  // in the other unit: a value the drive confirmed from its exact value, a typed one from its
  // text in the unit it was typed in (a typo stays as typed).
  for (D object : {D::MinVelocity, D::MaxVelocity, D::ProfileVelocity, D::VelocityActual}) {
    QLineEdit* edit = field(QLatin1String(DirectObjectInfoOf(object).control));
    if (untouched(edit)) {
      confirm(edit, object, confirmed_.value(edit).value);
    } else if (const TypedNumber typed =
                   ParseDirectValue(object, edit->text(), !rpm(), stepsPerRevolution_)) {
      edit->setText(textOf(object, static_cast<int32_t>(*typed)));
    }
  }
}

bool TDirect_CMD::eventFilter(QObject* watched, QEvent* event) {
  auto* edit = qobject_cast<QLineEdit*>(watched);
  // Double click and Enter are consumed even when editField or enterField found nothing to do, so
  // the line edit never sees them.
  if (edit != nullptr && event->type() == QEvent::MouseButtonDblClick) {
    editField(edit->objectName());
    return true;
  }
  if (edit != nullptr && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      enterField(edit->objectName());
      return true;
    }
  }
  return ToolWindow::eventFilter(watched, event);
}

}  // namespace tessar
