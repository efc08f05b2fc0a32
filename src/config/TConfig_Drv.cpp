/*
 * Implements the drive configuration window. It lists the configuration objects of
 * `state_.objects` as tickable lines on one page per group, and edits their values in the table.
 * It runs whole-table transfers: download, upload, compare, store in NVRAM and restore defaults.
 * It also shows four packed registers as drop-downs and bit check boxes. Every line carries its
 * table row in `Qt::UserRole`, and `RefreshObjectLists` rebuilds all lines and bit pages from the
 * table. Three flags keep signals apart: `refreshing_` stops programmatic tick changes from being
 * written back, `updating_` stops displayed bit fields from being composed back, and `busy_` makes
 * commands, edits and ticks refuse while a transfer pumps events.
 */
#include "config/TConfig_Drv.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QStyle>
#include <utility>

#include "app/AppState.h"
#include "config/ConfigLines.h"
#include "config/TConfig_Compare.h"
#include "config/TUSER_VARIABLES.h"
#include "ui_TConfig_Drv.h"

namespace tessar {

namespace {

// The title of every message box this window raises through `message`.
const QString kSystemMessage = QStringLiteral("System Message");

// The pages of the object groups in tab order, and the group each one lists.
constexpr std::array<int, 8> kGroupOfPage = {kGroupMotor,     kGroupElectricGear, kGroupFeedback,
                                             kGroupImpact,    kGroupIO,           kGroupSettings,
                                             kGroupVariables, kGroupMisc};

// Returns the locale's decimal separator when it is one ASCII character, else '.'. A locale using
// ',' gives ','. A multi-character or non-ASCII separator gives '.'. The char is handed to the
// line and edit-text helpers.
char systemPoint() {
  const QString point = QLocale::system().decimalPoint();
  return point.size() == 1 && point[0].unicode() < 0x80 ? point[0].toLatin1() : '.';
}

// Reads the bytes as Latin-1, one character per byte. Because `c_str` is passed, the text ends at
// the first NUL byte.
QString latin1(const std::string& text) {
  return QString::fromLatin1(text.c_str());
}

// Sets a drop-down from an item index; -1 leaves it without a selection.
void showItem(QComboBox* box, int item) {
  // An index outside the box's items also clears the selection instead of keeping the old one. For
  // example, item 7 in a four-item trigger box shows empty.
  box->setCurrentIndex(item >= 0 && item < box->count() ? item : -1);
}

// Sets the wait cursor for the lifetime of a scope and restores it when the scope is left by any
// path.
class WaitCursor {
 public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

// Builds the window once; the two dialogs are reused for every comparison and alias edit.
TConfig_Drv::TConfig_Drv(AppState& state, QWidget* parent)
    : ToolWindow(parent), state_(state), ui_(std::make_unique<Ui::TConfig_Drv>()) {
  ui_->setupUi(this);
  // Records each tab widget's full tab order before any page is removed, because `showPage` needs
  // it to put a page back at its place.
  objectPages_ = pagesOf(*ui_->PageControl2);
  bitPages_ = pagesOf(*ui_->PageControl1);
  // Both dialogs are parented to this window, so Qt deletes them with it.
  compare_ = new TConfig_Compare(state_, this);
  aliases_ = new TUSER_VARIABLES(state_, this);

  const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  // The per-list setup below applies alike to all eight object lists.
  for (QListWidget* list : lists()) {
    list->setFont(fixed);
    // Routes Return/Enter on a list to `editValue` through `eventFilter`.
    list->installEventFilter(this);
    // A double click also makes the clicked line current, and that current item is what
    // `editValue` edits.
    connect(list, &QListWidget::itemDoubleClicked, this, [this, list] { editValue(*list); });
    // A tick is the object's mark at once, so that no refresh (the window coming to the front)
    // can lose one. During a transfer the marks are the transfer's: the tick goes back.
    connect(list, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
      // Changes made by refresh or edit code run under `refreshing_` and must not be stored as
      // user ticks.
      if (refreshing_) return;
      const int index = rowOfLine(item);
      // Lines without a row index have no object to mark.
      if (index < 0) return;
      ObjectValue value = state_.objects.objectValue(index);
      if (busy_) {
        // Setting the tick back fires `itemChanged` again; `refreshing_` makes that nested call
        // return at once.
        const bool wasRefreshing = std::exchange(refreshing_, true);
        item->setCheckState(value.mark ? Qt::Checked : Qt::Unchecked);
        refreshing_ = wasRefreshing;
        return;
      }
      value.mark = item->checkState() == Qt::Checked;
      state_.objects.setObjectValue(index, value);
    });
    // "Select All"/"Deselect All" act on the list of the current page only, and the "Tabs"
    // variants act on every list. `setAllMarks` refuses all of them while busy.
    connect(list, &QWidget::customContextMenuRequested, this, [this, list](const QPoint& at) {
      QMenu menu(this);
      menu.addAction("Select All", this, [this] { setAllMarks(true, false); });
      menu.addAction("Deselect All", this, [this] { setAllMarks(false, false); });
      menu.addAction("Select All Tabs", this, [this] { setAllMarks(true, true); });
      menu.addAction("Deselect All Tabs", this, [this] { setAllMarks(false, true); });
      menu.exec(list->viewport()->mapToGlobal(at));
    });
  }

