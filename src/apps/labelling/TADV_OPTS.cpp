/*
 * Loads the flag word into the Special Functions controls through SpecialFunctionsOf and rebuilds
 * it through WithSpecialFunctions, so the bits this dialog does not own come back untouched. edit
 * runs showFlags, the modal loop and confirmedFlags in that order.
 */
#include "apps/labelling/TADV_OPTS.h"

#include "apps/labelling/LabellingRules.h"
#include "ui_TADV_OPTS.h"

namespace tessar {

using labelling::SpecialFunctions;

TADV_OPTS::TADV_OPTS(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TADV_OPTS>()) {
  ui_->setupUi(this);
  // The item index is the bit value: "2 Etich." (index 1) sets bit 0.
  ui_->SF_Bit0->addItems({"4 Etich.", "2 Etich."});
  // Four items for the four values of bits 5..6, so "OFF" (index 3) stores 3.
  ui_->SF_Bit5_6->addItems({">3 mm", ">6 mm", ">9 mm", "OFF"});
  ui_->SF_Bit8->addItems({"Carta", "Acetato"});
}

TADV_OPTS::~TADV_OPTS() = default;

void TADV_OPTS::showFlags(uint32_t flags, bool z805) {
  const SpecialFunctions f = labelling::SpecialFunctionsOf(flags);
  ui_->SF_Bit0->setCurrentIndex(f.getLabelLength);
  ui_->SF_Bit4->setChecked(f.skipStartDelay);
  ui_->SF_Bit5_6->setCurrentIndex(f.labelAlarm);
  ui_->SF_Bit7->setChecked(f.closedLoop);
  ui_->SF_Bit8->setCurrentIndex(f.product);
  QCheckBox* const options[] = {ui_->SF_Bit10, ui_->SF_Bit11, ui_->SF_Bit12, ui_->SF_Bit13,
                                ui_->SF_Bit14};
  for (size_t i = 0; i < f.options.size(); ++i)
    options[i]->setChecked(f.options[i]);
  // The Z805 firmware has no closed loop.
  for (QWidget* w :
       {static_cast<QWidget*>(ui_->SF_Bit7), static_cast<QWidget*>(ui_->BitLabel_SF_Bit7),
        static_cast<QWidget*>(ui_->Desc_SF_Bit7)})
    w->setVisible(!z805);
}

uint32_t TADV_OPTS::confirmedFlags(uint32_t flags) const {
  SpecialFunctions f;
  f.getLabelLength = ui_->SF_Bit0->currentIndex() > 0 ? 1 : 0;
  f.skipStartDelay = ui_->SF_Bit4->isChecked();
  // An unselected combo reports -1, which is stored as 0.
  f.labelAlarm = std::max(0, ui_->SF_Bit5_6->currentIndex());
  // Bit 7 is taken from the box even while it is hidden for Z805, so the value that showFlags
  // loaded is written back unchanged.
  f.closedLoop = ui_->SF_Bit7->isChecked();  // hidden or not
  f.product = ui_->SF_Bit8->currentIndex() > 0 ? 1 : 0;
  const QCheckBox* const options[] = {ui_->SF_Bit10, ui_->SF_Bit11, ui_->SF_Bit12, ui_->SF_Bit13,
                                      ui_->SF_Bit14};
  for (size_t i = 0; i < f.options.size(); ++i)
    f.options[i] = options[i]->isChecked();
  return labelling::WithSpecialFunctions(flags, f);
}

bool TADV_OPTS::edit(uint32_t& flags, bool z805) {
  showFlags(flags, z805);
  // Cancel or closing the dialog returns before `flags` is touched.
  if (exec() != QDialog::Accepted) return false;
  flags = confirmedFlags(flags);
  return true;
}

}  // namespace tessar
