/*
 * Edits the labelling parameter record against the drive. Read All fills record_ and showRecord
 * copies it into the controls, while Write All and Save first run collectRecord to copy the
 * controls back. Double-clicked fields, the gear and enable combos, the factor spin box and the
 * debug buttons each write one dictionary entry at once, most then re-reading everything. The
 * Special Functions and polarity dialogs change only record_'s flag word. While the debug page is
 * current in a visible window, a timer starts a worker thread per tick, and inFlight_ keeps ticks
 * from overlapping.
 */
#include "apps/labelling/TFormLabelling.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>

#include "app/AppState.h"
#include "app/DialogFolders.h"
#include "apps/labelling/TADV_OPTS.h"
#include "apps/labelling/TBuffer_Label.h"
#include "apps/labelling/TOUT_POL1.h"
#include "objects/TypedNumber.h"
#include "ui_TFormLabelling.h"

namespace tessar {

using namespace labelling;

namespace {

// An edit of the record: its control, its field, whether a double click writes it at once,
// and whether collecting the record reads it (the print- and code-check fields keep what the
// last Read All or file gave them).
struct EditField {
  const char* name;
  int offset;
  bool onLine = false;
  bool collected = true;
};

// clang-format off
constexpr EditField kEdits[] = {
    {"G1", 0},                          {"G2", 4},
    {"Roll", 8},                        {"ENC_PPR", 12},
    {"ENC_DEV", 16},                    {"D_STOP", 20},
    {"SPEED_MAX", 28},                  {"MAX_LABEL_LEN", 40, true},
    {"GEAR_ADJ", 48, true},             {"C_ALARM", 52, true},
    {"START_DELAY", 68, true},          {"STOP_COURSE", 72, true},
    {"PRINT_DELAY", 76, true},          {"PRINT_TIME", 80, true},
    {"WORK_SPEED", 84, true},           {"SBS_SPEED", 88, true},
    {"OPEN_PRINT_CHECK", 180, true},    {"CLOSE_PRINT_CHECK", 184, true},
    {"VALID_PRINT_PULSES", 188, true},  {"PRINT_CHECK_DELAY", 196, false, false},
    {"PRINT_CHECK_TIME", 200, false, false}, {"PRINT_CHECK_N_PULSE", 204, false, false},
    {"PRINT_CHECK_OFFSET", 208, false, false}, {"PRINT_CODE_TIME", 212, false, false},
    {"SBS_MUX1", 220, true},            {"REC_SPEED", 228, true},
    {"CODE_CHECK_DELAY", 236, false, false}, {"CODE_CHECK_TIME", 240, false, false},
    {"CODE_CHECK_N_PULSE", 244, false, false}, {"CODE_CHECK_OFFSET", 248, false, false},
    {"COMP_SPEED1", 340},               {"COMP_SPEED2", 344},
    {"COMP_SPEED3", 348},               {"COMP_SPEED4", 352},
    {"COMP_ADJ1", 356},                 {"COMP_ADJ2", 360},
    {"COMP_ADJ3", 364},                 {"COMP_ADJ4", 368},
    {"CODE_TRIG_OPEN", 376, false, false}, {"CODE_TRIG_CLOSE", 380, false, false},
    {"LOW_WORK_SPEED", 384, true},      {"LOW_SPEED_PROD", 388, true},
    {"PISTON_ACTIVE_TIME", 392, true},  {"RANGE_ML", 396, true},
    {"CONV_SPEED", 400, true},          {"LAB_TOLERANCE", 404, true},
    {"PRINT_AFTER_START", 408, true},   {"PROD_SPEED", 412, true},
    {"GEAR_TRASP_LAB", 416, true},
    {"COMP_SPEED1_EXT", 420},           {"COMP_SPEED2_EXT", 424},
    {"COMP_SPEED3_EXT", 428},           {"COMP_SPEED4_EXT", 432},
    {"COMP_ADJ1_EXT", 436},             {"COMP_ADJ2_EXT", 440},
    {"COMP_ADJ3_EXT", 444},             {"COMP_ADJ4_EXT", 448},
};
// clang-format on

const char* const kFileFilter = "Configuration Files (*.cfg)";
// Poll period of the debug page; the timer restarts only after each tick's result arrives, so
// ticks are at least this far apart.
constexpr int kPollMs = 1000;

// Indexed by I/O row 0..11; refreshInputFunctions always takes rows 8..11 from here.
const char* const kInputFunctions[] = {"Start fotocell",
                                       "Stop fotocell",
                                       "Encoder conveyor Phb Opt",
                                       "Encoder conveyor Pha",
                                       "Not Available",
                                       "Pha Encoder Feedback",
                                       "Phb Encoder Feedback",
                                       "Zero Encoder Feedback NU",
                                       "Print Good",
                                       "Code Good",
                                       "Skip Start Delay",
                                       "Free"};
// Only eight entries, for rows 0..7, which are the only rows that ever show outputs.
const char* const kOutputFunctions[] = {
    "Fault",      "Ready",     "Print",        "Trigger Print Check", "Trigger Code Check",
    "Print Good", "Code Good", "Label Missing"};
// The labelling status bits that have a box.
constexpr int kStatusBits[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 12};

struct DebugButton {
  const char* name;
  ObjectAddress object;
  int32_t value;
};
// Each click writes the button's value once to its object; BtnStopFreeFw sends -1 to the same
// object as the other commands.
constexpr DebugButton kDebugButtons[] = {
    {"BtnStepByStep", kDebugCommandObject, 1},  {"BtnGetLabelLen", kDebugCommandObject, 2},
    {"BtnStartFreeFw", kDebugCommandObject, 3}, {"BtnStopFreeFw", kDebugCommandObject, -1},
    {"BtnSyncPos", kDebugCommandObject, 9},     {"BtnSbsMux1", kDebugCommandObject, 11},
    {"BtnEjectLabel", kDebugCommandObject, 15}, {"BtnAlarmReset", kAlarmResetObject, 1},
};

// Every edit is parsed with the same signed field settings; only the name differs.
NumberField fieldOf(const QString& name) {
  return RegisterField(name.toStdString(), 2, FieldSign::Signed);
}

void selectItem(QComboBox& combo, int index) {
  // An index the combo lacks, such as a drive value of 7 for the three gear items, clears the
  // selection instead of keeping the old one.
  combo.setCurrentIndex(index >= 0 && index < combo.count() ? index : -1);
}

}  // namespace

TFormLabelling::TFormLabelling(AppState& state, TADV_OPTS& options, TBuffer_Label& buffer,
                               QWidget* parent)
    : ToolWindow(parent),
      state_(state),
      advancedOptions_(options),
      buffer_(buffer),
      ui_(std::make_unique<Ui::TFormLabelling>()),
      drive_(state.master, state.link) {
  ui_->setupUi(this);
  ui_->ELEC_GEAR_CONF->addItems({"OFF", "ON", "AUTO"});
  for (QComboBox* check : {ui_->PRINT_CHECK_TYPE, ui_->CODE_CHECK_TYPE})
    check->addItems({"Disabled", "Trigger 1", "Trigger 2", "Trigger 3", "Trigger 4"});
  ui_->IN_EDGE_CONF->addItems(
      {"0 - Rise, Rise", "1 - Rise, Fall", "2 - Fall, Rise", "3 - Fall, Fall"});
  ui_->LAYOUT_CONFIG->addItems({"With keyboard", "Speed from potentiometer",
                                "Start Delay & Speed from potentiometer",
                                "Gear Ratio Adjust from potentiometer"});
  ui_->INPUT_CONF->addItem("3");
  ui_->AUTO_LEARN->addItem("ON");
  ui_->AUTO_LEARN->setEnabled(false);
  ui_->SW_ENABLE->addItems({"OFF", "ON"});
  ui_->ML_FUNCT->addItems({"OFF", "ON", "ON after print"});
  ui_->RadioInputs->setChecked(true);
  // The debug page's boxes show bits; they take no clicks.
  for (QCheckBox* box : ui_->DebugGroup->findChildren<QCheckBox*>()) {
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    box->setFocusPolicy(Qt::NoFocus);
  }
  for (const EditField& f : kEdits)
    if (f.onLine) edit(f.name)->installEventFilter(this);

  connect(ui_->BitBtn1, &QPushButton::clicked, this, [this] { readAll(); });
  connect(ui_->BitBtn2, &QPushButton::clicked, this, [this] { writeAll(); });
  connect(ui_->BitBtn3, &QPushButton::clicked, this, [this] { openConfig(); });
  connect(ui_->BitBtn6, &QPushButton::clicked, this, [this] { saveConfig(); });
  connect(ui_->BitBtn4, &QPushButton::clicked, this, [this] { storeInNvram(); });
  connect(ui_->BitBtn5, &QPushButton::clicked, this, [this] { restoreDefaults(); });
  connect(ui_->BtnAdvOptions, &QPushButton::clicked, this, [this] { advancedOptions(); });
  connect(ui_->BtnPolarity, &QPushButton::clicked, this, [this] { outputPolarity(); });
  connect(ui_->RadioInputs, &QRadioButton::toggled, this, [this] { refreshInputFunctions(); });
  connect(ui_->ELEC_GEAR_CONF, &QComboBox::activated, this,
          [this](int index) { elecGearChanged(index); });
  connect(ui_->SW_ENABLE, &QComboBox::activated, this, [this](int index) { enableChanged(index); });
  connect(ui_->ADJ_LAB_FACTOR, &QSpinBox::valueChanged, this,
          [this](int value) { adjLabFactorChanged(value); });
  for (const DebugButton& b : kDebugButtons) {
    // The lambda keeps a pointer into the static table, which lives as long as the program.
    const DebugButton* button = &b;
    connect(findChild<QPushButton*>(b.name), &QPushButton::clicked, this,
            [this, button] { debugCommand(button->object, button->value); });
  }
  connect(ui_->BtnResetCounter, &QPushButton::clicked, this, [this] { resetDayCounter(); });
  connect(ui_->BtnLabelsBuffer, &QPushButton::clicked, this, [this] { showLabelsBuffer(); });
  connect(ui_->PageControl1, &QTabWidget::currentChanged, this, [this] { pageChanged(); });
  pollTimer_.setInterval(kPollMs);
  connect(&pollTimer_, &QTimer::timeout, this, [this] { debugTick(); });
  refreshCaption();
  refreshInputFunctions();
}

TFormLabelling::~TFormLabelling() {
  // The timer is stopped and polling_ cleared before waiting for a running worker, whose read uses
  // drive_.
  pollTimer_.stop();
  polling_ = false;
  if (worker_.joinable()) worker_.join();
}

QLineEdit* TFormLabelling::edit(const char* name) const {
  return findChild<QLineEdit*>(name);
}

int TFormLabelling::node() const {
  return state_.link.NodeId;
}

void TFormLabelling::error(const QString& text) {
  state_.prompter().message("System Message", text, PromptIcon::Error);
}

void TFormLabelling::openVariant(int variant) {
  // Any variant other than 1 means Z771; the caption follows in refreshCaption, which aboutToOpen
  // and checkFirmware call.
  z805_ = variant == 1;
  show();
  raise();
  activateWindow();
}

void TFormLabelling::refreshCaption() {
  setWindowTitle(LabellingCaption(z805_));
}

void TFormLabelling::aboutToOpen() {
  refreshCaption();
  showRecord();
  ui_->PageControl1->setCurrentIndex(0);
}

// ---- the record and the controls ----

void TFormLabelling::showRecord() {
  // showing_ stays set while the controls are filled, so adjLabFactorChanged ignores the spin box
  // change and nothing is sent to the drive.
  showing_ = true;
  for (const EditField& f : kEdits)
    edit(f.name)->setText(QString::number(record_.at(f.offset)));
  selectItem(*ui_->ELEC_GEAR_CONF, record_.at(offset::ElecGearConf));
  selectItem(*ui_->PRINT_CHECK_TYPE, record_.at(192));
  selectItem(*ui_->CODE_CHECK_TYPE, record_.at(232));
  selectItem(*ui_->LAYOUT_CONFIG, LayoutItemOfValue(record_.at(offset::LayoutConfig)));
  // The low byte of INPUT_CONF holds the edge item; collectRecord rebuilds the high part from
  // INPUT_CONF's only item, "3".
  selectItem(*ui_->IN_EDGE_CONF, record_.at(offset::InputConf) & 0xFF);
  ui_->INPUT_CONF->setCurrentIndex(0);
  ui_->AUTO_LEARN->setCurrentIndex(0);
  ui_->AUTO_LEARN->setEnabled(false);
  const uint32_t flags = record_.flags();
  ui_->SW_ENABLE->setCurrentIndex((flags & (1u << 15)) != 0 ? 1 : 0);
  ui_->ML_FUNCT->setEnabled(true);
  // Bits 1..2 hold the mislabel item; the value 3 has no item and shows no selection.
  selectItem(*ui_->ML_FUNCT, static_cast<int>((flags >> 1) & 3));
  ui_->ENABLE_LAB_COMP->setChecked((flags & (1u << 9)) != 0);
  ui_->ENABLE_LAB_COMP_EXT->setChecked((flags & (1u << 3)) != 0);
  ui_->ADJ_LAB_FACTOR->setValue(record_.at(offset::AdjLabFactor));
  showing_ = false;
  refreshInputFunctions();
}

bool TFormLabelling::collectRecord() {
  // Every field is read before the record changes: one that holds no number changes nothing.
  LabellingRecord collected = record_;
  for (const EditField& f : kEdits) {
    if (!f.collected) continue;
    QLineEdit* field = edit(f.name);
    const TypedNumber number = ParseTypedNumber(field->text().toStdString(), fieldOf(f.name));
    // On a bad number the field's page is brought to the front and its text selected, and record_
    // stays as it was.
    if (!number) {
      showPageOf(*field);
      field->setFocus();
      field->selectAll();
      error(QString::fromStdString(number.message));
      return false;
    }
    collected.set(f.offset, static_cast<int32_t>(*number));
  }
  collected.set(offset::AdjLabFactor, ui_->ADJ_LAB_FACTOR->value());
  collected.set(offset::ElecGearConf, ui_->ELEC_GEAR_CONF->currentIndex());
  collected.set(offset::InputConf,
                ui_->INPUT_CONF->currentText().toInt() * 256 + ui_->IN_EDGE_CONF->currentIndex());
  // Item 3 goes back as 5; with no selection -1 is stored.
  collected.set(offset::LayoutConfig, LayoutValueOfItem(ui_->LAYOUT_CONFIG->currentIndex()));
  WindowFlags window;
  window.mislabel = ui_->ML_FUNCT->currentIndex();
  window.enabled = ui_->SW_ENABLE->currentIndex() != 0;
  window.labelCompensation = ui_->ENABLE_LAB_COMP->isChecked();
  window.bladeCompensation = ui_->ENABLE_LAB_COMP_EXT->isChecked();
  // WithWindowFlags rewrites only bits 1..3, 9 and 15, so the bits set through the Special
  // Functions and polarity dialogs stay.
  collected.setFlags(WithWindowFlags(collected.flags(), window));
  record_ = collected;
  return true;
}

void TFormLabelling::showPageOf(QWidget& control) {
  for (int page = 0; page < ui_->PageControl1->count(); ++page) {
    // Every page is checked; a control inside none of them leaves the current page as it is.
    if (ui_->PageControl1->widget(page)->isAncestorOf(&control))
      ui_->PageControl1->setCurrentIndex(page);
  }
}

void TFormLabelling::refreshInputFunctions() {
  const bool inputs = ui_->RadioInputs->isChecked();
  ui_->IO_HEADER->setText(inputs ? "Input" : "Output");
  for (int n = 0; n < 12; ++n) {
    auto* bit = findChild<QLabel*>(QString("IO_BIT%1").arg(n));
    auto* function = findChild<QLabel*>(QString("IO_FUNC%1").arg(n));
    // The edge inputs keep their input functions either way.
    if (n >= 8 || inputs) {
      bit->setText(QString("B0_In%1").arg(n));
      function->setText(kInputFunctions[n]);
    } else {
      bit->setText(QString("B0_Out%1").arg(n));
      function->setText(kOutputFunctions[n]);
    }
  }
  ui_->ELEC_GEAR_CONF->setEnabled(true);
}

// ---- commands ----

bool TFormLabelling::checkFirmware() {
  const FirmwareCheck check = drive_.checkFirmware(node());
  // A zero code leaves the variant as it was; a nonzero code sets the variant and the caption even
  // when the firmware does not suit.
  if (check.code) {
    z805_ = check.z805();
    refreshCaption();
  }
  if (check.suits) return true;
  error(
      "The drive's firmware does not match the required one.\n\rContact KORA to get the right "
      "firmware for labelling.");
  return false;
}

int TFormLabelling::readAll() {
  if (!checkFirmware()) {
    // Unsuitable firmware blanks the window: every edit shows 0.
    record_.clear();
    showRecord();
    return 1;
  }
  if (!drive_.readAll(node(), record_)) {
    // The record keeps what was read; the controls keep what they showed.
    error("Unable to read data!");
    return 1;
  }
  showRecord();
  return 0;
}

int TFormLabelling::writeAll() {
  if (!checkFirmware()) return 1;
  if (!collectRecord()) return 1;
  for (const NonZeroField& field : NonZeroFields()) {
    // Zero fields only warn; the write goes ahead.
    if (record_.at(field.offset) == 0)
      state_.prompter().message("Warning", field.warning, PromptIcon::Warning);
  }
  if (!drive_.writeAll(node(), record_)) {
    error("Unable to write data!");
    return 1;
  }
  // The re-read makes the controls show what the drive now holds, and its result becomes Write
  // All's result.
  return readAll();
}

int TFormLabelling::storeInNvram() {
  if (!checkFirmware()) return 1;
  if (!drive_.storeInNvram(node())) {
    error("Unable to store drive parameters in NVRAM!");
    return 1;
  }
  state_.prompter().message("System Message", "Drive parameters stored in NVRAM",
                            PromptIcon::Information);
  return 0;
}

int TFormLabelling::restoreDefaults() {
  if (!checkFirmware()) return 1;
  if (!drive_.restoreDefaults(node())) {
    error("Unable to restore drive default parameters!");
    return 1;
  }
  state_.prompter().message("System Message", "Drive default parameters restored",
                            PromptIcon::Information);
  return 0;
}

int TFormLabelling::openConfig() {
  CommSettings& settings = state_.settings;
  const auto path = state_.prompter().openFileName(
      "Open Configuration File", FolderOf(settings.cfgOpenFolder, sizeof settings.cfgOpenFolder),
      kFileFilter);
  // A cancelled dialog returns 1 without touching the record or the remembered folder.
  if (!path || path->isEmpty()) return 1;
  int status = 0;
  switch (LoadLabellingFile(QFile::encodeName(*path).toStdString(), record_)) {
    case LoadStatus::Loaded:
      break;
    case LoadStatus::CannotOpen:
      error("Error Loading Configuration File!");
      status = 1;
      break;
    case LoadStatus::NotLabellingFile:
      error("Not Recognized Configuration File (Not a Labelling Config File)!");
      status = 1;
      break;
  }
  // The folder is remembered and the controls redrawn whether or not loading worked; after a
  // failure the record is unchanged, so the controls return to it and edits not yet collected are
  // lost.
  RememberFolder(settings.cfgOpenFolder, sizeof settings.cfgOpenFolder, *path);
  showRecord();
  return status;
}

int TFormLabelling::saveConfig() {
  CommSettings& settings = state_.settings;
  const auto path = state_.prompter().saveFileName(
      "Save Configuration File", FolderOf(settings.cfgSaveFolder, sizeof settings.cfgSaveFolder),
      kFileFilter, "cfg");
  if (!path || path->isEmpty()) return 1;
  // Unparseable fields abort the save after the name was chosen, and the folder is then not
  // remembered.
  if (!collectRecord()) return 1;
  int status = 0;
  if (!SaveLabellingFile(QFile::encodeName(*path).toStdString(), record_)) {
    error("Error Saving Configuration File!");
    status = 1;
  }
  RememberFolder(settings.cfgSaveFolder, sizeof settings.cfgSaveFolder, *path);
  return status;
}

int TFormLabelling::advancedOptions() {
  uint32_t flags = record_.flags();
  // Only record_ changes; the drive gets the new bits with the next Write All, and a Save puts
  // them in the file.
  if (advancedOptions_.edit(flags, z805_)) record_.setFlags(flags);
  refreshInputFunctions();
  return 0;
}

int TFormLabelling::outputPolarity() {
  // With no polarity dialog attached, the button does nothing and returns 1.
  if (polarity_ == nullptr) return 1;
  uint32_t flags = record_.flags();
  if (polarity_->edit(flags)) record_.setFlags(flags);
  return 0;
}

bool TFormLabelling::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick) {
    if (auto* field = qobject_cast<QLineEdit*>(watched)) {
      changeOnLine(*field);
      // Returning true consumes the double click, so the line edit itself never sees it.
      return true;
    }
  }
  return ToolWindow::eventFilter(watched, event);
}