  // Fills and wires the five Inputs Setting drop-downs. Trigger start and stop offer four items,
  // the others eight. Compose reads the item index, not the text, so in a trigger box index 2 is
  // the item "4".
  for (QComboBox* box : inputCombos(false)) {
    const bool trigger = box == ui_->DITS || box == ui_->DITSTP;
    box->addItems(trigger ? QStringList{"0", "1", "4", "5"}
                          : QStringList{"0", "1", "2", "3", "4", "5", "6", "7"});
    // `updating_` is set while the bit pages are displayed, so showing a value does not compose it
    // back. During a transfer the user's change is undone by redisplaying the table's value.
    connect(box, &QComboBox::currentIndexChanged, this, [this] {
      if (updating_) return;
      if (busy_) {
        showBitFields(false);
        return;
      }
      // Stores the composed register in the table and refreshes the lists.
      composeInputsSetting();
    });
  }
  // Same wiring for the five Inputs Level drop-downs, which compose into the level register.
  for (QComboBox* box : inputCombos(true)) {
    const bool trigger = box == ui_->DILTS || box == ui_->DILTSTP;
    box->addItems(trigger ? QStringList{"low level", "high level", "falling edge", "rising edge"}
                          : QStringList{"low", "high"});
    connect(box, &QComboBox::currentIndexChanged, this, [this] {
      if (updating_) return;
      if (busy_) {
        showBitFields(false);
        return;
      }
      composeInputsLevel();
    });
  }
  const auto working = workingBoxes(false);
  // Boxes come from `workingBoxes` in bit order, so caption n labels bit n.
  for (int bit = 0; bit < 16; ++bit) {
    working[static_cast<size_t>(bit)]->setText(kWorkingSettingsCaptions[static_cast<size_t>(bit)]);
    // `clicked` fires only on user clicks, not on `setChecked`, so displaying values needs no
    // `updating_` guard here.
    connect(working[static_cast<size_t>(bit)], &QCheckBox::clicked, this, [this] {
      if (busy_) {
        // Redisplays the extended page too, so a click during a transfer is reverted on either
        // page.
        showBitFields(true);
        return;
      }
      composeWorkingSettings();
    });
  }
  // Captions for a non-V2 table. `aboutToOpen` re-captions bit 13 once the table is known.
  const auto extendedCaptions = WorkingSettingsExtendedCaptions(false);
  const auto extended = workingBoxes(true);
  for (size_t bit = 0; bit < extended.size(); ++bit) {
    extended[bit]->setText(extendedCaptions[bit]);
    connect(extended[bit], &QCheckBox::clicked, this, [this] {
      if (busy_) {
        showBitFields(true);
        return;
      }
      composeWorkingSettingsExtended();
    });
  }
  // The bit numbers keep their width; the captions take the rest.
  ui_->GroupWorkingSettingsGrid->setColumnStretch(1, 1);
  ui_->GroupWorkingSettingsExtendedGrid->setColumnStretch(1, 1);
  // Must run after the lists got the fixed font, because the heading widths are measured with
  // `Lista`'s font.
  alignHeadings();

