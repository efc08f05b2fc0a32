/*
 * Window for the Profibus module, a ModuleWindow of kind Profibus that gives a firmware filter and
 * an empty boot filter and hides the application name.
 */
#include "modules/TFormZAD.h"

#include "ui_TFormZAD.h"

namespace tessar {

TFormZAD::TFormZAD(AppState& state, QWidget* parent)
    : ModuleWindow(state, ModuleKind::Profibus, parent), ui_(std::make_unique<Ui::TFormZAD>()) {
  ui_->setupUi(this);
  wire();
  // The application name is read, but not shown.
  ui_->APP_VERS->hide();
  ui_->LabelApp->hide();
}

TFormZAD::~TFormZAD() = default;

QString TFormZAD::firmwareFilter() const {
  return QStringLiteral("ZAD Firmware Files (ZAD*.qfw)");
}

QString TFormZAD::bootFilter() const {
  return QString();
}

}  // namespace tessar
