#include "support/StrToIntDef.h"

#include <gtest/gtest.h>

TEST(StrToIntDef, Placeholder) { EXPECT_EQ(StrToIntDef(QStringLiteral("12"), 0), 12); }
