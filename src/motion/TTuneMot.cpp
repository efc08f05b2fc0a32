/*
 * Shows the drive's two current-loop gains on sliders and writes every move back. Each show and
 * each activation reloads the gains with loading_ raised, so slider changes made by the load
 * itself are not written back. setGainsRead keeps the sliders off and the fields empty until a
 * load succeeds, and a failed load's flag lets the next activation pass without reading again.
 */
#include "motion/TTuneMot.h"

#include <QEvent>
#include <QLocale>

#include "app/AppState.h"
#include "motion/TuneMotor.h"
#include "ui/ToolWindow.h"
#include "ui_TTuneMot.h"

namespace tessar {

TTuneMot::TTuneMot(AppState& state, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint),
      state_(state),
      ui_(std::make_unique<Ui::TTuneMot>()) {
  ui_->setupUi(this);
  // The size is fixed, so the dialog cannot be resized.
  layout()->setSizeConstraint(QLayout::SetFixedSize);
  const QLocale locale;
  // The range ends are slider positions 1 and 10000 times 0.01, in the locale's number format.
  for (QLabel* label : {ui_->LabelMinKp, ui_->LabelMinKi})
    label->setText(locale.toString(0.01, 'f', 2));
  for (QLabel* label : {ui_->LabelMaxKp, ui_->LabelMaxKi})
    label->setText(locale.toString(100.0, 'f', 2));
  connect(ui_->KPF, &QSlider::valueChanged, this, &TTuneMot::sliderMoved);
  connect(ui_->KIF, &QSlider::valueChanged, this, &TTuneMot::sliderMoved);
  connect(ui_->BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
  // The sliders start off and the fields empty, since no gains have been read yet.
  setGainsRead(false);
}

TTuneMot::~TTuneMot() = default;

QSlider& TTuneMot::kpSlider() {
  return *ui_->KPF;
}
QSlider& TTuneMot::kiSlider() {
  return *ui_->KIF;
}

int TTuneMot::loadFromDrive() {
  // Raised so the setValue calls below, which fire valueChanged, do not write the gains back to
  // the drive.
  loading_ = true;
  const auto gains = ReadCurrentGains(state_.master, state_.link.NodeId);
  if (gains) {
    // The sliders move only when both reads succeeded; otherwise they keep their positions and are
    // turned off.
    ui_->KPF->setValue(GainSliderPosition(gains->kp));
    ui_->KIF->setValue(GainSliderPosition(gains->ki));
  }
  loading_ = false;
  // Read by event(): the activation that follows the error box below must not load again.
  lastLoadFailed_ = !gains;
  setGainsRead(gains.has_value());
  if (!gains) {
    state_.prompter().message("System Message", "Unable to read data from drive!",
                              PromptIcon::Error);
    return 1;
  }
  return 0;
}

void TTuneMot::setGainsRead(bool read) {
  gainsRead_ = read;
  ui_->KPF->setEnabled(read);
  ui_->KIF->setEnabled(read);
  // Without gains of this drive the fields show none, rather than the last drive's.
  ui_->Edit1->setText(read ? GainSliderText(ui_->KPF->value()) : QString());
  ui_->Edit2->setText(read ? GainSliderText(ui_->KIF->value()) : QString());
}

void TTuneMot::showEvent(QShowEvent* event) {
  // The dialog is centred over its parent before the base class shows it, and the load runs after
  // the show.
  CentreOver(*this, parentWidget());
  QDialog::showEvent(event);
  loadFromDrive();
}

bool TTuneMot::event(QEvent* event) {
  // Only a visible dialog reloads, and never during a load, whose message box can itself
  // reactivate the dialog.
  if (event->type() == QEvent::WindowActivate && isVisible() && !loading_) {
    // One activation is skipped after a failure, and then reloads resume.
    if (lastLoadFailed_) {
      lastLoadFailed_ = false;
    } else {
      loadFromDrive();
    }
  }
  return QDialog::event(event);
}

void TTuneMot::sliderMoved() {
  // Without gains read (a load that follows a failed one included) the fields stay empty
  // until the load is done.
  if (!gainsRead_) return;
  ui_->Edit1->setText(GainSliderText(ui_->KPF->value()));
  ui_->Edit2->setText(GainSliderText(ui_->KIF->value()));
  // While loading, the fields follow the sliders but nothing is written.
  if (loading_) return;
  // Both gains are sent on any move, taken from the sliders' current positions.
  if (WriteCurrentGains(state_.master, state_.link.NodeId, state_.objects, ui_->KPF->value(),
                        ui_->KIF->value()) != 0) {
    state_.prompter().message("System Message", "Unable to write data to drive!",
                              PromptIcon::Error);
  }
}

}  // namespace tessar
