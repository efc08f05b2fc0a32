#include "ui/QtPrompter.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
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

}  // namespace

QWidget* QtPrompter::dialogParent() const {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  return parent_;
}

void QtPrompter::message(const QString& caption, const QString& text, PromptIcon icon) {
  QMessageBox box(boxIcon(icon), caption, text, QMessageBox::Ok, dialogParent());
  MakeRoomForCaption(box);
  box.exec();
}

bool QtPrompter::askYesNo(const QString& caption, const QString& text, PromptIcon icon,
                          bool defaultNo) {
  QMessageBox box(boxIcon(icon), caption, text, QMessageBox::Yes | QMessageBox::No, dialogParent());
  box.setDefaultButton(defaultNo ? QMessageBox::No : QMessageBox::Yes);
  MakeRoomForCaption(box);
  return box.exec() == QMessageBox::Yes;
}

std::optional<QString> QtPrompter::inputText(const QString& caption, const QString& prompt,
                                             const QString& initial, bool masked) {
  bool ok = false;
  const QString text =
      QInputDialog::getText(dialogParent(), caption, prompt,
                            masked ? QLineEdit::Password : QLineEdit::Normal, initial, &ok);
  if (!ok) return std::nullopt;
  return text;
}

std::optional<QString> QtPrompter::openFileName(const QString& title, const QString& directory,
                                                const QString& filter,
                                                const OpenFileOptions& options) {
  QFileDialog dialog(dialogParent(), title, directory, filter);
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
  QFileDialog dialog(dialogParent(), title, initialPath, filter);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(defaultSuffix);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().constFirst();
}

}  // namespace tessar
