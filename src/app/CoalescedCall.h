#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <functional>

class QTimer;

// Runs a function once for any number of requests made before it runs: at most one run is
// pending, and it happens when the event loop has handled everything else that was waiting, and
// no sooner than minSpacingMs after the previous run. So a flood of requests costs one run per
// spacing and never holds up a timer that is due.
class TCoalescedCall : public QObject {
  Q_OBJECT
public:
  TCoalescedCall(std::function<void()> call, int minSpacingMs, QObject* parent = nullptr);

  void Request();
  bool Pending() const;
  int Runs() const { return FRuns; }

private:
  void Run();

  std::function<void()> FCall;
  int FMinSpacingMs;
  QTimer* FTimer;
  QElapsedTimer FSinceLastRun;
  int FRuns = 0;
};