  // Whole-table command buttons.
  connect(ui_->BitBtn1, &QPushButton::clicked, this, &TConfig_Drv::download);
  connect(ui_->BitBtn2, &QPushButton::clicked, this, &TConfig_Drv::upload);
  connect(ui_->BitBtn4, &QPushButton::clicked, this, &TConfig_Drv::storeInNvram);
  connect(ui_->BitBtn5, &QPushButton::clicked, this, &TConfig_Drv::restoreDefaults);
  connect(ui_->BtnCompare, &QPushButton::clicked, this, &TConfig_Drv::compareWithDrive);
  connect(ui_->BitBtn11, &QPushButton::clicked, this, &TConfig_Drv::editAlias);
  connect(ui_->BitBtn6, &QPushButton::clicked, this, &TConfig_Drv::readInputs);
  connect(ui_->BitBtn3, &QPushButton::clicked, this, &TConfig_Drv::sendInputs);
  // BitBtn7/8 read and send Working Settings; BitBtn9/10 do the same for the extended register.
  connect(ui_->BitBtn7, &QPushButton::clicked, this, [this] { readWorkingSettings(false); });
  connect(ui_->BitBtn8, &QPushButton::clicked, this, [this] { sendWorkingSettings(false); });
  connect(ui_->BitBtn9, &QPushButton::clicked, this, [this] { readWorkingSettings(true); });
  connect(ui_->BitBtn10, &QPushButton::clicked, this, [this] { sendWorkingSettings(true); });
}

// Defined here, where `Ui::TConfig_Drv` is complete, so the `unique_ptr` can delete it.
TConfig_Drv::~TConfig_Drv() = default;

// Pairs each page widget with its caption, in the tab order at the time of the call.
TConfig_Drv::Pages TConfig_Drv::pagesOf(const QTabWidget& tabs) {
  Pages pages;
  for (int i = 0; i < tabs.count(); ++i)
    pages.emplace_back(tabs.widget(i), tabs.tabText(i));
  return pages;
}

// A page goes by taking its tab out of the bar and comes back at its place among the pages
// shown: a tab that the bar only hides keeps its room there, a hole between its neighbours.
void TConfig_Drv::showPage(QTabWidget& tabs, const Pages& pages, QWidget* page, bool shown) {
  // A page not in the bar has index -1, so `at >= 0` means "shown".
  const int at = tabs.indexOf(page);
  // Already in the asked state: nothing to do, so repeated calls are harmless.
  if (shown == (at >= 0)) return;
  if (!shown) {
    tabs.removeTab(at);
    return;
  }
  // The insert position counts the recorded pages before this one that are in the bar now. With
  // pages A, B, C and B hidden, showing B inserts at 1 if A is shown and at 0 if not. A page
  // missing from `pages` is not inserted.
  int position = 0;
  for (const auto& [other, caption] : pages) {
    if (other == page) {
      tabs.insertTab(position, page, caption);
      return;
    }
    if (tabs.indexOf(other) >= 0) ++position;
  }
}

void TConfig_Drv::alignHeadings() {
  // The headings stand over the columns of the lines: the register after the check box, the
  // name two characters on, the value after the 28 characters of the name and " = ".
  const QFontMetrics metrics(ui_->Lista->font());
  // The width of '0' serves as one character of the fixed font.
  const int character = metrics.horizontalAdvance(QLatin1Char('0'));
  // The check box indicator plus its label spacing, with 4 more pixels.
  const int checkBox = style()->pixelMetric(QStyle::PM_IndicatorWidth) +
                       style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing) + 4;
  for (QWidget* page : {ui_->TabMotor, ui_->TabElecGear, ui_->TabFeedback, ui_->TabImpact,
                        ui_->TabIO, ui_->TabSettings, ui_->TabVariables, ui_->TabMisc}) {
    const QString name = page->objectName();
    auto* index = page->findChild<QLabel*>(name + "Heading0");
    auto* description = page->findChild<QLabel*>(name + "Heading1");
    auto* value = page->findChild<QLabel*>(name + "Heading2");
    // A page that lacks any of its three headings is left as laid out.
    if (index == nullptr || description == nullptr || value == nullptr) continue;
    // The description heading spans 31 characters: 28 for the name plus the three of " = ".
    index->setFixedWidth(checkBox + 6 * character);
    description->setFixedWidth(31 * character);
    value->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  }
}

// Same order as `kGroupOfPage`, so page index n names the same page in both.
std::array<QListWidget*, 8> TConfig_Drv::lists() const {
  return {ui_->Lista,  ui_->Lista1, ui_->Lista2, ui_->Lista3,
          ui_->Lista4, ui_->Lista5, ui_->Lista6, ui_->Lista7};
}

// Returns nullptr for a group with no page; rows of such a group are not listed.
QListWidget* TConfig_Drv::groupList(int group) const {
  for (size_t page = 0; page < kGroupOfPage.size(); ++page)
    if (kGroupOfPage[page] == group) return lists()[page];
  return nullptr;
}

// Array index is the bit number. In the plain set bits 4, 13 and 14 are the DWS_ boxes, and bits 4
// and 13 depend on the feedback group.
std::array<QCheckBox*, 16> TConfig_Drv::workingBoxes(bool extended) const {
  if (extended) {
    return {ui_->DWSE_B0,  ui_->DWSE_B1,  ui_->DWSE_B2,  ui_->DWSE_B3, ui_->DWSE_B4,  ui_->DWSE_B5,
            ui_->DWSE_B6,  ui_->DWSE_B7,  ui_->DWSE_B8,  ui_->DWSE_B9, ui_->DWSE_B10, ui_->DWSE_B11,
            ui_->DWSE_B12, ui_->DWSE_B13, ui_->DWSE_B14, ui_->DWSE_B15};
  }
  return {ui_->CheckBox1,  ui_->CheckBox2,  ui_->CheckBox3,  ui_->CheckBox4,
          ui_->DWS_B4,     ui_->CheckBox6,  ui_->CheckBox7,  ui_->CheckBox8,
          ui_->CheckBox9,  ui_->CheckBox10, ui_->CheckBox11, ui_->CheckBox12,
          ui_->CheckBox13, ui_->DWS_B13,    ui_->DWS_B14,    ui_->CheckBox14};
}

// Order is forward limit, backward limit, fast stop, trigger start, trigger stop, matching the
// fields that show and compose use.
std::array<QComboBox*, 5> TConfig_Drv::inputCombos(bool level) const {
  if (level) return {ui_->DILFLS, ui_->DILBLS, ui_->DILFS, ui_->DILTS, ui_->DILTSTP};
  return {ui_->DIFLS, ui_->DIBLS, ui_->DIFS, ui_->DITS, ui_->DITSTP};
}

// The icon travels as an int and is cast back to `PromptIcon` here.
void TConfig_Drv::message(const QString& text, int icon) {
  state_.prompter().message(kSystemMessage, text, static_cast<PromptIcon>(icon));
}

// Show, activate, close

void TConfig_Drv::aboutToOpen() {
  // The node comes from the link each time the window opens. The drive inputs page is hidden for
  // drive type 2; the working settings pages are always shown.
  ui_->MOD_ID->setValue(state_.link.NodeId);
  showPage(*ui_->PageControl1, bitPages_, ui_->TabWorkingSettings, true);
  showPage(*ui_->PageControl1, bitPages_, ui_->TabDriveInputs, state_.identity.DriveType != 2);
  showPage(*ui_->PageControl1, bitPages_, ui_->TabWorkingSettingsExtended, true);
  // The caption of extended bit 13 depends on whether the table is a Varello V2 table.
  ui_->DWSE_B13->setText(WorkingSettingsExtendedCaptions(state_.objects.IsVarelloV2Table())[13]);
  RefreshObjectLists();
}

void TConfig_Drv::changeEvent(QEvent* event) {
  ToolWindow::changeEvent(event);
  // Coming to the front reloads the lines from the table; skipped during a transfer, which owns
  // the values.
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && !busy_) RefreshObjectLists();
}

void TConfig_Drv::closeEvent(QCloseEvent* event) {
  // Stores every line's tick in the table before the window closes.
  CollectSelection();
  ToolWindow::closeEvent(event);
}

