/*
 * Checks how LogfmtValue quotes a value and how EventLine puts time, event name and fields into
 * one line.
 */
#include "service/EventLine.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

TEST(EventLineTest, ValuesThatCouldForgeAFieldOrALineAreQuoted)
{
  struct TCase {
    QString In;
    QString Out;
  };
  // A blank, an equals sign, a quote or a control character brings on the quotes, and so does an
  // empty value. The percent sign and colons of an address do not.
  for (const TCase& c :
       {TCase{QStringLiteral("example.org"), QStringLiteral("example.org")},
        TCase{QStringLiteral("fe80::1%eth0"), QStringLiteral("fe80::1%eth0")}, TCase{QString(), QStringLiteral("\"\"")},
        TCase{QStringLiteral("a b"), QStringLiteral("\"a b\"")},
        TCase{QStringLiteral("x lost=0"), QStringLiteral("\"x lost=0\"")},
        TCase{QStringLiteral("a=b"), QStringLiteral("\"a=b\"")},
        TCase{QStringLiteral("say \"hi\"\\"), QStringLiteral("\"say \\\"hi\\\"\\\\\"")},
        TCase{QStringLiteral("h\n2026-01-01T00:00:00.000Z outage-ended"),
              QStringLiteral("\"h\\n2026-01-01T00:00:00.000Z outage-ended\"")},
        TCase{QStringLiteral("a\rb\tc") + QChar(0x1b), QStringLiteral("\"a\\rb\\tc\\x1b\"")}})
    EXPECT_EQ(LogfmtValue(c.In), c.Out) << c.In.toStdString();
}

TEST(EventLineTest, LineIsTimeEventAndFields)
{
  const QString line = EventLine(QStringLiteral("outage-ended"), {{QStringLiteral("host"), QStringLiteral("a\nb")},
                                                                  {QStringLiteral("lost"), QStringLiteral("3")}});
  EXPECT_FALSE(line.contains(u'\n'));
  // The host's newline must appear as a backslash and the letter n, which the raw pattern writes
  // as \\n.
  EXPECT_TRUE(line.contains(QRegularExpression(
      QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z outage-ended host="a\\nb" lost=3$)"))))
      << line.toStdString();
  // A time of 0 means that there is none, not the start of 1970.
  EXPECT_EQ(UtcText(0), QStringLiteral("none"));
}

}  // namespace
