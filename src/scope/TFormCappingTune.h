// "Capping Application Tuning": records the capping cycle of a drive running the capping
// program (speeds, currents, cycle phase, a free value and positions, a record every 2 ms)
// on the strip chart of an acquisition window; every recording goes to a data file. The
// records carry no counter, so the status line shows the rate that arrives against the
// drive's 500 records a second.
#pragma once

#include "scope/AcquisitionWindow.h"

namespace tessar::scope {

class TFormCappingTune : public AcquisitionWindow {
  Q_OBJECT

 public:
  TFormCappingTune(AppState& state, ScopeHooks hooks, QWidget* parent = nullptr);
};

}  // namespace tessar::scope