// Return/Enter on any object list edits its current line, and returning true consumes the key.
// Everything else goes to the base filter.
bool TConfig_Drv::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      for (QListWidget* list : lists()) {
        if (watched == list) {
          editValue(*list);
          return true;
        }
      }
    }
  }
  return ToolWindow::eventFilter(watched, event);
}

// The object lists

void TConfig_Drv::RefreshObjectLists() {
  // Restoring the saved flag at the end keeps an outer caller's `refreshing_` in force when
  // refreshes nest.
  const bool wasRefreshing = std::exchange(refreshing_, true);
  const auto all = lists();
  // Remembers each list's top visible row (-1 when empty), so the rebuilt list can scroll back to
  // it.
  std::array<int, 8> top{};
  for (size_t page = 0; page < all.size(); ++page) {
    top[page] = all[page]->indexAt(QPoint(0, 0)).row();
    all[page]->clear();
  }
  const ObjectModel& objects = state_.objects;
  const char point = systemPoint();
  for (int i = 0; i < objects.rowCount(); ++i) {
    const DriveObject& row = objects.row(i);
    // Only configuration rows are listed.
    if (!row.config) continue;
    QListWidget* list = groupList(row.group);
    // Rows of a group without a page are not shown.
    if (list == nullptr) continue;
    // The item is added to `list` as it is created.
    auto* item = new QListWidgetItem(latin1(ConfigLineText(objects, i, point)), list);
    // The line's row, not its register: two rows may share one (0x1122 in the Varello tables).
    item->setData(Qt::UserRole, i);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(objects.objectValue(i).mark ? Qt::Checked : Qt::Unchecked);
  }
  // An empty page goes, except "I/O", which stays even empty.
  for (size_t page = 0; page < all.size(); ++page) {
    if (kGroupOfPage[page] == kGroupIO) continue;
    // The list's parent is its page widget in `PageControl2`.
    showPage(*ui_->PageControl2, objectPages_, all[page]->parentWidget(), all[page]->count() > 0);
  }
  // The bit pages, extended included, are redisplayed from the same table values as the lines.
  showBitFields(true);
  for (size_t page = 0; page < all.size(); ++page) {
    // The row number is restored, not the object; a shorter list skips a row that no longer
    // exists.
    if (top[page] >= 0 && top[page] < all[page]->count())
      all[page]->scrollToItem(all[page]->item(top[page]), QAbstractItemView::PositionAtTop);
  }
  refreshing_ = wasRefreshing;
}

// Writes each line's tick into its object's mark and leaves the values as they are.
void TConfig_Drv::CollectSelection() {
  for (QListWidget* list : lists()) {
    for (int n = 0; n < list->count(); ++n) {
      QListWidgetItem* item = list->item(n);
      const int index = rowOfLine(item);
      if (index < 0) continue;
      ObjectValue value = state_.objects.objectValue(index);
      value.mark = item->checkState() == Qt::Checked;
      state_.objects.setObjectValue(index, value);
    }
  }
}

// Returns -1 for a null line or one whose `UserRole` holds no int.
int TConfig_Drv::rowOfLine(const QListWidgetItem* line) {
  if (line == nullptr) return -1;
  bool ok = false;
  const int index = line->data(Qt::UserRole).toInt(&ok);
  return ok ? index : -1;
}

// Searches only the list of the row's group. Returns nullptr when that group has no page or the
// row is not listed.
QListWidgetItem* TConfig_Drv::lineOfRow(int index) const {
  QListWidget* list = groupList(state_.objects.row(index).group);
  if (list == nullptr) return nullptr;
  for (int n = 0; n < list->count(); ++n)
    if (rowOfLine(list->item(n)) == index) return list->item(n);
  return nullptr;
}

// Without `allPages`, only the list on the current tab of `PageControl2` changes. Each
// `setCheckState` fires `itemChanged`, which stores that mark; `CollectSelection` then stores
// every line's tick.
void TConfig_Drv::setAllMarks(bool checked, bool allPages) {
  if (busy_) return;
  const auto all = lists();
  const int active = ui_->PageControl2->currentIndex();
  for (size_t page = 0; page < all.size(); ++page) {
    if (!allPages && ui_->PageControl2->indexOf(all[page]->parentWidget()) != active) continue;
    for (int n = 0; n < all[page]->count(); ++n)
      all[page]->item(n)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
  }
  CollectSelection();
}