int TFormLabelling::changeOnLine(QLineEdit& field) {
  const EditField* f = nullptr;
  for (const EditField& e : kEdits)
    if (e.onLine && field.objectName() == e.name) f = &e;
  const RecordObject* object = f != nullptr ? FindRecordObject(f->offset) : nullptr;
  // A field not marked on-line, or one whose offset has no dictionary entry, returns 1 without
  // prompting.
  if (object == nullptr) return 1;
  const auto answer =
      state_.prompter().inputText("Update Value", "Insert Item New Value", field.text());
  // Cancel or an unchanged value writes nothing and counts as success.
  if (!answer || *answer == field.text()) return 0;
  const TypedNumber number = ParseTypedNumber(answer->toStdString(), fieldOf(f->name));
  if (!number) {
    error(QString::fromStdString(number.message));
    return 1;
  }
  if (!drive_.write(node(), {object->index, object->subindex}, static_cast<int32_t>(*number))) {
    error("Unable to write data!");
    return 1;
  }
  // The full re-read refreshes every control from the drive, which replaces any other edits not
  // yet written.
  return readAll();
}

void TFormLabelling::elecGearChanged(int index) {
  // record_ takes the new index before the write, so it keeps that index even if the write fails.
  record_.set(offset::ElecGearConf, index);
  if (!drive_.write(node(), kElecGearObject, index)) {
    error("Unable to write data!");
    return;
  }
  readAll();
}

