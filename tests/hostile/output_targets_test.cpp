// Where the outputs go, through the real executables: devices and FIFOs are written into and
// never replaced, `-` and /dev/stdout are standard output, an output that is an input or another
// output is refused before anything is written, names at the length limit work, a closed pipe is
// an error with a message, and a signal during a write leaves no temporary file. Cases where root
// could replace what a user cannot run the program as an ordinary user (nobody under root).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/program_run.h"

namespace fs = std::filesystem;

namespace rainobj::hostile {
namespace {

using testing::ChildOptions;
using testing::ChildResult;
using testing::hand_to_child_user;
using testing::read_file;
using testing::run_child;
using testing::ScratchFolder;
using testing::tests_run_as_root;
using testing::write_file;

constexpr auto& kObjectFiles = testing::kObjectFileNames;
constexpr auto kLimit = testing::kRunLimit;
const ChildOptions kAsUser{.unprivileged = true};

const char* const kObserved = testing::kSmallObserved;
const char* const kForecast = testing::kSmallForecast;
const char* const kList = testing::kSmallList;

void write_inputs(const fs::path& dir) { testing::write_small_case(dir); }

std::vector<std::string> temporaries(const fs::path& dir) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string leaf = entry.path().filename().string();
    if (leaf.find(".tmp") != std::string::npos) found.push_back(leaf);
  }
  return found;
}

bool is_char_device(const fs::path& p) { return fs::is_character_file(fs::status(p)); }

// The report of a plain run of the case, to find it where it was sent.
std::string plain_report() {
  ScratchFolder scratch;
  write_inputs(scratch.path());
  const ChildResult r = run_child(RAINOBJ_EXE, {}, scratch.path(), kLimit);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(r.out.empty());
  return r.out;
}

ChildResult verify_as_user(const ScratchFolder& scratch, const std::vector<std::string>& args) {
  hand_to_child_user(scratch.path());
  return run_child(VERIFY_EXE, args, scratch.path(), kLimit, kAsUser);
}

// ---- Devices, FIFOs, sockets and links at an output name ---------------------------------------

TEST(DeviceOutput, DevNullDiscardsEveryOutputAsAnOrdinaryUser) {
  ScratchFolder scratch;
  write_inputs(scratch.path());
  const ChildResult r =
      verify_as_user(scratch, {"--csv", "/dev/null", "--json", "/dev/null", "--svg", "/dev/null"});
  ASSERT_TRUE(r.exited) << r.err;
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(is_char_device("/dev/null"));
  EXPECT_EQ(temporaries("/dev"), std::vector<std::string>{});
}

// What root would have replaced for the whole system: a device node of its own here.
TEST(DeviceOutput, RootWritesIntoADeviceNodeAndThroughALinkToIt) {
  if (!tests_run_as_root()) GTEST_SKIP() << "making a device node needs root";
  ScratchFolder scratch;
  write_inputs(scratch.path());
  ASSERT_EQ(::mknod(scratch.file("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  fs::create_symlink("null", scratch.file("link"));
  const ChildResult r =
      run_child(VERIFY_EXE, {"--csv", "null", "--svg", "link"}, scratch.path(), kLimit);
  ASSERT_TRUE(r.exited) << r.err;
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_character_file(fs::symlink_status(scratch.file("null"))));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(scratch.file("link"))));
  EXPECT_EQ(fs::read_symlink(scratch.file("link")), "null");
  EXPECT_EQ(temporaries(scratch.path()), std::vector<std::string>{});
}

TEST(DeviceOutput, ALinkToADeviceIsWrittenThroughAndKept) {
  ScratchFolder scratch;
  write_inputs(scratch.path());
  fs::create_symlink("/dev/null", scratch.file("discard.csv"));
  const ChildResult r = verify_as_user(scratch, {"--csv", "discard.csv"});
  ASSERT_TRUE(r.exited) << r.err;
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(scratch.file("discard.csv"))));
  EXPECT_TRUE(is_char_device("/dev/null"));
}

