// "Errors History": the last eight errors the drive recorded, with the working time at which
// each occurred (absolute, or relative to now), and "&Clear" for the drive's error buffer.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/ToolWindow.h"

namespace Ui {
class TLista_Errori;
}

namespace tessar {

class AppState;

class TLista_Errori : public ToolWindow {
  Q_OBJECT

 public:
  explicit TLista_Errori(AppState& state, QWidget* parent = nullptr);
  ~TLista_Errori() override;

  // Reads the working time and the error buffer and lists the errors; 0 or 1 (reported).
  int readHistory();
  // The same without a message: the lines listed, or nothing when the read failed.
  std::optional<std::vector<std::string>> readHistoryLines();
  void clearHistory();

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  AppState& state_;
  std::unique_ptr<Ui::TLista_Errori> ui_;
};

}  // namespace tessar
