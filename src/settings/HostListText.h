#pragma once

#include <QString>
#include <QStringList>

// The stored text form of the recent-host list.

// One entry per line; lines end at CR LF, a lone CR or a lone LF. Empty lines in the middle are
// entries; a break at the very end adds none. The text ends at its first NUL.
QStringList SplitHostListText(const QString& text);
// Each entry followed by CR LF, the last one included; the empty list gives the empty text.
QString JoinHostListText(const QStringList& hosts);
