#include "scope/ScopeChart.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace tessar::scope {

namespace {

constexpr int kReplotIntervalMs = 33;
constexpr double kPointPickPixels = 5;
constexpr size_t kSmoothPointsPerColumn = 1;
// A chart that only ever had segments added is drawn whole again after this long, whatever
// happened: nothing the added segments missed stays on the screen for longer.
constexpr qint64 kWholeDrawEveryMs = 1000;

// A chart line that can also draw itself outside a whole redraw, as the library's own
// drawing of its layer would: clipped to the plot, with its smoothing.
class ScopeGraph : public QCPGraph {
 public:
  ScopeGraph(QCPAxis* keyAxis, QCPAxis* valueAxis) : QCPGraph(keyAxis, valueAxis) {}

  // Draws the graph's points as the continuation of a line already drawn up to the first.
  void drawContinuation(QCPPainter* painter) {
    painter->save();
    painter->setClipRect(clipRect().translated(0, -1));
    applyDefaultAntialiasingHint(painter);
    continuation_ = true;
    draw(painter);
    continuation_ = false;
    painter->restore();
  }

 protected:
  void drawLinePlot(QCPPainter* painter, const QVector<QPointF>& lines) const override {
    // Stairs begin with a step of no length at their first point, which the line drawn so
    // far does not have there; drawn twice, a smoothed corner would come out darker.
    if (continuation_ && lineStyle() == lsStepLeft && lines.size() >= 2 && lines[0] == lines[1]) {
      QCPGraph::drawLinePlot(painter, lines.mid(1));
      return;
    }
    QCPGraph::drawLinePlot(painter, lines);
  }

 private:
  bool continuation_ = false;
};

bool SamePoint(const LinePoint& a, const LinePoint& b) {
  const auto same = [](double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); };
  return same(a.time, b.time) && same(a.value, b.value);
}

// Milliseconds on the time axis: whole numbers as they are, fractions (deep zoom) with up to
// three decimals.
class TimeTicker : public QCPAxisTicker {
 protected:
  QString getTickLabel(double tick, const QLocale&, QChar, int) override {
    return FormatDecimals(tick, 3);
  }
};

QColor colourOf(uint32_t rgb) {
  return QColor::fromRgb(rgb);
}

}  // namespace

QString FormatDecimals(double value, int decimals) {
  QString text = QString::number(value, 'f', decimals);
  if (text.contains('.')) {
    while (text.endsWith('0'))
      text.chop(1);
    if (text.endsWith('.')) text.chop(1);
  }
  if (text == "-0") text = "0";
  return text;
}