TEST(DeviceOutput, ALinkToARegularFileIsReplacedAndItsTargetKept) {
  ScratchFolder scratch;
  write_inputs(scratch.path());
  write_file(scratch.file("elsewhere.csv"), "keep\n");
  fs::create_symlink("elsewhere.csv", scratch.file("pairs.csv"));
  const ChildResult r = verify_as_user(scratch, {"--csv", "pairs.csv"});
  ASSERT_TRUE(r.exited) << r.err;
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(scratch.file("pairs.csv"))));
  EXPECT_EQ(read_file(scratch.file("pairs.csv")).rfind("pair,", 0), 0u);
  EXPECT_EQ(read_file(scratch.file("elsewhere.csv")), "keep\n");
}

TEST(FifoOutput, IsWrittenIntoForItsReader) {
  ScratchFolder scratch;
  write_inputs(scratch.path());
  ASSERT_EQ(::mkfifo(scratch.file("feed").c_str(), 0666), 0);
  hand_to_child_user(scratch.path());
  // Opened for reading first (without waiting), so the program finds a reader; the CSV is
  // small enough to wait in the pipe until the program has ended.
  const int reader = ::open(scratch.file("feed").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const ChildResult r = run_child(VERIFY_EXE, {"--csv", "feed"}, scratch.path(), kLimit, kAsUser);
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = ::read(reader, buf, sizeof buf)) > 0;) got.append(buf, n);
  ::close(reader);
  ASSERT_TRUE(r.exited) << r.err;
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(got.rfind("pair,", 0), 0u) << got;
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(scratch.file("feed"))));
}

TEST(FifoOutput, WithoutAReaderFailsAtOnceAndStays) {
  ScratchFolder scratch;
  write_inputs(scratch.path());
  ASSERT_EQ(::mkfifo(scratch.file("feed").c_str(), 0666), 0);
  const ChildResult r = verify_as_user(scratch, {"--json", "feed"});
  ASSERT_TRUE(r.exited) << "timed out: " << r.timed_out;
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "rainobj-verify: cannot write feed: no process is reading the FIFO\n");
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(scratch.file("feed"))));
}

// A socket, and under root a block device node: refused, never written, never replaced.
TEST(OtherFileKinds, AreRefusedAndKept) {
  ScratchFolder scratch;
  write_inputs(scratch.path());
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string sock_path = scratch.file("sock").string();
  ASSERT_LT(sock_path.size(), sizeof address.sun_path);
  sock_path.copy(address.sun_path, sock_path.size());
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  struct Case {
    const char* name;
    const char* message;
  };
  std::vector<Case> cases = {{"sock", "cannot write sock: a socket is never written"}};
  if (tests_run_as_root()) {
    // A loop device number: the node is never opened, so no such device need exist.
    ASSERT_EQ(::mknod(scratch.file("block").c_str(), S_IFBLK | 0600, makedev(7, 250)), 0);
    cases.push_back({"block", "cannot write block: a block device is never written"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ChildResult r = run_child(VERIFY_EXE, {"--svg", c.name}, scratch.path(), kLimit);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_TRUE(fs::is_socket(fs::symlink_status(scratch.file("sock"))));
  if (tests_run_as_root()) {
    EXPECT_TRUE(fs::is_block_file(fs::symlink_status(scratch.file("block"))));
  }
  EXPECT_EQ(temporaries(scratch.path()), std::vector<std::string>{});
  ::close(sock);
}

// ---- Standard output ---------------------------------------------------------------------------

TEST(StandardOutput, DashOrDevStdoutTakesItAndTheReportGoesToStandardError) {
  const std::string report = plain_report();
  struct Case {
    std::vector<std::string> args;
    const char* starts;  // what standard output starts with
    bool report_on_stderr;
  };
  const Case cases[] = {
      {{"--csv", "-"}, "pair,", true},
      {{"--json=-"}, "{", true},
      {{"--svg", "/dev/stdout"}, "<", true},
      {{"--json", "/dev/fd/1", "--csv", "p.csv"}, "{", true},
      {{"--csv", "-", "--no-report"}, "pair,", false},
      {{"--no-report"}, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    ScratchFolder scratch;
    write_inputs(scratch.path());
    const ChildResult r = verify_as_user(scratch, c.args);
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind(c.starts, 0), 0u) << r.out.substr(0, 200);
    EXPECT_EQ(r.out.find(report), std::string::npos);
    EXPECT_EQ(r.err, c.report_on_stderr ? report : "");
    for (const char* name : kObjectFiles) EXPECT_TRUE(fs::is_regular_file(scratch.file(name)));
  }
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status("/dev/stdout")));
}

TEST(StandardOutput, OnlyOneOutputMayTakeIt) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--csv", "-", "--svg", "-"},
        std::vector<std::string>{"--json", "-", "--csv", "/dev/stdout"}}) {
    ScratchFolder scratch;
    write_inputs(scratch.path());
    const ChildResult r = verify_as_user(scratch, args);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("only one of --csv, --json, --svg and --case-csv can be"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(scratch.file("com_ob.txt")));
  }
}

