/*
 * A dialog that lists the objects whose window value differs from the drive's, from a
 * CompareOutcome. setComparison stores the node, the differences and the failed rows, and fill
 * rebuilds the table from them. Table row r always matches differences_[r], which objectIndex and
 * both actions rely on. The check box in the index column selects rows. sendChecked writes the
 * window values of the checked rows to the drive, and takeChecked copies the drive's values into
 * the object table. Both drop the rows they handled from differences_ and refill. taken_ records
 * that a take has happened since the last comparison.
 */
#include "config/TConfig_Compare.h"

#include <QHeaderView>
#include <QLocale>
#include <QTableWidget>
#include <algorithm>
#include <cstdio>

#include "app/AppState.h"
#include "config/ConfigLines.h"
#include "ui_TConfig_Compare.h"

namespace tessar {

namespace {

// The table's column order, with kColumns giving the number of columns.
enum Column { kIndex, kName, kWindow, kDrive, kColumns };

// Object names and value texts are narrow char strings, so they are read as Latin-1.
QString latin1(const std::string& text) {
  return QString::fromLatin1(text.c_str());
}

}  // namespace

TConfig_Compare::TConfig_Compare(AppState& state, QWidget* parent)
    : QDialog(parent), state_(state), ui_(std::make_unique<Ui::TConfig_Compare>()) {
  ui_->setupUi(this);
  ui_->Differences->setColumnCount(kColumns);
  ui_->Differences->setHorizontalHeaderLabels({"Index", "Description", "Window", "Drive"});
  ui_->Differences->horizontalHeader()->setSectionResizeMode(kName, QHeaderView::Stretch);
  ui_->Differences->verticalHeader()->hide();
  // Check All and Check None act on the rows the table shows at the time of the click.
  connect(ui_->BtnCheckAll, &QPushButton::clicked, this, [this] {
    for (int r = 0; r < rowCount(); ++r)
      setChecked(r, true);
  });
  connect(ui_->BtnCheckNone, &QPushButton::clicked, this, [this] {
    for (int r = 0; r < rowCount(); ++r)
      setChecked(r, false);
  });
  connect(ui_->BtnSendChecked, &QPushButton::clicked, this, &TConfig_Compare::sendChecked);
  connect(ui_->BtnTakeChecked, &QPushButton::clicked, this, &TConfig_Compare::takeChecked);
  connect(ui_->BtnClose, &QPushButton::clicked, this, &QDialog::accept);
}

TConfig_Compare::~TConfig_Compare() = default;

void TConfig_Compare::setComparison(int node, const CompareOutcome& outcome) {
  node_ = node;
  differences_ = outcome.differences;
  failed_ = outcome.failed;
  // A new comparison clears taken_, so it only reflects takes made from this list.
  taken_ = false;
  fill();
}

void TConfig_Compare::fill() {
  const ObjectModel& objects = state_.objects;
  QString summary = differences_.empty()
                        ? QStringLiteral("The drive holds every value of the window.")
                        : QStringLiteral("%1 object(s) differ between the window and the drive.")
                              .arg(differences_.size());
  if (!failed_.empty()) {
    QStringList names;
    for (int i : failed_)
      names << QString::fromLatin1(objects.row(i).name);
    summary += QStringLiteral(" Not read from the drive: %1.").arg(names.join(", "));
  }
  ui_->Summary->setText(summary);
  ui_->Differences->setRowCount(static_cast<int>(differences_.size()));
  // The system decimal separator is used only when it is a single ASCII character, and '.'
  // otherwise.
  const QString point = QLocale::system().decimalPoint();
  const char p = point.size() == 1 && point[0].unicode() < 0x80 ? point[0].toLatin1() : '.';
  for (int r = 0; r < static_cast<int>(differences_.size()); ++r) {
    const ObjectDifference& d = differences_[static_cast<size_t>(r)];
    const DriveObject& row = objects.row(d.index);
    char reg[8];
    std::snprintf(reg, sizeof reg, "%04X", static_cast<unsigned>(row.reg & 0xFFFF));
    auto* index = new QTableWidgetItem(QString::fromLatin1(reg));
    // The index cell is not editable, but it carries each row's check box, and every row starts
    // checked on each fill.
    index->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    index->setCheckState(Qt::Checked);
    ui_->Differences->setItem(r, kIndex, index);
    ui_->Differences->setItem(r, kName,
                              new QTableWidgetItem(latin1(objects.ObjectDisplayName(d.index))));
    ui_->Differences->setItem(r, kWindow,
                              new QTableWidgetItem(latin1(ConfigValueText(row, d.window, p))));
    ui_->Differences->setItem(r, kDrive,
                              new QTableWidgetItem(latin1(ConfigValueText(row, d.drive, p))));
  }
  ui_->Differences->resizeColumnToContents(kIndex);
  ui_->Differences->resizeColumnToContents(kWindow);
  ui_->Differences->resizeColumnToContents(kDrive);
}

int TConfig_Compare::rowCount() const {
  return ui_->Differences->rowCount();
}

int TConfig_Compare::objectIndex(int r) const {
  // at() throws for a row outside differences_, rather than reading past the list.
  return differences_.at(static_cast<size_t>(r)).index;
}

QString TConfig_Compare::cellText(int r, int column) const {
  const QTableWidgetItem* item = ui_->Differences->item(r, column);
  return item != nullptr ? item->text() : QString();
}

bool TConfig_Compare::checked(int r) const {
  const QTableWidgetItem* item = ui_->Differences->item(r, kIndex);
  return item != nullptr && item->checkState() == Qt::Checked;
}

void TConfig_Compare::setChecked(int r, bool on) {
  if (QTableWidgetItem* item = ui_->Differences->item(r, kIndex))
    item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

std::vector<int> TConfig_Compare::checkedRows() const {
  std::vector<int> rows;
  for (int r = 0; r < rowCount(); ++r)
    if (checked(r)) rows.push_back(r);
  return rows;
}

void TConfig_Compare::sendChecked() {
  const std::vector<int> rows = checkedRows();
  // With no row checked, the click does nothing.
  if (rows.empty()) return;
  std::vector<int> indices;
  for (int r : rows)
    indices.push_back(objectIndex(r));
  // A value that its registers cannot hold would reach the drive cut to their width.
  const std::vector<int> outOfRange = RowsOutOfRange(state_.objects, indices);
  if (!outOfRange.empty()) {
    state_.prompter().message("System Message", latin1(OutOfRangeText(state_.objects, outOfRange)),
                              PromptIcon::Error);
    return;
  }
  // `failed` holds object indices, so the loop below matches it against d.index, not against table
  // rows.
  const std::vector<int> failed = SendObjects(state_.master, state_.objects, node_, indices);
  // What reached the drive now matches: those rows go; the failed ones stay for another try.
  std::vector<ObjectDifference> left;
  // The check states are still those of the click, because fill has not yet rebuilt the table.
  for (int r = 0; r < rowCount(); ++r) {
    const ObjectDifference& d = differences_[static_cast<size_t>(r)];
    const bool sent =
        checked(r) && std::find(failed.begin(), failed.end(), d.index) == failed.end();
    if (!sent) left.push_back(d);
  }
  differences_ = std::move(left);
  // Refilling checks every remaining row again, including the rows left unchecked before the send.
  fill();
  if (!failed.empty()) {
    state_.prompter().message("System Message",
                              latin1(TransferWarningText(kDownloadWarning, state_.objects, failed)),
                              PromptIcon::Warning);
  }
}

void TConfig_Compare::takeChecked() {
  std::vector<ObjectDifference> left;
  for (int r = 0; r < rowCount(); ++r) {
    const ObjectDifference& d = differences_[static_cast<size_t>(r)];
    if (!checked(r)) {
      left.push_back(d);
      continue;
    }
    ObjectValue value = state_.objects.objectValue(d.index);
    // A float row takes only the drive's float, and an integer row only its integer. The mark and
    // the other field keep the window's values.
    if (state_.objects.row(d.index).isFloat) {
      value.fvalue = d.drive.fvalue;
    } else {
      value.value = d.drive.value;
    }
    state_.objects.setObjectValue(d.index, value);
    // taken_ becomes true as soon as a single row is taken, and nothing here sets it back to
    // false.
    taken_ = true;
  }
  differences_ = std::move(left);
  fill();
}

}  // namespace tessar
