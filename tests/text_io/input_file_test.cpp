// The one entry of every input: read_input_file reads only regular files within the limit, and
// check_input_file (for readers whose library opens the file by name) refuses exactly the same
// files with the same message.
#include "text_io/input_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>

#include "rainobj/rainobj.h"
#include "support/scratch_folder.h"

namespace rainobj {
namespace {

using testing::ScratchFolder;

// The message of the RunError `call` throws, or "" when it throws none.
std::string error_of(const std::function<void()>& call, RunError::Kind* kind = nullptr,
                     int* error_number = nullptr) {
  try {
    call();
  } catch (const RunError& e) {
    if (kind != nullptr) *kind = e.kind();
    if (error_number != nullptr) *error_number = e.error_number();
    return e.what();
  }
  return "";
}

TEST(InputFile, BothEntriesRefuseTheSameFilesAlike) {
  ScratchFolder scratch;
  const std::string ten = scratch.write("ten", "0123456789").string();
  const std::string folder = scratch.file("folder").string();
  std::filesystem::create_directory(folder);
  const std::string fifo = scratch.file("fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string missing = scratch.file("missing").string();

  struct Case {
    std::string path;
    std::uint64_t limit;
    std::string message;  // "" when the file is read
    RunError::Kind kind;
    int error_number;
  };
  const Case cases[] = {
      {ten, 10, "", RunError::Kind::kOther, 0},
      {ten, 9, "cannot read " + ten + ": larger than the input size limit of 9 bytes",
       RunError::Kind::kCannotRead, EFBIG},
      {folder, 100, "cannot read " + folder + ": not a regular file (a folder)",
       RunError::Kind::kCannotRead, EISDIR},
      {fifo, 100, "cannot read " + fifo + ": not a regular file (a FIFO)",
       RunError::Kind::kCannotRead, EINVAL},
      {"/dev/zero", 100, "cannot read /dev/zero: not a regular file (a character device)",
       RunError::Kind::kCannotRead, EINVAL},
      {missing, 100, "cannot open " + missing + ": No such file or directory",
       RunError::Kind::kCannotOpen, ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    for (const bool read : {true, false}) {
      RunError::Kind kind = RunError::Kind::kOther;
      int error_number = 0;
      const std::string message = error_of(
          [&] {
            if (read) {
              EXPECT_EQ(read_input_file(c.path, c.limit), "0123456789");
            } else {
              check_input_file(c.path, c.limit);
            }
          },
          &kind, &error_number);
      EXPECT_EQ(message, c.message);
      EXPECT_EQ(kind, c.kind);
      EXPECT_EQ(error_number, c.error_number);
    }
    EXPECT_FALSE(std::filesystem::exists(missing));
  }
}

// A file whose size says 0 but that holds more (as /proc files do) is held to the limit by what
// is read.
TEST(InputFile, TheLimitHoldsForWhatIsReadNotForTheStatedSize) {
  struct stat st {};
  ASSERT_EQ(::stat("/proc/self/status", &st), 0);
  if (st.st_size != 0) GTEST_SKIP() << "/proc files state their size here";
  EXPECT_EQ(error_of([] { read_input_file("/proc/self/status", 16); }),
            "cannot read /proc/self/status: larger than the input size limit of 16 bytes");
  EXPECT_NE(read_input_file("/proc/self/status", 1 << 20).find("Name:"), std::string::npos);
}

// The library's own readers pass the case's limit on.
TEST(InputFile, TheCaseLimitReachesEveryReader) {
  ScratchFolder scratch;
  const std::string station_file =
      scratch.write("obs.000", "h\nh\nh\nh\nh\n57001 112.0 30.0 10 60\n").string();
  EXPECT_EQ(read_station_file(station_file, nullptr, 1 << 10).size(), 1u);
  EXPECT_NE(error_of([&] {
              read_station_file(station_file, nullptr, 8);
            }).find("larger than the input size limit of 8 bytes"),
            std::string::npos);
  EXPECT_NE(error_of([&] {
              read_list_stations(station_file, nullptr, 8);
            }).find("larger than the input size limit of 8 bytes"),
            std::string::npos);
  CaseInput input;
  input.observed = StationSource::file(station_file);
  input.max_input_bytes = 8;
  EXPECT_EQ(error_of([&] { verify_case(input); }),
            "cannot read " + station_file + ": larger than the input size limit of 8 bytes");
}

}  // namespace
}  // namespace rainobj