// As after `| head` has quit: the message, exit 1, not a silent death by SIGPIPE. The files
// that do not depend on the report are still written.
TEST(ClosedStandardOutput, IsAWriteErrorWithAMessage) {
  struct Case {
    const char* program;
    std::vector<std::string> args;
    const char* message;
    const char* written;  // a companion output that must exist afterwards, or null
  };
  const Case cases[] = {
      {RAINOBJ_EXE,
       {},
       "rainobj: cannot write the report to standard output: Broken pipe\n",
       nullptr},
      {VERIFY_EXE,
       {"--csv", "p.csv"},
       "rainobj-verify: cannot write the report to standard output: Broken pipe\n",
       "p.csv"},
      {VERIFY_EXE,
       {"--csv", "p.csv", "--json", "-"},
       "rainobj-verify: cannot write the JSON to standard output: Broken pipe\n",
       "p.csv"},
  };
  const std::string report = plain_report();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ScratchFolder scratch;
    write_inputs(scratch.path());
    const ChildResult r =
        run_child(c.program, c.args, scratch.path(), kLimit, ChildOptions{.stdout_closed = true});
    ASSERT_TRUE(r.exited) << "ended by signal " << r.signal;
    EXPECT_EQ(r.status, 1);
    // With the CSV on standard output, the report went to standard error before it.
    EXPECT_EQ(r.err, (c.args.size() > 3 && c.args[3] == "-" ? report : "") + c.message);
    for (const char* name : kObjectFiles) EXPECT_TRUE(fs::is_regular_file(scratch.file(name)));
    if (c.written != nullptr) {
      EXPECT_TRUE(fs::is_regular_file(scratch.file(c.written)));
    }
    EXPECT_EQ(temporaries(scratch.path()), std::vector<std::string>{});
  }
}

// ---- Outputs that are inputs or each other -----------------------------------------------------

std::vector<fs::path> files_below(const fs::path& dir) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) found.push_back(entry.path());
  std::sort(found.begin(), found.end());
  return found;
}

