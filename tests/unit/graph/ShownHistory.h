#pragma once

#include "graph/PingGraph.h"
#include "monitor/PingHistory.h"

#include <cstddef>

// A history with the graph that shows it, wired as the main window wires them to its monitor's
// events: the run-start mark redraws every bar, a restart clears the result texts, and an
// accepted reply updates the texts and its bar. The graph's scale and drawing calls are here
// under their own names, so a test reads as the window's code does.
struct TShownHistory : TPingHistory {
  TShownHistory(TPaintCanvas& canvas, TStatsLabels& labels) : Graph(*this, canvas, labels) {}

  TPingGraph Graph;

  void MarkRunStart()
  {
    TPingHistory::MarkRunStart();
    Graph.PaintBox1Graph();
  }
  void ResetStatistics()
  {
    TPingHistory::ResetStatistics();
    Graph.ClearResults();
  }
  void PingReceived(const TPingData& data)
  {
    if (const int32_t slot = TPingHistory::PingReceived(data)) Graph.ShowReply(slot);
  }

  bool SetMaxMinGraphPoints() { return Graph.SetMaxMinGraphPoints(); }
  int32_t CalcMidPoint(int32_t value) const { return Graph.CalcMidPoint(value); }
  void PaintBox1Paint() { Graph.PaintBox1Paint(); }
  void PaintBox1Graph() { Graph.PaintBox1Graph(); }
  void ScrollGraph() { Graph.ScrollGraph(); }
  void PaintBox1GraphSingle(int32_t i) { Graph.PaintBox1GraphSingle(i); }
  void UpdatePaintBox(int32_t i) { Graph.UpdatePaintBox(i); }

  // The colour each slot's bar is drawn in.
  struct TSlotColors {
    const TPingGraph& Graph;
    TColor operator[](size_t i) const { return Graph.SlotColor(static_cast<int32_t>(i)); }
    struct TIterator {
      const TPingGraph* Graph;
      int32_t Slot;
      TColor operator*() const { return Graph->SlotColor(Slot); }
      TIterator& operator++()
      {
        ++Slot;
        return *this;
      }
      bool operator!=(const TIterator& other) const { return Slot != other.Slot; }
    };
    TIterator begin() const { return {&Graph, 0}; }
    TIterator end() const { return {&Graph, SlotCount + 1}; }
  };
  TSlotColors PingColArray{Graph};

  const uint16_t& MinGraphPoint = Graph.MinGraphPoint;
  const uint16_t& MaxGraphPoint = Graph.MaxGraphPoint;
  const float& MinGraphValue = Graph.MinGraphValue;
  const float& MaxGraphValue = Graph.MaxGraphValue;
  const int32_t& MinGraphIndex = Graph.MinGraphIndex;
  const int32_t& MaxGraphIndex = Graph.MaxGraphIndex;
  const float& GraphScaleValue = Graph.GraphScaleValue;
};
