/*
 * Shows and edits the parameters of a drive's capping cycle at the main window's node, and polls
 * its debug values. The constructor builds the fields from the capping tables into the cycle,
 * feedback, settings and debug grids, and every field is tied to a register kept in `parameters_`.
 * "Get from Drive" fills `parameters_` and then `display` copies it into the widgets. "Send to
 * Drive" runs `saveFields` the other way and then writes. While the debug tab is in front, a timer
 * starts one read at a time on a worker thread, and `tickDone` takes the result back on the GUI
 * thread.
 */
#include "motion/TFormCapping.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/AppState.h"
#include "objects/TypedNumber.h"
#include "ui_TFormCapping.h"

namespace tessar {

namespace {

using capping::ParameterField;

// The pause between the end of one debug read and the start of the next, because the timer is
// stopped while a read runs.
constexpr int kDebugRefreshMs = 500;
constexpr const char* kCaption = "System Message";

constexpr const char* kCycleText =
    "<h3>Capping cycle</h3>"
    "<ol>"
    "<li><b>Fast approach</b> at Fast_Speed, Current_Boost to start, then Current_SetPoint, "
    "until Mask_Torque_1.</li>"
    "<li><b>Slow approach</b> at Slow_Speed until Mask_Torque_2.</li>"
    "<li><b>Torque build-up</b> at Stop_Speed while the current climbs to Current_Limit "
    "(or the cap reaches Max_Cap_Turns).</li>"
    "<li><b>Stop</b> for Delay_xStop_Motor.</li>"
    "<li><b>Return</b> of Ret_Cap_Turns.</li>"
    "<li><b>Next cap</b> while Start_Stop_Cycle stays on.</li>"
    "</ol>";

}  // namespace

TFormCapping::TFormCapping(AppState& state, CappingHooks hooks, QWidget* parent)
    : ToolWindow(parent),
      state_(state),
      hooks_(std::move(hooks)),
      ui_(std::make_unique<Ui::TFormCapping>()),
      parameters_(state.master, state.link, state.objects) {
  // The grids, tabs and buttons used below all come from the generated form, so they exist only
  // after this call.
  ui_->setupUi(this);
  setWindowFlag(Qt::Window);
  ui_->CyclePicture->setText(kCycleText);
  // This must run before any `display` call, because `display` reads the field list and the combo
  // and check pointers that it fills.
  buildFields();
  connect(ui_->BtnCycleStart, &QPushButton::clicked, this, &TFormCapping::startCycle);
  connect(ui_->BtnCycleStop, &QPushButton::clicked, this, &TFormCapping::stopCycle);
  connect(ui_->BtnGraphTuning, &QPushButton::clicked, this, &TFormCapping::graphTuning);
  connect(ui_->PageControl1, &QTabWidget::currentChanged, this, [this] { pageChanged(); });
  // The interval is set here, but the timer only starts through `startPolling` once the debug tab
  // is in front.
  pollTimer_.setInterval(kDebugRefreshMs);
  connect(&pollTimer_, &QTimer::timeout, this, [this] { debugTick(); });
}

TFormCapping::~TFormCapping() {
  // These steps stop new ticks from starting, and the join waits for a read that is still running,
  // so the thread never outlives the window.
  pollTimer_.stop();
  polling_ = false;
  if (worker_.joinable()) worker_.join();
}

TFormCapping::Field TFormCapping::addField(QGridLayout* grid, int row, const ParameterField& f,
                                           bool editable) {
  // Fields built with `editable` true stay read-only and change only through a double click and a
  // prompt. The others are left writable, so the user types in them.
  Field field;
  field.reg = f.reg;
  field.editable = editable;
  field.label = new QLabel(f.label);
  field.edit = new QLineEdit;
  field.edit->setObjectName(f.name);
  field.edit->setReadOnly(true);
  field.edit->setMaximumWidth(140);
  field.unit = new QLabel(f.unit);
  if (editable) {
    field.edit->setToolTip("Double click to change value");
    field.edit->installEventFilter(this);
  } else {
    // Typed in place and taken by "&Send to Drive".
    field.edit->setReadOnly(false);
  }
  grid->addWidget(field.label, row, 0);
  grid->addWidget(field.edit, row, 1);
  grid->addWidget(field.unit, row, 2);
  return field;
}

void TFormCapping::addParameterButtons(QWidget* tab, const char* suffix) {
  auto* row = new QHBoxLayout;
  const auto add = [&](const char* text, const char* name, const char* hint, auto action) {
    auto* button = new QPushButton(text);
    // The object names take the tab's suffix, so the three tabs get names such as "BtnGet_Cycle"
    // and "BtnGet_Feedback".
    button->setObjectName(QString(name) + suffix);
    button->setToolTip(hint);
    connect(button, &QPushButton::clicked, this, action);
    row->addWidget(button);
  };
  add("&Get from Drive", "BtnGet", "Read parameters from drive", &TFormCapping::getFromDrive);
  add("&Send to Drive", "BtnSend", "Send parameters to drive ", &TFormCapping::sendToDrive);
  add("Store in &NVRAM", "BtnStore", "Store current drive parameters to non volatile RAM",
      &TFormCapping::storeInNvram);
  row->addStretch(1);
  // The tab's layout must be a QVBoxLayout, because the cast is not checked. The buttons go below
  // the grid already in it.
  static_cast<QVBoxLayout*>(tab->layout())->addLayout(row);
}

void TFormCapping::buildFields() {
  int row = 0;
  for (const ParameterField& f : capping::kCycleFields)
    fields_.push_back(addField(ui_->CycleGrid, row++, f, true));
  row = 0;
  for (const ParameterField& f : capping::kFeedbackFields)
    fields_.push_back(addField(ui_->FeedbackGrid, row++, f, true));

  QGridLayout* grid = ui_->SettingsGrid;
  const auto combo = [&](const char* name, const char* label, QStringList items) {
    auto* box = new QComboBox;
    box->setObjectName(name);
    box->addItems(items);
    grid->addWidget(new QLabel(label), row, 0);
    grid->addWidget(box, row++, 1);
    // Every change of a drop-down shows or hides the analog fields that depend on it.
    connect(box, &QComboBox::currentIndexChanged, this, [this] { showAnalogFields(); });
    return box;
  };
  const auto check = [&](const char* name, const char* label) {
    auto* box = new QCheckBox;
    box->setObjectName(name);
    grid->addWidget(new QLabel(label), row, 0);
    grid->addWidget(box, row++, 1);
    return box;
  };
  row = 0;
  startBy_ = combo("SET_B0_2", "Start / Stop Cycle by:", {"Long_Var[12]", "B0_In[2]"});
  fastSpeedIs_ = combo("SET_B3_5", "Fast Speed is:", {"Long_Var[3]", "Analog_In[0]"});
  currentLimitIs_ = combo("SET_B6_8", "Current Limit is:", {"Long_Var[2]", "Analog_In[1]"});
  bit9_ = check("SET_B9", "Fault Reset on B0_In3:");
  bit10_ = check("SET_B10", "Reset Foll. Err. Type 1: ");
  bit11_ = check("SET_B11", "Reset Foll. Err. Type 2: ");
  for (size_t i = 0; i < capping::kAnalogFields.size(); ++i) {
    const Field field = addField(grid, row++, capping::kAnalogFields[i], false);
    fields_.push_back(field);
    (i < 4 ? analog0_ : analog1_).push_back(field);
  }

  row = 0;
  for (const capping::DebugField& f : capping::kDebugFields) {
    auto* edit = new QLineEdit;
    edit->setObjectName(f.name);
    edit->setReadOnly(true);
    edit->setMaximumWidth(140);
    // Shown in the order of the drive's program: the cycle, the floats, the analog outputs,
    // the phase.
    debug_.push_back(edit);
    (void)row;
  }
  // Grid row i shows the debug field at `shownOrder[i]`. For example, row 1 holds field 3 and
  // field 1 appears on row 6, while `debug_` itself keeps the table order that `tickDone` indexes.
  const std::array<int, 9> shownOrder = {0, 3, 4, 5, 6, 7, 1, 2, 8};
  for (int i = 0; i < 9; ++i) {
    const capping::DebugField& f = capping::kDebugFields[static_cast<size_t>(shownOrder[i])];
    ui_->DebugGrid->addWidget(new QLabel(f.label), i, 0);
    ui_->DebugGrid->addWidget(debug_[static_cast<size_t>(shownOrder[i])], i, 1);
    ui_->DebugGrid->addWidget(new QLabel(f.unit), i, 2);
  }

  // The labels, fields and units keep their size; what is left goes to the right.
  for (QGridLayout* g : {ui_->CycleGrid, ui_->SettingsGrid, ui_->FeedbackGrid, ui_->DebugGrid})
    g->setColumnStretch(3, 1);
  addParameterButtons(ui_->TabCycle, "_Cycle");
  addParameterButtons(ui_->TabSettings, "_Settings");
  addParameterButtons(ui_->TabFeedback, "_Feedback");
}

int TFormCapping::node() const {
  return state_.link.NodeId;
}

void TFormCapping::error(const QString& text) {
  state_.prompter().message(kCaption, text, PromptIcon::Error);
}

capping::SettingsControls TFormCapping::settingsControls() const {
  capping::SettingsControls c;
  c.startBy = startBy_->currentIndex();
  c.fastSpeedIs = fastSpeedIs_->currentIndex();
  c.currentLimitIs = currentLimitIs_->currentIndex();
  c.faultReset = bit9_->isChecked();
  c.resetFollowing1 = bit10_->isChecked();
  c.resetFollowing2 = bit11_->isChecked();
  return c;
}

void TFormCapping::showAnalogFields() {
  // Each group's label, field and unit are hidden or shown together, based on the controls as they
  // stand now.
  const capping::SettingsControls c = settingsControls();
  for (const auto& [fields, shown] : {std::pair{&analog0_, capping::Analog0Shown(c)},
                                      std::pair{&analog1_, capping::Analog1Shown(c)}}) {
    for (const Field& f : *fields) {
      f.label->setVisible(shown);
      f.edit->setVisible(shown);
      f.unit->setVisible(shown);
    }
  }
}

void TFormCapping::display() {
  for (const Field& f : fields_) {
    const std::optional<int32_t> value = parameters_.value(f.reg);
    // A register the table lacks is neither shown nor kept.
    f.edit->setEnabled(value.has_value());
    if (value) f.edit->setText(QString::number(*value));
  }
  // A table without the settings register splits as 0, so every drop-down shows item 0 and every
  // box is unchecked.
  const capping::SettingsControls c = capping::SplitSettingsWord(
      static_cast<uint32_t>(parameters_.value(capping::kSettingsRegister).value_or(0)));
  // The signals are blocked so that setting the three indexes does not run `showAnalogFields`
  // three times on a half-set state. It runs once at the end instead.
  const QSignalBlocker b1(startBy_), b2(fastSpeedIs_), b3(currentLimitIs_);
  // An item the drop-down lacks shows as none.
  startBy_->setCurrentIndex(c.startBy < startBy_->count() ? c.startBy : -1);
  fastSpeedIs_->setCurrentIndex(c.fastSpeedIs < fastSpeedIs_->count() ? c.fastSpeedIs : -1);
  currentLimitIs_->setCurrentIndex(c.currentLimitIs < currentLimitIs_->count() ? c.currentLimitIs
                                                                               : -1);
  bit9_->setChecked(c.faultReset);
  bit10_->setChecked(c.resetFollowing1);
  bit11_->setChecked(c.resetFollowing2);
  showAnalogFields();
}

bool TFormCapping::saveFields() {
  // Each field is parsed with the width of its row: two words are read as signed, any other width
  // may take either sign.
  for (const Field& f : fields_) {
    const int row = state_.objects.FindObject(f.reg);
    if (row < 0) continue;
    const int words = state_.objects.row(row).words;
    const TypedNumber typed =
        ParseTypedNumber(f.edit->text().toStdString(),
                         RegisterField(f.label->text().toStdString(), words,
                                       words == 2 ? FieldSign::Signed : FieldSign::Either));
    // Saving stops at the first bad field with its message, and the fields before it have already
    // been put into `parameters_`.
    if (!typed) {
      error(QString::fromStdString(typed.message));
      return false;
    }
    parameters_.setValue(f.reg, static_cast<int32_t>(*typed));
  }
  // The settings word is the six controls, and nothing else.
  parameters_.setValue(capping::kSettingsRegister, static_cast<int32_t>(settingsWord()));
  return true;
}

void TFormCapping::aboutToOpen() {
  display();
  // Changing the tab here also runs `pageChanged`, which stops polling unless the debug tab is the
  // one in front.
  ui_->PageControl1->setCurrentWidget(ui_->TabSequence);
}

void TFormCapping::closeEvent(QCloseEvent* event) {
  // Polling stops first, so a read still running is dropped by `tickDone` instead of being shown.
  stopPolling();
  // A window that was never shown has nothing to keep.
  if (isVisible()) keepFields();
  if (hooks_.closeTuning) hooks_.closeTuning();
  ToolWindow::closeEvent(event);
}

void TFormCapping::keepFields() {
  // What the fields hold stays in the rows; nothing goes to the drive. A field that holds no
  // number keeps its row's value.
  for (const Field& f : fields_) {
    const int row = state_.objects.FindObject(f.reg);
    if (row < 0) continue;
    const int words = state_.objects.row(row).words;
    // The label is empty here, and failures are skipped without a message, so closing never stops
    // on bad input.
    const TypedNumber typed = ParseTypedNumber(
        f.edit->text().toStdString(),
        RegisterField("", words, words == 2 ? FieldSign::Signed : FieldSign::Either));
    if (typed) parameters_.setValue(f.reg, static_cast<int32_t>(*typed));
  }
  parameters_.setValue(capping::kSettingsRegister, static_cast<int32_t>(settingsWord()));
}

uint32_t TFormCapping::settingsWord() const {
  // A drop-down that shows no item (the drive had a value it does not list) counts as item 0.
  capping::SettingsControls c = settingsControls();
  c.startBy = std::max(0, c.startBy);
  c.fastSpeedIs = std::max(0, c.fastSpeedIs);
  c.currentLimitIs = std::max(0, c.currentLimitIs);
  return capping::ComposeSettingsWord(c);
}

void TFormCapping::getFromDrive() {
  // Nothing in the widgets changes when the read fails.
  if (parameters_.getFromDrive(node()) != 0) {
    error("Unable to read data!");
    return;
  }
  display();
}

void TFormCapping::sendToDrive() {
  // A parse error has already shown its own message, so nothing is sent.
  if (!saveFields()) return;
  if (parameters_.sendToDrive(node()) != 0) error("Unable to write data!");
}

void TFormCapping::storeInNvram() {
  if (parameters_.store(node()) != 0) {
    error("Unable to store parameters in non volatile RAM!");
    return;
  }
  state_.prompter().message(kCaption, "Drive Parameters stored in non volatile RAM!",
                            PromptIcon::Information);
}

void TFormCapping::startCycle() {
  if (parameters_.setCycle(node(), true) != 0) error("Unable to write data!");
}

void TFormCapping::stopCycle() {
  if (parameters_.setCycle(node(), false) != 0) error("Unable to write data!");
}

void TFormCapping::graphTuning() {
  if (hooks_.showTuning) hooks_.showTuning();
}

void TFormCapping::editField(QLineEdit& field, int reg) {
  const int row = state_.objects.FindObject(reg);
  if (row < 0) return;
  const auto answer =
      state_.prompter().inputText("Update Value", "Insert Item New Value", field.text());
  // A cancelled prompt, an empty answer or an unchanged text writes nothing.
  if (!answer || answer->isEmpty() || *answer == field.text()) return;
  const int words = state_.objects.row(row).words;
  const TypedNumber typed = ParseTypedNumber(
      answer->toStdString(), RegisterField(state_.objects.row(row).name, words,
                                           words == 2 ? FieldSign::Signed : FieldSign::Either));
  if (!typed) {
    error(QString::fromStdString(typed.message));
    return;
  }
  // The new value stays in the row even when the drive does not take it.
  parameters_.setValue(reg, static_cast<int32_t>(*typed));
  // Only this one register goes to the drive, unlike "Send to Drive", which sends everything.
  if (parameters_.writeRow(node(), reg) != 0) {
    error("Unable to write data!");
    return;
  }
  // On success every field is shown again from `parameters_`, not just this one.
  display();
}

bool TFormCapping::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick) {
    for (const Field& f : fields_) {
      // Only fields built with `editable` true have this filter installed. The double click is
      // used up here, so the line edit never sees it.
      if (f.editable && watched == f.edit) {
        editField(*f.edit, f.reg);
        return true;
      }
    }
  }
  return ToolWindow::eventFilter(watched, event);
}

