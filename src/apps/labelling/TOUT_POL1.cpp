/*
 * Maps the eight output polarity bits of a labelling flag word to eight check boxes and back: edit
 * shows the word, runs the dialog modally and only on OK rebuilds the word from the boxes.
 */
#include "apps/labelling/TOUT_POL1.h"

#include "apps/labelling/LabellingRules.h"
#include "ui_TOUT_POL1.h"

namespace tessar {

TOUT_POL1::TOUT_POL1(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TOUT_POL1>()) {
  ui_->setupUi(this);
}

TOUT_POL1::~TOUT_POL1() = default;

// Box n stands for entry n of the arrays that OutputPolarityOf returns and WithOutputPolarity
// takes.
std::array<QCheckBox*, 8> TOUT_POL1::boxes() const {
  return {ui_->CheckBox1, ui_->CheckBox2, ui_->CheckBox3, ui_->CheckBox4,
          ui_->CheckBox5, ui_->CheckBox6, ui_->CheckBox7, ui_->CheckBox8};
}

void TOUT_POL1::showFlags(uint32_t flags) {
  const auto negative = labelling::OutputPolarityOf(flags);
  const auto box = boxes();
  for (size_t n = 0; n < box.size(); ++n)
    box[n]->setChecked(negative[n]);
}

uint32_t TOUT_POL1::confirmedFlags(uint32_t flags) const {
  std::array<bool, 8> negative{};
  const auto box = boxes();
  for (size_t n = 0; n < box.size(); ++n)
    negative[n] = box[n]->isChecked();
  return labelling::WithOutputPolarity(flags, negative);
}

bool TOUT_POL1::edit(uint32_t& flags) {
  showFlags(flags);
  // Any result but Accepted, closing the dialog included, leaves flags as they were.
  if (exec() != QDialog::Accepted) return false;
  flags = confirmedFlags(flags);
  return true;
}

}  // namespace tessar
