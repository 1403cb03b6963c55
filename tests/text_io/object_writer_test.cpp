/*
 * Runs the four writers on a RunStorage and compares the files they leave with exact bytes. A test
 * fills sta_ob or sta_ec through set_row, sets that table's row count and calls a writer, which
 * copies the table into the staging table sta and writes it to the run's folder. Afterwards nsta,
 * irow and sta are checked as well, since the writers change them. The failure tests instead look
 * for a RunError, an untouched previous file and a folder without extra names.
 */
#include "text_io/object_writer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "common/run_error.h"
#include "outputs/writing_observer.h"
#include "support/scratch_folder.h"

namespace rainobj {
namespace {

// Lines 2 to 4 of every object file.
const std::string kFixedLines = " 98 08 21 08 -2\r\n 0\r\n 1     25      0\r\n";

// Directory iteration has no fixed order, so the result can be compared directly only where one
// name is expected, as in the tests below. Listing the folder rather than asking for one name
// shows a temporary file whatever it is called.
std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

class ObjectWriterTest : public ::testing::Test {
 protected:
  ObjectWriterTest() = default;

  // Rows count from 1. The arguments follow the table's column order, with the object number
  // before the value; the file prints the value first.
  static void set_row(StationTable& t, int r, float id, float lon, float lat, float obj,
                      float value) {
    t.station_id(r) = id;
    t.lon(r) = lon;
    t.lat(r) = lat;
    t.object_no(r) = obj;
    t.value(r) = value;
  }

