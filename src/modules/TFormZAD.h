// "Profibus Communication Module": the Profibus module at node 128 of a drive outside the Varello
// family: what it reports and new module firmware.
#pragma once

#include <memory>

#include "modules/ModuleWindow.h"

namespace Ui {
class TFormZAD;
}

namespace tessar {

class TFormZAD : public ModuleWindow {
  Q_OBJECT

 public:
  explicit TFormZAD(AppState& state, QWidget* parent = nullptr);
  ~TFormZAD() override;

 protected:
  QString firmwareFilter() const override;
  QString bootFilter() const override;

 private:
  std::unique_ptr<Ui::TFormZAD> ui_;
};

}  // namespace tessar
