#include "WindowAlertTraces.h"

#include "PathForm.h"
#include "history/HistoryStore.h"
#include "service/AlertTraces.h"

TAlertTraces* NewWindowAlertTraces(QObject* parent)
{
  auto* traces = new TAlertTraces(parent);
  traces->ProberFactory = [](const QHostAddress& address) -> std::unique_ptr<TPathProber> {
    if (!TPathForm::ProberFactory) return nullptr;
    // A prober that cannot be made starts no trace; the alert is still told, without a trace.
    QString error;
    return TPathForm::ProberFactory(address, 64, error);
  };
  traces->TracedElsewhere = TPathForm::Traces;
  traces->OnTraceStarted = THistoryStore::WatchPathShared;
  return traces;
}
