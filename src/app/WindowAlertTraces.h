#pragma once

class QObject;
class TAlertTraces;

// The path traces that the windows' raised alerts start, made as the path window makes its own
// (its prober factory, requests of the path window's default size), kept in the history with the
// alert as the service keeps them, and not started for a host a path window traces already.
TAlertTraces* NewWindowAlertTraces(QObject* parent);
