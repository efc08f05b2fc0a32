/*
 * The dialog lists the rows of the object table in eight sections, one per category box, each
 * under a dashed heading. The list is built again on every show and on every box click. lineRows_
 * maps each list line to its table row and stores -1 for a heading. Insert, or a double click,
 * appends that row to the watch list and emits the index of the new watch line. "All" ticks every
 * box and locks all of them.
 */
#include "main/TOBJ_LIST.h"

#include <QFontDatabase>
#include <QScrollBar>
#include <cstdio>

#include "app/AppState.h"
#include "ui_TOBJ_LIST.h"

namespace tessar {

namespace {

// The sections of the list, in the order of the category boxes.
struct Section {
  int group;
  const char* heading;
};

// Must stay in the order of categories_, because one index s selects both the box and its section.
constexpr std::array<Section, 8> kSections = {{
    {kGroupMotor, "------------ Motor Objects ------------"},
    {kGroupElectricGear, "-------- Electric Gear Objects --------"},
    {kGroupFeedback, "---------- Feedback Objects -----------"},
    {kGroupImpact, "------------ Impact Objects -----------"},
    {kGroupIO, "------------- I/O Objects -------------"},
    {kGroupSettings, "---------- Settings Objects -----------"},
    {kGroupVariables, "----------- User Variables ------------"},
    {kGroupMisc, "------------ Misc Objects -------------"},
}};
// Position of CheckFeedback in categories_.
constexpr int kFeedbackBox = 2;

// Characters of the name column; the address follows after one blank.
constexpr int kNameColumn = 34;

// Example: name "Speed" with reg 0x1A gives "Speed" padded to 34 characters, one blank, then
// "001A". Masking keeps at most four hex digits, so the eight-byte buffer always fits them and the
// terminator; a reg of -1 prints "FFFF".
QString ObjectLine(const std::string& name, int reg) {
  char address[8];
  std::snprintf(address, sizeof address, "%04X", static_cast<unsigned>(reg & 0xFFFF));
  return QString::fromLatin1(name.c_str()).leftJustified(kNameColumn) + QLatin1Char(' ') +
         QLatin1String(address);
}

}  // namespace

TOBJ_LIST::TOBJ_LIST(AppState& app, QWidget* parent)
    : QDialog(parent), app_(app), ui_(new Ui::TOBJ_LIST) {
  ui_->setupUi(this);
  categories_ = {ui_->CheckMotor, ui_->CheckElecGear, ui_->CheckFeedback,  ui_->CheckImpact,
                 ui_->CheckIO,    ui_->CheckSettings, ui_->CheckVariables, ui_->CheckMisc};

  // The lines are columns of characters: a fixed-pitch font, wide enough for a name, the
  // blank and the address without scrolling.
  const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  ui_->ObjectList->setFont(fixed);
  ui_->LabelColumns->setFont(fixed);
  ui_->LabelColumns->setText(QStringLiteral("Description").leftJustified(kNameColumn + 1) +
                             QStringLiteral("Address"));
  const QFontMetrics metrics(fixed);
  const int frame = 2 * ui_->ObjectList->frameWidth();
  // 41 characters of the widest glyph: the 34-character name, the blank and the four-digit
  // address, with two to spare.
  ui_->ObjectList->setMinimumWidth(metrics.horizontalAdvance(QString(kNameColumn + 7, 'W')) +
                                   ui_->ObjectList->verticalScrollBar()->sizeHint().width() +
                                   frame);
  // Tall enough for 24 lines.
  ui_->ObjectList->setMinimumHeight(metrics.lineSpacing() * 24 + frame);

  for (QCheckBox* box : categories_)
    connect(box, &QCheckBox::clicked, this, &TOBJ_LIST::rebuild);
  connect(ui_->CheckAll, &QCheckBox::clicked, this, &TOBJ_LIST::allClicked);
  connect(ui_->ButtonInsert, &QPushButton::clicked, this, &TOBJ_LIST::insertSelected);
  connect(ui_->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(ui_->ObjectList, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { insertLine(ui_->ObjectList->row(item)); });
}

TOBJ_LIST::~TOBJ_LIST() = default;

void TOBJ_LIST::showEvent(QShowEvent* event) {
  rebuild();
  QDialog::showEvent(event);
}

void TOBJ_LIST::rebuild() {
  ui_->ObjectList->clear();
  lineRows_.clear();

  const ObjectModel& objects = app_.objects;
  QCheckBox* feedback = categories_[kFeedbackBox];
  // A table with no feedback group always leaves that box unticked and disabled, even under "All".
  if (!objects.TableHasFeedbackGroup()) {
    feedback->setChecked(false);
    feedback->setEnabled(false);
  } else if (ui_->CheckAll->isChecked()) {
    // "All" ticks and locks every category, also after a change to a table with feedback.
    feedback->setChecked(true);
    feedback->setEnabled(false);
  } else {
    feedback->setEnabled(true);
  }

  // With no box ticked the list is empty and Insert is disabled.
  bool anyTicked = false;
  for (size_t s = 0; s < kSections.size(); ++s) {
    if (!categories_[s]->isChecked()) continue;
    anyTicked = true;
    ui_->ObjectList->addItem(QString::fromLatin1(kSections[s].heading));
    lineRows_.push_back(-1);
    // The whole table is scanned once per ticked section, so rows keep table order inside their
    // section.
    for (int i = 0; i < objects.rowCount(); ++i) {
      const DriveObject& row = objects.row(i);
      if (row.group != kSections[s].group) continue;
      const std::string name =
          row.group == kGroupVariables ? objects.ObjectDisplayName(i) : std::string(row.name);
      ui_->ObjectList->addItem(ObjectLine(name, row.reg));
      lineRows_.push_back(i);
    }
  }
  ui_->ButtonInsert->setEnabled(anyTicked);
}

void TOBJ_LIST::allClicked(bool checked) {
  for (QCheckBox* box : categories_) {
    // Unticking "All" leaves only Motor ticked and re-enables every box; rebuild() then settles
    // the feedback box again.
    box->setChecked(checked || box == ui_->CheckMotor);
    box->setEnabled(!checked);
  }
  rebuild();
}

int TOBJ_LIST::rowOfLine(int line) const {
  // A line out of range, such as the -1 that row() gives for no item, maps to -1 just like a
  // heading, so insertLine ignores it.
  if (line < 0 || line >= static_cast<int>(lineRows_.size())) return -1;
  return lineRows_[static_cast<size_t>(line)];
}

void TOBJ_LIST::insertSelected() {
  const QList<QListWidgetItem*> selected = ui_->ObjectList->selectedItems();
  if (selected.isEmpty()) return;
  // Only the first selected line is inserted.
  insertLine(ui_->ObjectList->row(selected.first()));
}

void TOBJ_LIST::insertLine(int line) {
  const int index = rowOfLine(line);
  if (index < 0) return;
  // A full watch list is reported and nothing is appended.
  if (app_.watchList.full()) {
    app_.prompter().message(
        QStringLiteral("System Message"),
        QStringLiteral("The watch list is full: at most 256 objects can be monitored."),
        PromptIcon::Error);
    return;
  }
  // A Variables object shows its user name (its register belongs to that row alone).
  if (app_.watchList.append(WatchList::NewLine(app_.objects, index)))
    emit objectInserted(app_.watchList.count() - 1);
}

}  // namespace tessar
