#pragma once

#include "ShownHistory.h"
#include "graph/PaintCanvas.h"
#include "graph/StatsLabels.h"

#include <gtest/gtest.h>

// A history drawing on its own canvas and labels, as the main window wires it.
class THistoryFixture {
protected:
  TPaintCanvas Canvas;
  TStatsLabels Labels;
  TShownHistory History{Canvas, Labels};

  void Reply(uint32_t id, int32_t rtt)
  {
    TPingData data;
    data.ID = id;
    data.RTT = rtt;
    History.PingReceived(data);
  }

  // What the send tick does to the history and the graph.
  void Tick()
  {
    History.MoveArray();
    History.PaintBox1Graph();
  }

  // Shifts up to the request of this identifier, then its reply. The bars are not redrawn after
  // each shift, so runs of thousands of shifts stay quick; drawing tests use Tick.
  void ShiftAndReply(int32_t id, int32_t rtt)
  {
    while (History.LastPingSeq < id) History.MoveArray();
    Reply(static_cast<uint32_t>(id), rtt);
  }

  // A fresh run: marker step, then reset, as the Start handler does.
  void StartRun()
  {
    History.MarkRunStart();
    History.ResetStatistics();
  }

  // Columns of slot i.
  static int LeftColumn(int i) { return 2 * i - 2; }
};
