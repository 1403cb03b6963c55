// What the tests of the programs share: the object files' names, a time limit far beyond any
// normal run (a hang fails the test instead of stalling the suite), a run of a program in a
// scratch folder with no standard input, and the small case written under rainobj's fixed names.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/child_run.h"
#include "support/scratch_folder.h"
#include "support/small_case.h"

namespace rainobj::testing {

inline constexpr auto kRunLimit = std::chrono::seconds(120);

// `program` run with `args` in the scratch folder.
inline ChildResult run_in(const ScratchFolder& scratch, const char* program,
                          const std::vector<std::string>& args = {},
                          std::chrono::seconds limit = kRunLimit,
                          const ChildOptions& options = {}) {
  return run_child(program, args, scratch.path(), limit, options);
}

// The small case's three input files in `folder`.
inline void write_small_case(const std::filesystem::path& folder) {
  write_file(folder / "12072208.000", kSmallObserved);
  write_file(folder / "12072020.036", kSmallForecast);
  write_file(folder / "sta2513.dat", kSmallList);
}

}  // namespace rainobj::testing
