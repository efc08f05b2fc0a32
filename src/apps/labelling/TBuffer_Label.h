// "Labels Length Buffer": the labelling application's ring of the last 64 labels as a grid:
// the In and Out pointers, each entry's motor position and the length of its label. It shows
// what the labelling window's debug page reads while it is open; it reads nothing itself.
#pragma once

#include <QWidget>
#include <array>
#include <optional>

#include "apps/labelling/LabellingDrive.h"

class QTableWidget;

namespace tessar {

class TBuffer_Label : public QWidget {
  Q_OBJECT

 public:
  explicit TBuffer_Label(QWidget* parent = nullptr);

  // Opens beside `labelling`: at its top, to its left when the screen has room, else at the
  // screen's left edge.
  void showBeside(const QWidget& labelling);
  // The pointers, the positions and the lengths (an entry without one shows an empty cell).
  void showRing(const labelling::LabelRing& ring,
                const std::array<std::optional<int32_t>, labelling::kRingEntries>& lengths);

  QString cell(int row, int column) const;

 private:
  void setCell(int row, int column, const QString& text);

  QTableWidget* grid_;
};

}  // namespace tessar