ScopeChart::ScopeChart(QWidget* parent) : QCustomPlot(parent) {
  setNoAntialiasingOnDrag(true);
  setPlottingHint(QCP::phFastPolylines, true);
  setCursor(Qt::PointingHandCursor);
  xAxis->setLabel("Milliseconds");
  xAxis->setTicker(QSharedPointer<QCPAxisTicker>(new TimeTicker));
  xAxis->setRange(0, 5000);
  // The axis rect's own value axes are not used: every line brings its own.
  yAxis->setVisible(false);
  yAxis->setRange(0, 1);
  // The legend goes below the chart, one row of entries.
  legend->setVisible(true);
  legend->setFont(QFont("Tahoma", 8));
  legend->setFillOrder(QCPLayoutGrid::foColumnsFirst);
  legend->setWrap(5);
  legend->setBorderPen(Qt::NoPen);
  axisRect()->insetLayout()->take(legend);
  plotLayout()->addElement(1, 0, legend);
  plotLayout()->setRowStretchFactor(1, 0.001);
  setSelectionRectMode(QCP::srmCustom);
  selectionRect()->setBrush(QBrush(QColor(0, 0, 0, 40), Qt::DiagCrossPattern));
  connect(selectionRect(), &QCPSelectionRect::accepted, this, &ScopeChart::rubberBandDone);
  connect(this, &QCustomPlot::legendClick, this,
          [this](QCPLegend*, QCPAbstractLegendItem* item, QMouseEvent* event) {
            auto* entry = qobject_cast<QCPPlottableLegendItem*>(item);
            if (entry == nullptr) return;
            for (int i = 0; i < lineCount(); ++i) {
              if (lines_[static_cast<size_t>(i)].graph == entry->plottable())
                emit legendClicked(i, event->modifiers());
            }
          });
  connect(this, &QCustomPlot::beforeReplot, this, &ScopeChart::beforeReplot);
  connect(this, &QCustomPlot::afterLayout, this, &ScopeChart::afterLayout);
  connect(this, &QCustomPlot::afterReplot, this, &ScopeChart::afterReplot);
  // The lines get a picture of their own between the grid and everything drawn over them.
  addLayer("lines", layer("main"), limBelow);
  linesLayer_ = layer("lines");
  linesLayer_->setMode(QCPLayer::lmBuffered);
  replotTimer_.setSingleShot(true);
  replotTimer_.setInterval(kReplotIntervalMs);
  connect(&replotTimer_, &QTimer::timeout, this, [this] {
    if (!replotDue_) return;
    replotDue_ = false;
    if (!wholeDue_ && drawAppended()) return;
    wholeDue_ = false;
    replot(rpQueuedReplot);
  });
  for (int i = 0; i < 2; ++i) {
    cursorLines_[i] = new QCPItemStraightLine(this);
    cursorLines_[i]->setPen(
        QPen(i == 0 ? QColor(0x20, 0x60, 0xC0) : QColor(0xC0, 0x60, 0x20), 1, Qt::DashLine));
    cursorLines_[i]->setVisible(false);
    cursorLabels_[i] = new QCPItemText(this);
    cursorLabels_[i]->setText(i == 0 ? "A" : "B");
    cursorLabels_[i]->setColor(cursorLines_[i]->pen().color());
    cursorLabels_[i]->setPositionAlignment(Qt::AlignLeft | Qt::AlignTop);
    cursorLabels_[i]->position->setTypeY(QCPItemPosition::ptAxisRectRatio);
    cursorLabels_[i]->setVisible(false);
  }
}

void ScopeChart::createLines(std::span<const LineSetup> setups) {
  removeLines();
  lineSetups_.assign(setups.begin(), setups.end());
  for (const LineSetup& setup : setups) {
    const QColor colour = colourOf(setup.rgb);
    QCPAxis* axis = axisRect()->addAxis(setup.rightSide ? QCPAxis::atRight : QCPAxis::atLeft);
    axis->setLabel(setup.axisTitle);
    axis->setRange(setup.min, setup.max);
    axis->setBasePen(QPen(colour, 1));
    axis->setTickPen(QPen(colour, 1));
    axis->setSubTickPen(QPen(colour, 1));
    axis->setLabelColor(colour);
    axis->setTickLabelColor(colour);
    axis->setLabelFont(QFont("Tahoma", 8));
    axis->setTickLabelFont(QFont("Tahoma", 8));
    axis->setVisible(setup.axisShown && axesShown_);
    axis->grid()->setVisible(false);
    QCPGraph* graph = new ScopeGraph(xAxis, axis);
    graph->setLayer(linesLayer_);
    graph->setPen(QPen(colour, 2));
    graph->setLineStyle(QCPGraph::lsLine);
    // The points handed over are already at most a few per pixel column, and the library's
    // own sampling would merge a stair's steps.
    graph->setAdaptiveSampling(false);
    graph->setName(setup.title);
    graph->setVisible(setup.active);
    lines_.push_back(Line{setup.title, graph, axis, setup.active, false, {}, {}, -1, 0, {}, {}});
  }
  updateLegend();
  requestReplot();
}

void ScopeChart::removeLines() {
  for (Line& line : lines_) {
    removeGraph(line.graph);
    axisRect()->removeAxis(line.axis);
  }
  lines_.clear();
  lineSetups_.clear();
  savedRanges_.reset();
}

void ScopeChart::addPoint(int line, double time, double value) {
  // The graph is brought up to date when it is next drawn, not point by point.
  lines_[static_cast<size_t>(line)].points.append(time, value);
}

