#pragma once

#include <utility>

// Installs a test hook (a message box, a name lookup) through its setter for as long as the
// guard lives, and puts the previous one back on every way out of the test, failed assertions
// included.
template <typename TFunc>
class THookGuard {
public:
  using TSetter = TFunc (*)(TFunc);
  THookGuard(TSetter setter, TFunc hook) : FSetter(setter), FPrevious(setter(std::move(hook))) {}
  ~THookGuard() { FSetter(std::move(FPrevious)); }
  THookGuard(const THookGuard&) = delete;
  THookGuard& operator=(const THookGuard&) = delete;

private:
  TSetter FSetter;
  TFunc FPrevious;
};
