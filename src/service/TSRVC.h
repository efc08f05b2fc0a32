// "Test Modbus Protocol": one hand-made request to any node and register, with the request
// and reply bytes of the exchange. While it is open every request of the program is made
// with a single attempt, so that what it shows is one exchange.
#pragma once

#include <QDialog>
#include <memory>
#include <optional>

#include "service/ProtocolTest.h"

namespace Ui {
class TSRVC;
}

namespace tessar {

class AppState;

class TSRVC : public QDialog {
  Q_OBJECT

 public:
  explicit TSRVC(AppState& state, QWidget* parent = nullptr);
  ~TSRVC() override;

  void send();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void commandChanged();
  void failed(const ProtocolOutcome& outcome);

  AppState& state_;
  std::unique_ptr<Ui::TSRVC> ui_;
  std::optional<SingleAttemptScope> singleAttempt_;
};

}  // namespace tessar
