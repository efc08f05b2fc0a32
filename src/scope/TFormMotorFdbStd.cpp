/*
 * Builds the motor feedback acquisition window by handing the shared acquisition window the
 * feedback line tables, scale groups and layout with default timing. Its files carry the feedback
 * magic line and header and their own extensions.
 */
#include "scope/TFormMotorFdbStd.h"

namespace tessar::scope {

namespace {

// Made when the window is: the line tables are other files' statics.
AcquisitionSetup feedbackSetup() {
  // The drive's record rate comes from the sample period by integer division: with the 4 ms
  // period, 1000 / 4 gives 250 records a second.
  return AcquisitionSetup{
      .caption = "Motor Feedback Tuning",
      .lines = kFeedbackLines,
      .scaleGroups = kFeedbackScaleGroups,
      .layout = kFeedbackLayout,
      .timing = AcquisitionTiming{},
      .dataMagic = kFdbDataMagic,
      .dataFilter = "Feedback Scope Monitor Files (*.fdbsm)",
      .dataExtension = "fdbsm",
      .configHeader = kFdbConfigHeader,
      .configFilter = "Feedback Chart Config Files (*.fdbcfg)",
      .configExtension = "fdbcfg",
      .timeFrame = 5000,
      .stepTime = 50,
      .zeroTimeFrame = 5000,
      .zeroStepTime = 500,
      .askToSave = true,
      .zoomSetsTimeFrame = true,
      .scrollByGrowth = false,
      .strictTimeFrame = false,
      .showsRate = false,
      .driveRecordsPerSecond = 1000 / kSamplePeriodMs,
  };
}

}  // namespace

TFormMotorFdbStd::TFormMotorFdbStd(AppState& state, ScopeHooks hooks, QWidget* parent)
    : AcquisitionWindow(state, std::move(hooks), feedbackSetup(), parent) {}

}  // namespace tessar::scope