void TConfig_Drv::editValue(QListWidget& list) {
  // During a transfer the values are the transfer's.
  if (busy_) return;
  // Edits the list's current line; a list with no current line does nothing.
  QListWidgetItem* item = list.currentItem();
  const int index = rowOfLine(item);
  if (index < 0) return;
  const DriveObject& row = state_.objects.row(index);
  ObjectValue value = state_.objects.objectValue(index);
  const char point = systemPoint();
  // The edit box starts with the value as `ConfigEditDefault` formats it with the local decimal
  // point.
  const QString initial = latin1(ConfigEditDefault(row, value, point));
  // A cancelled prompt counts as the unchanged text, so it leaves the object untouched.
  const QString answer = state_.prompter()
                             .inputText("Update Value", "Insert Item New Value", initial)
                             .value_or(initial);
  if (answer == initial) return;
  // A non-empty result is the refusal text. Then nothing is stored, and the line and its tick stay
  // as they were.
  const std::string refused =
      ApplyConfigEdit(row, value, answer.toStdString(), state_.objects.ObjectDisplayName(index));
  if (!refused.empty()) {
    message(QString::fromStdString(refused), static_cast<int>(PromptIcon::Error));
    return;
  }
  // An edited object is marked so that the next download sends it.
  value.mark = true;
  state_.objects.setObjectValue(index, value);
  // The text and tick set here must not reach the `itemChanged` handler.
  const bool wasRefreshing = std::exchange(refreshing_, true);
  item->setText(latin1(ConfigLineText(state_.objects, index, point)));
  item->setCheckState(Qt::Checked);
  // Another row of the same register (0x1122 in the Varello tables) names the same value on
  // the drive: it shows the new value too, with its own tick, so that no download writes the
  // old value after the new one.
  for (int other = 0; other < state_.objects.rowCount(); ++other) {
    const DriveObject& twin = state_.objects.row(other);
    // A twin has the same register, word count and float kind; any other row is left alone.
    if (other == index || twin.reg != row.reg || twin.words != row.words ||
        twin.isFloat != row.isFloat)
      continue;
    // Only `value` and `fvalue` are copied; the twin keeps its own mark.
    ObjectValue shared = state_.objects.objectValue(other);
    shared.value = value.value;
    shared.fvalue = value.fvalue;
    state_.objects.setObjectValue(other, shared);
    // A twin that has no line gets its new value in the table only.
    if (QListWidgetItem* line = lineOfRow(other))
      line->setText(latin1(ConfigLineText(state_.objects, other, point)));
  }
  refreshing_ = wasRefreshing;
  // The packed objects live on the "Settings" page: their bit pages follow an edit there.
  if (&list == ui_->Lista5) {
    // `updating_` stops the redisplayed drop-downs from composing back; the extended page is not
    // redisplayed here.
    updating_ = true;
    showInputsLevel();
    showInputsSetting();
    showWorkingSettings();
    updating_ = false;
  }
}

// Whole-configuration commands

TransferHooks TConfig_Drv::progressHooks() {
  // The step hook keeps the bar's maximum at least 1, because a zero range would turn the bar into
  // a busy indicator.
  TransferHooks hooks;
  hooks.step = [this](int position, int maximum) {
    ui_->ProgressBar1->setMaximum(std::max(1, maximum));
    ui_->ProgressBar1->setValue(position);
  };
  // The pump lets the window repaint and handle clicks mid-transfer, which is why every command
  // checks `busy_`.
  hooks.pump = [] { QCoreApplication::processEvents(); };
  return hooks;
}

// The controls of every command but the running transfer's progress. The lists stay for
// looking through; their ticks and the editor refuse while busy.
void TConfig_Drv::beginTransfer() {
  // `busy_` is set first so that any event pumped during the transfer already sees it.
  busy_ = true;
  for (QWidget* command : commandControls())
    command->setEnabled(false);
  ui_->ProgressBar1->setValue(0);
  // The starting maximum comes from `TransferRowCount` and is at least 1; the step hook may change
  // it.
  ui_->ProgressBar1->setMaximum(std::max(1, TransferRowCount(state_.objects)));
  emit busyChanged(true);
}

void TConfig_Drv::endTransfer() {
  // Fills the bar whatever the transfer reached before the controls come back.
  ui_->ProgressBar1->setValue(ui_->ProgressBar1->maximum());
  busy_ = false;
  for (QWidget* command : commandControls())
    command->setEnabled(true);
  emit busyChanged(false);
}

std::vector<QWidget*> TConfig_Drv::commandControls() const {
  // The bit-field pages go whole: their groups and buttons also follow the object table.
  return {ui_->MOD_ID,
          ui_->VerifyAfterSend,
          ui_->DisableWarn,
          ui_->BitBtn1,
          ui_->BitBtn2,
          ui_->BitBtn4,
          ui_->BitBtn5,
          ui_->BtnCompare,
          ui_->BitBtn11,
          ui_->TabDriveInputs,
          ui_->TabWorkingSettings,
          ui_->TabWorkingSettingsExtended};
}

void TConfig_Drv::download() {
  if (busy_) return;
  // Ticks are stored first, because the download sends marked objects.
  CollectSelection();
  beginTransfer();
  TransferOutcome outcome;
  {
    // The wait cursor ends with this scope, before any message box appears.
    WaitCursor wait;
    outcome = DownloadConfiguration(state_.master, state_.objects, ui_->MOD_ID->value(),
                                    ui_->VerifyAfterSend->isChecked(), progressHooks());
  }
  endTransfer();
  // Reports go in this order: nothing selected, out of range, no connection, then failures. Each
  // of the first three returns before the verify report.
  if (outcome.nothingSelected) {
    message("No object selected!", static_cast<int>(PromptIcon::Information));
    return;
  }
  if (!outcome.outOfRange.empty()) {
    message(latin1(OutOfRangeText(state_.objects, outcome.outOfRange)),
            static_cast<int>(PromptIcon::Error));
    return;
  }
  if (outcome.noConnection) {
    message("Unable to establish a connection with the drive!",
            static_cast<int>(PromptIcon::Error));
    return;
  }
  // With `DisableWarn` unchecked the warning lists the failed objects; with it checked only their
  // count is shown.
  if (!outcome.failed.empty() && !ui_->DisableWarn->isChecked()) {
    message(latin1(TransferWarningText(kDownloadWarning, state_.objects, outcome.failed)),
            static_cast<int>(PromptIcon::Warning));
  } else if (!outcome.failed.empty()) {
    // The list stays hidden as asked, but a transfer with failures never ends as a success.
    message(latin1(FailedCountText(true, static_cast<int>(outcome.failed.size()))),
            static_cast<int>(PromptIcon::Warning));
  } else {
    message("Drive Objects configuration succesfully!", static_cast<int>(PromptIcon::Information));
  }
  // The read-back report comes only when verifying was asked and no earlier report returned.
  if (ui_->VerifyAfterSend->isChecked()) {
    if (outcome.verifyDifferences.empty() && outcome.verifyFailed.empty()) {
      message("Read back after sending: every object sent holds its value on the drive.",
              static_cast<int>(PromptIcon::Information));
    } else {
      message(latin1(VerifyReportText(state_.objects, outcome)),
              static_cast<int>(PromptIcon::Warning));
    }
  }
}

