// Outputs that cannot be written, through the real executables: each is replaced through a
// temporary file renamed into place, so a failed write names the file, exits 1, keeps what an
// earlier run wrote and leaves no temporary file behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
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
constexpr auto kLimit = testing::kRunLimit;
const testing::ChildOptions kAsUser{.unprivileged = true};

const char kStations[] =
    "diamond 3 output\n12 07 22 08 0\n0\n1 25 0\n1 2\n57001 112.0 30.0 10 60\n"
    "57002 112.5 30.0 10 70\n";
const char kPrevious[] = "previous run\r\n";

void write_inputs(const fs::path& dir) {
  write_file(dir / "12072208.000", kStations);
  write_file(dir / "12072020.036", kStations);
  write_file(dir / "sta2513.dat", "list\n60001 3000 11200 10\n");
}

std::vector<std::string> temporaries(const fs::path& dir) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string leaf = entry.path().filename().string();
    if (leaf.find(".tmp") != std::string::npos) found.push_back(leaf);
  }
  return found;
}

// Each object file in turn is a folder: the run stops at that writer. The files before it are
// written, the ones after keep the previous run's content.
class ObjectFileIsAFolder : public ::testing::TestWithParam<int> {};

TEST_P(ObjectFileIsAFolder, StopsThereAndKeepsTheOthers) {
  const int blocked = GetParam();
  ScratchFolder scratch;
  write_inputs(scratch.path());
  for (int i = 0; i < 4; ++i) {
    if (i == blocked)
      fs::create_directory(scratch.path() / kObjectFiles[i]);
    else
      write_file(scratch.path() / kObjectFiles[i], kPrevious);
  }

  const ChildResult r = run_child(RAINOBJ_EXE, {}, scratch.path(), kLimit);
  ASSERT_TRUE(r.exited) << "signal " << r.signal << "\n" << r.err;
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(std::string("rainobj: cannot write ") + kObjectFiles[blocked]),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out, "");
  for (int i = 0; i < 4; ++i) {
    const fs::path file = scratch.path() / kObjectFiles[i];
    if (i < blocked) {
      EXPECT_EQ(read_file(file).rfind(" diamond 3 ", 0), 0u) << kObjectFiles[i];
    } else if (i > blocked) {
      EXPECT_EQ(read_file(file), kPrevious) << kObjectFiles[i];
    } else {
      EXPECT_TRUE(fs::is_directory(file));
      EXPECT_TRUE(fs::is_empty(file));
    }
  }
  EXPECT_EQ(temporaries(scratch.path()), std::vector<std::string>{});
}

// Named by the file: com_ob_txt, ...
INSTANTIATE_TEST_SUITE_P(EachFile, ObjectFileIsAFolder, ::testing::Values(0, 1, 2, 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                           std::string name = kObjectFiles[info.param];
                           std::replace(name.begin(), name.end(), '.', '_');
                           return name;
                         });

// Permissions do not stop root, so the program runs as an ordinary user (nobody under root).
TEST(ReadOnlyOutputFolder, RunStopsAtTheFirstFileAndLeavesNothing) {
  ScratchFolder scratch;
  write_inputs(scratch.path());
  write_file(scratch.path() / "com_ob.txt", kPrevious);
  testing::hand_to_child_user(scratch.path());
  fs::permissions(scratch.path(), fs::perms::owner_read | fs::perms::owner_exec);
  const ChildResult r = run_child(RAINOBJ_EXE, {}, scratch.path(), kLimit, kAsUser);
  fs::permissions(scratch.path(), fs::perms::owner_all);
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("rainobj: cannot write com_ob.txt"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(scratch.path() / "com_ob.txt"), kPrevious);
  EXPECT_FALSE(fs::exists(scratch.path() / "com_ec.txt"));
  EXPECT_EQ(temporaries(scratch.path()), std::vector<std::string>{});
}

TEST(ReadOnlyOutputFolder, CompanionOutputsAreNotWritten) {
  ScratchFolder scratch;
  write_inputs(scratch.path());
  fs::create_directory(scratch.path() / "locked");
  write_file(scratch.path() / "locked" / "pairs.csv", kPrevious);
  testing::hand_to_child_user(scratch.path());
  fs::permissions(scratch.path() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  const ChildResult r =
      run_child(VERIFY_EXE, {"--csv", "locked/pairs.csv"}, scratch.path(), kLimit, kAsUser);
  fs::permissions(scratch.path() / "locked", fs::perms::owner_all);
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot write locked/pairs.csv"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(scratch.path() / "locked" / "pairs.csv"), kPrevious);
  EXPECT_EQ(temporaries(scratch.path()), std::vector<std::string>{});
}

// The companion's CSV, JSON and SVG named as an existing folder: exit 1 naming it, the folder
// untouched, nothing left beside it; the object files of the completed run stay.
TEST(CompanionOutputIsAFolder, NamesItAndLeavesNoTemporary) {
  for (const char* option : {"--csv", "--json", "--svg"}) {
    SCOPED_TRACE(option);
    ScratchFolder scratch;
    write_inputs(scratch.path());
    fs::create_directory(scratch.path() / "taken");
    const ChildResult r = run_child(VERIFY_EXE, {option, "taken"}, scratch.path(), kLimit);
    ASSERT_TRUE(r.exited) << "signal " << r.signal << "\n" << r.err;
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("rainobj-verify: cannot write taken"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_directory(scratch.path() / "taken"));
    EXPECT_TRUE(fs::is_empty(scratch.path() / "taken"));
    for (const char* name : kObjectFiles) EXPECT_TRUE(fs::is_regular_file(scratch.path() / name));
    EXPECT_EQ(temporaries(scratch.path()), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace rainobj::hostile
