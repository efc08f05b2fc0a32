// The "Final Customization" group of the telemetry window: the button that customizes the
// connected system, the file being handled with its checksum, the progress, the phase, the
// lot's code and the systems still to do, the setup folder's notes and the "Lot" button. The
// questions come first, on the window's thread; the rest runs on a worker thread while the
// window stays live, and the window's own drive commands wait until it is over.
#pragma once

#include <QGroupBox>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "production/Customization.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace tessar {
class AppState;
}

namespace tessar::production {

class TFormEdit;

struct PanelHooks {
  std::function<QString()> operatorName;  // the telemetry window's operator
  // The window's own drive commands are off (true) while a customization runs.
  std::function<void(bool running)> running;
  std::function<void()> refreshTelemetry;  // after a customization that changed the drive
  QString settingsPath;
};

class FinalCustomizationPanel : public QGroupBox {
  Q_OBJECT

 public:
  FinalCustomizationPanel(AppState& state, PanelHooks hooks, QWidget* parent = nullptr);
  ~FinalCustomizationPanel() override;

  // The lot an earlier run left, taken up at the first showing of the window only.
  void openSavedLotOnce();
  bool isRunning() const { return running_; }
  void startCustomization();
  void stopCustomization() { stop_ = true; }
  // Stops a customization on its way and waits for its end, serving what it asks of the
  // window meanwhile. The window that holds the panel calls it before it goes.
  void stopAndWait();
  TFormEdit& lotWindow() { return *lotWindow_; }
  Customization& customization() { return *customization_; }
  const CustomizationResult& lastResult() const { return result_; }

 private:
  // Runs `call` on the window's thread: at once from there, otherwise waiting for it.
  void onWindowThread(const std::function<void()>& call);
  void post(std::function<void()> call);
  CustomizationEvents makeEvents();
  void finish();
  void showLot(const LotState& lot);

  AppState& state_;
  PanelHooks hooks_;
  std::unique_ptr<TFormEdit> lotWindow_;
  std::unique_ptr<Customization> customization_;
  QPushButton* start_;
  QPushButton* stopButton_;
  QLineEdit* fileName_;
  QLineEdit* checksum_;
  QProgressBar* progress_;
  QLabel* phase_;
  QLabel* lotCode_;
  QLabel* lotCount_;
  QPlainTextEdit* notes_;
  QPushButton* lotButton_;
  std::thread worker_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stop_{false};
  bool openedLot_ = false;
  std::atomic<bool> refreshAfter_{false};
  CustomizationResult result_;
};

}  // namespace tessar::production
