#pragma once

#include <QDateTime>
#include <QString>

// A point in time as whole days since 30 December 1899 plus the time of day as the fraction.
using TDateTime = double;

constexpr double MSecsPerDay = 86400000.0;
constexpr double SecsPerDay = 86400.0;

// Converts a calendar date and time (its fields taken as they stand, with no time zone applied).
TDateTime DateTimeFromQt(const QDateTime& dt);
// Turns a TDateTime back into a calendar date and time, to the millisecond, as local or UTC time.
QDateTime DateTimeToQt(TDateTime value, Qt::TimeSpec timeSpec = Qt::LocalTime);

// The current local date and time, to the millisecond. The zone is read once and read again only
// when it may have changed (TZ set differently, the zone file replaced, a new minute begun).
TDateTime Now();

// The user's default text of a date and time: short date format, a blank, long time format.
QString DateTimeToStr(TDateTime value);
