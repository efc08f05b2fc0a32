/*
 * Builds the capping acquisition window by handing the shared acquisition window a setup made of
 * the capping line tables, layout, timing and record rate. Its data and chart-config files carry
 * the capping magic line and header, so a file from the feedback window is refused as BadMagic or
 * BadHeader.
 */
#include "scope/TFormCappingTune.h"

#include "scope/CappingSeries.h"

namespace tessar::scope {

namespace {

// Made when the window is: the line tables are other files' statics.
AcquisitionSetup cappingSetup() {
  // The rate is shown because the records carry no counter to count lost ones. No save is asked
  // for, and the chart scrolls as the data grows within a strict time frame.
  return AcquisitionSetup{
      .caption = "Capping Application Tuning",
      .lines = kCappingLines,
      .scaleGroups = {},
      .layout = kCappingLayout,
      .timing = kCappingTiming,
      .dataMagic = kCapDataMagic,
      .dataFilter = "Capping Scope Monitor Files (*.capsm)",
      .dataExtension = "capsm",
      .configHeader = kCapConfigHeader,
      .configFilter = "Capping Chart Config Files (*.capcfg)",
      .configExtension = "capcfg",
      .timeFrame = 1000,
      .stepTime = 10,
      .zeroTimeFrame = 1000,
      .zeroStepTime = 100,
      .askToSave = false,
      .zoomSetsTimeFrame = false,
      .scrollByGrowth = true,
      .strictTimeFrame = true,
      .showsRate = true,
      .driveRecordsPerSecond = kCappingRecordsPerSecond,
  };
}

}  // namespace

TFormCappingTune::TFormCappingTune(AppState& state, ScopeHooks hooks, QWidget* parent)
    : AcquisitionWindow(state, std::move(hooks), cappingSetup(), parent) {}

}  // namespace tessar::scope
