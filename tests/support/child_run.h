// Runs a program as a child in a folder, with no standard input and its output in memory, and
// measures it through measured_run: wall time and peak resident memory of the program alone. A
// program that runs past its limit is killed, so a hang is a failure and not a stuck test. The
// arguments go to the program as they are: no shell reads them.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace rainobj::testing {

struct ChildResult {
  bool exited = false;  // ended by exit, not by a signal or the time limit
  int status = -1;      // exit status when `exited`
  int signal = 0;       // the signal that ended it, if any
  bool timed_out = false;
  std::string out;
  std::string err;
  double seconds = 0.0;   // wall time
  long peak_rss_kib = 0;  // ru_maxrss of the child
};

// Runs `program` with `args` in `folder`; stdout and stderr go to files outside `folder` that
// are read back and removed, so they never show among the program's own files.
ChildResult run_child(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::filesystem::path& folder, std::chrono::seconds limit);

struct ChildOptions {
  // Run as an ordinary user: when the tests run as root, as `nobody` (then `folder` and what the
  // program must touch are handed to that user with hand_to_child_user); else as the tester.
  bool unprivileged = false;
  // Standard output a pipe whose reading end is already closed (as after `| head` has quit).
  bool stdout_closed = false;
  // An address-space limit (RLIMIT_AS) for the program in bytes, the way a user's ulimit -v
  // sets one; 0 for none.
  std::size_t address_space_bytes = 0;
};
ChildResult run_child(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::filesystem::path& folder, std::chrono::seconds limit,
                      const ChildOptions& options);

// The user an unprivileged child runs as: `nobody` (65534) under root, else the tester.
bool tests_run_as_root();
// Gives `path` and everything below it to the unprivileged child's user (nothing to do when the
// tests do not run as root).
void hand_to_child_user(const std::filesystem::path& path);

}  // namespace rainobj::testing
