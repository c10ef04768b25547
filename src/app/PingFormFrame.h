#pragma once

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>

// Paces the main window's screen frames. Changes to what the window shows are only marked as
// they happen; OnPresent brings the widgets up to date and asks for one repaint of what changed.
// Frames come at most once per MinSpacingMs and no later than that after the first change they
// carry. A send tick due by then carries the frame itself: at the shortest send interval a reply
// and the next tick share one frame, drawn as the tick is handled, without a wake-up of its own.
class TFramePacer : public QObject {
  Q_OBJECT
public:
  static constexpr int MinSpacingMs = 50;
  // How much a tick may come late, or a frame early, for the tick to carry the frame.
  static constexpr int TickSlackMs = 2;

  explicit TFramePacer(QObject* parent = nullptr);

  // Something changed: a frame follows, at once when the last one is long enough ago.
  void Request();
  // Presents what is pending now, without waiting for the frame's time.
  void PresentNow();
  // Called when a send tick has been handled: presents what is pending when the last frame is
  // MinSpacingMs ago, give or take TickSlackMs.
  void TickHandled();

  // When the next send tick is due (CLOCK_MONOTONIC ns), 0 when none is coming.
  std::function<int64_t()> NextTickNs;
  // The clock that NextTickNs is on; CLOCK_MONOTONIC unless a test sets its own.
  std::function<int64_t()> NowNs;
  std::function<void()> OnPresent;

  bool Pending() const { return FPending; }
  // The wait the frame timer was started with (ms), -1 when it does not run.
  int TimerIntervalMs() const { return FTimer.isActive() ? FTimer.interval() : -1; }

private:
  void Present();

  QTimer FTimer;
  int64_t FLastNs = 0;  // when the last frame went out, 0 before the first
  bool FPending = false;
};
