// The chart's redraw that adds only a recording's new segments: whenever it takes that way, the
// picture on the screen is the one a whole redraw makes of the same points, and whenever
// anything besides appended points changed, it declines and a whole redraw follows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <cmath>
#include <functional>
#include <limits>

#include "scope/FeedbackSeries.h"
#include "scope/ScopeChart.h"

namespace tessar::scope {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

QImage picture(ScopeChart& chart) {
  return chart.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// How many pixels of two pictures differ, in colour or, with `coverage`, in whether anything
// is drawn there at all; `first` names the first.
int differingPixels(const QImage& a, const QImage& b, bool coverage, std::string* first) {
  if (a.size() != b.size()) return -1;
  const QRgb background = a.pixel(a.width() / 2, a.height() - 2);
  int count = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const bool same = coverage ? (a.pixel(x, y) == background) == (b.pixel(x, y) == background)
                                 : a.pixel(x, y) == b.pixel(x, y);
      if (same) continue;
      if (count++ == 0) *first = QString("(%1, %2)").arg(x).arg(y).toStdString();
    }
  }
  return count;
}

class ScopeChartDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    chart.resize(700, 400);
    chart.createLines(kFeedbackLines);
    for (int i = 0; i < chart.lineCount(); ++i)
      chart.setAxisRange(i, -1200, 1200);
    showLines(4);
    chart.setAxesShown(false);
    chart.setTimeRange(0, 5000);
    chart.show();
  }

  // Points 4 ms apart from `from` on, on every line, with the shape of the case.
  void append(int from, int count, const std::function<double(int line, int k)>& value) {
    for (int k = from; k < from + count; ++k) {
      for (int line = 0; line < chart.lineCount(); ++line)
        chart.addPoint(line, k * 4.0, value(line, k));
    }
  }
  void showLines(int count) {
    for (int i = 0; i < chart.lineCount(); ++i)
      chart.setLineActive(i, i < count);
  }

  // After redraws that added segments, the picture equals the whole redraw's. Where lines
  // cross, the line drawn later lies on top: a whole redraw draws each line whole in turn, the
  // added segments come line by line in every redraw, so crossings are compared for what is
  // covered only.
  void expectSameAsWholeRedraw(const char* what, bool coverage) {
    const QImage added = picture(chart);
    chart.replotNow();
    const QImage whole = picture(chart);
    std::string first;
    EXPECT_EQ(differingPixels(added, whole, coverage, &first), 0) << what << ", first at " << first;
  }

  ScopeChart chart;
};

double wave(int line, int k) {
  return 1000 * std::sin(k * 0.02 + line) + 150 * std::sin(k * 0.7 * (line + 1));
}

TEST_F(ScopeChartDrawTest, AddedSegmentsMakeTheWholeRedrawsPicture) {
  struct Case {
    const char* name;
    int lines;    // shown; more than one cross each other
    int batches;  // appended one after the other, 8 points each, after a first whole redraw
    std::function<double(int, int)> value;
    bool stairs;
  };
  const Case cases[] = {
      // Fewer points than columns: the line is smoothed.
      {"smoothed line", 1, 30, wave, false},
      // More points than columns: drawn as they are, without smoothing.
      {"dense line", 1, 150, wave, false},
      {"stairs", 1, 40, wave, true},
      // Values that are not numbers break the line, here and across a batch's border.
      {"gaps", 1, 40,
       [](int line, int k) { return (k % 37 == 0 || k % 40 == 8) ? kNaN : wave(line, k); }, false},
      {"crossing lines", 4, 150, wave, false},
      {"crossing smoothed lines", 4, 30, wave, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    chart.clearPoints();
    showLines(c.lines);
    for (int line = 0; line < chart.lineCount(); ++line) {
      LineConfig config = chart.lineConfig(line);
      config.stairs = c.stairs;
      chart.setLineConfig(line, config);
    }
    append(0, 8, c.value);
    chart.replotNow();
    int added = 0;
    for (int b = 1; b <= c.batches; ++b) {
      append(b * 8, 8, c.value);
      if (chart.drawAppended())
        ++added;
      else
        chart.replotNow();  // the smoothing changing as points pass the columns
    }
    EXPECT_GE(added, c.batches - 2);
    expectSameAsWholeRedraw(c.name, c.lines > 1);
  }
}

TEST_F(ScopeChartDrawTest, AnythingButAppendedPointsTakesAWholeRedraw) {
  struct Case {
    const char* name;
    std::function<void(ScopeChart&)> change;
  };
  const Case cases[] = {
      {"time range", [](ScopeChart& c) { c.setTimeRange(1000, 6000); }},
      {"value range", [](ScopeChart& c) { c.axisOf(2)->setRange(-500, 500); }},
      {"line switched off", [](ScopeChart& c) { c.graphOf(1)->setVisible(false); }},
      {"size", [](ScopeChart& c) { c.resize(640, 380); }},
      {"automatic value range growing",
       [](ScopeChart& c) {
         LineConfig config = c.lineConfig(0);
         config.autoScale = true;
         c.setLineConfig(0, config);
         c.replotNow();
         c.addPoint(0, 4000, 5000);  // beyond the range the axis was given
       }},
      {"legend showing values", [](ScopeChart& c) { c.setLegendShowsValues(true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    chart.setTimeRange(0, 5000);
    chart.clearPoints();
    append(0, 200, wave);
    chart.replotNow();
    append(200, 8, wave);
    c.change(chart);
    EXPECT_FALSE(chart.drawAppended());
    chart.setLegendShowsValues(false);
  }
}

// A column drawn from its first, lowest, highest and last points changes as points arrive in
// it: the picture is then redrawn whole, never patched.
TEST_F(ScopeChartDrawTest, ColumnsThatChangeAreRedrawnWhole) {
  chart.setTimeRange(0, 60000);
  append(0, 6000, wave);
  chart.replotNow();
  append(6000, 8, wave);
  if (chart.drawAppended()) expectSameAsWholeRedraw("columns", true);
  append(6008, 1, [](int, int) { return 1100.0; });  // a new highest point in the last column
  EXPECT_FALSE(chart.drawAppended());
}

}  // namespace
}  // namespace tessar::scope
