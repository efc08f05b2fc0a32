#include "ui/ToolWindow.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

namespace tessar {

namespace {

QMargins FrameMargins(const QWidget& window) {
  const QRect frame = window.frameGeometry();
  const QRect client = window.geometry();
  return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
          frame.bottom() - client.bottom()};
}

}  // namespace

// A tool window stays above the window that owns it, so clicking the main window (its
// Connect, its watch list) never buries the window that watches the drive.
ToolWindow::ToolWindow(QWidget* parent) : QWidget(parent, Qt::Tool) {}

void ToolWindow::setVisible(bool visible) {
  if (visible && !isVisible()) {
    ensurePolished();
    aboutToOpen();
    if (!testAttribute(Qt::WA_Resized)) adjustSize();
    CentreOver(*this, parentWidget());
  }
  QWidget::setVisible(visible);
}

void ToolWindow::keyPressEvent(QKeyEvent* event) {
  // The controls inside leave Escape alone, so it reaches the window wherever the focus is.
  if (event->matches(QKeySequence::Cancel)) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

void CentreOver(QWidget& window, const QWidget* owner) {
  const QWidget* top = owner != nullptr ? owner->window() : nullptr;
  if (top != nullptr && !top->isVisible()) top = nullptr;
  QScreen* screen = top != nullptr ? top->screen() : window.screen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();

  // A window that has not been framed yet has no frame to measure: the owner's is the best
  // guess, since both carry the same decorations.
  QMargins frame = FrameMargins(window);
  if (frame.isNull() && top != nullptr) frame = FrameMargins(*top);
  QRect client(QPoint(0, 0), window.size());
  client.moveCenter(top != nullptr ? top->geometry().center() : area.center());
  QRect framed = client.marginsAdded(frame);
  // Never off the screen, and the title bar always within reach.
  if (framed.right() > area.right()) framed.moveRight(area.right());
  if (framed.bottom() > area.bottom()) framed.moveBottom(area.bottom());
  if (framed.left() < area.left()) framed.moveLeft(area.left());
  if (framed.top() < area.top()) framed.moveTop(area.top());
  window.move(framed.topLeft());
}

}  // namespace tessar
