// The invariant checks of the shared tables: where they are on (the sanitize build), a row or
// entry outside its table aborts with the condition named, before any memory is touched.
#include <gtest/gtest.h>

#include "common/one_based.h"
#include "common/station_table.h"

namespace rainobj {
namespace {

TEST(Invariants, AnIndexOutsideItsTableAbortsNamingTheCondition) {
#if defined(RAINOBJ_CHECK_INVARIANTS) && RAINOBJ_CHECK_INVARIANTS
  StationTable table(2);
  table.value(2) = 1.0f;  // the last row is in the table
  EXPECT_DEATH(table.value(3) = 1.0f, "invariant failed: r >= 1 && r <= capacity\\(\\)");
  EXPECT_DEATH(table.rows(1, 1).value(2), "invariant failed: k >= 1 && k <= count_");
  OneBasedVector<int> offsets(3);
  offsets(3) = 1;
  EXPECT_DEATH(offsets(0) = 1, "invariant failed: i >= 1 && i <= size\\(\\)");
#else
  GTEST_SKIP() << "invariants are checked in the sanitize build only";
#endif
}

}  // namespace
}  // namespace rainobj
