// Inputs that are not regular files, or too large, through the real executables: each ends at
// once with exit status 1 and "cannot read <file>: ...", never reading without end (/dev/zero),
// never waiting for a writer (a FIFO), and the object files of the steps before are written.
// Line numbers past 2^31 in a warning stay right.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.h"

namespace fs = std::filesystem;

namespace rainobj::hostile {
namespace {

using testing::ChildResult;
using testing::read_file;
using testing::run_child;
using testing::ScratchFolder;
using testing::write_file;

constexpr auto& kObjectFiles = testing::kObjectFileNames;
constexpr auto kLimit = std::chrono::seconds(60);

const char* const kObserved = testing::kSmallObserved;
const char* const kForecast = testing::kSmallForecast;
const char* const kList = testing::kSmallList;

struct Side {
  const char* name;
  const char* content;
  int written;  // object files written before the run reads this input
};
const Side kSides[] = {
    {"12072208.000", kObserved, 0}, {"12072020.036", kForecast, 1}, {"sta2513.dat", kList, 4}};

struct Kind {
  const char* what;  // as the message says it
  std::function<void(const fs::path&)> make;
};

void make_socket(const fs::path& path) {
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.string().copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(sock);  // the socket file stays
}

const std::vector<Kind>& kinds() {
  static const std::vector<Kind> k = {
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }},
      {"a character device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"a socket", make_socket},
  };
  return k;
}

TEST(InputKind, OnlyRegularFilesAreRead) {
  for (const Side& side : kSides) {
    for (const Kind& kind : kinds()) {
      SCOPED_TRACE(std::string(side.name) + " is " + kind.what);
      ScratchFolder scratch;
      for (const Side& other : kSides) {
        if (&other != &side) write_file(scratch.file(other.name), other.content);
      }
      kind.make(scratch.file(side.name));
      const ChildResult r = run_child(RAINOBJ_EXE, {}, scratch.path(), kLimit);
      ASSERT_TRUE(r.exited) << (r.timed_out ? "timed out" : "signal");
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "rainobj: cannot read " + std::string(side.name) + ": not a regular file (" +
                           kind.what + ")\n");
      EXPECT_EQ(r.out, "");
      EXPECT_LT(r.peak_rss_kib, 200 * 1024);
      for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(fs::is_regular_file(scratch.file(kObjectFiles[i])), i < side.written)
            << kObjectFiles[i];
      }
    }
  }
}

// The limit holds for the observed file, the forecast file and the list alike: each in turn is
// padded (with blank lines, which change nothing) to 4 KiB, the others are smaller. A file of
// exactly the limit is read; one byte more is refused, naming the file and the option.
TEST(InputSize, AFileAboveTheLimitIsRefused) {
  constexpr std::size_t kSize = 4096;
  for (const Side& side : kSides) {
    SCOPED_TRACE(side.name);
    ScratchFolder scratch;
    for (const Side& other : kSides) write_file(scratch.file(other.name), other.content);
    std::string padded = side.content;
    padded.resize(kSize, '\n');
    write_file(scratch.file(side.name), padded);

    for (const char* limit : {"4096", "4K", "1M"}) {
      const ChildResult r =
          run_child(VERIFY_EXE, {"--max-input-size", limit}, scratch.path(), kLimit);
      EXPECT_EQ(r.status, 0) << limit << ": " << r.err;
    }
    for (const char* name : kObjectFiles) fs::remove(scratch.file(name));
    const ChildResult r = run_child(VERIFY_EXE, {"--max-input-size=4095"}, scratch.path(), kLimit);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "rainobj-verify: cannot read " + std::string(side.name) +
                  ": larger than the input size limit of 4095 bytes (see --max-input-size)\n");
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(fs::is_regular_file(scratch.file(kObjectFiles[i])), i < side.written)
          << kObjectFiles[i];
    }
    // An ensemble's members are held to the same limit and named alike.
    const ChildResult members = run_child(
        VERIFY_EXE,
        {"--max-input-size=4095", "--fcst-member", "12072020.036", "--fcst-member", "12072020.036"},
        scratch.path(), kLimit);
    EXPECT_EQ(members.status, 1);
    EXPECT_EQ(members.err,
              "rainobj-verify: cannot read " + std::string(side.name) +
                  ": larger than the input size limit of 4095 bytes (see --max-input-size)\n");
  }
}

// MemAvailable of /proc/meminfo, or 0 when it cannot be read.
std::uint64_t available_memory_bytes() {
  std::istringstream meminfo(read_file("/proc/meminfo"));
  std::string key;
  std::uint64_t kib = 0;
  std::string unit;
  while (meminfo >> key >> kib >> unit) {
    if (key == "MemAvailable:") return kib * 1024;
  }
  return 0;
}

// More than 2^31 lines (2 GiB of blank lines) before a bad item: the warning gives the true line
// number, not a wrapped negative one. Needs about 5 GiB of disk and memory, and is skipped where
// the machine has less.
TEST(LineNumbers, PastTwoToTheThirtyOneAreRight) {
  constexpr std::uint64_t kBlankLines = (std::uint64_t{1} << 31) + 5;
  const fs::space_info space = fs::space(fs::temp_directory_path());
  if (space.available < (std::uint64_t{5} << 30)) GTEST_SKIP() << "less than 5 GiB of free disk";
  if (available_memory_bytes() < (std::uint64_t{4} << 30)) {
    GTEST_SKIP() << "less than 4 GiB of memory available";
  }
  ScratchFolder scratch;
  {
    std::FILE* out = std::fopen(scratch.file("12072208.000").c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fputs("diamond 3 obs\n12 07 22 08 0\n0\n1 25 0\n1 6\n", out);
    const std::string block(1 << 20, '\n');
    std::uint64_t left = kBlankLines;
    while (left > 0) {
      const std::size_t n = left < block.size() ? static_cast<std::size_t>(left) : block.size();
      ASSERT_EQ(std::fwrite(block.data(), 1, n, out), n);
      left -= n;
    }
    std::fputs("bad 112.0 30.0 10 60\n", out);
    ASSERT_EQ(std::fclose(out), 0);
  }
  write_file(scratch.file("12072020.036"), kForecast);
  write_file(scratch.file("sta2513.dat"), kList);
  const ChildResult r = run_child(RAINOBJ_EXE, {}, scratch.path(), std::chrono::seconds(240));
  ASSERT_TRUE(r.exited) << (r.timed_out ? "timed out" : "signal");
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string line = std::to_string(5 + kBlankLines + 1);
  EXPECT_NE(r.err.find("rainobj: 12072208.000: line " + line + ": item \"bad\" is not a number"),
            std::string::npos)
      << r.err;
  std::cout << "[ figures  ] " << kBlankLines << " blank lines: " << r.seconds << " s, peak RSS "
            << r.peak_rss_kib / 1024 << " MiB" << std::endl;
}

}  // namespace
}  // namespace rainobj::hostile
