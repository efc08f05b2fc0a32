// "QWV00 Expansion Board": the QWV00 expansion board at node 128: what it reports, and new board
// firmware or boot.
#pragma once

#include <memory>

#include "modules/ModuleWindow.h"

namespace Ui {
class TFormQWV00;
}

namespace tessar {

class TFormQWV00 : public ModuleWindow {
  Q_OBJECT

 public:
  explicit TFormQWV00(AppState& state, QWidget* parent = nullptr);
  ~TFormQWV00() override;

 protected:
  QString firmwareFilter() const override;
  QString bootFilter() const override;

 private:
  std::unique_ptr<Ui::TFormQWV00> ui_;
};

}  // namespace tessar
