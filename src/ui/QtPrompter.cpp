#include "ui/QtPrompter.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QSpacerItem>

namespace tessar {

namespace {

QMessageBox::Icon boxIcon(PromptIcon icon) {
  switch (icon) {
    case PromptIcon::Information:
      return QMessageBox::Information;
    case PromptIcon::Warning:
      return QMessageBox::Warning;
    case PromptIcon::Error:
      return QMessageBox::Critical;
    case PromptIcon::Question:
      return QMessageBox::Question;
    case PromptIcon::None:
      break;
  }
  return QMessageBox::NoIcon;
}

// Qt sizes a message box for its text and leaves its caption only a little more room than
// the caption's own width; a window manager sets the caption in a bold title font beside the
// window's icon and its minimize, maximize and close buttons, and cuts a short box's caption
// to "System... ssage". A row as wide as all of that keeps the whole caption in view.
void MakeRoomForCaption(QMessageBox& box) {
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (grid == nullptr) return;
  QFont font = box.font();
  font.setBold(true);
  if (font.pointSizeF() > 0) {
    font.setPointSizeF(font.pointSizeF() * 1.25);
  } else {
    font.setPixelSize(font.pixelSize() * 5 / 4);
  }
  const QFontMetrics metrics(font);
  const int barHeight = metrics.height() + 10;
  const int width = metrics.horizontalAdvance(box.windowTitle()) + 4 * barHeight;
  grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                grid->rowCount(), 0, 1, grid->columnCount());
}

// Gives the keyboard back to the window a prompt belonged to once the prompt is answered. A
// window manager hands it to the prompt's owner only when that owner is a normal window; for a
// tool window it falls back to the main window, and Escape would then close the wrong one.
class GiveFocusBack {
 public:
  explicit GiveFocusBack(QWidget* owner) : owner_(owner != nullptr ? owner->window() : nullptr) {}
  ~GiveFocusBack() {
    if (owner_ != nullptr && owner_->isVisible()) owner_->activateWindow();
  }
  GiveFocusBack(const GiveFocusBack&) = delete;
  GiveFocusBack& operator=(const GiveFocusBack&) = delete;

 private:
  QPointer<QWidget> owner_;
};

}  // namespace

QWidget* QtPrompter::dialogParent() const {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  // The window the technician is working in: when the box closes, the keyboard goes back to
  // it (a window manager gives it to the box's owner), so Escape then closes that window and
  // not the main window behind it.
  if (QWidget* active = QApplication::activeWindow()) return active;
  return parent_;
}

void QtPrompter::message(const QString& caption, const QString& text, PromptIcon icon) {
  QWidget* owner = dialogParent();
  const GiveFocusBack focusBack(owner);
  QMessageBox box(boxIcon(icon), caption, text, QMessageBox::Ok, owner);
  MakeRoomForCaption(box);
  box.exec();
}

bool QtPrompter::askYesNo(const QString& caption, const QString& text, PromptIcon icon,
                          bool defaultNo) {
  QWidget* owner = dialogParent();
  const GiveFocusBack focusBack(owner);
  QMessageBox box(boxIcon(icon), caption, text, QMessageBox::Yes | QMessageBox::No, owner);
  box.setDefaultButton(defaultNo ? QMessageBox::No : QMessageBox::Yes);
  MakeRoomForCaption(box);
  return box.exec() == QMessageBox::Yes;
}

std::optional<QString> QtPrompter::inputText(const QString& caption, const QString& prompt,
                                             const QString& initial, bool masked) {
  bool ok = false;
  QWidget* owner = dialogParent();
  const GiveFocusBack focusBack(owner);
  const QString text = QInputDialog::getText(
      owner, caption, prompt, masked ? QLineEdit::Password : QLineEdit::Normal, initial, &ok);
  if (!ok) return std::nullopt;
  return text;
}

std::optional<QString> QtPrompter::openFileName(const QString& title, const QString& directory,
                                                const QString& filter,
                                                const OpenFileOptions& options) {
  QWidget* owner = dialogParent();
  const GiveFocusBack focusBack(owner);
  QFileDialog dialog(owner, title, directory, filter);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setOption(QFileDialog::HideNameFilterDetails, options.hideFilterPatterns);
  if (!options.selectedFilter.isEmpty()) dialog.selectNameFilter(options.selectedFilter);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().constFirst();
}

std::optional<QString> QtPrompter::saveFileName(const QString& title, const QString& initialPath,
                                                const QString& filter,
                                                const QString& defaultSuffix) {
  QWidget* owner = dialogParent();
  const GiveFocusBack focusBack(owner);
  QFileDialog dialog(owner, title, initialPath, filter);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(defaultSuffix);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().constFirst();
}

}  // namespace tessar
