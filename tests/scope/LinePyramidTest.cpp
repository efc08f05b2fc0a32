// A chart line's min/max pyramid and its decimation, checked against all points column by
// column: each column's drawn points reach exactly its lowest and highest value, are real
// points in time order, and the line runs on to the nearest points outside the range. A value
// that is not a number (or is infinite) is a gap: it is no extreme, and every column that
// holds one is drawn with a break.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <random>
#include <tuple>

#include "scope/LinePyramid.h"

namespace tessar::scope {
namespace {

struct Series {
  std::vector<double> times;
  std::vector<double> values;
};

// Noise around a slow wave, with a gap of missing samples now and then.
Series makeSeries(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> noise(-5, 5);
  Series s;
  double time = 0;
  for (size_t i = 0; i < count; ++i) {
    time += (i % 997 == 0) ? 40 : 4;
    s.times.push_back(time);
    s.values.push_back(100 * std::sin(static_cast<double>(i) * 0.001) + noise(random));
  }
  return s;
}

LinePyramid pyramidOf(const Series& s) {
  LinePyramid p;
  for (size_t i = 0; i < s.times.size(); ++i)
    p.append(s.times[i], s.values[i]);
  return p;
}

// Compares the decimation of [from, to] over `columns` with all points of `s`.
void expectSamePicture(const LinePyramid& p, const Series& s, double from, double to, int columns) {
  std::vector<LinePoint> out;
  p.decimate(from, to, columns, out);
  const auto begin =
      static_cast<size_t>(std::lower_bound(s.times.begin(), s.times.end(), from) - s.times.begin());
  const auto end =
      static_cast<size_t>(std::upper_bound(s.times.begin(), s.times.end(), to) - s.times.begin());
  // Real points, in time order; a gap is drawn as a point that is not a number.
  for (size_t k = 0; k < out.size(); ++k) {
    const auto at = std::lower_bound(s.times.begin(), s.times.end(), out[k].time);
    ASSERT_NE(at, s.times.end());
    bool found = false;
    for (auto i = at; i != s.times.end() && *i == out[k].time; ++i) {
      const double value = s.values[static_cast<size_t>(i - s.times.begin())];
      found |= std::isfinite(value) ? value == out[k].value : std::isnan(out[k].value);
    }
    ASSERT_TRUE(found) << "point " << k << " is not one of the line's";
    if (k > 0) {
      ASSERT_LE(out[k - 1].time, out[k].time);
    }
  }
  // The neighbours outside the range.
  size_t first = 0;
  size_t last = out.size();
  if (begin > 0) {
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.front().time, s.times[begin - 1]);
    first = 1;
  }
  if (end < s.times.size()) {
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back().time, s.times[end]);
    --last;
  }
  // At most four points per column, and a gap.
  ASSERT_LE(last - first, 5 * static_cast<size_t>(columns));
  if (end - begin <= 4 * static_cast<size_t>(columns)) {
    ASSERT_EQ(last - first, end - begin);  // few enough: all of them
    return;
  }
  // Column by column: the drawn points reach the true extremes and stay within them.
  // The column edges, worked out as the chart does so that a point on an edge falls alike.
  const double width = (to - from) / columns;
  std::vector<double> edges;
  for (int c = 0; c + 1 < columns; ++c)
    edges.push_back(from + (c + 1) * width);
  const auto columnOf = [&](double time) {
    return std::upper_bound(edges.begin(), edges.end(), time) - edges.begin();
  };
  std::vector<double> trueMin(static_cast<size_t>(columns), INFINITY);
  std::vector<double> trueMax(static_cast<size_t>(columns), -INFINITY);
  std::vector<double> drawnMin = trueMin;
  std::vector<double> drawnMax = trueMax;
  std::vector<bool> hasGap(static_cast<size_t>(columns), false);
  std::vector<bool> drawnGap = hasGap;
  for (size_t i = begin; i < end; ++i) {
    const auto c = static_cast<size_t>(columnOf(s.times[i]));
    if (!std::isfinite(s.values[i])) {
      hasGap[c] = true;
      continue;
    }
    trueMin[c] = std::min(trueMin[c], s.values[i]);
    trueMax[c] = std::max(trueMax[c], s.values[i]);
  }
  for (size_t k = first; k < last; ++k) {
    const auto c = static_cast<size_t>(columnOf(out[k].time));
    if (std::isnan(out[k].value)) {
      drawnGap[c] = true;
      continue;
    }
    drawnMin[c] = std::min(drawnMin[c], out[k].value);
    drawnMax[c] = std::max(drawnMax[c], out[k].value);
  }
  for (size_t c = 0; c < trueMin.size(); ++c) {
    ASSERT_EQ(drawnMin[c], trueMin[c]) << "column " << c;
    ASSERT_EQ(drawnMax[c], trueMax[c]) << "column " << c;
    ASSERT_EQ(drawnGap[c], hasGap[c]) << "column " << c;
  }
}

