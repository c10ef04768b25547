#pragma once

#include "MetricsText.h"
#include "PathRunner.h"

#include <QByteArray>
#include <vector>

// Rounds back within which an address that answered a hop still has its last round-trip series.
inline constexpr uint64_t HopAddressRounds = 10;

// The path traces' families for the metrics page, in the page's format, without its end: per hop
// requests, losses, the last round-trip time of each address that answered in the last
// HopAddressRounds rounds, and whether the hop limits its answers; per host the path's hops and
// route changes.
QByteArray RenderPathMetrics(const std::vector<TPathSample>& paths, TExpositionFormat format);
// The page with the path families before its end ("# EOF" in OpenMetrics).
QByteArray WithPathMetrics(QByteArray page, const std::vector<TPathSample>& paths, TExpositionFormat format);
