#pragma once

#include "../unit/path/ScriptedPathProber.h"
#include "FakePing.h"
#include "app/PathForm.h"
#include "history/HistoryDb.h"
#include "history/HistorySettings.h"
#include "history/HistoryStore.h"
#include "path/PathTarget.h"
#include "service/AlertTraces.h"
#include "settings/MyReg.h"
#include "settings/SqlStatement.h"

#include <QObject>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

// The windows' alerts with path traces on a scripted path: a loss rule of the user's that raises
// on one lost request and traces for traceSeconds; the pretend pingers ping 127.0.0.1. Restores
// the path window's prober factory and the pingers' address when it goes.
class TAlertTraceFixture {
public:
  explicit TAlertTraceFixture(uint32_t traceSeconds)
  {
    const QString rule = QStringLiteral("Software\\Hollin\\Elant\\Alerts\\lost");
    WriteRegString(HKEY_CURRENT_USER, rule, "Metric", "loss");
    WriteRegInteger(HKEY_CURRENT_USER, rule, "Window", 1);
    WriteRegString(HKEY_CURRENT_USER, rule, "Raise", "100");
    WriteRegString(HKEY_CURRENT_USER, rule, "Clear", "0");
    WriteRegInteger(HKEY_CURRENT_USER, rule, "TraceSeconds", static_cast<int32_t>(traceSeconds));
    TFakePing::Address = QStringLiteral("127.0.0.1");
    TPathForm::ProberFactory = [this](const QHostAddress& address, uint16_t size, QString&) {
      auto prober = std::make_unique<TScriptedProber>();
      prober->Target = address.toString();
      Asked << address.toString() + u'/' + QString::number(size);
      return prober;
    };
  }
  ~TAlertTraceFixture()
  {
    TPathForm::ProberFactory = FSaved;
    TFakePing::Address.clear();
  }

  // The window's traces, told to let an ended trace go as soon as its rounds have settled.
  static TAlertTraces& TracesOf(QObject& window)
  {
    auto* traces = window.findChild<TAlertTraces*>();
    EXPECT_NE(traces, nullptr);
    traces->SettleMs = 50;
    return *traces;
  }
  // Waits for the trace of host to end and go, its last rounds settled.
  static void WaitForTheEnd(TAlertTraces& traces, const QString& host)
  {
    QPointer<TPathTarget> target = traces.TargetOf(host);
    ASSERT_FALSE(target.isNull());
    EXPECT_TRUE(QTest::qWaitFor([&] { return target.isNull(); }, 10000));
  }
  // What the history says of the latest trace of host an alert asked for; empty when none.
  static QString StoredAlertOf(const QString& host)
  {
    THistoryStore* history = THistoryStore::Shared();
    if (!history) return {};
    history->Writer().Flush();
    THistoryDb db(HistoryDbPath(), THistoryDb::om_Existing);
    TSqlStatement select(
        db.Handle(), "SELECT alert FROM path_runs WHERE host = ?1 AND alert IS NOT NULL ORDER BY rowid DESC LIMIT 1");
    select.BindText(1, host.toUtf8());
    return select.Step() ? QString::fromUtf8(select.Blob(0)) : QString();
  }

  QStringList Asked;  // address/size of each prober made

private:
  TPathForm::TProberFactory FSaved = TPathForm::ProberFactory;
};
