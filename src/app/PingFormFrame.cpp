#include "PingFormFrame.h"

#include <algorithm>

TFramePacer::TFramePacer(QObject* parent) : QObject(parent)
{
  FTimer.setSingleShot(true);
  FTimer.setTimerType(Qt::PreciseTimer);
  connect(&FTimer, &QTimer::timeout, this, &TFramePacer::Present);
}

void TFramePacer::Request()
{
  if (FPending) return;
  FPending = true;
  const qint64 wait = FSinceLast.isValid() ? std::max<qint64>(0, MinSpacingMs - FSinceLast.elapsed()) : 0;
  // Even without a wait the frame waits for the current handler to finish, so that all of its
  // changes go out together.
  FTimer.start(static_cast<int>(wait));
}

void TFramePacer::PresentNow()
{
  FTimer.stop();
  Present();
}

void TFramePacer::Present()
{
  FPending = false;
  FSinceLast.start();
  if (OnPresent) OnPresent();
}
