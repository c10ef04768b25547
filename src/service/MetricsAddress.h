#pragma once

#include <QHostAddress>
#include <QString>
#include <cstdint>

// Where the metrics endpoint listens, from "[ADDR:]PORT": "9100", "127.0.0.1:9100", "[::1]:9100".
// Without an address it is 127.0.0.1, so nothing is served beyond this machine unless asked. A
// name is not looked up: the address must be numeric. False, with the reason in error, for
// anything else.
bool ParseMetricsAddress(const QString& text, QHostAddress& address, uint16_t& port, QString& error);