  testing::ScratchFolder folder;
  std::ostringstream warnings;
  // Built from folder and warnings, so it has to be declared after them, and before run, which
  // takes its address.
  WritingObserver observer{"rainobj", folder.path(), warnings, false};
  CaseInput input;
  RunStorage run{input, &observer};
};

// The row count is left at its initial value.
TEST_F(ObjectWriterTest, EmptyTableGivesTheHeaderAndACountOfZero) {
  run.sta.value(1) = 77.0f;  // forecast data left in the staging table
  run.nsta = 5;
  WRITE_COM_OB(run);
  EXPECT_EQ(folder.read("com_ob.txt"),
            " diamond 3 \xB9\xDB\xB2\xE2\xBD\xB5\xCB\xAE\xC4\xBF\xB1\xEA\r\n"  // 观测降水目标
                + kFixedLines + "  1       0\r\n");
  EXPECT_EQ(run.nsta, 0);
  // After a write irow is one past the last row, like the index of a finished counting loop: 1 for
  // no rows, 6 for five.
  EXPECT_EQ(run.irow, 1);
  // The copy covers the table beyond its row count, so the stale 77.0 is gone although no row was
  // written.
  EXPECT_EQ(run.sta.value(1), 0.0f);
}

TEST_F(ObjectWriterTest, StationLinesAreByteExact) {
  set_row(run.sta_ob, 1, 501.0f, 98.4f, 39.8f, 3.0f, 61.2f);
  // Ids lose their fraction instead of being rounded: 7.9 gives 7 and -7.9 gives -7. Rounding
  // halves to even would give 98.2 and 0.12 here.
  set_row(run.sta_ob, 2, 7.9f, 98.25f, -98.25f, 0.125f, 0.125f);  // exact halves: away from 0
  // A negative number that rounds to zero keeps its sign: -0.04 prints as -0.0.
  set_row(run.sta_ob, 3, -7.9f, 0.05f, -0.04f, -0.0f, 1e-3f);
  // The id has 6 columns and the other fields 8. Seven digits overflow the id, 123456.7 just fits,
  // and a minus sign or a second decimal makes nine characters, which turns the field into
  // asterisks.
  set_row(run.sta_ob, 4, 1234567.0f, 123456.7f, -123456.7f, 123456.0f,
          std::numeric_limits<float>::quiet_NaN());
  // Infinity fills its 8 columns exactly, while the negative one is shortened to -Inf. An id is
  // printed as a whole number, so an infinite one becomes asterisks.
  set_row(run.sta_ob, 5, std::numeric_limits<float>::infinity(), 1.0f / 0.0f, -1.0f / 0.0f, -0.001f,
          2.675f);
  run.nrow_ob = 5;
  WRITE_COM_OB(run);
  EXPECT_EQ(
      folder.read("com_ob.txt"),
      " diamond 3 \xB9\xDB\xB2\xE2\xBD\xB5\xCB\xAE\xC4\xBF\xB1\xEA\r\n"  // 观测降水目标
          + kFixedLines +
          "  1       5\r\n"
          "   501    98.4    39.8    61.2    3.00\r\n"
          "     7    98.3   -98.3     0.1    0.13\r\n"  // 0.125 at one decimal is below the half
          "    -7     0.1    -0.0     0.0   -0.00\r\n"  // 0.05f is 0.0500000007...
          "******123456.7********     NaN********\r\n"
          "******Infinity    -Inf     2.7   -0.00\r\n");
  EXPECT_EQ(run.irow, 6);
}

struct WriterCase {
  const char* name;
  void (*writer)(RunStorage&);
  const char* file;
  std::string caption;
  // True when the writer should take sta_ob and nrow_ob, false for sta_ec and nrow_ec.
  bool observed;
};

// Each writer takes its own table, file and caption, whatever the staging table holds.
TEST_F(ObjectWriterTest, EachWriterWritesItsTableUnderItsCaption) {
  const WriterCase cases[] = {
      {"com_ob", &WRITE_COM_OB, "com_ob.txt",
       " diamond 3 \xB9\xDB\xB2\xE2\xBD\xB5\xCB\xAE\xC4\xBF\xB1\xEA\r\n", true},  // 观测降水目标
      {"com_ec", &WRITE_COM_EC, "com_ec.txt",
       " diamond 3 \xD4\xA4\xB1\xA8\xBD\xB5\xCB\xAE\xC4\xBF\xB1\xEA\r\n", false},  // 预报降水目标
      {"mat_ob", &WRITE_MAT_OB, "mat_ob.txt",
       " diamond 3 \xC5\xE4\xB6\xD4\xBA\xF3\xB9\xDB\xB2\xE2\xBD\xB5\xCB\xAE\xC4\xBF\xB1\xEA\r\n",
       true},  // 配对后观测降水目标
      {"mat_ec", &WRITE_MAT_EC, "mat_ec.txt",
       " diamond 3 \xC5\xE4\xB6\xD4\xBA\xF3\xD4\xA4\xB1\xA8\xBD\xB5\xCB\xAE\xC4\xBF\xB1\xEA\r\n",
       false},  // 配对后预报降水目标
  };
  set_row(run.sta_ob, 1, 58607.0f, 115.95f, 28.55f, 1.0f, 149.0f);
  set_row(run.sta_ob, 2, 58704.0f, 115.35f, 27.6167f, 2.0f, 55.2f);
  // The file must stop at two stations, yet this row still has to reach sta, because the last
  // check compares the whole tables.
  set_row(run.sta_ob, 3, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f);  // beyond the row count
  run.nrow_ob = 2;
  set_row(run.sta_ec, 1, 91006.0f, 116.4125f, 29.1619f, 1.0f, 72.0f);
  run.nrow_ec = 1;
  for (const WriterCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Refilled before each call, so neither these nines nor the previous writer's rows can pass
    // for a fresh copy.
    set_row(run.sta, 1, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f);
    c.writer(run);
    const std::string stations =
        c.observed ? "  1       2\r\n"
                     " 58607   115.9    28.5   149.0    1.00\r\n"  // 115.95f is 115.9499969...
                     " 58704   115.3    27.6    55.2    2.00\r\n"
                   : "  1       1\r\n"
                     " 91006   116.4    29.2    72.0    1.00\r\n";
    EXPECT_EQ(folder.read(c.file), c.caption + kFixedLines + stations);
    const StationTable& table = c.observed ? run.sta_ob : run.sta_ec;
    EXPECT_EQ(run.nsta, c.observed ? 2 : 1);
    EXPECT_EQ(run.irow, run.nsta + 1);
    // The form with four iterators also fails when the two tables differ in size.
    EXPECT_TRUE(std::equal(table.values().begin(), table.values().end(), run.sta.values().begin(),
                           run.sta.values().end()));
  }
}

TEST_F(ObjectWriterTest, AFolderInPlaceOfTheFileIsAnErrorNamingTheFile) {
  std::filesystem::create_directory(folder.file("mat_ob.txt"));
  try {
    WRITE_MAT_OB(run);
    // FAIL returns from the test and normally throws nothing, so the handler below does not see
    // it.
    FAIL() << "no error";
  } catch (const RunError& e) {
    EXPECT_EQ(std::string(e.what()),
              "cannot write " + folder.file("mat_ob.txt").string() + ": Is a directory");
  }
  EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"mat_ob.txt"});  // no temp file
  EXPECT_TRUE(std::filesystem::is_directory(folder.file("mat_ob.txt")));
}

