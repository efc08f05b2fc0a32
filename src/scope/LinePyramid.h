// One chart line's points, all of them, with a min/max pyramid over them so that drawing a
// long recording costs what the screen can show, not what was recorded.
//
// Level k of the pyramid holds, for every run of 2^(k+1) consecutive points (aligned to a
// multiple of its length), which of them has the smallest and which the largest value. The
// levels grow as points are appended; a run not yet complete has no entry until it is.
//
// decimate() hands back, for a time range split into pixel columns, the points of each column
// that matter to its picture: the first, the lowest, the highest and the last, in time order.
// A line drawn through them covers every column from its true minimum to its true maximum and
// joins its neighbours where the full line would, so a single-sample spike still shows.
//
// A value that is not a number, or is infinite (a drive's speed estimate gone wrong), is a gap
// in the line: it is never a column's lowest or highest point, and a column that holds one
// hands back a point whose value is NaN at its time, which breaks the line drawn there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace tessar::scope {

struct LinePoint {
  double time = 0;
  double value = 0;
};

class LinePyramid {
 public:
  // Points come in time order; one that goes back in time is put in its place before the
  // next read (a damaged file may hold one).
  void append(double time, double value);
  void clear();

  size_t size() const { return times_.size(); }
  bool empty() const { return times_.empty(); }
  std::span<const double> times() const;
  std::span<const double> values() const;

  // The first point at or after `time`, and the first one after it.
  size_t lowerBound(double time) const;
  size_t upperBound(double time) const;

  // The indexes of the smallest and the largest value among points [from, to), to > from;
  // gaps count only when the range holds nothing else (both indexes are then a gap).
  std::pair<size_t, size_t> extremes(size_t from, size_t to) const;
  // The smallest and largest value of all points; nothing without a value that is a number.
  std::optional<std::pair<double, double>> valueSpan() const;

  // The points to draw for [from, to] split into `columns` equal columns, plus the nearest
  // point on either side outside it so that the line runs to the edges. With no more than
  // a few points per column all of them come back as they are. Gaps come back as NaN.
  void decimate(double from, double to, int columns, std::vector<LinePoint>& out) const;

 private:
  struct Bucket {
    uint32_t min;
    uint32_t max;
  };
  void addToPyramid(size_t index) const;
  void order() const;
  bool isGap(size_t index) const;

  // The reads put a damaged file in order and build the pyramid late, hence mutable.
  mutable std::vector<double> times_;
  mutable std::vector<double> values_;
  mutable std::vector<std::vector<Bucket>> levels_;
  mutable std::vector<size_t> gaps_;  // indexes of the values that are no numbers, ascending
  mutable bool ordered_ = true;
};

}  // namespace tessar::scope