void ScopeChart::clearPoints() {
  for (Line& line : lines_) {
    line.points.clear();
    line.graph->data()->clear();
    line.drawnColumns = -1;
  }
  requestReplot();
}

bool ScopeChart::hasPoints() const {
  return std::any_of(lines_.begin(), lines_.end(), [](const Line& l) { return !l.points.empty(); });
}

int ScopeChart::pointCount(int line) const {
  return static_cast<int>(lines_[static_cast<size_t>(line)].points.size());
}

double ScopeChart::largestTime() const {
  double largest = 0;
  for (const Line& line : lines_) {
    if (!line.points.empty()) largest = std::max(largest, line.points.times().back());
  }
  return largest;
}

std::optional<std::pair<double, double>> ScopeChart::valueSpan(int line) const {
  return lines_[static_cast<size_t>(line)].points.valueSpan();
}

std::optional<double> ScopeChart::valueAt(int line, double time) const {
  const LinePyramid& points = lines_[static_cast<size_t>(line)].points;
  const size_t after = points.upperBound(time);  // first point after `time`
  if (after == 0) return std::nullopt;
  return points.values()[after - 1];
}

LineConfig ScopeChart::lineConfig(int line) const {
  const Line& l = lines_[static_cast<size_t>(line)];
  LineConfig c;
  c.active = l.active;
  c.axisVisible = lineSetups_[static_cast<size_t>(line)].axisShown;
  c.stairs = l.graph->lineStyle() == QCPGraph::lsStepLeft;
  c.autoScale = l.autoScale;
  c.min = l.axis->range().lower;
  c.max = l.axis->range().upper;
  return c;
}

void ScopeChart::setLineConfig(int line, const LineConfig& c) {
  Line& l = lines_[static_cast<size_t>(line)];
  setLineActive(line, c.active);
  lineSetups_[static_cast<size_t>(line)].axisShown = c.axisVisible;
  l.axis->setVisible(c.axisVisible && axesShown_);
  l.graph->setLineStyle(c.stairs ? QCPGraph::lsStepLeft : QCPGraph::lsLine);
  l.autoScale = c.autoScale;
  setAxisRange(line, c.min, c.max);
}

bool ScopeChart::lineActive(int line) const {
  return lines_[static_cast<size_t>(line)].active;
}

void ScopeChart::setLineActive(int line, bool active) {
  Line& l = lines_[static_cast<size_t>(line)];
  l.active = active;
  l.graph->setVisible(active);
  updateLegend();
  requestReplot();
}

void ScopeChart::setAxisRange(int line, double min, double max) {
  // The library takes both ends at once, so the order of setting does not matter here.
  lines_[static_cast<size_t>(line)].axis->setRange(min, max);
  requestReplot();
}

void ScopeChart::setTimeRange(double min, double max) {
  xAxis->setRange(min, max);
  requestReplot();
}

void ScopeChart::setAxesShown(bool shown) {
  axesShown_ = shown;
  xAxis->setVisible(shown);
  for (size_t i = 0; i < lines_.size(); ++i)
    lines_[i].axis->setVisible(shown && lineSetups_[i].axisShown);
  requestReplot();
}

void ScopeChart::setLegendShowsValues(bool values) {
  legendValues_ = values;
  updateLegend();
  requestReplot();
}

void ScopeChart::updateLegend() {
  for (Line& line : lines_) {
    QString text = line.title;
    if (legendValues_) {
      text = line.points.empty() ? QString("-") : FormatDecimals(line.points.values().back(), 4);
    }
    // The entry's check box says whether the line is drawn.
    line.graph->setName(QString(line.active ? u8"\u2611 " : u8"\u2610 ") + text);
    if (auto* item = legend->itemWithPlottable(line.graph))
      item->setTextColor(line.graph->pen().color());
  }
}

