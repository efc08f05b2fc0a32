/*
 * Window for the QWV00 expansion board, a ModuleWindow of kind Qwv00 that only supplies its
 * firmware and boot file filters.
 */
#include "modules/TFormQWV00.h"

#include "ui_TFormQWV00.h"

namespace tessar {

TFormQWV00::TFormQWV00(AppState& state, QWidget* parent)
    : ModuleWindow(state, ModuleKind::Qwv00, parent), ui_(std::make_unique<Ui::TFormQWV00>()) {
  ui_->setupUi(this);
  wire();
}

TFormQWV00::~TFormQWV00() = default;

QString TFormQWV00::firmwareFilter() const {
  return QStringLiteral("QWV00 Firmware Files (QWV00*.qfw)");
}

QString TFormQWV00::bootFilter() const {
  return QStringLiteral("Boot Files (QWV00*.bin)");
}

}  // namespace tessar
