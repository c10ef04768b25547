#pragma once

#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <cstdint>

// Where the metrics endpoint listens, from "[ADDR:]PORT": "9100", "127.0.0.1:9100", "[::1]:9100".
// Without an address it is 127.0.0.1, so nothing is served beyond this machine unless asked. A
// name is not looked up: the address must be numeric. False, with the reason in error, for
// anything else.
bool ParseMetricsAddress(const QString& text, QHostAddress& address, uint16_t& port, QString& error);

// Takes "--metrics [ADDR:]PORT" and "--metrics=[ADDR:]PORT" out of the arguments (the last one
// counts) and reads the address; found tells whether the option was given. False, with the reason
// in error, when its value is missing or malformed.
bool TakeMetricsOption(QStringList& arguments, bool& found, QHostAddress& address, uint16_t& port, QString& error);
