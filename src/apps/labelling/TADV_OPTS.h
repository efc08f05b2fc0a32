// "Special Functions": the machine options in bits 0..14 of the labelling flag word (all but
// bits 1..3 and 9, which the labelling window edits itself). It edits the word it is given
// and never talks to the drive; only "OK" puts the choices back.
#pragma once

#include <QDialog>
#include <cstdint>
#include <memory>

namespace Ui {
class TADV_OPTS;
}

namespace tessar {

class TADV_OPTS : public QDialog {
  Q_OBJECT

 public:
  explicit TADV_OPTS(QWidget* parent = nullptr);
  ~TADV_OPTS() override;

  // Shows `flags` (the closed-loop option only while `z805` is clear) and runs the dialog;
  // "OK" writes the choices into `flags`. True when it did.
  bool edit(uint32_t& flags, bool z805);
  // The controls set from the word, as the dialog shows it.
  void showFlags(uint32_t flags, bool z805);
  // The word with the controls' choices.
  uint32_t confirmedFlags(uint32_t flags) const;

 private:
  std::unique_ptr<Ui::TADV_OPTS> ui_;
};

}  // namespace tessar