TEST_F(ObjectWriterTest, AReadOnlyFolderIsAnErrorAndKeepsThePreviousFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root; see the other failure tests";
  folder.write("com_ec.txt", "previous run\r\n");
  // Read and execute still allow listing the folder and opening its files, but not creating,
  // renaming or removing a name. An existing file could still be overwritten in place, so the
  // expected error depends on the writer making a new name here.
  std::filesystem::permissions(
      folder.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  EXPECT_THROW(WRITE_COM_EC(run), RunError);
  // Restored before the checks; EXPECT_THROW does not leave the test, so this line is reached even
  // when it fails.
  std::filesystem::permissions(folder.path(), std::filesystem::perms::owner_all);
  EXPECT_EQ(folder.read("com_ec.txt"), "previous run\r\n");
  EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"com_ec.txt"});
}

// A write that fails part way (here: a file size limit, which holds for root too) leaves the
// previous file as it was and no temporary file behind.
TEST_F(ObjectWriterTest, AFailedWriteKeepsThePreviousFile) {
  folder.write("com_ob.txt", "previous run\r\n");
  // Each line is 38 characters plus CR LF, so the rows alone take 4000 bytes.
  for (int r = 1; r <= 100; ++r) set_row(run.sta_ob, r, 1.0f * r, 100.0f, 30.0f, 1.0f, 60.0f);
  run.nrow_ob = 100;

  // The keyword struct is needed because a function has the same name.
  struct sigaction ignore {
  }, old_action{};
  // By default SIGXFSZ ends the process; once it is ignored, the write fails with an error the
  // writer can report.
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &old_action), 0);
  rlimit old_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit small = old_limit;
  // Only the soft limit is lowered, since an ordinary user could not raise the hard one again.
  small.rlim_cur = 1000;  // the new file needs about 4 kB
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // Kept for checking after the limit is lifted, as the limit would also apply to test output sent
  // to a file. It stays empty if nothing is thrown, which fails the comparison.
  std::string message;
  try {
    WRITE_COM_OB(run);
  } catch (const RunError& e) {
    message = e.what();
  }
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::sigaction(SIGXFSZ, &old_action, nullptr);

  EXPECT_EQ(message, "cannot write " + folder.file("com_ob.txt").string() + ": File too large");
  EXPECT_EQ(folder.read("com_ob.txt"), "previous run\r\n");
  EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"com_ob.txt"});
}

TEST_F(ObjectWriterTest, ReplacesAnEarlierFile) {
  // Longer than the new file, so writing over it without truncation would leave a tail of x.
  folder.write("com_ob.txt", std::string(10000, 'x'));
  WRITE_COM_OB(run);
  EXPECT_EQ(folder.read("com_ob.txt"),
            " diamond 3 \xB9\xDB\xB2\xE2\xBD\xB5\xCB\xAE\xC4\xBF\xB1\xEA\r\n"  // 观测降水目标
                + kFixedLines + "  1       0\r\n");
  EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"com_ob.txt"});
}

}  // namespace
}  // namespace rainobj
