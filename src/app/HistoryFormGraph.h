#pragma once

#include "history/HistoryQuery.h"

#include <QImage>
#include <QWidget>

#include <span>

// The history graph of a span: one pixel column per slice of time, with the median round-trip
// time of the slice's replies as a bright mark on the lowest-highest band (on the main graph's
// logarithmic scale and colours), and the column shaded dark red by the share of its requests that
// were lost. The scale's points are written on the left, the span's ends below.
QImage RenderHistoryGraph(std::span<const THistorySample> samples, int64_t sinceMs, int64_t untilMs, QSize size);

// Shows RenderHistoryGraph of the span it is given; dragging across it selects a part to zoom to.
class THistoryGraphView : public QWidget {
  Q_OBJECT
public:
  explicit THistoryGraphView(QWidget* parent = nullptr);
  void SetSpan(std::span<const THistorySample> samples, int64_t sinceMs, int64_t untilMs);
  // The time at pixel column x of the span shown.
  int64_t TimeAt(int x) const;
  QImage Picture() const { return FPicture; }

  // Left of the plot: room for the scale's labels.
  static constexpr int ScaleMargin = 48;

signals:
  // The user selected [sinceMs, untilMs) by dragging.
  void ZoomRequested(int64_t sinceMs, int64_t untilMs);

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  void Render();

  std::span<const THistorySample> FSamples;
  int64_t FSinceMs = 0;
  int64_t FUntilMs = 1;
  QImage FPicture;
  int FDragFrom = -1;
  int FDragTo = -1;
};
