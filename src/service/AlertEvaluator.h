#pragma once

#include "AlertRule.h"

#include <cstdint>
#include <map>
#include <optional>

// A rule crossing its threshold: raised (the value reached Raise) or cleared (it fell to Clear or
// below), with the value and the threshold it crossed.
struct TAlertCrossing {
  bool Raised = false;
  double Value = 0;
  double Threshold = 0;
};

// One rule judged for one host's run, fed with the run's settled requests; no clock, no network,
// no Qt event loop. The window holds the rule's last Window settled requests by request number (a
// request settles when its reply arrives or its time-out passes, so they settle out of order), and
// the rule is judged after every settled request once the window is full. The outage metric
// needs no window: it is the no-reply note as it stands when the request settles.
class TAlertEvaluator {
public:
  explicit TAlertEvaluator(TAlertRule rule);

  const TAlertRule& Rule() const { return FRule; }
  bool Active() const { return FActive; }
  // The value of the latest judgement; none before the first.
  std::optional<double> Value() const { return FValue; }

  // Request `number` settled: replied after rttMs (to the µs the kernel measured), or lost;
  // noteShown tells whether the run's no-reply note stands. Gives the crossing this causes, at
  // most one.
  std::optional<TAlertCrossing> Settle(uint32_t number, bool replied, double rttMs, bool noteShown);
  // A new run numbers its requests from 0 again: the window empties; a raised alert stays raised
  // until a value of the new run clears it.
  void RunStarted();

private:
  struct TSettled {
    bool Replied;
    double RttMs;
  };
  std::optional<double> WindowValue() const;

  TAlertRule FRule;
  std::map<uint32_t, TSettled> FWindow;
  bool FActive = false;
  std::optional<double> FValue;
};
