/*
 * Runs a program under the measured_run helper and turns what it leaves behind into a ChildResult.
 * The command line is built first, then a forked child sets up its streams, folder and memory
 * limit and execs the helper, which starts and times the program. The parent waits for the helper,
 * then reads its one-line report and the two captured streams from a scratch folder. Under root, a
 * test hands over its files with hand_to_child_user before an unprivileged run.
 */
#include "support/child_run.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <stdexcept>

#include "support/scratch_folder.h"

namespace fs = std::filesystem;

namespace rainobj::testing {

namespace {

constexpr uid_t kNobodyUser = 65534;
constexpr gid_t kNobodyGroup = 65534;

}  // namespace

bool tests_run_as_root() { return ::geteuid() == 0; }

void hand_to_child_user(const fs::path& path) {
  if (!tests_run_as_root()) return;
  // lchown changes a symbolic link itself, so a link in the tree never passes its target to the
  // other user.
  const auto give = [](const fs::path& p) {
    if (::lchown(p.c_str(), kNobodyUser, kNobodyGroup) != 0) {
      throw std::runtime_error("cannot hand " + p.string() + " to nobody");
    }
  };
  give(path);
  if (fs::is_directory(fs::symlink_status(path))) {
    for (const auto& entry : fs::recursive_directory_iterator(path)) give(entry.path());
  }
}

ChildResult run_child(const fs::path& program, const std::vector<std::string>& args,
                      const fs::path& folder, std::chrono::seconds limit) {
  return run_child(program, args, folder, limit, ChildOptions{});
}

ChildResult run_child(const fs::path& program, const std::vector<std::string>& args,
                      const fs::path& folder, std::chrono::seconds limit,
                      const ChildOptions& options) {
  // The captured output lives outside `folder`, which a test may make read-only.
  ScratchFolder logs;
  const fs::path out_path = logs.file("stdout");
  const fs::path err_path = logs.file("stderr");
  const fs::path report_path = logs.file("report");
  std::vector<std::string> argv_text{MEASURED_RUN_EXE};
  if (options.unprivileged && tests_run_as_root()) {
    argv_text.insert(argv_text.end(),
                     {"--as", std::to_string(kNobodyUser), std::to_string(kNobodyGroup)});
  }
  // With a limit of 10 s, unprivileged under root, the helper gets: --as 65534 65534 10 REPORT
  // PROGRAM, then the arguments.
  argv_text.insert(argv_text.end(),
                   {std::to_string(limit.count()), report_path.string(), program.string()});
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers reach into argv_text, so it must not change from here to the exec. Building
  // them before the fork keeps allocation out of the child.
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  int closed_pipe[2] = {-1, -1};
  if (options.stdout_closed) {
    if (::pipe(closed_pipe) != 0) throw std::runtime_error("pipe failed");
    ::close(closed_pipe[0]);
  }
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = options.stdout_closed
                        ? closed_pipe[1]
                        : ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || ::chdir(folder.c_str()) != 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // Limits survive exec, so this one binds the helper as well as the program.
    if (options.address_space_bytes > 0) {
      rlimit lim{};
      lim.rlim_cur = lim.rlim_max = static_cast<rlim_t>(options.address_space_bytes);
      if (::setrlimit(RLIMIT_AS, &lim) != 0) ::_exit(127);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  if (options.stdout_closed) ::close(closed_pipe[1]);
  int raw = 0;
  while (::waitpid(pid, &raw, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  // Covers only the setup and the helper itself. A program that cannot be executed is reported as
  // "exit 127" and returned as a normal result.
  if (!WIFEXITED(raw) || WEXITSTATUS(raw) != 0)
    throw std::runtime_error("measured_run failed to run " + program.string());

  ChildResult result;
  std::istringstream report(read_file(report_path));
  std::string how;
  report >> how;
  if (how == "exit") {
    result.exited = true;
    report >> result.status;
  } else if (how == "signal") {
    report >> result.signal;
  } else {
    result.timed_out = true;
  }
  // Both numbers follow whichever ending was read, as in "exit 0 0.012000 3400" or "timeout
  // 10.001000 3400".
  report >> result.seconds >> result.peak_rss_kib;
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  return result;
}

}  // namespace rainobj::testing
