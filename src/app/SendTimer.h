#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <cstdint>

// The send tick: a periodic timer with an unsigned 32-bit interval in milliseconds that keeps fixed
// deadlines (start + k x interval on the monotonic clock), so the schedule never drifts by the
// time each tick takes. Intervals beyond what one QTimer can hold are waited out in several hops;
// the tick itself never fires before its deadline.
class TSendTimer : public QObject {
  Q_OBJECT
public:
  explicit TSendTimer(QObject* parent = nullptr);

  uint32_t Interval() const { return FInterval; }
  void SetInterval(uint32_t ms);  // takes effect from the next time the timer is enabled
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool value);

signals:
  void Timeout();

private:
  void Arm();
  void Fired();

  uint32_t FInterval = 1000;
  bool FEnabled = false;
  QTimer FTimer;
  QElapsedTimer FClock;
  int64_t FDeadlineNs = 0;  // on FClock
};
