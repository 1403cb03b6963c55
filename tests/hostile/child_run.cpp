/*
 * Runs a program in a chosen folder under a time limit and collects its output, how it ended, its
 * wall time and its peak memory. The program is not started directly: run_child forks and executes
 * a helper, which gets the limit, a report path and the command line. The parent waits for the
 * helper, then parses the report and reads the captured streams. These sit in a ScratchFolder that
 * is deleted on return, so they are copied into the result first.
 */
#include "child_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace rainobj::hostile {

// A file that cannot be opened gives an empty string, not an error.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

ScratchFolder::ScratchFolder() {
  // mkdtemp overwrites the X's in place, hence a modifiable string.
  std::string pattern = (fs::temp_directory_path() / "rainobj-hostile-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  // The error_code overloads keep a failed cleanup from throwing out of the destructor.
  std::error_code ignored;
  // A test may have left the folder read-only.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

ChildResult run_child(const fs::path& program, const std::vector<std::string>& args,
                      const fs::path& folder, std::chrono::seconds limit) {
  // The captured output lives outside `folder`, which a test may make read-only.
  ScratchFolder logs;
  const fs::path out_path = logs.path() / "stdout";
  const fs::path err_path = logs.path() / "stderr";
  const fs::path report_path = logs.path() / "report";
  std::vector<std::string> argv_text{MEASURED_RUN_EXE, std::to_string(limit.count()),
                                     report_path.string(), program.string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  // These pointers refer into argv_text, which must not change from here on. Built before the
  // fork, because allocating is not async-signal-safe.
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || ::chdir(folder.c_str()) != 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int raw = 0;
  // A signal can interrupt the wait; only other errors are fatal.
  while (::waitpid(pid, &raw, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  // This is the helper's own status; the program's status comes from the report.
  if (!WIFEXITED(raw) || WEXITSTATUS(raw) != 0)
    throw std::runtime_error("measured_run failed to run " + program.string());

  ChildResult result;
  std::istringstream report(read_file(report_path));
  std::string how;
  report >> how;
  // For example, "exit 1 0.25 5000" gives status 1, 0.25 seconds and 5000 KiB.
  if (how == "exit") {
    result.exited = true;
    report >> result.status;
  } else if (how == "signal") {
    report >> result.signal;
  } else {
    result.timed_out = true;
  }
  report >> result.seconds >> result.peak_rss_kib;
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  return result;
}

}  // namespace rainobj::hostile
