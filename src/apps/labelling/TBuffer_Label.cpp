/*
 * Lays out a read-only 35-by-6 table in two side-by-side groups of three columns (name, motor
 * position, length). Row 0 holds the headings, rows 1 and 2 the pointers, and rows 3..34 labels
 * 0..31 and 32..63. showRing only fills cells of this fixed layout.
 */
#include "apps/labelling/TBuffer_Label.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>

namespace tessar {

namespace {

constexpr int kColumns = 6;
constexpr int kRows = 35;
constexpr int kColumnWidths[kColumns] = {68, 68, 84, 71, 68, 83};

}  // namespace

TBuffer_Label::TBuffer_Label(QWidget* parent)
    : QWidget(parent, Qt::Tool), grid_(new QTableWidget(kRows, kColumns, this)) {
  setObjectName("TBuffer_Label");
  setWindowTitle("Labels Length Buffer");
  grid_->setObjectName("Grid");
  grid_->horizontalHeader()->hide();
  grid_->verticalHeader()->hide();
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setWordWrap(false);
  grid_->verticalHeader()->setDefaultSectionSize(grid_->fontMetrics().height() + 6);
  int width = 0;
  for (int c = 0; c < kColumns; ++c) {
    grid_->setColumnWidth(c, kColumnWidths[c]);
    width += kColumnWidths[c];
  }
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(grid_);
  // The width is the sum of the column widths (442), plus the frame on both sides and 20 more.
  resize(width + 2 * grid_->frameWidth() + 20, 600);
  const char* const headings[] = {"Parameter", "Motor Posit.", "Length (dmm)"};
  for (int c = 0; c < kColumns; ++c)
    setCell(0, c, headings[c % 3]);
  setCell(1, 0, "Ptr In");
  setCell(2, 0, "Ptr Out");
  for (int k = 0; k < 32; ++k) {
    setCell(k + 3, 0, QString("Label %1").arg(k));
    setCell(k + 3, 3, QString("Label %1").arg(k + 32));
  }
}

void TBuffer_Label::setCell(int row, int column, const QString& text) {
  QTableWidgetItem* item = grid_->item(row, column);
  // Items are created on first use, so setCell works on any cell in range and cell returns an
  // empty string for one that was never set.
  if (item == nullptr) {
    item = new QTableWidgetItem;
    grid_->setItem(row, column, item);
  }
  item->setText(text);
}

QString TBuffer_Label::cell(int row, int column) const {
  const QTableWidgetItem* item = grid_->item(row, column);
  return item == nullptr ? QString() : item->text();
}

void TBuffer_Label::showBeside(const QWidget& labelling) {
  const QRect owner = labelling.frameGeometry();
  const QScreen* screen =
      labelling.screen() != nullptr ? labelling.screen() : QGuiApplication::primaryScreen();
  const QRect area = screen != nullptr ? screen->availableGeometry() : QRect();
  const int width = frameGeometry().width();
  // If the window would start left of the available area, it falls back to that area's left edge;
  // with no screen the area is an empty rectangle whose left is 0.
  const int left = owner.left() - width >= area.left() ? owner.left() - width : area.left();
  move(left, owner.top());
  show();
  raise();
}

void TBuffer_Label::showRing(
    const labelling::LabelRing& ring,
    const std::array<std::optional<int32_t>, labelling::kRingEntries>& lengths) {
  setCell(1, 1, QString::number(ring.pointerIn));
  setCell(2, 1, QString::number(ring.pointerOut));
  for (int k = 0; k < labelling::kRingEntries; ++k) {
    // Entries 0..31 go to rows 3..34 of the first group and entries 32..63 to the same rows of the
    // second; entry 40, for example, lands in row 11, column 4.
    const int row = k < 32 ? k + 3 : k - 29;
    const int column = k < 32 ? 1 : 4;
    setCell(row, column, QString::number(ring.entries[static_cast<size_t>(k)]));
    const auto& length = lengths[static_cast<size_t>(k)];
    setCell(row, column + 1, length ? QString::number(*length) : QString());
  }
}

}  // namespace tessar
