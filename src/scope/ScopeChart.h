// The strip chart of the acquisition windows: one line per quantity, each on a value axis of
// its own, a time axis in milliseconds, a legend below with a check box per line, rubber-band
// zoom (a rectangle drawn towards the left undoes it), panning with the right button, and two
// cursors that read every line at two times.
//
// Points come in at the sampling rate, but the chart redraws at most about 30 times a second.
// Every line keeps all its points here; the library is handed only the few points per pixel
// column of the visible range that make the same picture, so a long recording never holds up
// the window. Whatever reads values (cursors, the pointer's readout, exports) reads all points.
//
// The lines are drawn on a picture of their own. While a recording only appends points and
// nothing else changes (time range, value axes, sizes, lines, cursors), a redraw adds the new
// segments to that picture instead of drawing every line again; anything else, and at least
// once a second, redraws the whole chart.
//
// Everything the windows need from the charting library goes through this class.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <optional>
#include <span>
#include <vector>

#include "qcustomplot.h"
#include "scope/FeedbackSeries.h"
#include "scope/LinePyramid.h"
#include "scope/ScopeFiles.h"

namespace tessar::scope {

class ScopeChart : public QCustomPlot {
  Q_OBJECT

 public:
  explicit ScopeChart(QWidget* parent = nullptr);

  // The lines and their axes, made from the table; removeLines() takes them away again.
  void createLines(std::span<const LineSetup> lines);
  void removeLines();
  int lineCount() const { return static_cast<int>(lines_.size()); }
  QString lineTitle(int line) const { return lines_[static_cast<size_t>(line)].title; }
  // The drawn line: for a long recording it holds only what is drawn, not every point.
  QCPGraph* graphOf(int line) const { return lines_[static_cast<size_t>(line)].graph; }
  QCPAxis* axisOf(int line) const { return lines_[static_cast<size_t>(line)].axis; }

  // Points: appended in time order.
  void addPoint(int line, double time, double value);
  // All points of a line, in time order.
  const LinePyramid& points(int line) const { return lines_[static_cast<size_t>(line)].points; }
  void clearPoints();
  bool hasPoints() const;
  int pointCount(int line) const;
  // The largest time of all lines, 0 without points.
  double largestTime() const;
  // The smallest and largest value of a line; nothing without points.
  std::optional<std::pair<double, double>> valueSpan(int line) const;
  // The value of a line at `time`: its last point at or before it; nothing before the first.
  std::optional<double> valueAt(int line, double time) const;

  LineConfig lineConfig(int line) const;
  void setLineConfig(int line, const LineConfig& config);
  bool lineActive(int line) const;
  void setLineActive(int line, bool active);
  void setAxisRange(int line, double min, double max);

  // The time axis.
  double timeMin() const { return xAxis->range().lower; }
  double timeMax() const { return xAxis->range().upper; }
  void setTimeRange(double min, double max);
  void scrollTime(double delta) { setTimeRange(timeMin() + delta, timeMax() + delta); }

  // While acquiring with auto-scroll the axes are hidden and the user cannot pan.
  void setAxesShown(bool shown);
  void setPanningAllowed(bool allowed) { panningAllowed_ = allowed; }
  bool panningAllowed() const { return panningAllowed_; }

  // The legend shows the line names, or each line's last value.
  void setLegendShowsValues(bool values);
  bool legendShowsValues() const { return legendValues_; }

  bool zoomed() const { return savedRanges_.has_value(); }
  void undoZoom();
  // Zooms to the rectangle between two pixel positions (what the rubber band does).
  void zoomTo(const QRect& pixels);

  // The line (first in series order) with a point within a few pixels of `pos`, and that
  // point's value.
  std::optional<std::pair<int, double>> pointAt(const QPoint& pos) const;

  // Cursors A (0) and B (1): a click places the one that is due, in turns.
  void setCursorsEnabled(bool enabled);
  bool cursorsEnabled() const { return cursorsEnabled_; }
  void setCursorTime(int which, double time);
  std::optional<double> cursorTime(int which) const { return cursorTimes_[which]; }

  // Redraws soon, at most about 30 times a second.
  void requestReplot();
  // Points were appended and nothing else changed: the next redraw may add only the new
  // segments (it redraws everything when it finds that something else changed after all).
  void requestAppendedDraw();
  // Adds the segments appended since the last drawing to the lines' picture, if nothing else
  // changed since; false when a whole redraw is needed instead. (The redraw timer calls it.)
  bool drawAppended();
  // Redraws now (tests, saving a picture).
  void replotNow();

 signals:
  void zoomChanged();  // a zoom, or its undo: the time range changed under the user's hand
  void legendClicked(int line, Qt::KeyboardModifiers modifiers);
  void pointerMoved(const QPoint& pos);
  void pointerClicked(const QPoint& pos);
  void cursorsChanged();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  struct Line {
    QString title;
    QCPGraph* graph = nullptr;
    QCPAxis* axis = nullptr;
    bool active = true;
    bool autoScale = false;
    LinePyramid points;
    // What the graph was last given: for this time range, this many columns and points.
    QCPRange drawnRange;
    int drawnColumns = -1;
    size_t drawnPoints = 0;
    // The points the graph holds, and the value range it was drawn in.
    std::vector<LinePoint> drawn;
    QCPRange drawnValues;
  };
  struct Ranges {
    QCPRange time;
    std::vector<QCPRange> values;
  };
  void updateLegend();
  void rubberBandDone(const QRect& rect, QMouseEvent* event);
  void placeCursor(const QPoint& pos);
  void beforeReplot();
  void afterLayout();
  void updateDrawnPoints(Line& line, int columns);
  void setDrawnPoints(Line& line, const std::vector<LinePoint>& points);
  std::optional<QCPRange> autoScaleRange(const Line& line) const;
  QCPAbstractPaintBuffer* linesBuffer() const;
  void afterReplot();

  std::vector<LineSetup> lineSetups_;
  std::vector<Line> lines_;
  bool axesShown_ = true;
  bool panningAllowed_ = true;
  bool legendValues_ = false;
  std::optional<Ranges> savedRanges_;
  std::optional<QPoint> panFrom_;
  QPoint pressPos_;
  bool cursorsEnabled_ = false;
  int nextCursor_ = 0;
  std::optional<double> cursorTimes_[2];
  QCPItemStraightLine* cursorLines_[2] = {nullptr, nullptr};
  QCPItemText* cursorLabels_[2] = {nullptr, nullptr};
  std::vector<LinePoint> decimated_;
  QVector<QCPGraphData> drawn_;
  QTimer replotTimer_;
  bool replotDue_ = false;
  bool wholeDue_ = false;  // something besides appended points changed
  QCPLayer* linesLayer_ = nullptr;
  // What the lines' picture was last drawn for.
  QRect drawnViewport_;
  QRect drawnPlotRect_;
  QElapsedTimer sinceWholeDraw_;
};

// "0.####"-style: up to `decimals` decimals, trailing zeros dropped.
QString FormatDecimals(double value, int decimals);

}  // namespace tessar::scope
