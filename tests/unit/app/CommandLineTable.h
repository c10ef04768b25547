#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// One row of the command-line tables: the arguments and the window state they leave behind.
// Fields left out keep the fake target's markers, i.e. "not touched".
struct TCommandLineCase {
  const char* name;
  std::vector<const char16_t*> arguments;
  const char16_t* host = u"<host>";
  const char16_t* size = u"<size>";
  const char16_t* interval = u"<interval>";
  int32_t left = 7777;
  int32_t top = 8888;
  int32_t autoStart = 0;
};

inline void PrintTo(const TCommandLineCase& c, std::ostream* os)
{
  *os << c.name;
}

inline std::string RowName(const testing::TestParamInfo<TCommandLineCase>& info)
{
  return info.param.name;
}

// Runs the row's arguments through ProcessCommandLine on a fresh fake target (GrammarTest.cpp);
// the grammar and the profile tables instantiate it with their own rows.
class TCommandLineTable : public testing::TestWithParam<TCommandLineCase> {};