void TFormLabelling::adjLabFactorChanged(int value) {
  // Changes made by showRecord are ignored; each user step of the spin box is written on its own,
  // without a re-read.
  if (showing_) return;
  if (!drive_.write(node(), kAdjLabFactorObject, value)) error("Unable to write data!");
}

void TFormLabelling::enableChanged(int index) {
  // This is a read-modify-write of the drive's own flag word, so bits changed there since the last
  // Read All survive. record_ is not updated here; collectRecord later takes bit 15 from the
  // combo.
  const auto flags = drive_.read(node(), kFlagsObject);
  if (!flags) {
    error("Unable to write data!");
    return;
  }
  uint32_t word = static_cast<uint32_t>(*flags);
  word = index != 0 ? word | (1u << 15) : word & ~(1u << 15);
  if (!drive_.write(node(), kFlagsObject, static_cast<int32_t>(word)))
    error("Unable to write data!");
}

int TFormLabelling::debugCommand(ObjectAddress object, int32_t value) {
  if (!drive_.write(node(), object, value)) {
    error("Unable to write data!");
    return 1;
  }
  return 0;
}

int TFormLabelling::resetDayCounter() {
  if (!state_.prompter().askYesNo("Warning", "Are you sure to reset Day Labels Counter?",
                                  PromptIcon::Warning)) {
    return 0;
  }
  // The counter is zeroed first and then stored in NVRAM; a failed write skips the store.
  if (debugCommand(kTotalCounterObject, 0) != 0) return 1;
  return storeInNvram();
}

