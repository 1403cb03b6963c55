// measured_run [--as UID GID] LIMIT REPORT PROGRAM [ARG...]: runs PROGRAM (as user UID and group
// GID, with no supplementary groups, when given) with this process's standard streams
// and folder, kills it after LIMIT seconds, and writes to REPORT one line: how it ended
// ("exit N", "signal N" or "timeout"), its wall time in seconds and its peak resident memory in
// KiB. A separate small process, so that the peak is the program's own: a child forked
// straight from a big test process would count the test's pages as its own until exec.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>

int main(int argc, char** argv) {
  // Privileges are dropped in the program's own process, so this one can still write REPORT.
  bool drop = false;
  uid_t uid = 0;
  gid_t gid = 0;
  if (argc > 3 && std::string_view(argv[1]) == "--as") {
    drop = true;
    uid = static_cast<uid_t>(std::atol(argv[2]));
    gid = static_cast<gid_t>(std::atol(argv[3]));
    argc -= 3;
    argv += 3;
  }
  if (argc < 4) {
    std::fprintf(stderr, "usage: measured_run [--as UID GID] LIMIT REPORT PROGRAM [ARG...]\n");
    return 2;
  }
  const auto limit = std::chrono::seconds(std::atoi(argv[1]));
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) return 3;
  if (pid == 0) {
    if (!drop) {
      ::execv(argv[3], argv + 3);
      ::_exit(127);
    }
    // Opened before the privileges go: the build tree may lie in a folder the other user cannot
    // enter (a clone under mktemp -d), so the program (one of ours, not a script) is run from
    // its descriptor.
    const int program = ::open(argv[3], O_PATH | O_CLOEXEC);
    if (program < 0) ::_exit(127);
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(126);
    ::syscall(SYS_execveat, program, "", argv + 3, environ, AT_EMPTY_PATH);
    ::_exit(127);
  }
  int raw = 0;
  rusage usage{};
  bool timed_out = false;
  for (;;) {
    const pid_t done = ::wait4(pid, &raw, WNOHANG, &usage);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return 3;
    if (std::chrono::steady_clock::now() - start > limit) {
      ::kill(pid, SIGKILL);
      ::wait4(pid, &raw, 0, &usage);
      timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::FILE* report = std::fopen(argv[2], "w");
  if (report == nullptr) return 3;
  if (timed_out)
    std::fprintf(report, "timeout");
  else if (WIFEXITED(raw))
    std::fprintf(report, "exit %d", WEXITSTATUS(raw));
  else
    std::fprintf(report, "signal %d", WIFSIGNALED(raw) ? WTERMSIG(raw) : 0);
  std::fprintf(report, " %.6f %ld\n", seconds, usage.ru_maxrss);
  return std::fclose(report) == 0 ? 0 : 3;
}
