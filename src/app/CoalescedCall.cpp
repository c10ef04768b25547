#include "CoalescedCall.h"

#include <QTimer>
#include <algorithm>

TCoalescedCall::TCoalescedCall(std::function<void()> call, int minSpacingMs, QObject* parent)
    : QObject(parent), FCall(std::move(call)), FMinSpacingMs(minSpacingMs), FTimer(new QTimer(this))
{
  FTimer->setSingleShot(true);
  FTimer->setTimerType(Qt::PreciseTimer);  // a coarse timer may fire 5 % early
  connect(FTimer, &QTimer::timeout, this, &TCoalescedCall::Run);
}

void TCoalescedCall::Request()
{
  if (FTimer->isActive()) return;
  const qint64 wait = FSinceLastRun.isValid() ? FMinSpacingMs - FSinceLastRun.elapsed() : 0;
  // A zero-time timer fires once the events already queued have been handled.
  FTimer->start(static_cast<int>(std::max<qint64>(0, wait)));
}

bool TCoalescedCall::Pending() const
{
  return FTimer->isActive();
}

void TCoalescedCall::Run()
{
  FSinceLastRun.start();
  ++FRuns;
  FCall();
}