void TFormLabelling::showLabelsBuffer() {
  buffer_.showBeside(*this);
}

// ---- the debug page ----

void TFormLabelling::showEvent(QShowEvent* event) {
  ToolWindow::showEvent(event);
  // Showing the window starts polling only if the debug page is already the current one.
  pageChanged();
}

void TFormLabelling::hideEvent(QHideEvent* event) {
  stopPolling();
  ToolWindow::hideEvent(event);
}

void TFormLabelling::pageChanged() {
  if (isVisible() && ui_->PageControl1->currentWidget() == ui_->TabDebug) {
    startPolling();
  } else {
    stopPolling();
  }
}

void TFormLabelling::startPolling() {
  if (polling_) return;
  polling_ = true;
  // While a tick is running the timer stays off; tickDone starts it when the result arrives, if
  // polling_ is still set.
  if (!inFlight_) pollTimer_.start();
}

void TFormLabelling::stopPolling() {
  polling_ = false;
  pollTimer_.stop();
}

void TFormLabelling::debugTick() {
  // The timer stays off for the whole tick and only tickDone restarts it, so a slow read stretches
  // the interval instead of piling up ticks.
  pollTimer_.stop();
  if (inFlight_) return;
  // The ring is read only while the buffer window is open.
  const bool withRing = buffer_.isVisible();
  if (withRing) {
    // The buffer's lengths need these; a zero pulley or roll would leave no length at all.
    record_.set(offset::BufferSteps, 8);
    record_.set(offset::BufferTurn, 50);
    // These changes go into record_ itself: a later Save keeps the 8 and 50, while collectRecord
    // takes G1, G2 and Roll from their edits again.
    for (int field : {offset::G1, offset::G2, offset::Roll})
      if (record_.at(field) == 0) record_.set(field, 1);
  }
  inFlight_ = true;
  const int nodeId = node();
  // The worker only reads the drive; its result, captured by copy, goes back to tickDone on the
  // GUI thread through a queued call, and tickDone also joins the thread.
  worker_ = std::thread([this, nodeId, withRing] {
    std::optional<DebugValues> values = drive_.readDebug(nodeId, withRing);
    QMetaObject::invokeMethod(
        this, [this, values] { tickDone(values); }, Qt::QueuedConnection);
  });
}

