/*
 * Shows the about dialog: a logo drawn with QPainter, the release text, a web-site link, and two
 * nail pictures hidden until the logo is left-clicked 32 times in one showing. An event filter on
 * the logo label counts the presses. showEvent resets the count and hideEvent hides the pictures
 * again, so each opening starts afresh.
 */
#include "main/TAboutBox.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "ProgramVersion.h"
#include "app/AppState.h"
#include "ui/ScaleForDpi.h"
#include "ui_TAboutBox.h"

namespace tessar {

namespace {

constexpr int kLogoSize = 64;
constexpr int kPictureSize = 48;
// Whoever clicks the logo this many times has earned the pictures.
constexpr int kSecretClicks = 32;
constexpr char kWebSite[] = "https://www.tessar-drives.example/";
constexpr char kWebSiteText[] = "www.tessar-drives.example";

// A pixmap `size` logical pixels square, sharp on the screen it is shown on.
QPixmap EmptyPixmap(int size) {
  // Without a QGuiApplication there is no screen ratio to use, so drawing falls back to a ratio of
  // 1.
  const qreal ratio = qGuiApp != nullptr ? qGuiApp->devicePixelRatio() : 1.0;
  // The pixmap is sized in device pixels, and the ratio maps drawing back to logical ones: size 48
  // at ratio 2 gives 96 by 96 pixels, still painted as 48 by 48.
  QPixmap pixmap(QSize(size, size) * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  return pixmap;
}

QPixmap NailPicture(int size, bool pointingLeft) {
  QPixmap pixmap = EmptyPixmap(size);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal s = size;
  painter.translate(s / 2, s / 2);
  // Qt rotates clockwise for positive angles, so -45 points the tip up and to the right and -135
  // points it up and to the left.
  painter.rotate(pointingLeft ? -135 : -45);
  // The nail lies along the x axis, its head at the left.
  QLinearGradient steel(0, -s * 0.05, 0, s * 0.05);
  steel.setColorAt(0, QColor(0xe8, 0xe8, 0xe8));
  steel.setColorAt(0.5, QColor(0x9a, 0x9a, 0x9a));
  steel.setColorAt(1, QColor(0x5a, 0x5a, 0x5a));
  painter.setPen(QPen(QColor(0x40, 0x40, 0x40), 1));
  painter.setBrush(steel);
  QPainterPath shank;
  shank.moveTo(-s * 0.34, -s * 0.035);
  shank.lineTo(s * 0.30, -s * 0.035);
  shank.lineTo(s * 0.42, 0);
  shank.lineTo(s * 0.30, s * 0.035);
  shank.lineTo(-s * 0.34, s * 0.035);
  shank.closeSubpath();
  painter.drawPath(shank);
  // The head starts at -0.40 s and is 0.07 s wide, overlapping the shank's end at -0.34 s so that
  // no gap shows.
  painter.drawRoundedRect(QRectF(-s * 0.40, -s * 0.12, s * 0.07, s * 0.24), 1.5, 1.5);
  return pixmap;
}

}  // namespace

QPixmap TAboutBox::logo(int size) {
  QPixmap pixmap = EmptyPixmap(size);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal s = size;
  const QRectF tile(s * 0.03, s * 0.03, s * 0.94, s * 0.94);
  QLinearGradient blue(tile.topLeft(), tile.bottomRight());
  blue.setColorAt(0, QColor(0x2f, 0x76, 0xc8));
  blue.setColorAt(1, QColor(0x12, 0x3a, 0x6e));
  painter.setPen(Qt::NoPen);
  painter.setBrush(blue);
  painter.drawRoundedRect(tile, s * 0.18, s * 0.18);
  // A motor shaft seen from the front, and the T of the name across it.
  painter.setPen(QPen(QColor(255, 255, 255, 150), s * 0.06));
  painter.setBrush(Qt::NoBrush);
  // A ring of radius 0.32 s around the centre, with a pen 0.06 s wide.
  painter.drawEllipse(QPointF(s / 2, s / 2), s * 0.32, s * 0.32);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::white);
  // The crossbar runs from 0.24 s to 0.76 s and the stem from 0.44 s to 0.56 s, both centred on
  // 0.5 s so the T sits inside the ring.
  painter.drawRect(QRectF(s * 0.24, s * 0.26, s * 0.52, s * 0.12));
  painter.drawRect(QRectF(s * 0.44, s * 0.26, s * 0.12, s * 0.50));
  return pixmap;
}

TAboutBox::TAboutBox(AppState& state, QWidget* parent)
    : QDialog(parent), state_(state), ui_(std::make_unique<Ui::TAboutBox>()) {
  ui_->setupUi(this);
  ui_->ImageLogo->setPixmap(logo(ScaleForDpi(kLogoSize)));
  ui_->ImageLogo->installEventFilter(this);
  ui_->Image2->setPixmap(NailPicture(ScaleForDpi(kPictureSize), false));
  ui_->Image3->setPixmap(NailPicture(ScaleForDpi(kPictureSize), true));
  showHiddenPictures(false);
  ui_->LabelRelease->setText(QString("Release: ") + kProgramVersionText);
  ui_->LabelWebSite->setText(QString("<a href=\"%1\">%2</a>").arg(kWebSite, QString(kWebSiteText)));
  connect(ui_->LabelWebSite, &QLabel::linkActivated, this, [this](const QString& link) {
    OpenOrSay(openUrl_, state_.prompter(), QUrl(link),
              QString("Cannot open the web page %1 in the browser!").arg(link));
  });
  connect(ui_->ButtonOK, &QPushButton::clicked, this, &QDialog::accept);
}

TAboutBox::~TAboutBox() = default;

void TAboutBox::showEvent(QShowEvent* event) {
  // Resetting on every show means the 32 clicks have to fall within one opening of the dialog.
  logoClicks_ = 0;
  QDialog::showEvent(event);
}

void TAboutBox::hideEvent(QHideEvent* event) {
  showHiddenPictures(false);
  QDialog::hideEvent(event);
}

bool TAboutBox::eventFilter(QObject* watched, QEvent* event) {
  // Presses, not double clicks: a quick pair of clicks is two clicks here.
  if (watched == ui_->ImageLogo && event->type() == QEvent::MouseButtonPress &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    logoClicked();
    // Consumes the press so that the label does nothing further with it.
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TAboutBox::logoClicked() {
  // Only the press that makes the count exactly 32 shows the pictures; later presses count on past
  // it and change nothing until the dialog is hidden.
  if (++logoClicks_ == kSecretClicks) showHiddenPictures(true);
}

void TAboutBox::showHiddenPictures(bool visible) {
  ui_->Image2->setVisible(visible);
  ui_->Image3->setVisible(visible);
}

}  // namespace tessar
