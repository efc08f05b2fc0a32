// "Motor Feedback Tuning": records the servo loop of a Varello drive, ten quantities sampled
// every 4 ms, on the strip chart of an acquisition window, optionally into a data file.
#pragma once

#include "scope/AcquisitionWindow.h"

namespace tessar::scope {

class TFormMotorFdbStd : public AcquisitionWindow {
  Q_OBJECT

 public:
  TFormMotorFdbStd(AppState& state, ScopeHooks hooks, QWidget* parent = nullptr);
};

}  // namespace tessar::scope