void ScopeChart::updateDrawnPoints(Line& line, int columns) {
  const QCPRange range = xAxis->range();
  if (line.drawnColumns == columns && line.drawnRange == range &&
      line.drawnPoints == line.points.size())
    return;
  line.points.decimate(range.lower, range.upper, columns, decimated_);
  setDrawnPoints(line, decimated_);
  // Smoothing a line with more points than pixel columns shows next to nothing (it is a band
  // of short strokes) but costs most of the drawing time; a line with room between its points
  // keeps it.
  line.graph->setAntialiased(decimated_.size() <=
                             kSmoothPointsPerColumn * static_cast<size_t>(columns));
  line.drawnColumns = columns;
  line.drawnRange = range;
  line.drawnPoints = line.points.size();
}

void ScopeChart::setDrawnPoints(Line& line, const std::vector<LinePoint>& points) {
  drawn_.resize(static_cast<qsizetype>(points.size()));
  for (size_t i = 0; i < points.size(); ++i)
    drawn_[static_cast<qsizetype>(i)] = QCPGraphData(points[i].time, points[i].value);
  line.graph->data()->set(drawn_, true);
  if (&line.drawn != &points) line.drawn = points;
}

void ScopeChart::afterLayout() {
  // Only now is the plot's width known for this drawing.
  const int columns = std::max(1, axisRect()->width());
  for (Line& line : lines_) {
    // A hidden line is brought up to date when it is shown again.
    if (line.active) updateDrawnPoints(line, columns);
  }
}

std::optional<QCPRange> ScopeChart::autoScaleRange(const Line& line) const {
  if (!line.autoScale || !line.active || line.points.empty()) return std::nullopt;
  // The visible points' span, as the library would find it, from the pyramid rather than
  // a walk over every visible point.
  const QCPRange time = xAxis->range();
  const size_t from = line.points.lowerBound(time.lower);
  const size_t to = line.points.upperBound(time.upper);
  if (to <= from) return std::nullopt;
  const auto [min, max] = line.points.extremes(from, to);
  if (!std::isfinite(line.points.values()[min])) return std::nullopt;  // nothing but gaps
  QCPRange span(line.points.values()[min], line.points.values()[max]);
  if (!QCPRange::validRange(span)) {
    // A flat line keeps the axis's width around its value.
    const double centre = (span.lower + span.upper) / 2;
    const double half = line.axis->range().size() / 2;
    span = QCPRange(centre - half, centre + half);
  }
  return span;
}

void ScopeChart::beforeReplot() {
  for (Line& line : lines_) {
    if (const auto span = autoScaleRange(line)) line.axis->setRange(*span);
  }
  if (legendValues_) updateLegend();
  for (int i = 0; i < 2; ++i) {
    const bool shown = cursorsEnabled_ && cursorTimes_[i].has_value();
    cursorLines_[i]->setVisible(shown);
    cursorLabels_[i]->setVisible(shown);
    if (shown) {
      cursorLines_[i]->point1->setCoords(*cursorTimes_[i], 0);
      cursorLines_[i]->point2->setCoords(*cursorTimes_[i], 1);
      cursorLabels_[i]->position->setCoords(*cursorTimes_[i], 0.01);
    }
  }
}

void ScopeChart::requestReplot() {
  wholeDue_ = true;
  replotDue_ = true;
  if (!replotTimer_.isActive()) replotTimer_.start();
}

void ScopeChart::requestAppendedDraw() {
  replotDue_ = true;
  if (!replotTimer_.isActive()) replotTimer_.start();
}

void ScopeChart::afterReplot() {
  drawnViewport_ = viewport();
  drawnPlotRect_ = axisRect()->rect();
  for (Line& line : lines_)
    line.drawnValues = line.axis->range();
  sinceWholeDraw_.start();
}

QCPAbstractPaintBuffer* ScopeChart::linesBuffer() const {
  // The library's own sharing out of its buffers: the layers up to the first buffered one
  // share the first, every buffered layer has one of its own, and the layers after a
  // buffered one share the next.
  int index = 0;
  for (int i = 0; i < layerCount(); ++i) {
    const QCPLayer* l = layer(i);
    if (l->mode() != QCPLayer::lmBuffered) continue;
    ++index;
    if (l == linesLayer_) {
      if (index >= mPaintBuffers.size()) return nullptr;
      return mPaintBuffers.at(index).data();
    }
    if (i + 1 < layerCount() && layer(i + 1)->mode() == QCPLayer::lmLogical) ++index;
  }
  return nullptr;
}

