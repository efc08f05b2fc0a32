// The labelling application window: the parameters of a Varello drive's labelling firmware on
// eight pages, kept in the window's record, read from and written to the drive, stored in its
// non-volatile memory, saved to and loaded from a labelling configuration file; and a debug
// page that watches the application every second while it is shown. Its reads run on a
// worker thread, one tick at a time, so that the window never waits on them; the first
// failure stops them. Non-modal.
#pragma once

#include <QTimer>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include "apps/labelling/LabellingDrive.h"
#include "ui/ToolWindow.h"

class QLineEdit;

namespace Ui {
class TFormLabelling;
}

namespace tessar {

class AppState;
class TADV_OPTS;
class TBuffer_Label;
class TOUT_POL1;

class TFormLabelling : public ToolWindow {
  Q_OBJECT

 public:
  TFormLabelling(AppState& state, TADV_OPTS& advancedOptions, TBuffer_Label& buffer,
                 QWidget* parent = nullptr);
  ~TFormLabelling() override;

  // The polarity dialog is made after this window.
  void setPolarityDialog(TOUT_POL1* dialog) { polarity_ = dialog; }

  // Opens the window in the given variant (0 Z771, 1 Z805) until a Read All tells the drive's.
  void openVariant(int variant);
  bool z805() const { return z805_; }

  // The buttons' commands: 0 done, 1 ended after their message.
  int readAll();
  int writeAll();
  int openConfig();
  int saveConfig();
  int storeInNvram();
  int restoreDefaults();
  int advancedOptions();
  int outputPolarity();
  // A double click on an on-line field.
  int changeOnLine(QLineEdit& field);
  // A debug command button: writes `value` to `object`.
  int debugCommand(ObjectAddress object, int32_t value);
  int resetDayCounter();
  void showLabelsBuffer();

  const labelling::LabellingRecord& record() const { return record_; }
  labelling::LabellingRecord& record() { return record_; }
  // Shows the record in the controls, as after a Read All.
  void showRecord();

  // The debug page's polling: running (a tick waiting or in flight), a tick in flight.
  bool debugPolling() const { return polling_; }
  bool debugTickInFlight() const { return inFlight_; }
  // Starts one tick now (the timer's job).
  void debugTick();

 protected:
  void aboutToOpen() override;
  void hideEvent(QHideEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLineEdit* edit(const char* name) const;
  void refreshCaption();
  // The firmware check of every command; false after its message.
  bool checkFirmware();
  // The controls into the record; false after the message of a field that holds no number.
  bool collectRecord();
  void refreshInputFunctions();
  void showPageOf(QWidget& control);
  void elecGearChanged(int index);
  void adjLabFactorChanged(int value);
  void enableChanged(int index);
  void pageChanged();
  void startPolling();
  void stopPolling();
  void tickDone(std::optional<labelling::DebugValues> values);
  void showDebug(const labelling::DebugValues& values);
  void error(const QString& text);
  int node() const;

  AppState& state_;
  TADV_OPTS& advancedOptions_;
  TBuffer_Label& buffer_;
  TOUT_POL1* polarity_ = nullptr;
  std::unique_ptr<Ui::TFormLabelling> ui_;
  labelling::LabellingDrive drive_;
  labelling::LabellingRecord record_;
  bool z805_ = false;
  bool showing_ = false;  // the controls are being set from the record
  QTimer pollTimer_;
  bool polling_ = false;
  bool inFlight_ = false;
  std::thread worker_;
};

}  // namespace tessar
