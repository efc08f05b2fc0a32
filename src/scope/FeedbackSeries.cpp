/*
 * Holds the setup of the ten feedback chart lines and the groups of lines that share one range.
 * Each row of kFeedbackLines is read field by field in LineSetup's order: title, colour, axis
 * title, axis minimum and maximum, whether the axis is shown, whether it sits on the right, its
 * position in percent and whether the line starts active.
 */
#include "scope/FeedbackSeries.h"

namespace tessar::scope {

namespace {
constexpr uint32_t kRed = 0xFF0000, kGreen = 0x008000, kBlue = 0x0000FF, kMaroon = 0x800000,
                   kPurple = 0x800080, kNavy = 0x000080, kTeal = 0x008080, kBlack = 0x000000,
                   kFuchsia = 0xFF00FF;
}  // namespace

// Row i describes series i, so the titles follow kSeriesTitles in the same order; RefSpeed, for
// one, gets a shown left axis from -1500 to 1500 RPM.
const std::array<LineSetup, kSeriesCount> kFeedbackLines = {{
    {"RefSpeed", kRed, "RPM", -1500, 1500, true, false, 0, true},
    {"RealSpeed", kGreen, "RPM", -1500, 1500, false, false, 0, true},
    {"RefCurrent", kBlue, "mAmps", 0, 8000, true, true, 0, true},
    {"RealCurrent", kMaroon, "mAmps", 0, 8000, false, true, 0, true},
    {"Vbus", kPurple, "Volts", 0, 400, false, false, -2, false},
    {"Mot Stall Act Error", kNavy, "Rad", -327.68, 327.67, false, false, -2, false},
    {"RefPosition", kTeal, "I.U.", 0, 655360, true, true, -4, true},
    {"RealPosition", kBlack, "I.U.", 0, 655360, false, true, -4, true},
    {"Following Error", kFuchsia, "I.U.", -1000, 1000, true, false, -4.3, true},
    {"Err_Speed", kFuchsia, "RPM", -1500, 1500, true, false, 0, true},
}};

// Each inner list holds row indexes into kFeedbackLines: both speeds and Err_Speed share one
// range, both currents another, both positions a third.
const std::vector<std::vector<int>> kFeedbackScaleGroups = {{0, 1, 9}, {2, 3}, {4},
                                                            {5},       {6, 7}, {8}};

}  // namespace tessar::scope
