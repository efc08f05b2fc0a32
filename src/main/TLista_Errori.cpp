/*
 * The window reads the drive's working parameters and its error-history register block from the
 * linked node. It formats them into lines with times either absolute or relative to the current
 * working time, and lists them. The list is read again on every show and on every click of either
 * radio button. Clear writes a key word to the drive's clear register and empties the list only if
 * that write succeeds.
 */
#include "main/TLista_Errori.h"

#include <QFont>
#include <QResizeEvent>

#include "app/AppState.h"
#include "diag/WorkingParameters.h"
#include "main/ErrorHistory.h"
#include "shared/DriveCommands.h"
#include "ui/ScaleForDpi.h"
#include "ui_TLista_Errori.h"

namespace tessar {

namespace {

constexpr int kMinimumWidth = 404;
constexpr int kMinimumHeight = 213;

}  // namespace

TLista_Errori::TLista_Errori(AppState& state, QWidget* parent)
    : ToolWindow(parent), state_(state), ui_(std::make_unique<Ui::TLista_Errori>()) {
  ui_->setupUi(this);
  QFont fixed("Monospace");
  fixed.setStyleHint(QFont::TypeWriter);
  ui_->ListErrors->setFont(fixed);
  setMinimumSize(ScaleForDpi(kMinimumWidth), ScaleForDpi(kMinimumHeight));
  connect(ui_->RadioAbs, &QRadioButton::clicked, this, &TLista_Errori::readHistory);
  connect(ui_->RadioRel, &QRadioButton::clicked, this, &TLista_Errori::readHistory);
  connect(ui_->ButtonClear, &QPushButton::clicked, this, &TLista_Errori::clearHistory);
  connect(ui_->ButtonClose, &QPushButton::clicked, this, &QWidget::close);
}

TLista_Errori::~TLista_Errori() = default;

void TLista_Errori::showEvent(QShowEvent* event) {
  ToolWindow::showEvent(event);
  readHistory();
}

void TLista_Errori::resizeEvent(QResizeEvent* event) {
  // Never smaller than the minimum, whatever the window manager allows.
  const int width = ScaleForDpi(kMinimumWidth);
  const int height = ScaleForDpi(kMinimumHeight);
  // Acts only when a dimension is below the minimum. The resize() call raises another resize
  // event, which then passes this check.
  if (event->size().width() < width || event->size().height() < height) {
    resize(std::max(event->size().width(), width), std::max(event->size().height(), height));
  }
  ToolWindow::resizeEvent(event);
}

int TLista_Errori::readHistory() {
  // Any failure is reported to the user once here; the return value only tells the caller whether
  // it happened.
  if (!readHistoryLines()) {
    state_.prompter().message("System Message", "Unable to read buffer errors!", PromptIcon::Error);
    return 1;
  }
  return 0;
}

std::optional<std::vector<std::string>> TLista_Errori::readHistoryLines() {
  const int node = state_.link.NodeId;
  WorkingParameters parameters;
  ReadResult buffer;
  // The error buffer is read only when the working parameters were read without error. On any
  // failure the list is left as it was.
  if (ReadWorkingParameters(state_.master, node, state_.identity, parameters) != 0 ||
      state_.master.ReadNWords(node, drive::kErrorHistoryRegister, kErrorHistoryBytes / 2,
                               buffer) != 0) {
    return std::nullopt;
  }
  // The list is cleared only after both reads have succeeded.
  ui_->ListErrors->clear();
  ui_->EditCurrent->setText(QString::fromStdString(WorkingTimeText(parameters.workingSeconds)));
  std::array<uint8_t, kErrorHistoryBytes> bytes{};
  // The formatter takes a fixed-size array, so the bytes read are copied into one.
  std::copy_n(buffer.bytes.begin(), kErrorHistoryBytes, bytes.begin());
  std::vector<std::string> lines =
      ErrorHistoryLines(bytes, parameters.workingSeconds, ui_->RadioRel->isChecked());
  for (const std::string& line : lines)
    ui_->ListErrors->addItem(QString::fromLatin1(line.c_str()));
  return lines;
}

void TLista_Errori::clearHistory() {
  const uint16_t key = drive::kErrorHistoryClearKey;
  if (state_.master.WriteNWords(state_.link.NodeId, drive::kErrorHistoryClearRegister, 1, &key) !=
      0) {
    state_.prompter().message("System Message", "Unable to clear buffer errors!",
                              PromptIcon::Error);
    return;
  }
  // The list is emptied only after the drive has accepted the clear key.
  ui_->ListErrors->clear();
}

}  // namespace tessar