TEST(LinePyramidTest, EveryColumnKeepsItsExtremes) {
  const Series s = makeSeries(100'003, 7);
  const LinePyramid p = pyramidOf(s);
  const double end = s.times.back();
  struct Case {
    const char* name;
    double from, to;
    int columns;
  };
  const Case cases[] = {
      {"all", 0, end, 1100},
      {"wider than the data", -5000, end + 5000, 1100},
      {"starts and ends mid-bucket", 4 * 1001 + 1.5, 4 * 77'777 + 2.5, 997},
      {"odd range, few columns", 123.25, 98'765.75, 7},
      {"one column", 0, end, 1},
      {"a few points per column", 200'000, 200'000 + 1100 * 4 * 3, 1100},
      {"a few more than that", 200'000, 200'000 + 1100 * 4 * 5, 1100},
      {"deep zoom", 200'001, 200'050, 1100},
      {"between two points", 200'001, 200'002, 1100},
      {"before all points", -100, -1, 500},
      {"after all points", end + 1, end + 100, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectSamePicture(p, s, c.from, c.to, c.columns);
  }
}

TEST(LinePyramidTest, OneSampleSpikeShowsAtEveryZoom) {
  Series s = makeSeries(65'536 + 5, 3);
  for (const size_t spike : {size_t{0}, size_t{1}, size_t{40'001}, s.times.size() - 1}) {
    SCOPED_TRACE(spike);
    Series spiked = s;
    spiked.values[spike] = 1e6;
    const LinePyramid p = pyramidOf(spiked);
    const double at = spiked.times[spike];
    for (double width = spiked.times.back() * 2; width > 1; width /= 3) {
      // The spike somewhere off the middle of the range, never on a column's edge on purpose.
      const double from = at - width * 0.37;
      std::vector<LinePoint> out;
      p.decimate(from, from + width, 640, out);
      EXPECT_TRUE(
          std::any_of(out.begin(), out.end(), [](const LinePoint& q) { return q.value == 1e6; }))
          << "range " << width;
      ASSERT_NO_FATAL_FAILURE(expectSamePicture(p, spiked, from, from + width, 640));
    }
  }
}

TEST(LinePyramidTest, AppendingKeepsThePyramidRight) {
  const Series s = makeSeries(50'000, 11);
  LinePyramid p;
  Series sofar;
  std::mt19937 random(5);
  size_t next = 0;
  for (const size_t chunk : {1, 1, 2, 3, 5, 250, 1, 4096, 17, 20'000, 25'624}) {
    for (size_t i = 0; i < chunk; ++i, ++next) {
      p.append(s.times[next], s.values[next]);
      sofar.times.push_back(s.times[next]);
      sofar.values.push_back(s.values[next]);
    }
    SCOPED_TRACE(sofar.times.size());
    ASSERT_EQ(p.size(), sofar.times.size());
    ASSERT_NO_FATAL_FAILURE(expectSamePicture(p, sofar, 0, sofar.times.back(), 300));
    const auto span = p.valueSpan();
    ASSERT_TRUE(span);
    EXPECT_EQ(span->first, *std::min_element(sofar.values.begin(), sofar.values.end()));
    EXPECT_EQ(span->second, *std::max_element(sofar.values.begin(), sofar.values.end()));
    // Extremes of ranges with ragged ends.
    std::uniform_int_distribution<size_t> index(0, sofar.times.size() - 1);
    for (int k = 0; k < 50; ++k) {
      size_t a = index(random);
      size_t b = index(random);
      if (a > b) std::swap(a, b);
      ++b;
      const auto [min, max] = p.extremes(a, b);
      const auto first = sofar.values.begin() + static_cast<ptrdiff_t>(a);
      const auto last = sofar.values.begin() + static_cast<ptrdiff_t>(b);
      ASSERT_EQ(p.values()[min], *std::min_element(first, last)) << a << ".." << b;
      ASSERT_EQ(p.values()[max], *std::max_element(first, last)) << a << ".." << b;
    }
  }
  p.clear();
  EXPECT_TRUE(p.empty());
  EXPECT_FALSE(p.valueSpan());
  std::vector<LinePoint> out;
  p.decimate(0, 100, 10, out);
  EXPECT_TRUE(out.empty());
}

TEST(LinePyramidTest, ValuesThatAreNoNumbersAreGaps) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  Series s = makeSeries(70'001, 17);
  // Lone gaps, a run of them, infinities either way, and the very first and last points.
  for (size_t i = 0; i < s.values.size(); i += 1009)
    s.values[i] = kNaN;
  for (size_t i = 30'000; i < 30'500; ++i)
    s.values[i] = kNaN;
  s.values[123] = kInf;
  s.values[40'000] = -kInf;
  s.values.back() = kNaN;
  LinePyramid p;
  for (size_t i = 0; i < s.times.size(); ++i) {
    p.append(s.times[i], s.values[i]);
    if (i == 1000 || i == 4095 || i == 30'200) {
      SCOPED_TRACE(i);
      Series sofar{{s.times.begin(), s.times.begin() + static_cast<ptrdiff_t>(i + 1)},
                   {s.values.begin(), s.values.begin() + static_cast<ptrdiff_t>(i + 1)}};
      ASSERT_NO_FATAL_FAILURE(expectSamePicture(p, sofar, 0, s.times[i], 300));
    }
  }
  const double end = s.times.back();
  for (const auto& [from, to, columns] :
       {std::tuple{0.0, end, 1100}, std::tuple{s.times[29'990], s.times[30'700], 640},
        std::tuple{s.times[30'010], s.times[30'400], 640}, std::tuple{0.0, end, 1},
        std::tuple{s.times[100], s.times[140], 1000}}) {
    SCOPED_TRACE(::testing::Message() << from << ".." << to << " in " << columns);
    ASSERT_NO_FATAL_FAILURE(expectSamePicture(p, s, from, to, columns));
  }

  // The span and the extremes are those of the numbers.
  std::vector<double> numbers;
  std::copy_if(s.values.begin(), s.values.end(), std::back_inserter(numbers),
               [](double v) { return std::isfinite(v); });
  const auto span = p.valueSpan();
  ASSERT_TRUE(span);
  EXPECT_EQ(span->first, *std::min_element(numbers.begin(), numbers.end()));
  EXPECT_EQ(span->second, *std::max_element(numbers.begin(), numbers.end()));
  const auto [min, max] = p.extremes(29'999, 30'500);
  EXPECT_EQ(min, 29'999u);
  EXPECT_EQ(max, 29'999u);  // the run's only number is its first point
  // Nothing but gaps: no span, and extremes that are gaps too.
  LinePyramid gaps;
  for (int i = 0; i < 9; ++i)
    gaps.append(i * 4.0, i % 2 == 0 ? kNaN : kInf);
  EXPECT_FALSE(gaps.valueSpan());
  EXPECT_FALSE(std::isfinite(gaps.values()[gaps.extremes(0, 9).first]));
  std::vector<LinePoint> out;
  gaps.decimate(0, 32, 2, out);
  ASSERT_FALSE(out.empty());
  for (const LinePoint& point : out)
    EXPECT_TRUE(std::isnan(point.value)) << point.time;
}

TEST(LinePyramidTest, PointsBackInTimeAreSortedIn) {
  Series s = makeSeries(10'000, 13);
  LinePyramid p;
  // A damaged file: the second half first.
  for (size_t i = 5000; i < s.times.size(); ++i)
    p.append(s.times[i], s.values[i]);
  for (size_t i = 0; i < 5000; ++i)
    p.append(s.times[i], s.values[i]);
  ASSERT_TRUE(std::equal(s.times.begin(), s.times.end(), p.times().begin(), p.times().end()));
  ASSERT_TRUE(std::equal(s.values.begin(), s.values.end(), p.values().begin(), p.values().end()));
  ASSERT_NO_FATAL_FAILURE(expectSamePicture(p, s, 0, s.times.back(), 200));
  // Appending goes on from there.
  p.append(s.times.back() + 4, 1e6);
  s.times.push_back(s.times.back() + 4);
  s.values.push_back(1e6);
  EXPECT_EQ(p.valueSpan()->second, 1e6);
  ASSERT_NO_FATAL_FAILURE(expectSamePicture(p, s, 0, s.times.back(), 200));
}

}  // namespace
}  // namespace tessar::scope
