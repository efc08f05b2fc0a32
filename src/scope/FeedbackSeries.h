// The ten lines of the feedback tuning chart, in series order (the order of both files), and
// the groups that "Auto Scale" gives one range.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "scope/SampleBlock.h"

namespace tessar::scope {

struct LineSetup {
  const char* title;
  uint32_t rgb;  // 0xRRGGBB
  const char* axisTitle;
  double min;
  double max;
  bool axisShown;
  bool rightSide;
  double positionPercent;
  bool active;
};

extern const std::array<LineSetup, kSeriesCount> kFeedbackLines;
extern const std::vector<std::vector<int>> kFeedbackScaleGroups;

}  // namespace tessar::scope