TEST(OutputCollision, IsABadCommandLineNamingBothAndNothingIsWritten) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"--obs", "o.000", "--csv", "o.000"}, "--csv o.000 is the input --obs o.000"},
      {{"--obs", "o.000", "--stations", "list", "--json", "list"},
       "--json list is the input --stations list"},
      {{"--obs", "o.000", "--out", "o", "--csv", "o/com_ob.txt"},
       "--out o (o/com_ob.txt) and --csv o/com_ob.txt are the same file"},
      {{"--obs", "o.000", "--csv", "x", "--json", "x", "--svg", "x"},
       "--csv x and --json x are the same file"},
      {{"--obs", "o.000", "--csv", "new.csv", "--svg", "./sub/../new.csv"},
       "--csv new.csv and --svg ./sub/../new.csv are the same file"},
      {{"--obs", "sub/../o.000", "--svg", "o.000"}, "--svg o.000 is the input --obs sub/../o.000"},
      // Another name of the same file: a hard link, a symbolic link, a linked folder.
      {{"--obs", "o.000", "--csv", "hard"}, "--csv hard is the input --obs o.000"},
      {{"--obs", "o.000", "--json", "soft"}, "--json soft is the input --fcst 12072020.036"},
      {{"--obs", "o.000", "--out", "linked", "--stations", "sub/com_ec.txt"},
       "--out linked (linked/com_ec.txt) is the input --stations sub/com_ec.txt"},
      // An input where an object file goes: it would be replaced before it is read.
      {{"--obs", "o.000", "--fcst", "com_ob.txt"},
       "--out . (com_ob.txt) is the input --fcst com_ob.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ScratchFolder scratch;
    write_inputs(scratch.path());
    fs::create_directory(scratch.file("sub"));
    write_file(scratch.file("o.000"), kObserved);
    write_file(scratch.file("list"), kList);
    write_file(scratch.file("com_ob.txt"), kForecast);
    write_file(scratch.file("sub/com_ec.txt"), kList);
    fs::create_hard_link(scratch.file("o.000"), scratch.file("hard"));
    fs::create_symlink("12072020.036", scratch.file("soft"));
    fs::create_directory_symlink("sub", scratch.file("linked"));
    const std::vector<fs::path> before = files_below(scratch.path());

    const ChildResult r = run_child(VERIFY_EXE, c.args, scratch.path(), kLimit);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "rainobj-verify: " + std::string(c.message) +
                         "; nothing was written (see rainobj-verify --help)\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(files_below(scratch.path()), before);
    EXPECT_EQ(read_file(scratch.file("o.000")), kObserved);
    EXPECT_EQ(read_file(scratch.file("12072020.036")), kForecast);
    EXPECT_EQ(read_file(scratch.file("list")), kList);
    EXPECT_EQ(read_file(scratch.file("com_ob.txt")), kForecast);
  }
}

TEST(OutputCollision, RainobjRefusesAnObjectFileThatIsAnInput) {
  ScratchFolder scratch;
  write_inputs(scratch.path());
  fs::remove(scratch.file("12072020.036"));
  // The forecast is another name of com_ob.txt, which the run replaces before it reads the
  // forecast.
  write_file(scratch.file("com_ob.txt"), kForecast);
  fs::create_hard_link(scratch.file("com_ob.txt"), scratch.file("12072020.036"));
  const ChildResult r = run_child(RAINOBJ_EXE, {}, scratch.path(), kLimit);
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "rainobj: com_ob.txt is the input 12072020.036; nothing was written\n");
  EXPECT_EQ(read_file(scratch.file("com_ob.txt")), kForecast);
  EXPECT_FALSE(fs::exists(scratch.file("com_ec.txt")));
}

// ---- Names and temporaries ---------------------------------------------------------------------

// A valid name up to the limit works: the temporary beside it is shortened to fit.
TEST(LongOutputName, UpToTheLimitIsWritten) {
  const long name_max = ::pathconf(fs::temp_directory_path().c_str(), _PC_NAME_MAX);
  ASSERT_GT(name_max, 12);
  for (const long length : {name_max - 12, name_max - 11, name_max - 1, name_max}) {
    SCOPED_TRACE(length);
    ScratchFolder scratch;
    write_inputs(scratch.path());
    const std::string name = std::string(static_cast<std::size_t>(length) - 4, 'p') + ".csv";
    const ChildResult r = run_child(VERIFY_EXE, {"--csv", name}, scratch.path(), kLimit);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(scratch.file(name)).rfind("pair,", 0), 0u);
    EXPECT_EQ(temporaries(scratch.path()), std::vector<std::string>{});
  }
}

