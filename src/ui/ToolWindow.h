// A window of its own beside the main window (drive status, errors history ...) that behaves
// as a dialog does: every time it opens it is centred over the window that owns it, and
// Escape closes it. Unlike a dialog it never blocks the main window; it stays above it.
#pragma once

#include <QWidget>

class QKeyEvent;

namespace tessar {

class ToolWindow : public QWidget {
  Q_OBJECT

 public:
  explicit ToolWindow(QWidget* parent = nullptr);

  void setVisible(bool visible) override;

 protected:
  // Called just before the window opens, before it is placed: the moment to lay it out for
  // what it will show, so that it is centred at its final size.
  virtual void aboutToOpen() {}
  void keyPressEvent(QKeyEvent* event) override;
};

// Moves the top-level `window` so that its centre lies over the centre of `owner`'s window, or
// of the screen when there is no visible owner, and keeps it inside the screen's free area.
void CentreOver(QWidget& window, const QWidget* owner);

}  // namespace tessar
