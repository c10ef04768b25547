/*
 * Splits stored text into host entries in one pass over the characters, and joins entries back
 * with CR LF.
 */
#include "HostListText.h"

QStringList SplitHostListText(const QString& text)
{
  QStringList hosts;
  const qsizetype nul = text.indexOf(QChar(0));
  const qsizetype end = nul < 0 ? text.size() : nul;
  qsizetype start = 0;
  for (qsizetype i = 0; i < end; ++i) {
    const QChar c = text[i];
    if (c != QLatin1Char('\r') && c != QLatin1Char('\n')) continue;
    hosts << text.mid(start, i - start);
    // CR LF is one break; without the skip its LF would add an empty entry.
    if (c == QLatin1Char('\r') && i + 1 < end && text[i + 1] == QLatin1Char('\n')) ++i;
    start = i + 1;
  }
  if (start < end) hosts << text.mid(start, end - start);
  return hosts;
}

QString JoinHostListText(const QStringList& hosts)
{
  QString text;
  for (const QString& host : hosts) text += host + QStringLiteral("\r\n");
  return text;
}