bool ScopeChart::drawAppended() {
  // Only onto a picture of exactly this chart: same size, plot, time range, value ranges,
  // lines and look, whose lines' points are the start of what they would be drawn with now.
  if (!sinceWholeDraw_.isValid() || sinceWholeDraw_.elapsed() >= kWholeDrawEveryMs) return false;
  if (legendValues_ || hasInvalidatedPaintBuffers()) return false;
  if (viewport() != drawnViewport_ || axisRect()->rect() != drawnPlotRect_) return false;
  QCPAbstractPaintBuffer* buffer = linesBuffer();
  if (buffer == nullptr) return false;
  const int columns = std::max(1, axisRect()->width());
  const QCPRange range = xAxis->range();
  std::vector<std::vector<LinePoint>> now(lines_.size());
  for (size_t i = 0; i < lines_.size(); ++i) {
    const Line& line = lines_[i];
    if (line.graph->visible() != line.active) return false;
    if (!line.active) continue;
    if (const auto span = autoScaleRange(line); span && *span != line.axis->range()) return false;
    if (line.axis->range() != line.drawnValues || line.drawnColumns != columns ||
        line.drawnRange != range)
      return false;
    if (line.drawnPoints == line.points.size()) continue;
    line.points.decimate(range.lower, range.upper, columns, now[i]);
    const std::vector<LinePoint>& before = line.drawn;
    if (now[i].size() < before.size() ||
        !std::equal(before.begin(), before.end(), now[i].begin(), SamePoint))
      return false;
    if (line.graph->antialiased() !=
        (now[i].size() <= kSmoothPointsPerColumn * static_cast<size_t>(columns)))
      return false;
  }
  std::unique_ptr<QCPPainter> painter(buffer->startPainting());
  if (!painter || !painter->isActive()) return false;
  for (size_t i = 0; i < lines_.size(); ++i) {
    Line& line = lines_[i];
    if (!line.active || line.drawnPoints == line.points.size()) continue;
    const size_t from = line.drawn.empty() ? 0 : line.drawn.size() - 1;
    if (now[i].size() > from + 1 || line.drawn.empty()) {
      // The new segments, from the last point already drawn on.
      const std::vector<LinePoint> added(now[i].begin() + static_cast<ptrdiff_t>(from),
                                         now[i].end());
      setDrawnPoints(line, added);
      static_cast<ScopeGraph*>(line.graph)->drawContinuation(painter.get());
    }
    setDrawnPoints(line, now[i]);
    line.drawnPoints = line.points.size();
  }
  painter.reset();
  buffer->donePainting();
  update();
  return true;
}

void ScopeChart::replotNow() {
  replotDue_ = false;
  wholeDue_ = false;
  replot(rpImmediateRefresh);
}

void ScopeChart::zoomTo(const QRect& pixels) {
  const QRect r = pixels.normalized();
  if (r.width() < 2 || r.height() < 2) return;
  if (!savedRanges_) {
    Ranges saved{xAxis->range(), {}};
    for (const Line& line : lines_)
      saved.values.push_back(line.axis->range());
    savedRanges_ = saved;
  }
  xAxis->setRange(xAxis->pixelToCoord(r.left()), xAxis->pixelToCoord(r.right()));
  // Every line's axis takes the values under the rectangle's top and bottom edges.
  for (Line& line : lines_) {
    const double a = line.axis->pixelToCoord(r.top());
    const double b = line.axis->pixelToCoord(r.bottom());
    line.axis->setRange(std::min(a, b), std::max(a, b));
  }
  requestReplot();
  emit zoomChanged();
}

void ScopeChart::undoZoom() {
  if (!savedRanges_) return;
  xAxis->setRange(savedRanges_->time);
  for (size_t i = 0; i < lines_.size() && i < savedRanges_->values.size(); ++i)
    lines_[i].axis->setRange(savedRanges_->values[i]);
  savedRanges_.reset();
  requestReplot();
  emit zoomChanged();
}