// Reads the drive's values into the table for the node shown; the ticks are not collected first.
void TConfig_Drv::upload() {
  if (busy_) return;
  beginTransfer();
  TransferOutcome outcome;
  {
    WaitCursor wait;
    outcome =
        UploadConfiguration(state_.master, state_.objects, ui_->MOD_ID->value(), progressHooks());
  }
  endTransfer();
  // Without a connection the lists are not refreshed.
  if (outcome.noConnection) {
    message("Unable to establish a connection with the drive!",
            static_cast<int>(PromptIcon::Error));
    return;
  }
  if (!outcome.failed.empty() && !ui_->DisableWarn->isChecked()) {
    message(latin1(TransferWarningText(kUploadWarning, state_.objects, outcome.failed)),
            static_cast<int>(PromptIcon::Warning));
  } else if (!outcome.failed.empty()) {
    message(latin1(FailedCountText(false, static_cast<int>(outcome.failed.size()))),
            static_cast<int>(PromptIcon::Warning));
  } else {
    message("Drive Objects uploaded succesfully!", static_cast<int>(PromptIcon::Information));
  }
  // Shows the uploaded values and redisplays the bit pages from them.
  RefreshObjectLists();
}

// Runs without progress or `busy_`; a result of 0 means stored.
void TConfig_Drv::storeInNvram() {
  if (busy_) return;
  if (StoreParameters(state_.master, ui_->MOD_ID->value()) == 0) {
    message("Drive Parameters stored in non volatile RAM!",
            static_cast<int>(PromptIcon::Information));
  } else {
    message("Unable to store parameters in non volatile RAM!", static_cast<int>(PromptIcon::Error));
  }
}

// A result of 0 means the defaults were restored; the table is not reloaded.
void TConfig_Drv::restoreDefaults() {
  if (busy_) return;
  if (RestoreDefaultParameters(state_.master, ui_->MOD_ID->value()) == 0) {
    message("Drive default parameters restored succesfully!",
            static_cast<int>(PromptIcon::Information));
  } else {
    message("Unable to restore default parameters!", static_cast<int>(PromptIcon::Error));
  }
}

// Returns false when busy or when the drive cannot be reached. Otherwise it hands the node and
// outcome to the compare dialog and returns true.
bool TConfig_Drv::runComparison() {
  if (busy_) return false;
  beginTransfer();
  CompareOutcome outcome;
  {
    WaitCursor wait;
    outcome =
        CompareWithDrive(state_.master, state_.objects, ui_->MOD_ID->value(), progressHooks());
  }
  endTransfer();
  if (outcome.noConnection) {
    message("Unable to establish a connection with the drive!",
            static_cast<int>(PromptIcon::Error));
    return false;
  }
  compare_->setComparison(ui_->MOD_ID->value(), outcome);
  return true;
}

// The dialog is modal. `takeValuesChanged` reads and clears its flag, so lists refresh only after
// "Take" changed values.
void TConfig_Drv::compareWithDrive() {
  if (busy_ || !runComparison()) return;
  compare_->exec();
  if (compare_->takeValuesChanged()) RefreshObjectLists();
}

// After the alias dialog, the lines are rebuilt and the watch list takes the names from the table.
void TConfig_Drv::editAlias() {
  if (busy_) return;
  aliases_->exec();
  RefreshObjectLists();
  state_.watchList.renameAll(state_.objects);
}

// Bit-field pages

bool TConfig_Drv::packedValue(int reg, uint32_t& value) const {
  // Returns false when the table has no object at `reg`, leaving `value` untouched.
  const int index = state_.objects.FindObject(reg);
  if (index < 0) return false;
  const uint32_t raw = static_cast<uint32_t>(state_.objects.objectValue(index).value);
  // A one-word object keeps its low 16 bits. A stored -1 reads as 0xFFFF for one word and
  // 0xFFFFFFFF for two.
  value = state_.objects.row(index).words == 1 ? raw & 0xFFFF : raw;
  return true;
}

// Stores the whole 32 bits and leaves the mark alone; does nothing when the register is absent.
void TConfig_Drv::storePacked(int reg, uint32_t value) {
  const int index = state_.objects.FindObject(reg);
  if (index < 0) return;
  ObjectValue stored = state_.objects.objectValue(index);
  stored.value = static_cast<int32_t>(value);
  state_.objects.setObjectValue(index, stored);
}

// Level is shown before setting; both set the read/send input buttons, and the setting page has
// the last say.
void TConfig_Drv::showBitFields(bool extended) {
  updating_ = true;
  showInputsLevel();
  showInputsSetting();
  showWorkingSettings();
  if (extended) showWorkingSettingsExtended();
  updating_ = false;
}

