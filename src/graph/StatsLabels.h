#pragma once

#include "LabelModel.h"

// The labels that the history writes its statistics to and the graph its scale to. The scale
// labels start with the captions and rows of the window's design; the result labels start empty.
struct TStatsLabels {
  TLabelModel LastPacketLabel, RecentRTTLabel, RecentLostLabel, TotalRTTLabel, TotalLostLabel;
  TLabelModel TopScaleLabel{QStringLiteral("1000 -"), 197};
  TLabelModel BottomScaleLabel{QStringLiteral("10 -"), 236};
  TLabelModel MidScaleLabel{QStringLiteral("100 -"), 217};
};
