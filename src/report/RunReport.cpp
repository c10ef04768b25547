#include "report/RunReport.h"

#include "monitor/Monitor.h"

void TRunReport::Watch(TMonitor& monitor)
{
  TMonitor* m = &monitor;
  QObject::connect(m, &TMonitor::RunStarted, m, [this, m] {
    Notifier.RunStarted(m->Host());
    Recorder.RunStarted(m->Host());
  });
  QObject::connect(m, &TMonitor::RequestSent, m, [this](uint32_t number) { Recorder.RequestSent(number); });
  // The settled request carries its send time and fate: the record line is written from it.
  QObject::connect(m, &TMonitor::ProbeSettled, m,
                   [this](const TProbeCompletion& completion) { Recorder.Settled(completion); });
  // The monitor judges outages; the notices word its judgement.
  QObject::connect(m, &TMonitor::OutageBegan, m, [this](TDateTime since) { Notifier.OutageBegan(since); });
  QObject::connect(m, &TMonitor::OutageEnded, m,
                   [this](double seconds, int64_t lost) { Notifier.OutageEnded(seconds, lost); });
  QObject::connect(m, &TMonitor::Stopped, m, [this] { Notifier.RunStopped(); });
}