void TConfig_Drv::showInputsSetting() {
  uint32_t value = 0;
  const bool present = packedValue(kInputsSettingRegister, value);
  ui_->GroupInputsSetting->setEnabled(present);
  // When the register is absent, the group is disabled and the drop-downs keep whatever they
  // showed.
  if (!present) {
    ui_->GroupInputsSetting->setTitle("Drive_Inputs_Setting (not in this object table)");
    return;
  }
  const InputsSetting f = ShowInputsSetting(value);
  // Saves and restores `updating_`, so a caller's guard stays in force.
  const bool wasUpdating = std::exchange(updating_, true);
  showItem(ui_->DIFLS, f.forwardLimit);
  showItem(ui_->DIBLS, f.backwardLimit);
  showItem(ui_->DIFS, f.fastStop);
  showItem(ui_->DITS, f.triggerStart);
  showItem(ui_->DITSTP, f.triggerStop);
  updating_ = wasUpdating;
  ui_->GroupInputsSetting->setTitle(latin1(BitFieldCaption("Drive_Inputs_Setting", value, 8)));
  // Reading and sending inputs need both the setting and the level register in the table.
  ui_->BitBtn3->setEnabled(present && state_.objects.FindObject(kInputsLevelRegister) >= 0);
  ui_->BitBtn6->setEnabled(ui_->BitBtn3->isEnabled());
}

void TConfig_Drv::showInputsLevel() {
  uint32_t value = 0;
  const bool present = packedValue(kInputsLevelRegister, value);
  ui_->GroupInputsLevel->setEnabled(present);
  // Same rule as the setting page: both registers must be present.
  ui_->BitBtn3->setEnabled(present && state_.objects.FindObject(kInputsSettingRegister) >= 0);
  ui_->BitBtn6->setEnabled(ui_->BitBtn3->isEnabled());
  if (!present) {
    ui_->GroupInputsLevel->setTitle("Drive_Inputs_Level (not in this object table)");
    return;
  }
  const InputsLevel f = ShowInputsLevel(value);
  const bool wasUpdating = std::exchange(updating_, true);
  showItem(ui_->DILFLS, f.forwardLimit);
  showItem(ui_->DILBLS, f.backwardLimit);
  showItem(ui_->DILFS, f.fastStop);
  showItem(ui_->DILTS, f.triggerStart);
  showItem(ui_->DILTSTP, f.triggerStop);
  updating_ = wasUpdating;
  ui_->GroupInputsLevel->setTitle(latin1(BitFieldCaption("Drive_Inputs_Level", value, 4)));
}

void TConfig_Drv::showWorkingSettings() {
  uint32_t value = 0;
  const bool present = packedValue(kWorkingSettingsRegister, value);
  ui_->GroupWorkingSettings->setEnabled(present);
  ui_->BitBtn7->setEnabled(present);
  ui_->BitBtn8->setEnabled(present);
  if (!present) {
    ui_->GroupWorkingSettings->setTitle("Drive_Working_Settings (not in this object table)");
    return;
  }
  const bool feedback = state_.objects.TableHasFeedbackGroup();
  const auto boxes = workingBoxes(false);
  for (int bit = 0; bit < 16; ++bit) {
    QCheckBox* box = boxes[static_cast<size_t>(bit)];
    // Bits 4 and 13 are usable only when the table has a feedback group. Without one, their ticks
    // are left as they were.
    if (bit == 4 || bit == 13) {
      box->setEnabled(feedback);
      if (!feedback) continue;
    }
    box->setChecked((value >> bit & 1) != 0);
  }
  ui_->GroupWorkingSettings->setTitle(latin1(BitFieldCaption("Drive_Working_Settings", value, 4)));
}

void TConfig_Drv::showWorkingSettingsExtended() {
  uint32_t value = 0;
  const bool present = packedValue(kWorkingSettingsExtendedRegister, value);
  ui_->GroupWorkingSettingsExtended->setEnabled(present);
  ui_->BitBtn9->setEnabled(present);
  ui_->BitBtn10->setEnabled(present);
  if (!present) {
    ui_->GroupWorkingSettingsExtended->setTitle(
        "Drive_Working_Settings_Extended (not in this object table)");
    return;
  }
  // All 16 extended bits are shown with no exception.
  const auto boxes = workingBoxes(true);
  for (int bit = 0; bit < 16; ++bit)
    boxes[static_cast<size_t>(bit)]->setChecked((value >> bit & 1) != 0);
  ui_->GroupWorkingSettingsExtended->setTitle(
      latin1(BitFieldCaption("Drive_Working_Settings_Extended", value, 4)));
}

void TConfig_Drv::composeInputsSetting() {
  uint32_t previous = 0;
  // Does nothing when the register is absent. Otherwise the stored value is passed to
  // `ComposeInputsSetting` together with the five selections.
  if (!packedValue(kInputsSettingRegister, previous)) return;
  InputsSetting f;
  f.forwardLimit = ui_->DIFLS->currentIndex();
  f.backwardLimit = ui_->DIBLS->currentIndex();
  f.fastStop = ui_->DIFS->currentIndex();
  f.triggerStart = ui_->DITS->currentIndex();
  f.triggerStop = ui_->DITSTP->currentIndex();
  const uint32_t value = ComposeInputsSetting(f, previous);
  storePacked(kInputsSettingRegister, value);
  ui_->GroupInputsSetting->setTitle(latin1(BitFieldCaption("Drive_Inputs_Setting", value, 8)));
  // The refresh shows the new value in its line and redisplays the bit pages under `updating_`, so
  // no compose loop starts.
  RefreshObjectLists();
}

