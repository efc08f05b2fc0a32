/*
 * Drives the DSP402 profile window. The constructor fills the drop-downs and bit captions from the
 * Dsp402 tables and wires every button. Each action reads or writes object-dictionary entries
 * through objects_, which sits on access_, built from the application's master and link. Reads
 * come back through readAll callbacks that fill the widgets in the order of their address list.
 * Most writes end with a short wait and a fresh read of control and status, so the window shows
 * what the drive took. controlWord_ is shared by the bit boxes, the transitions and the sends, and
 * the updating_ flag keeps the window's own box changes from rewriting it.
 */
#include "motion/TForm_DSP402.h"

#include <QCheckBox>
#include <QEvent>
#include <QLineEdit>

#include "app/AppState.h"
#include "ui_TForm_DSP402.h"

namespace tessar {

namespace {

// The wait in milliseconds between a single write and the read-back that shows its effect.
constexpr int kSettleMs = 100;
// The most lines the object-dictionary history keeps; older ones drop off the bottom.
constexpr int kHistoryLines = 20;
// The tabs read every time the window opens, in this order ("Velocity Mode" and "Touch
// Probes" only on demand).
const char* const kTabsReadOnOpening[] = {"Factor",          "Homing",       "Position",
                                          "ProfileVelocity", "Interpolated", "Settings"};

// Rich-text tooltip for the touch probe function field, laying out the bits of 60B8h.
const char* const kTouchProbeFunctionPicture =
    "<b>60B8h - Touch probe function</b><table>"
    "<tr><td>bit 0</td><td>touch probe 1: 0 off, 1 on</td></tr>"
    "<tr><td>bit 1</td><td>0 first event only, 1 continuous</td></tr>"
    "<tr><td>bits 2-3</td><td>trigger: 00 input, 01 zero pulse, 10 source 60D0h.1</td></tr>"
    "<tr><td>bit 4</td><td>sample on the positive edge</td></tr>"
    "<tr><td>bit 5</td><td>sample on the negative edge</td></tr>"
    "<tr><td>bits 8-13</td><td>the same for touch probe 2 (source 60D0h.2)</td></tr>"
    "</table>";
// The same for the touch probe status field, 60B9h.
const char* const kTouchProbeStatusPicture =
    "<b>60B9h - Touch probe status</b><table>"
    "<tr><td>bit 0</td><td>touch probe 1 on</td></tr>"
    "<tr><td>bit 1</td><td>positive edge stored (60BAh)</td></tr>"
    "<tr><td>bit 2</td><td>negative edge stored (60BBh)</td></tr>"
    "<tr><td>bit 8</td><td>touch probe 2 on</td></tr>"
    "<tr><td>bit 9</td><td>positive edge stored (60BCh)</td></tr>"
    "<tr><td>bit 10</td><td>negative edge stored (60BDh)</td></tr>"
    "</table>";

}  // namespace

TForm_DSP402::TForm_DSP402(AppState& state, QWidget* parent)
    : ToolWindow(parent),
      state_(state),
      ui_(std::make_unique<Ui::TForm_DSP402>()),
      access_(state.master, state.link),
      objects_(access_, state.link) {
  // The widgets must exist before the tables fill them and findChild can look them up.
  ui_->setupUi(this);
  for (const ComboItem& item : kModeItems)
    ui_->MOP->addItem(item.text);
  for (const ComboItem& item : kQuickStopItems)
    ui_->QSOC->addItem(item.text);
  for (const ComboItem& item : kSensorSelectionItems)
    ui_->SSC->addItem(item.text);
  for (const Transition& transition : kTransitions)
    ui_->StateTrans->addItem(transition.name);
  // No item is selected until the first read, so an unread drop-down makes the sends refuse rather
  // than write some default.
  ui_->MOP->setCurrentIndex(-1);
  ui_->QSOC->setCurrentIndex(-1);
  ui_->SSC->setCurrentIndex(-1);
  // The sixteen boxes of each word are found by name (CWB0..CWB15, SWB0..SWB15). Each control box
  // toggle recomputes the control word unless the window itself is setting the boxes.
  for (int bit = 0; bit < 16; ++bit) {
    controlBit(bit)->setText(kControlBitNames[bit]);
    statusBit(bit)->setText(kStatusBitNames[bit]);
    connect(controlBit(bit), &QCheckBox::toggled, this, [this] { controlBoxClicked(); });
  }
  // The state diagram labels are optional: a missing StateBox label is skipped here and in
  // showState.
  for (int s = 0; s < kStateCount; ++s) {
    if (auto* box = findChild<QLabel*>(QString("StateBox%1").arg(s)))
      box->setText(DriveStateBoxText(s));
  }
  // State 0 is lit until a status word has been read.
  showState(0);
  ui_->Edit12->setToolTip(kTouchProbeFunctionPicture);
  ui_->Edit13->setToolTip(kTouchProbeStatusPicture);
  // Double clicks on these three fields are taken by eventFilter.
  for (QLineEdit* edit : {ui_->Edit5, ui_->Edit34, ui_->Edit77})
    edit->installEventFilter(this);

  connect(ui_->Refresh_ControlStatus, &QPushButton::clicked, this,
          [this] { refreshControlStatus(); });
  connect(ui_->Send_ControlStatus, &QPushButton::clicked, this, [this] { sendControlStatus(); });
  connect(ui_->BtnStateTrans, &QPushButton::clicked, this, [this] { applyTransition(); });
  connect(ui_->BtnMode, &QPushButton::clicked, this, [this] { writeMode(); });
  connect(ui_->BtnQSOC, &QPushButton::clicked, this, [this] { writeQuickStopOption(); });
  connect(ui_->BtnSSC, &QPushButton::clicked, this, [this] { writeSensorSelection(); });
  // Each tab's buttons are found by the names Refresh_<key> and Send_<key>, and a tab without one
  // simply lacks that action. The lambdas keep a pointer into the ParamTabs() table, so that table
  // must outlive the window.
  for (const ParamTab& tab : ParamTabs()) {
    const ParamTab* t = &tab;
    auto* refresh = findChild<QPushButton*>(QString("Refresh_") + tab.key);
    auto* send = findChild<QPushButton*>(QString("Send_") + tab.key);
    if (refresh) connect(refresh, &QPushButton::clicked, this, [this, t] { refreshTab(*t); });
    if (send) connect(send, &QPushButton::clicked, this, [this, t] { sendTab(*t); });
  }
  // Pressing Enter in the address field reads, just as the Read button does.
  connect(ui_->OD_READ, &QPushButton::clicked, this, [this] { readDictionaryEntry(); });
  connect(ui_->OD_ADDRESS, &QLineEdit::returnPressed, this, [this] { readDictionaryEntry(); });
  connect(ui_->OD_WRITE, &QPushButton::clicked, this, [this] { writeDictionaryEntry(); });
  // Both words show 0 with their captions until the first read.
  showControlWord(0);
  showStatusWord(0);
}

TForm_DSP402::~TForm_DSP402() = default;

void TForm_DSP402::aboutToOpen() {
  // Nothing is read while no drive is connected, and the fields keep what they showed.
  if (!state_.link.DriveConnected) return;
  refreshControlStatus();
  // Control and status come first, then the listed tabs. A key with no tab is skipped, and each
  // failing read gives its own message.
  for (const char* key : kTabsReadOnOpening) {
    if (const ParamTab* tab = FindParamTab(key)) refreshTab(*tab);
  }
}

// The box for a control word bit, looked up by its object name.
QCheckBox* TForm_DSP402::controlBit(int bit) const {
  return findChild<QCheckBox*>(QString("CWB%1").arg(bit));
}

QCheckBox* TForm_DSP402::statusBit(int bit) const {
  return findChild<QCheckBox*>(QString("SWB%1").arg(bit));
}

QLineEdit* TForm_DSP402::field(const char* name) const {
  return findChild<QLineEdit*>(name);
}

void TForm_DSP402::error(const QString& text) {
  state_.prompter().message("System Message", text, PromptIcon::Error);
}

// ---- control word, status word, state ----

void TForm_DSP402::showControlWord(uint16_t word) {
  // The flag makes controlBoxClicked ignore the toggles this loop causes. Without it, showing
  // 0x000F, the first toggle would recompute controlWord_ from boxes that are still half old.
  updating_ = true;
  for (int bit = 0; bit < 16; ++bit)
    controlBit(bit)->setChecked((word >> bit & 1) != 0);
  updating_ = false;
  ui_->GroupControlWord->setTitle(ControlWordCaption(word));
}

uint16_t TForm_DSP402::controlWordFromBoxes() const {
  uint16_t word = 0;
  for (int bit = 0; bit < 16; ++bit) {
    // For example, boxes 0, 1, 2 and 3 checked give 0x000F.
    if (controlBit(bit)->isChecked()) word = static_cast<uint16_t>(word | 1u << bit);
  }
  return word;
}

void TForm_DSP402::controlBoxClicked() {
  if (updating_) return;
  // A click by hand changes only controlWord_ and the caption; nothing reaches the drive until a
  // send.
  controlWord_ = controlWordFromBoxes();
  ui_->GroupControlWord->setTitle(ControlWordCaption(controlWord_));
}

void TForm_DSP402::showStatusWord(uint16_t word) {
  // statusWord_ is kept for lastStatusWord. The state is decoded from the same word and lit on the
  // diagram.
  statusWord_ = word;
  for (int bit = 0; bit < 16; ++bit)
    statusBit(bit)->setChecked((word >> bit & 1) != 0);
  ui_->GroupStatusWord->setTitle(StatusWordCaption(word));
  showState(DecodeDriveState(word));
}

void TForm_DSP402::showState(int state) {
  ui_->Edit4->setText(DriveStateName(state));
  for (int s = 0; s < kStateCount; ++s) {
    // Only the current state's label is coloured; every other label loses its colour.
    if (auto* box = findChild<QLabel*>(QString("StateBox%1").arg(s)))
      box->setStyleSheet(s == state ? "background-color: lime;" : QString());
  }
}

void TForm_DSP402::showModeDisplay(uint32_t value) {
  // Only the low byte counts, taken as signed: a value of 0xFF reads as -1.
  modeDisplay_ = static_cast<int8_t>(value & 0xFF);
  ui_->MOPD->setText(ModeDisplayText(value));
  // Control bits 4-6 and status bits 10, 12 and 13 are renamed for the mode the drive reports, not
  // for the mode selected in the drop-down.
  const ModeCaptions& captions = CaptionsForMode(static_cast<int8_t>(modeDisplay_));
  statusBit(10)->setText("Target Reached");
  for (int i = 0; i < 3; ++i)
    controlBit(4 + i)->setText(captions.control[i]);
  statusBit(10)->setText(captions.status[0]);
  statusBit(12)->setText(captions.status[1]);
  statusBit(13)->setText(captions.status[2]);
}

int TForm_DSP402::refreshControlStatus() {
  // The callback's step numbers follow the order of kControlStatusReads, so any change to that
  // table's order needs the same change in the switch.
  const std::vector<ObjectAddress> reads(std::begin(kControlStatusReads),
                                         std::end(kControlStatusReads));
  // readAll hands each value read to the callback with its step. Its result is non-zero when reads
  // failed, and it is returned unchanged.
  const int failed = objects_.readAll(reads, [this](size_t step, uint32_t value) {
    switch (step) {
      case 0:
        // The mode is kept as a signed byte, as in showModeDisplay, and the drop-down takes the
        // item for it.
        mode_ = static_cast<int8_t>(value & 0xFF);
        ui_->MOP->setCurrentIndex(ItemForValue(kModeItems, mode_));
        break;
      case 1:
        // Stored before the boxes are shown, so a transition starts from the drive's word.
        controlWord_ = static_cast<uint16_t>(value);
        showControlWord(controlWord_);
        break;
      case 2:
        ui_->QSOC->setCurrentIndex(ItemForValue(kQuickStopItems, static_cast<int16_t>(value)));
        break;
      case 3:
        ui_->SSC->setCurrentIndex(SensorSelectionItem(value));
        break;
      case 4:
        showModeDisplay(value);
        break;
      case 5:
        showStatusWord(static_cast<uint16_t>(value));
        break;
      case 6:
        // Shown as signed 32-bit: 0xFFFFFFFF shows as -1.
        ui_->Edit3->setText(QString::number(static_cast<int32_t>(value)));
        break;
      case 7:
        ui_->Edit30->setText(QString::number(static_cast<int32_t>(value)));
        break;
      default:
        break;
    }
  });
  // One message covers the whole read, however many entries failed.
  if (failed != 0) error("Unable to read data!");
  return failed;
}

int TForm_DSP402::sendControlStatus() {
  // Each drop-down gives its value, or nothing when no item is selected.
  const auto mode = SelectedValue(kModeItems, ui_->MOP->currentIndex());
  // The boxes' word is what gets sent, and the caption follows it even when the send stops below.
  controlWord_ = controlWordFromBoxes();
  ui_->GroupControlWord->setTitle(ControlWordCaption(controlWord_));
  const auto quickStop = SelectedValue(kQuickStopItems, ui_->QSOC->currentIndex());
  const auto sensor = SelectedValue(kSensorSelectionItems, ui_->SSC->currentIndex());
  // A drop-down without a selection has no value to send: nothing is written.
  if (!mode || !quickStop || !sensor) {
    error("Unable to write data!");
    return 1;
  }
  // The entries are written in this order: mode (6060h), control word (6040h), quick stop option
  // (605Ah), sensor selection (606Ah). If writeAll fails, nothing is read back and the fields keep
  // what was entered.
  if (objects_.writeAll({{{0x6060, 0}, static_cast<uint32_t>(*mode)},
                         {{0x6040, 0}, controlWord_},
                         {{0x605A, 0}, static_cast<uint32_t>(*quickStop)},
                         {{0x606A, 0}, static_cast<uint32_t>(*sensor)}}) != 0) {
    error("Unable to write data!");
    return 1;
  }
  // The read-back's result becomes the send's result.
  return refreshControlStatus();
}

int TForm_DSP402::applyTransition() {
  // With no row selected (-1), the method returns 1 without a message.
  const int row = ui_->StateTrans->currentIndex();
  if (row < 0 || row >= static_cast<int>(kTransitions.size())) return 1;
  // The transition is applied to controlWord_ as last read, sent or clicked, not to a word read
  // again from the drive.
  controlWord_ = ApplyTransition(kTransitions[static_cast<size_t>(row)], controlWord_);
  if (objects_.write({0x6040, 0}, controlWord_) != 0) {
    error("Unable to write Control Word!");
    return 1;
  }
  // The boxes show the new word only after the drive took it; on failure they keep the old one.
  showControlWord(controlWord_);
  // The wait gives the drive time before the read, so the status word can show the state reached.
  state_.delays.wait(kSettleMs, true);
  return refreshControlStatus();
}

int TForm_DSP402::writeMode() {
  const auto mode = SelectedValue(kModeItems, ui_->MOP->currentIndex());
  // The boxes are recorded in controlWord_ even though only the mode is written, so a later
  // transition starts from them.
  controlWord_ = controlWordFromBoxes();
  // No selection and a failed write give the same message.
  if (!mode || objects_.write({0x6060, 0}, static_cast<uint32_t>(*mode)) != 0) {
    error("Unable to write Modes of Operation!");
    return 1;
  }
  state_.delays.wait(kSettleMs, true);
  return refreshControlStatus();
}

int TForm_DSP402::writeQuickStopOption() {
  const auto code = SelectedValue(kQuickStopItems, ui_->QSOC->currentIndex());
  if (!code || objects_.write({0x605A, 0}, static_cast<uint32_t>(*code)) != 0) {
    error("Unable to write data!");
    return 1;
  }
  state_.delays.wait(kSettleMs, true);
  return refreshControlStatus();
}

int TForm_DSP402::writeSensorSelection() {
  const auto code = SelectedValue(kSensorSelectionItems, ui_->SSC->currentIndex());
  if (!code || objects_.write({0x606A, 0}, static_cast<uint32_t>(*code)) != 0) {
    error("Unable to write data!");
    return 1;
  }
  state_.delays.wait(kSettleMs, true);
  return refreshControlStatus();
}

// ---- parameter tabs ----

int TForm_DSP402::refreshTab(const ParamTab& tab) {
  // There is one read per field, in tab.fields order, so the callback's index is the field's
  // position.
  std::vector<ObjectAddress> reads;
  for (const ParamField& f : tab.fields)
    reads.push_back({f.index, f.subindex});
  const int failed = objects_.readAll(reads, [this, &tab](size_t i, uint32_t value) {
    const ParamField& f = tab.fields[i];
    // A field not found on the form is still read, but its value is not shown.
    if (QLineEdit* edit = field(f.field)) edit->setText(FormatParam(f, value));
  });
  if (failed != 0) error("Unable to read data!");
  return failed;
}

std::optional<uint32_t> TForm_DSP402::typedValue(const ParamField& f, QLineEdit& edit) {
  const EntryValue value = ParseParam(f, edit.text());
  if (!value) {
    // The faulty field is focused and selected so it can be retyped at once.
    edit.setFocus();
    edit.selectAll();
    error(QString::fromStdString(value.message));
    return std::nullopt;
  }
  return *value;
}

int TForm_DSP402::sendTab(const ParamTab& tab) {
  // Every field is read before the first write: one that holds no value of its entry stops
  // the send before anything reaches the drive.
  std::vector<std::pair<const ParamField*, uint32_t>> values;
  for (const ParamField& f : tab.fields) {
    // Fields that are not written, and fields absent from the form, are passed over.
    if (!f.written) continue;
    QLineEdit* edit = field(f.field);
    if (edit == nullptr) continue;
    const auto value = typedValue(f, *edit);
    if (!value) return 1;
    values.emplace_back(&f, *value);
  }
  for (const auto& [f, value] : values) {
    // The writes go one by one. A failure stops the rest, and the entries written before it stay
    // written.
    if (objects_.write({f->index, f->subindex}, value) != 0) {
      error("Unable to write data!");
      return 1;
    }
  }
  // Tabs that ask for it are read back, and the result of that read is returned.
  if (tab.refreshAfterSend) return refreshTab(tab);
  // No read-back: the fields show the values as they went.
  for (const auto& [f, value] : values)
    field(f->field)->setText(FormatParam(*f, value));
  return 0;
}

// ---- double clicks ----

bool TForm_DSP402::eventFilter(QObject* watched, QEvent* event) {
  // Each of the three fields takes its double click here and reports it handled, so the line
  // edit's own double-click action does not run. Other events pass on.
  if (event->type() == QEvent::MouseButtonDblClick) {
    if (watched == ui_->Edit5) {
      editTargetPosition();
      return true;
    }
    if (watched == ui_->Edit34) {
      editTargetVelocity();
      return true;
    }
    // A double click on this field sends what it already holds, with no prompt.
    if (watched == ui_->Edit77) {
      sendVelocityTarget();
      return true;
    }
  }
  return ToolWindow::eventFilter(watched, event);
}

void TForm_DSP402::editTargetPosition() {
  const QString text = ui_->Edit5->text();
  // The box starts with the shown text. Cancelling, or leaving the text unchanged, writes nothing.
  const auto answer = state_.prompter().inputText("Update Value", "Insert Item New Value", text);
  if (!answer || *answer == text) return;
  // The target position is the first field of the Position tab.
  const ParamField& f = FindParamTab("Position")->fields[0];
  const EntryValue value = ParseParam(f, *answer);
  if (!value) {
    error(QString::fromStdString(value.message));
    return;
  }
  // The field shows the parsed entry as FormatParam renders it, which can differ from the text
  // typed.
  ui_->Edit5->setText(FormatParam(f, *value));
  if (objects_.write({f.index, f.subindex}, *value) != 0) error("Unable to write data!");
}

void TForm_DSP402::editTargetVelocity() {
  const QString text = ui_->Edit34->text();
  const auto answer = state_.prompter().inputText("Update Value", "Insert Item New Value", text);
  if (!answer || *answer == text) return;
  const ParamField& f = FindParamTab("ProfileVelocity")->fields[0];
  const EntryValue value = ParseParam(f, *answer);
  if (!value) {
    error(QString::fromStdString(value.message));
    return;
  }
  // Here the field changes only after the drive took the value.
  if (objects_.write({f.index, f.subindex}, *value) != 0) {
    error("Unable to write data!");
    return;
  }
  ui_->Edit34->setText(FormatParam(f, *value));
}

void TForm_DSP402::sendVelocityTarget() {
  // The first field of the Velocity tab. When Edit77 holds no value, typedValue gives the message
  // and nothing is written.
  const ParamField& f = FindParamTab("Velocity")->fields[0];
  const auto value = typedValue(f, *ui_->Edit77);
  if (value && objects_.write({f.index, f.subindex}, *value) != 0) error("Unable to write data!");
}

// ---- object dictionary page ----

void TForm_DSP402::addHistory(const QString& line) {
  // The newest line goes on top.
  ui_->OD_HISTORY->insertItem(0, line);
  // takeItem hands the item back unowned, hence the delete. The list never holds more than
  // kHistoryLines lines.
  while (ui_->OD_HISTORY->count() > kHistoryLines)
    delete ui_->OD_HISTORY->takeItem(ui_->OD_HISTORY->count() - 1);
}

int TForm_DSP402::readDictionaryEntry() {
  // The address is typed as in 6041:00. On a parse failure nothing is read and no history line is
  // added.
  const auto address = ParseObjectAddress(ui_->OD_ADDRESS->text().toStdString());
  if (!address) {
    error("Index:Subindex must be hexadecimal, as 6041:00!");
    return 1;
  }
  const QString name = QString::fromStdString(FormatObjectAddress(*address));
  uint32_t value = 0;
  if (objects_.read(*address, value) != 0) {
    addHistory("Read " + name + " failed");
    error("Unable to read data!");
    return 1;
  }
  // The same 32 bits are shown three ways: 0xFFFFFFFF gives 4294967295, -1 and FFFFFFFFH.
  ui_->OD_DEC->setText(QString::number(value));
  ui_->OD_SIGNED->setText(QString::number(static_cast<int32_t>(value)));
  ui_->OD_HEX->setText(QString::asprintf("%08XH", value));
  addHistory(QString::asprintf("Read %s = %u (%08XH)", qPrintable(name), value, value));
  return 0;
}

int TForm_DSP402::writeDictionaryEntry() {
  const auto address = ParseObjectAddress(ui_->OD_ADDRESS->text().toStdString());
  if (!address) {
    error("Index:Subindex must be hexadecimal, as 6041:00!");
    return 1;
  }
  // The value is parsed against what ProfileEntryField gives for this address.
  const EntryValue value =
      ParseEntryValue(ui_->OD_VALUE->text().toStdString(), ProfileEntryField(*address));
  if (!value) {
    error(QString::fromStdString(value.message));
    return 1;
  }
  const QString name = QString::fromStdString(FormatObjectAddress(*address));
  if (objects_.write(*address, *value) != 0) {
    addHistory("Write " + name + " failed");
    error("Unable to write data!");
    return 1;
  }
  // A successful write is logged unsigned and in hex, and nothing is read back.
  addHistory(QString::asprintf("Write %s = %u (%08XH)", qPrintable(name), *value, *value));
  return 0;
}

}  // namespace tessar
