// A run whose memory runs out under a limit the user set (ulimit -v) stops with a message that
// names the step and exit status 1, like any other failure: never an abort.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "support/child_run.h"
#include "support/scratch_folder.h"

namespace {

using rainobj::testing::ChildOptions;
using rainobj::testing::ChildResult;
using rainobj::testing::run_child;
using rainobj::testing::ScratchFolder;
using rainobj::testing::write_file;

// Kept stations in a 3 x 3 degree cluster, far more than the limit below leaves room for.
[[maybe_unused]] std::string dense_station_file(int stations) {
  std::string text = "diamond 3 test\n12 07 22 08 0\n0\n1 25 0\n1 2\n";
  char line[96];
  for (int k = 0; k < stations; ++k) {
    std::snprintf(line, sizeof line, "%d %.4f %.4f 10 60.0\n", 100000 + k,
                  110.0 + 3.0 * ((k * 7919) % 10007) / 10007.0,
                  30.0 + 3.0 * ((k * 104729) % 10009) / 10009.0);
    text += line;
  }
  return text;
}

TEST(MemoryLimit, RunningOutOfMemoryIsAnErrorNamingTheStep) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit leaves";
#else
  ScratchFolder scratch;
  write_file(scratch.file("12072208.000"), dense_station_file(400000));
  write_file(scratch.file("12072020.036"), dense_station_file(10));
  write_file(scratch.file("sta2513.dat"), "header\n");
  const ChildResult r = run_child(RAINOBJ_EXE, {}, scratch.path(), std::chrono::seconds(120),
                                  ChildOptions{.address_space_bytes = std::size_t{160} << 20});
  ASSERT_TRUE(r.exited) << "ended by signal " << r.signal << "; stderr: " << r.err;
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("rainobj: out of memory while ", 0), 0u) << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
  EXPECT_EQ(r.out, "");
#endif
}

}  // namespace