void TConfig_Drv::composeInputsLevel() {
  uint32_t previous = 0;
  // Like the setting page, but with the two-choice and four-choice level drop-downs.
  if (!packedValue(kInputsLevelRegister, previous)) return;
  InputsLevel f;
  f.forwardLimit = ui_->DILFLS->currentIndex();
  f.backwardLimit = ui_->DILBLS->currentIndex();
  f.fastStop = ui_->DILFS->currentIndex();
  f.triggerStart = ui_->DILTS->currentIndex();
  f.triggerStop = ui_->DILTSTP->currentIndex();
  const uint32_t value = ComposeInputsLevel(f, previous);
  storePacked(kInputsLevelRegister, value);
  ui_->GroupInputsLevel->setTitle(latin1(BitFieldCaption("Drive_Inputs_Level", value, 4)));
  RefreshObjectLists();
}

void TConfig_Drv::composeWorkingSettings() {
  uint32_t previous = 0;
  if (!packedValue(kWorkingSettingsRegister, previous)) return;
  std::array<bool, 16> checked{};
  const auto boxes = workingBoxes(false);
  for (size_t bit = 0; bit < 16; ++bit)
    checked[bit] = boxes[bit]->isChecked();
  const uint32_t value =
      ComposeWorkingSettings(checked, ui_->DWS_B4->isEnabled() && ui_->DWS_B13->isEnabled());
  storePacked(kWorkingSettingsRegister, value);
  ui_->GroupWorkingSettings->setTitle(latin1(BitFieldCaption("Drive_Working_Settings", value, 4)));
  RefreshObjectLists();
}

void TConfig_Drv::composeWorkingSettingsExtended() {
  uint32_t previous = 0;
  // The stored value only confirms that the register exists; the new value comes from the boxes
  // alone.
  if (!packedValue(kWorkingSettingsExtendedRegister, previous)) return;
  uint32_t value = 0;
  const auto boxes = workingBoxes(true);
  for (int bit = 0; bit < 16; ++bit)
    if (boxes[static_cast<size_t>(bit)]->isChecked()) value |= 1u << bit;
  storePacked(kWorkingSettingsExtendedRegister, value);
  ui_->GroupWorkingSettingsExtended->setTitle(
      latin1(BitFieldCaption("Drive_Working_Settings_Extended", value, 4)));
  RefreshObjectLists();
}

// Returns 1 when the register is absent or the read fails, and 0 after storing the value read. It
// neither refreshes nor marks.
int TConfig_Drv::readPacked(int reg, int words) {
  if (state_.objects.FindObject(reg) < 0) return 1;
  ReadResult result;
  if (state_.master.ReadNWords(ui_->MOD_ID->value(), reg, words, result) != 0) return 1;
  storePacked(reg, static_cast<uint32_t>(result.value));
  return 0;
}

int TConfig_Drv::writePacked(int reg, int words) {
  uint32_t value = 0;
  if (!packedValue(reg, value)) return 1;
  // A one-word register sends its low 16 bits.
  if (words == 1) {
    const uint16_t word = static_cast<uint16_t>(value);
    return state_.master.WriteNWords(ui_->MOD_ID->value(), reg, 1, &word);
  }
  // Two words go out as the 32-bit value in memory order; the master's status is returned as is.
  return state_.master.WriteNWords(ui_->MOD_ID->value(), reg, 2, &value);
}

void TConfig_Drv::readInputs() {
  if (busy_) return;
  // The level is read first as one word. Only after it succeeds are the inputs redisplayed and the
  // two-word setting read.
  int failed = readPacked(kInputsLevelRegister, 1);
  if (failed == 0) {
    showBitFields(false);
    failed = readPacked(kInputsSettingRegister, 2);
  }
  if (failed != 0) {
    // A level read before a failed setting stays stored.
    RefreshObjectLists();
    message("Unable to read data!", static_cast<int>(PromptIcon::Error));
    return;
  }
  RefreshObjectLists();
}

void TConfig_Drv::sendInputs() {
  if (busy_) return;
  // Composes from the drop-downs into the table before writing, so the drive gets what the page
  // shows.
  composeInputsSetting();
  if (writePacked(kInputsSettingRegister, 2) != 0) {
    message("Unable to write data!", static_cast<int>(PromptIcon::Error));
    return;
  }
  // The level is sent only after the setting was written without error.
  composeInputsLevel();
  if (writePacked(kInputsLevelRegister, 1) != 0)
    message("Unable to write data!", static_cast<int>(PromptIcon::Error));
}

void TConfig_Drv::readWorkingSettings(bool extended) {
  if (busy_) return;
  // Both working settings registers are read as one word.
  const int reg = extended ? kWorkingSettingsExtendedRegister : kWorkingSettingsRegister;
  if (readPacked(reg, 1) != 0) {
    message("Unable to read data!", static_cast<int>(PromptIcon::Error));
    return;
  }
  RefreshObjectLists();
}

void TConfig_Drv::sendWorkingSettings(bool extended) {
  if (busy_) return;
  if (extended) {
    // Composing stores the boxes in the table and refreshes before the write.
    composeWorkingSettingsExtended();
  } else {
    composeWorkingSettings();
  }
  const int reg = extended ? kWorkingSettingsExtendedRegister : kWorkingSettingsRegister;
  // A write failure leaves the composed value in the table.
  if (writePacked(reg, 1) != 0) {
    message("Unable to write data!", static_cast<int>(PromptIcon::Error));
    return;
  }
  RefreshObjectLists();
}

}  // namespace tessar