void ScopeChart::rubberBandDone(const QRect& rect, QMouseEvent*) {
  if (!axisRect()->rect().contains(rect.topLeft())) return;
  // Drawn towards the left: the user wants the zoom undone.
  if (rect.width() < 0) {
    undoZoom();
    return;
  }
  zoomTo(rect);
}

std::optional<std::pair<int, double>> ScopeChart::pointAt(const QPoint& pos) const {
  const double time = xAxis->pixelToCoord(pos.x());
  // Every point within reach counts, however many share the pixel columns: a spike drawn
  // there must be readable too. The nearest one of the first line that has one is read.
  const double reach =
      std::abs(xAxis->pixelToCoord(pos.x() + kPointPickPixels) - xAxis->pixelToCoord(pos.x()));
  for (int i = 0; i < lineCount(); ++i) {
    const Line& line = lines_[static_cast<size_t>(i)];
    if (!line.active || line.points.empty()) continue;
    const auto times = line.points.times();
    const auto values = line.points.values();
    std::optional<double> best;
    double bestDistance = kPointPickPixels;
    for (size_t k = line.points.lowerBound(time - reach);
         k < times.size() && times[k] <= time + reach; ++k) {
      if (!std::isfinite(values[k])) continue;  // a gap has nothing to read
      const double dx = xAxis->coordToPixel(times[k]) - pos.x();
      const double dy = line.axis->coordToPixel(values[k]) - pos.y();
      const double distance = std::hypot(dx, dy);
      if (distance <= bestDistance) {
        bestDistance = distance;
        best = values[k];
      }
    }
    if (best) return std::make_pair(i, *best);
  }
  return std::nullopt;
}

void ScopeChart::setCursorsEnabled(bool enabled) {
  cursorsEnabled_ = enabled;
  if (!enabled) {
    cursorTimes_[0].reset();
    cursorTimes_[1].reset();
    nextCursor_ = 0;
  }
  requestReplot();
  emit cursorsChanged();
}

void ScopeChart::setCursorTime(int which, double time) {
  cursorTimes_[which] = time;
  requestReplot();
  emit cursorsChanged();
}

void ScopeChart::placeCursor(const QPoint& pos) {
  setCursorTime(nextCursor_, xAxis->pixelToCoord(pos.x()));
  nextCursor_ = 1 - nextCursor_;
}

void ScopeChart::mousePressEvent(QMouseEvent* event) {
  pressPos_ = event->pos();
  if (event->button() == Qt::RightButton && panningAllowed_) {
    panFrom_ = event->pos();
    return;
  }
  // The rubber band starts only inside the plot: a press elsewhere (on the legend) must reach
  // what lies under it, which the library does only without a rubber band.
  setSelectionRectMode(event->button() == Qt::LeftButton &&
                               axisRect()->rect().contains(event->pos())
                           ? QCP::srmCustom
                           : QCP::srmNone);
  QCustomPlot::mousePressEvent(event);
}

void ScopeChart::mouseMoveEvent(QMouseEvent* event) {
  if (panFrom_) {
    const QPoint delta = event->pos() - *panFrom_;
    panFrom_ = event->pos();
    xAxis->moveRange(xAxis->pixelToCoord(0) - xAxis->pixelToCoord(delta.x()));
    for (Line& line : lines_)
      line.axis->moveRange(line.axis->pixelToCoord(0) - line.axis->pixelToCoord(delta.y()));
    replot(rpQueuedReplot);
    return;
  }
  QCustomPlot::mouseMoveEvent(event);
  emit pointerMoved(event->pos());
}

void ScopeChart::mouseReleaseEvent(QMouseEvent* event) {
  if (panFrom_) {
    panFrom_.reset();
    return;
  }
  const bool click = (event->pos() - pressPos_).manhattanLength() < 3;
  QCustomPlot::mouseReleaseEvent(event);
  if (click && event->button() == Qt::LeftButton && axisRect()->rect().contains(event->pos())) {
    if (cursorsEnabled_) placeCursor(event->pos());
    emit pointerClicked(event->pos());
  }
}

}  // namespace tessar::scope
