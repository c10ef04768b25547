/*
 * Keeps one trace per host name and drives it from name look-up to running rounds. SetHosts starts
 * a look-up through Resolve, whose answer arrives later on the event loop and leads to Begin, or
 * to a retry after RetryMs. Entries stay in FTraces until the runner is destroyed, which the
 * callbacks' raw pointers and the books handed out by Samples rely on.
 */
#include "PathRunner.h"

#include "EventLine.h"
#include "path/EnginePathProber.h"
#include "path/PathTarget.h"

#include <QHostInfo>
#include <QPointer>
#include <QTimer>

struct TPathRunner::TTrace {
  THostSpec Wanted;
  std::unique_ptr<TPathTarget> Target;
  bool Named = false;
  // Zero or more only while a look-up is out, so that a host has one at a time.
  int LookupId = -1;
};

std::unique_ptr<TPathProber> EngineProberFor(const QHostAddress& address)
{
  return std::make_unique<TEnginePathProber>(address);
}

TPathRunner::TPathRunner(TProberFactory proberFactory, QObject* parent)
    : QObject(parent), FProberFactory(proberFactory ? std::move(proberFactory) : TProberFactory(EngineProberFor))
{
}

TPathRunner::~TPathRunner()
{
  for (auto& [key, trace] : FTraces)
    if (trace->LookupId >= 0) QHostInfo::abortHostLookup(trace->LookupId);
}

void TPathRunner::SetHosts(const std::vector<THostSpec>& hosts)
{
  FNamed.clear();
  for (auto& [key, trace] : FTraces) trace->Named = false;
  for (const THostSpec& host : hosts) {
    const QString key = host.Host.toLower();
    // The first of several specs for one host wins: "Nas" and "nas" at different intervals give
    // one trace, at the first one's interval.
    if (FNamed.contains(key)) continue;
    FNamed.append(key);
    std::unique_ptr<TTrace>& trace = FTraces[key];
    if (!trace) trace = std::make_unique<TTrace>();
    trace->Named = true;
    trace->Wanted = host;
    if (trace->Target) {
      trace->Target->SetInterval(host.Interval);
      if (!trace->Target->Running()) trace->Target->Start();
    } else if (trace->LookupId < 0) {
      // A host whose last look-up failed has neither a target nor a look-up, so naming it again
      // tries at once instead of waiting for the timer.
      Resolve(*trace);
    }
  }
  for (auto& [key, trace] : FTraces)
    if (!trace->Named && trace->Target) trace->Target->Stop();
}

void TPathRunner::StopAll()
{
  for (auto& [key, trace] : FTraces)
    if (trace->Target) trace->Target->Stop();
}

void TPathRunner::Resolve(TTrace& trace)
{
  TTrace* const t = &trace;
  // The look-up runs on Qt's own threads: a slow name server delays only this host's trace.
  trace.LookupId = QHostInfo::lookupHost(trace.Wanted.Host, this, [this, t](const QHostInfo& info) {
    t->LookupId = -1;
    // The host was dropped while the look-up was out: nothing starts, and SetHosts looks it up
    // afresh if it is named again.
    if (!t->Named) return;
    const QHostAddress address = PreferredAddress(info.addresses());
    if (!address.isNull()) {
      Begin(*t, address);
      return;
    }
    if (OnProblem)
      OnProblem(QStringLiteral("cannot trace the path to %1: the name does not resolve").arg(t->Wanted.Host));
    QTimer::singleShot(RetryMs, this, [this, t] {
      // In the meantime SetHosts may have dropped the host, begun another look-up or got a target
      // through one; each makes this retry needless.
      if (t->Named && !t->Target && t->LookupId < 0) Resolve(*t);
    });
  });
}

void TPathRunner::Begin(TTrace& trace, const QHostAddress& address)
{
  trace.Target = std::make_unique<TPathTarget>(FProberFactory(address));
  TPathTarget* const target = trace.Target.get();
  target->SetNamesEnabled(LookUpNames);
  target->SetInterval(trace.Wanted.Interval);
  // A copy, since SetHosts may replace Wanted while the connection lives.
  const QString host = trace.Wanted.Host;
  connect(target, &TPathTarget::RouteChanged, this, [this, host, target](const TRouteChange& change) {
    if (!OnLine) return;
    OnLine(EventLine(QStringLiteral("route-changed"), {{QStringLiteral("host"), host},
                                                       {QStringLiteral("address"), target->Destination()},
                                                       {QStringLiteral("hop"), QString::number(change.Hop)},
                                                       {QStringLiteral("before"), change.Before.join(u',')},
                                                       {QStringLiteral("after"), change.After.join(u',')}}));
  });
  if (OnTraceBegun) OnTraceBegun(*target, host);
  target->Start();
}

std::vector<TPathSample> TPathRunner::Samples() const
{
  std::vector<TPathSample> samples;
  for (const QString& key : FNamed) {
    // The key is sure to be found, as SetHosts makes an entry for each name it adds to FNamed.
    const TTrace& trace = *FTraces.at(key);
    if (trace.Target) samples.push_back({trace.Wanted.Host, &trace.Target->Books()});
  }
  return samples;
}

TPathTarget* TPathRunner::TargetOf(const QString& host) const
{
  const auto found = FTraces.find(host.toLower());
  return found == FTraces.end() || !found->second->Named ? nullptr : found->second->Target.get();
}

bool TakePathOption(QStringList& arguments)
{
  return arguments.removeAll(QStringLiteral("--path")) > 0;
}
