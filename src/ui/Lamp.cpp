/*
 * Draws each of the three lamp pictures once and swaps the one shown whenever the lamp's colour
 * may have changed. setColors always redraws. setLit and setUnknown skip the redraw when the lamp
 * already shows that state. showPicture is the single place that replaces the picture, so changes_
 * counts every replacement.
 */
#include "ui/Lamp.h"

#include <QPainter>
#include <QPixmap>

namespace tessar {

namespace {

constexpr int kSize = 14;

QPixmap Draw(const QColor& fill) {
  QPixmap picture(kSize, kSize);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  QRadialGradient light(kSize * 0.35, kSize * 0.35, kSize * 0.7);
  light.setColorAt(0, fill.lighter(160));
  light.setColorAt(1, fill.darker(110));
  painter.setBrush(light);
  painter.setPen(QPen(fill.darker(170), 1));
  painter.drawEllipse(QRectF(1, 1, kSize - 2, kSize - 2));
  return picture;
}

// The three stock pictures, drawn once.
const QPixmap& Picture(LampColor color) {
  // A function-local static, so each gradient picture is painted only on first use. Its order must
  // follow LampColor's Red, Green, Grey, because the enum's value is the index.
  static const QPixmap pictures[3] = {Draw(QColor(220, 30, 30)), Draw(QColor(30, 180, 60)),
                                      Draw(QColor(150, 150, 150))};
  return pictures[static_cast<int>(color)];
}

}  // namespace

Lamp::Lamp(QWidget* parent) : QLabel(parent) {
  setFixedSize(kSize, kSize);
  showPicture();
}

void Lamp::setColors(LampColor set, LampColor clear) {
  set_ = set;
  clear_ = clear;
  showPicture();
}

void Lamp::setLit(bool set) {
  if (shown_ && known_ && set == lit_) return;
  lit_ = set;
  known_ = true;
  showPicture();
}

void Lamp::setUnknown() {
  if (shown_ && !known_) return;
  known_ = false;
  showPicture();
}

void Lamp::showPicture() {
  setPixmap(Picture(color()));
  shown_ = true;
  ++changes_;
}

}  // namespace tessar
