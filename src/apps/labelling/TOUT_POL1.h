// "Digital Inputs/Outputs Polarity": the polarity of the eight B0 digital outputs, bits
// 16..23 of the labelling flag word. Only "OK" puts the choices back, and then bits 24..31
// end up clear.
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>
#include <memory>

class QCheckBox;

namespace Ui {
class TOUT_POL1;
}

namespace tessar {

class TOUT_POL1 : public QDialog {
  Q_OBJECT

 public:
  explicit TOUT_POL1(QWidget* parent = nullptr);
  ~TOUT_POL1() override;

  // Shows `flags` and runs the dialog; "OK" writes the choices into `flags`. True when it did.
  bool edit(uint32_t& flags);
  void showFlags(uint32_t flags);
  uint32_t confirmedFlags(uint32_t flags) const;

 private:
  std::array<QCheckBox*, 8> boxes() const;

  std::unique_ptr<Ui::TOUT_POL1> ui_;
};

}  // namespace tessar