void TFormLabelling::tickDone(std::optional<DebugValues> values) {
  if (worker_.joinable()) worker_.join();
  inFlight_ = false;
  // The page was left, or the window closed, while the tick ran: its values are stale.
  if (!polling_) return;
  if (!values) {
    // A failed read ends polling until the page or the window is shown again.
    stopPolling();
    error("Unable to establish a connection with the drive!");
    return;
  }
  showDebug(*values);
  pollTimer_.start();
}

void TFormLabelling::showDebug(const DebugValues& v) {
  const auto put = [this](const char* name, int64_t value) {
    edit(name)->setText(QString::number(value));
  };
  put("DBG_LABEL_SPEED", v.labelSpeed);
  put("DBG_LAB_AFTER_FTC", v.labAfterFtc);
  put("DBG_LAB_ERR_AFTER_FTC", v.labErrAfterFtc);
  put("DBG_LABEL_ADJ_POS", v.labelAdjPos);
  put("DBG_POSITION", v.position);
  put("DBG_CURRENT", v.current);
  put("DBG_LABELS_FROM_FTC", v.labelsFromFtc);
  put("DBG_TOTAL_COUNTER", v.totalCounter);
  put("DBG_VISUAL_POSITION", v.visualPosition);
  put("DBG_LABEL_LEN", v.labelLength);
  put("GADJ_DEBUG", v.gearAdjust);
  // Only the status bits listed in kStatusBits have boxes; each of the 32 print-check and
  // code-check bits has one.
  for (int bit : kStatusBits)
    findChild<QCheckBox*>(QString("LS_Bit%1").arg(bit))->setChecked((v.status >> bit) & 1u);
  for (int bit = 0; bit < 32; ++bit) {
    findChild<QCheckBox*>(QString("BPC_Bit%1").arg(bit))->setChecked((v.printCheck >> bit) & 1u);
    findChild<QCheckBox*>(QString("BCC_Bit%1").arg(bit))->setChecked((v.codeCheck >> bit) & 1u);
  }
  // The ring is shown only while the buffer is still open, scaled by record_'s pulleys and roll
  // and the 8 and 50 that debugTick stored.
  if (v.ring && buffer_.isVisible()) {
    LengthScale scale{record_.at(offset::G1), record_.at(offset::G2), record_.at(offset::Roll),
                      record_.at(offset::BufferSteps), record_.at(offset::BufferTurn)};
    buffer_.showRing(*v.ring, LabelLengths(v.ring->entries, v.ring->pointerIn, scale));
  }
}

}  // namespace tessar