// A run killed outright (SIGKILL, a power cut) can leave a hidden temporary; the next run
// neither reads it, nor takes it for the output, nor writes into it.
TEST(StaleTemporary, IsNeverTakenForTheOutput) {
  ScratchFolder scratch;
  write_inputs(scratch.path());
  write_file(scratch.file(".pairs.csv.tmp-AbC123"), "stale");
  write_file(scratch.file(".com_ob.txt.tmp-4242-0"), "stale");
  const ChildResult r = run_child(VERIFY_EXE, {"--csv", "pairs.csv"}, scratch.path(), kLimit);
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(scratch.file("pairs.csv")).rfind("pair,", 0), 0u);
  EXPECT_EQ(read_file(scratch.file("com_ob.txt")).rfind(" diamond 3 ", 0), 0u);
  EXPECT_EQ(read_file(scratch.file(".pairs.csv.tmp-AbC123")), "stale");
  EXPECT_EQ(read_file(scratch.file(".com_ob.txt.tmp-4242-0")), "stale");
}

// ---- Signals during a write --------------------------------------------------------------------

// Starts rainobj in `dir` with default signal handling and no output streams.
pid_t start_rainobj(const fs::path& dir) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, SIG_DFL);
  const int null = ::open("/dev/null", O_RDWR);
  if (null < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
  ::dup2(null, 0);
  ::dup2(null, 1);
  ::dup2(null, 2);
  ::execl(RAINOBJ_EXE, RAINOBJ_EXE, static_cast<char*>(nullptr));
  ::_exit(127);
}

// The program is stopped the moment a temporary file appears, the signal sent while it is
// stopped there, then it goes on: it must end by that signal and leave no temporary.
TEST(SignalDuringAWrite, LeavesNoTemporaryAndEndsByTheSignal) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    bool caught_in_the_write = false;
    for (int attempt = 0; attempt < 20 && !caught_in_the_write; ++attempt) {
      ScratchFolder scratch;
      write_inputs(scratch.path());
      const int watch = ::inotify_init1(IN_CLOEXEC);
      ASSERT_GE(watch, 0);
      ASSERT_GE(::inotify_add_watch(watch, scratch.path().c_str(), IN_CREATE), 0);
      const pid_t pid = start_rainobj(scratch.path());
      ASSERT_GT(pid, 0);
      std::string temp;
      alignas(inotify_event) char buf[4096];
      pollfd ready{watch, POLLIN, 0};
      // A run that ends without writing (it should not) ends the wait after 30 s.
      while (temp.empty() && ::poll(&ready, 1, 30000) > 0) {
        const ssize_t n = ::read(watch, buf, sizeof buf);
        ASSERT_GT(n, 0);
        for (ssize_t off = 0; off < n;) {
          const auto* event = reinterpret_cast<const inotify_event*>(buf + off);
          const std::string name = event->len > 0 ? event->name : "";
          if (name.find(".tmp-") != std::string::npos) {
            ::kill(pid, SIGSTOP);
            temp = name;
            break;
          }
          off += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
      }
      ::close(watch);
      ASSERT_FALSE(temp.empty()) << "no temporary file appeared";
      int raw = 0;
      ASSERT_EQ(::waitpid(pid, &raw, WUNTRACED), pid);
      if (WIFEXITED(raw)) continue;  // finished before it could be stopped
      ASSERT_TRUE(WIFSTOPPED(raw));
      // Stopped while the temporary still exists: the signal lands inside the write.
      caught_in_the_write = fs::exists(scratch.file(temp));
      ::kill(pid, sig);
      ::kill(pid, SIGCONT);
      ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
      ASSERT_TRUE(WIFSIGNALED(raw)) << "exit status " << WEXITSTATUS(raw);
      EXPECT_EQ(WTERMSIG(raw), sig);
      EXPECT_EQ(temporaries(scratch.path()), std::vector<std::string>{}) << "attempt " << attempt;
    }
    if (!caught_in_the_write) GTEST_SKIP() << "never stopped the program inside a write";
  }
}

}  // namespace
}  // namespace rainobj::hostile
