/*
 * Reads the metrics endpoint's address from text and lifts the option that carries it out of an
 * argument list. TakeMetricsOption keeps the last value it meets and hands it to
 * ParseMetricsAddress, which splits it at a colon, checks the port and then the host. Both report
 * a failure through error.
 */
#include "MetricsAddress.h"

#include <QStringList>

bool ParseMetricsAddress(const QString& text, QHostAddress& address, uint16_t& port, QString& error)
{
  QString host;
  QString portText = text;
  if (text.startsWith(u'[')) {
    const qsizetype close = text.indexOf(QLatin1String("]:"));
    if (close < 0) {
      error = QStringLiteral("'%1' is not [ADDRESS]:PORT").arg(text);
      return false;
    }
    host = text.mid(1, close - 1);
    portText = text.mid(close + 2);
  } else if (const qsizetype colon = text.lastIndexOf(u':'); colon >= 0) {
    host = text.left(colon);
    portText = text.mid(colon + 1);
    // A bare "::1:9100" splits at its last colon into "::1" and "9100", but the whole could as
    // well be one address, so brackets are required.
    if (host.contains(u':')) {
      error = QStringLiteral("write an IPv6 address in brackets: [%1]:%2").arg(host, portText);
      return false;
    }
  }
  bool ok = false;
  const uint value = portText.toUInt(&ok);
  // toUInt takes a sign and blanks; a port is digits alone.
  for (const QChar c : portText) ok = ok && c >= u'0' && c <= u'9';
  if (!ok || value > 65535) {
    error = QStringLiteral("'%1' is not a port number (0 to 65535)").arg(portText);
    return false;
  }
  // Written before the host is checked: after a false return port may already have changed.
  port = static_cast<uint16_t>(value);
  if (host.isEmpty()) {
    address = QHostAddress(QHostAddress::LocalHost);
    return true;
  }
  if (!address.setAddress(host) || host.contains(u'%')) {
    error = QStringLiteral("'%1' is not a numeric IP address").arg(host);
    return false;
  }
  return true;
}

bool TakeMetricsOption(QStringList& arguments, bool& found, QHostAddress& address, uint16_t& port, QString& error)
{
  static const QString option = QStringLiteral("--metrics");
  QStringList rest;
  QString value;
  bool ok = true;
  found = false;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    if (argument == option) {
      value = i + 1 < arguments.size() ? arguments[++i] : QString();
    } else if (argument.startsWith(option + u'=')) {
      value = argument.mid(option.size() + 1);
    } else {
      rest << argument;
      continue;
    }
    found = true;
    if (value.isEmpty()) {
      ok = false;
      error = QStringLiteral("the option --metrics needs [ADDRESS:]PORT");
    }
  }
  // The option is taken out even on failure. One empty value keeps ok false, so "--metrics=
  // --metrics 9100" fails although its last value is good.
  arguments = rest;
  return ok && (!found || ParseMetricsAddress(value, address, port, error));
}
