/*
 * Keeps a line's times and values in two parallel vectors and, while points arrive in time order,
 * extends the min/max pyramid with each append. A point that goes back in time only clears
 * ordered_, and order(), which every read runs first, sorts the points and rebuilds the pyramid
 * and the gap list from scratch. extremes() walks the pyramid's aligned runs, and decimate() uses
 * it, together with the gap list, to pick at most five points per pixel column.
 */
#include "scope/LinePyramid.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <numeric>

namespace tessar::scope {

namespace {

// More points than this per column and the column is reduced to its four points that matter.
constexpr size_t kRawPointsPerColumn = 4;

}  // namespace

void LinePyramid::append(double time, double value) {
  // Once ordered_ is false, later appends only store their point, and the pyramid waits for
  // order().
  if (ordered_ && !times_.empty() && time < times_.back()) ordered_ = false;
  times_.push_back(time);
  values_.push_back(value);
  if (ordered_) addToPyramid(times_.size() - 1);
}

void LinePyramid::clear() {
  times_.clear();
  values_.clear();
  levels_.clear();
  gaps_.clear();
  ordered_ = true;
}

bool LinePyramid::isGap(size_t index) const {
  return !std::isfinite(values_[index]);
}

void LinePyramid::addToPyramid(size_t index) const {
  // Indexes come in rising order, both here and during a rebuild, which keeps gaps_ ascending for
  // the binary search in decimate().
  if (isGap(index)) gaps_.push_back(index);
  // A level-0 bucket is made only when an odd index completes a pair: point 1 makes the bucket for
  // points 0 and 1.
  if (index % 2 == 0) return;
  // A gap loses to any number either way.
  const auto lower = [this](uint32_t a, uint32_t b) {
    // On equal values the earlier index a is kept; if both are gaps, the result is a gap.
    return isGap(a) || (!isGap(b) && values_[b] < values_[a]) ? b : a;
  };
  const auto higher = [this](uint32_t a, uint32_t b) {
    return isGap(a) || (!isGap(b) && values_[b] > values_[a]) ? b : a;
  };
  const auto a = static_cast<uint32_t>(index - 1);
  const auto b = static_cast<uint32_t>(index);
  Bucket bucket{lower(a, b), higher(a, b)};
  // Merging carries upward like a binary counter: after point 3, level 0 holds two buckets (0–1,
  // 2–3), which merge into the level-1 bucket for 0–3; level 1 then holds one bucket, an odd
  // count, so the loop stops.
  for (size_t level = 0;; ++level) {
    if (levels_.size() <= level) levels_.emplace_back();
    std::vector<Bucket>& buckets = levels_[level];
    buckets.push_back(bucket);
    if (buckets.size() % 2 != 0) return;
    // Two neighbours complete a run of the next level.
    const Bucket& left = buckets[buckets.size() - 2];
    bucket = Bucket{lower(left.min, bucket.min), higher(left.max, bucket.max)};
  }
}

void LinePyramid::order() const {
  if (ordered_) return;
  std::vector<size_t> index(times_.size());
  std::iota(index.begin(), index.end(), size_t{0});
  // stable_sort keeps points with equal times in the order they arrived.
  std::stable_sort(index.begin(), index.end(),
                   [this](size_t a, size_t b) { return times_[a] < times_[b]; });
  std::vector<double> times(index.size());
  std::vector<double> values(index.size());
  for (size_t i = 0; i < index.size(); ++i) {
    times[i] = times_[index[i]];
    values[i] = values_[index[i]];
  }
  times_ = std::move(times);
  values_ = std::move(values);
  levels_.clear();
  gaps_.clear();
  for (size_t i = 0; i < times_.size(); ++i)
    addToPyramid(i);
  // This is set only after the rebuild, since addToPyramid() does not look at ordered_.
  ordered_ = true;
}

std::span<const double> LinePyramid::times() const {
  order();
  return times_;
}

std::span<const double> LinePyramid::values() const {
  order();
  return values_;
}

size_t LinePyramid::lowerBound(double time) const {
  order();
  return static_cast<size_t>(std::lower_bound(times_.begin(), times_.end(), time) - times_.begin());
}

size_t LinePyramid::upperBound(double time) const {
  order();
  return static_cast<size_t>(std::upper_bound(times_.begin(), times_.end(), time) - times_.begin());
}

std::pair<size_t, size_t> LinePyramid::extremes(size_t from, size_t to) const {
  order();
  size_t min = from;
  size_t max = from;
  const auto take = [&](size_t low, size_t high) {
    if (isGap(min) || (!isGap(low) && values_[low] < values_[min])) min = low;
    if (isGap(max) || (!isGap(high) && values_[high] > values_[max])) max = high;
  };
  // The range is covered by the largest aligned runs that fit, single points at its ragged
  // ends: a few dozen steps for a million points.
  size_t at = from;
  // With from 2, to 9 and at least eight points: at 2, a level-0 run covers 2–3; at 4, a level-1
  // run covers 4–7; at 8, no run fits before 9, so point 8 is taken alone.
  while (at < to) {
    int level = -1;
    for (size_t k = 0; k < levels_.size(); ++k) {
      const size_t run = size_t{2} << k;
      // Larger runs need stricter alignment, so the first level that fails ends the search; a
      // bucket exists only for a complete run.
      if (at % run != 0 || at + run > to || (at >> (k + 1)) >= levels_[k].size()) break;
      level = static_cast<int>(k);
    }
    if (level < 0) {
      take(at, at);
      ++at;
      continue;
    }
    const auto k = static_cast<size_t>(level);
    const Bucket& bucket = levels_[k][at >> (k + 1)];
    take(bucket.min, bucket.max);
    at += size_t{2} << k;
  }
  return {min, max};
}

std::optional<std::pair<double, double>> LinePyramid::valueSpan() const {
  if (empty()) return std::nullopt;
  const auto [min, max] = extremes(0, size());
  // The minimum is a gap only when every point is one.
  if (isGap(min)) return std::nullopt;
  return std::make_pair(values_[min], values_[max]);
}

void LinePyramid::decimate(double from, double to, int columns, std::vector<LinePoint>& out) const {
  out.clear();
  order();
  if (times_.empty()) return;
  const size_t begin = lowerBound(from);
  // The max() keeps end from falling below begin when to lies before from.
  const size_t end = std::max(begin, upperBound(to));
  const auto emit = [&](size_t i) {
    out.push_back(
        LinePoint{times_[i], isGap(i) ? std::numeric_limits<double>::quiet_NaN() : values_[i]});
  };
  // The nearest earlier point lets the line enter from the left edge.
  if (begin > 0) emit(begin - 1);
  const size_t count = end - begin;
  // No columns, an empty range, or at most four points per column: every point is returned as it
  // is, so 800 columns pass up to 3200 points unchanged.
  if (columns < 1 || !(to > from) || count <= kRawPointsPerColumn * static_cast<size_t>(columns)) {
    for (size_t i = begin; i < end; ++i)
      emit(i);
  } else {
    const double width = (to - from) / columns;
    size_t first = begin;
    for (int c = 0; c < columns && first < end; ++c) {
      // The column's points: [first, last).
      const size_t last =
          c == columns - 1
              ? end
              : static_cast<size_t>(std::lower_bound(times_.begin() + static_cast<ptrdiff_t>(first),
                                                     times_.begin() + static_cast<ptrdiff_t>(end),
                                                     from + (c + 1) * width) -
                                    times_.begin());
      // A column with no points is skipped without moving first.
      if (last == first) continue;
      const auto [min, max] = extremes(first, last);
      // The column's first gap, if it has one, breaks the line there.
      const auto gap = std::lower_bound(gaps_.begin(), gaps_.end(), first);
      // Without a gap in the column, the pick falls back to first, which the duplicate check below
      // then drops.
      const size_t gapPick = gap != gaps_.end() && *gap < last ? *gap : first;
      size_t picks[5] = {first, min, max, gapPick, last - 1};
      // Sorting the indexes puts the picks in time order and makes duplicates neighbours; end can
      // never be a pick, so it serves as "none yet".
      std::sort(std::begin(picks), std::end(picks));
      size_t previous = end;  // none yet
      for (size_t pick : picks) {
        if (pick != previous) emit(pick);
        previous = pick;
      }
      first = last;
    }
  }
  // The nearest later point lets the line run out to the right edge.
  if (end < times_.size()) emit(end);
}

}  // namespace tessar::scope
