// "Capping Application": the capping program's parameters (its user variables and feedback
// gains) under their application names, read from the drive, sent back and stored; the cycle
// started and stopped; live debug values while the "Debug" tab is in front, read on a worker
// so that the window never waits on them; and the way to the cycle's recording window.
//
// The window keeps no values of its own: each field shows the row of its register in
// ObjectValues.
#pragma once

#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "motion/CappingParameters.h"
#include "ui/ToolWindow.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;

namespace Ui {
class TFormCapping;
}

namespace tessar {

class AppState;

struct CappingHooks {
  std::function<void()> showTuning;   // "Graph Tuning"
  std::function<void()> closeTuning;  // the recording window goes with this one
};

class TFormCapping : public ToolWindow {
  Q_OBJECT

 public:
  TFormCapping(AppState& state, CappingHooks hooks, QWidget* parent = nullptr);
  ~TFormCapping() override;

  capping::CappingParameters& parameters() { return parameters_; }

  // The controls' actions, for the buttons and the tests.
  void getFromDrive();
  void sendToDrive();
  void storeInNvram();
  void startCycle();
  void stopCycle();
  void graphTuning();
  // The "Update Value" box of a double-clicked field of "Cycle Parameters" or "Feedback
  // Parameters".
  void editField(QLineEdit& field, int reg);
  // Every field from its row, then the analog fields' visibility.
  void display();
  // Every field into its row: false, with the reason told, when a field is no number.
  bool saveFields();
  void showAnalogFields();

  // The debug refresh: running (a tick waiting or in flight), a tick in flight.
  bool debugPolling() const { return polling_; }
  bool debugTickInFlight() const { return inFlight_; }
  void debugTick();

 protected:
  void aboutToOpen() override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Field {
    QLineEdit* edit = nullptr;
    QLabel* label = nullptr;
    QLabel* unit = nullptr;
    int reg = 0;
    bool editable = false;  // double click edits
  };
  void buildFields();
  // The fields into their rows as far as they hold numbers (closing the window).
  void keepFields();
  uint32_t settingsWord() const;
  void addParameterButtons(QWidget* tab, const char* suffix);
  Field addField(QGridLayout* grid, int row, const capping::ParameterField& f, bool editable);
  capping::SettingsControls settingsControls() const;
  void pageChanged();
  void startPolling();
  void stopPolling();
  void tickDone(std::optional<capping::DebugValues> values);
  int node() const;
  void error(const QString& text);

  AppState& state_;
  CappingHooks hooks_;
  std::unique_ptr<Ui::TFormCapping> ui_;
  capping::CappingParameters parameters_;
  std::vector<Field> fields_;  // the three parameter tabs
  std::vector<Field> analog0_, analog1_;
  std::vector<QLineEdit*> debug_;  // in kDebugFields order
  QComboBox* startBy_ = nullptr;
  QComboBox* fastSpeedIs_ = nullptr;
  QComboBox* currentLimitIs_ = nullptr;
  QCheckBox* bit9_ = nullptr;
  QCheckBox* bit10_ = nullptr;
  QCheckBox* bit11_ = nullptr;
  QTimer pollTimer_;
  bool polling_ = false;
  bool inFlight_ = false;
  std::thread worker_;
};

}  // namespace tessar
