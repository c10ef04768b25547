#include "AlertEvaluator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

TAlertEvaluator::TAlertEvaluator(TAlertRule rule) : FRule(std::move(rule))
{
  FRule.Window = std::max(FRule.Window, 1);
}

void TAlertEvaluator::RunStarted()
{
  FWindow.clear();
}

std::optional<TAlertCrossing> TAlertEvaluator::Settle(uint32_t number, bool replied, double rttMs, bool noteShown)
{
  std::optional<double> value;
  if (FRule.Metric == am_Outage) {
    value = noteShown ? 1.0 : 0.0;
  } else {
    FWindow[number] = TSettled{replied, rttMs};
    while (FWindow.size() > static_cast<size_t>(FRule.Window)) FWindow.erase(FWindow.begin());
    if (FWindow.size() == static_cast<size_t>(FRule.Window)) value = WindowValue();
  }
  // A window without the figure it needs (no reply to take a time from) changes nothing.
  if (!value) return std::nullopt;
  FValue = value;
  if (!FActive && *value >= FRule.Raise) {
    FActive = true;
    return TAlertCrossing{true, *value, FRule.Raise};
  }
  if (FActive && *value <= FRule.Clear) {
    FActive = false;
    return TAlertCrossing{false, *value, FRule.Clear};
  }
  return std::nullopt;
}

std::optional<double> TAlertEvaluator::WindowValue() const
{
  if (FRule.Metric == am_Loss) {
    const auto lost = std::count_if(FWindow.begin(), FWindow.end(), [](const auto& s) { return !s.second.Replied; });
    return 100.0 * static_cast<double>(lost) / static_cast<double>(FWindow.size());
  }
  // Round-trip times in request-number order.
  std::vector<double> rtts;
  rtts.reserve(FWindow.size());
  for (const auto& [number, settled] : FWindow)
    if (settled.Replied) rtts.push_back(settled.RttMs);
  if (rtts.empty()) return std::nullopt;
  switch (FRule.Metric) {
    case am_Rtt: {
      double sum = 0;
      for (const double rtt : rtts) sum += rtt;
      return sum / static_cast<double>(rtts.size());
    }
    case am_Rtt95: {
      // Nearest rank: the smallest time that at least 95 % of the replies do not exceed.
      const size_t rank = static_cast<size_t>(std::ceil(0.95 * static_cast<double>(rtts.size())));
      std::nth_element(rtts.begin(), rtts.begin() + static_cast<std::ptrdiff_t>(rank - 1), rtts.end());
      return rtts[rank - 1];
    }
    case am_Jitter: {
      // RTP's interarrival estimate over the window's replies in request order: J += (|D| - J) / 16.
      if (rtts.size() < 2) return std::nullopt;
      double jitter = 0;
      for (size_t i = 1; i < rtts.size(); ++i) jitter += (std::abs(rtts[i] - rtts[i - 1]) - jitter) / 16.0;
      return jitter;
    }
    default: return std::nullopt;
  }
}
