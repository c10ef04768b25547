#pragma once

#include "path/PathProbe.h"
#include "support/ClockNs.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <vector>

// A path of routers and a destination, answered after a delay per hop; the test can change the
// path, lose chosen requests, or refuse to send.
class TScriptedProber : public TPathProber {
public:
  struct TSend {
    uint32_t Number;
    uint8_t HopLimit;
    int64_t MonoNs;
  };

  std::vector<QString> Routers{"10.0.1.1", "10.0.2.1"};
  QString Target = "10.0.9.9";
  std::function<int(int hop)> DelayMs = [](int) { return 1; };
  std::function<bool(uint32_t number, int hop)> Lose = [](uint32_t, int) { return false; };
  bool Refuse = false;
  std::vector<TSend> Sends;

  QString Destination() const override { return Target; }
  void Send(uint32_t number, uint8_t hopLimit) override
  {
    Sends.push_back({number, hopLimit, MonotonicNs()});
    TPathProbeResult result;
    result.Number = number;
    result.HopLimit = hopLimit;
    if (Refuse) {
      result.Fate = TPathFate::pf_NotSent;
      Done(result);
      return;
    }
    const int hop = hopLimit;
    const int delay = DelayMs(hop);
    if (Lose(number, hop)) {
      result.Fate = TPathFate::pf_TimedOut;
    } else if (hop <= static_cast<int>(Routers.size())) {
      result.Fate = TPathFate::pf_TimeExceeded;
      result.Address = Routers[static_cast<size_t>(hop - 1)];
      result.RttUs = delay * 1000;
    } else {
      result.Fate = TPathFate::pf_Reply;
      result.Address = Target;
      result.RttUs = delay * 1000;
    }
    QTimer::singleShot(delay, &FAlive, [this, result] { Done(result); });
  }

  // The requests of one round (the tracer numbers a request as round x 32 + hop).
  std::vector<TSend> SendsOfRound(uint64_t round) const
  {
    std::vector<TSend> found;
    for (const TSend& s : Sends)
      if (s.Number >> 5 == round) found.push_back(s);
    return found;
  }

private:
  // Answers still on their way when the prober goes are dropped with it.
  QObject FAlive;
};
