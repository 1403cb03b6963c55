// Run-time checks of the invariants the code states in its comments. They are on where speed
// does not matter and a broken invariant must be found (the sanitize build defines
// RAINOBJ_CHECK_INVARIANTS) and compiled out elsewhere, so the fast paths pay nothing and every
// result stays the same byte for byte. A broken invariant is a fault of the program, never of
// its input: the check prints where and what, then aborts.
#pragma once

#if defined(RAINOBJ_CHECK_INVARIANTS) && RAINOBJ_CHECK_INVARIANTS

#include <cstdio>
#include <cstdlib>

namespace rainobj {
[[noreturn]] inline void invariant_failed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: invariant failed: %s\n", file, line, condition);
  std::abort();
}
}  // namespace rainobj

#define RAINOBJ_INVARIANT(condition) \
  ((condition) ? static_cast<void>(0) : ::rainobj::invariant_failed(#condition, __FILE__, __LINE__))

#else

// Not evaluated, but still compiled, so a check cannot rot unseen.
#define RAINOBJ_INVARIANT(condition) static_cast<void>(sizeof(!(condition)))

#endif