void TFormCapping::pageChanged() {
  // Polling runs only while the window is visible and the debug tab is in front. Any other page,
  // or a hidden window, stops it.
  if (isVisible() && ui_->PageControl1->currentWidget() == ui_->TabDebug) {
    startPolling();
  } else {
    stopPolling();
  }
}

void TFormCapping::startPolling() {
  if (polling_) return;
  polling_ = true;
  // While a read is in flight the timer stays stopped, and `tickDone` restarts it once `polling_`
  // is set.
  if (!inFlight_) pollTimer_.start();
}

void TFormCapping::stopPolling() {
  polling_ = false;
  pollTimer_.stop();
}

void TFormCapping::debugTick() {
  // Stopping the timer here means ticks never overlap, and `inFlight_` covers a tick that is
  // already queued.
  pollTimer_.stop();
  if (inFlight_) return;
  inFlight_ = true;
  // The node is read on the GUI thread and captured by value, so the worker does not touch
  // `state_`.
  const int nodeId = node();
  // `worker_` must not be joinable when it is assigned here. `tickDone` joins it before clearing
  // `inFlight_`, and the check above blocks a second tick before that happens.
  worker_ = std::thread([this, nodeId] {
    std::optional<capping::DebugValues> values = parameters_.readDebug(nodeId);
    // A queued call runs `tickDone` on the window's own thread, so the widgets are only touched
    // there.
    QMetaObject::invokeMethod(
        this, [this, values] { tickDone(values); }, Qt::QueuedConnection);
  });
}

void TFormCapping::tickDone(std::optional<capping::DebugValues> values) {
  // The worker has already posted its result, so this join only waits for the thread to end.
  if (worker_.joinable()) worker_.join();
  inFlight_ = false;
  // The tab was left, or the window closed, while the tick ran: its values are stale.
  if (!polling_) return;
  if (!values) {
    // A failed read stops polling, so the message appears once and is not repeated every tick.
    stopPolling();
    error("Unable to read data!");
    return;
  }
  for (size_t i = 0; i < capping::kDebugFields.size(); ++i) {
    const uint32_t bits = (*values)[i];
    // Float fields format the raw bits as a float. Other fields read them as a signed 32-bit
    // number, so 0xFFFFFFFF shows as -1.
    debug_[i]->setText(capping::kDebugFields[i].isFloat
                           ? QString::fromStdString(capping::FormatDebugFloat(bits))
                           : QString::number(static_cast<int32_t>(bits)));
  }
  // The next read starts a full interval after this one has finished.
  pollTimer_.start();
}

}  // namespace tessar
