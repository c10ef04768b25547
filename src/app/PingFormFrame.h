#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>

// Paces the main window's screen frames. Changes to what the window shows are only marked as
// they happen; OnPresent brings the widgets up to date and asks for one repaint of what changed.
// Frames come at most once per MinSpacingMs and no later than that after the first change they
// carry, so at the shortest send interval a tick and the reply that follows it share a frame.
class TFramePacer : public QObject {
  Q_OBJECT
public:
  static constexpr int MinSpacingMs = 50;

  explicit TFramePacer(QObject* parent = nullptr);

  // Something changed: a frame follows, at once when the last one is long enough ago.
  void Request();
  // Presents what is pending now, without waiting for the frame's time.
  void PresentNow();

  std::function<void()> OnPresent;

private:
  void Present();

  QTimer FTimer;
  QElapsedTimer FSinceLast;
  bool FPending = false;
};
