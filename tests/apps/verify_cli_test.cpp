// The rainobj-verify executable in scratch folders: with default options it is rainobj byte for
// byte; bad command lines touch nothing; the threshold and the missing value choose the kept
// stations; a stopped run writes no pair file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.h"

namespace fs = std::filesystem;

namespace {

using rainobj::testing::ChildResult;
using rainobj::testing::copy_files;
using rainobj::testing::read_file;
using rainobj::testing::run_in;
using rainobj::testing::ScratchFolder;
using rainobj::testing::write_file;

// A reference to the shared list of object file names, so a change there reaches these tests
// without a second copy to keep in step.
constexpr auto& kObjectFiles = rainobj::testing::kObjectFileNames;

// The words of a command line written with single spaces between them.
std::vector<std::string> words(const std::string& line) {
  // Splits at white space and knows no quotes, so an argument with a space in it cannot be written
  // this way; tests that need one pass a vector instead.
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

// Names and contents of everything in the folder.
std::vector<std::pair<std::string, std::string>> snapshot(const ScratchFolder& scratch) {
  // Names are relative to the folder and the list is sorted, because a directory is walked in no
  // fixed order; two snapshots can then be compared with ==. Folders are entered with a mark in
  // place of contents, so even an empty new folder makes a difference.
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : fs::recursive_directory_iterator(scratch.path())) {
    files.emplace_back(fs::relative(entry.path(), scratch.path()).string(),
                       entry.is_regular_file() ? read_file(entry.path()) : "<dir>");
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Station ids of the station lines of an object file (first field, 6 columns).
std::multiset<std::string> station_ids(const fs::path& object_file) {
  // A multiset, so a station written twice counts twice and does not vanish in the comparison.
  std::multiset<std::string> ids;
  std::istringstream lines(read_file(object_file));
  std::string line;
  // n counts lines from 1, and the first five are the heading. The id is right-aligned in six
  // columns: ' 57001' becomes '57001'. Those columns must hold something other than spaces, since
  // substr throws when there is no first character to start from.
  for (int n = 1; std::getline(lines, line); ++n) {
    if (n <= 5 || line.size() < 6) continue;
    const std::string field = line.substr(0, 6);
    ids.insert(field.substr(field.find_first_not_of(' ')));
  }
  return ids;
}

// The five heading lines of an input file, ending in a line break so that station lines can be
// appended directly. By itself it is a file without stations.
const char kHeader[] = "diamond 3 test\n12 07 22 08 0\n0\n1 25 0\n1 3\n";

// Cases with their three inputs: the shared fixtures and, once it exists, the sample.
std::vector<fs::path> case_inputs() {
  std::vector<fs::path> cases;
  // Every entry of the fixture folder is taken as a case with its files in a subfolder input, so a
  // new fixture joins the byte-for-byte test without being listed here.
  for (const auto& entry : fs::directory_iterator(FIXTURE_DIR))
    cases.push_back(entry.path() / "input");
  if (fs::exists(fs::path(SAMPLE_DIR) / "12072208.000")) cases.push_back(SAMPLE_DIR);
  std::sort(cases.begin(), cases.end());
  return cases;
}

TEST(VerifyCli, DefaultOptionsReproduceRainobjByteForByte) {
  const std::vector<fs::path> cases = case_inputs();
  // Without this check an empty fixture folder would let the test pass with nothing compared.
  ASSERT_FALSE(cases.empty());
  for (const fs::path& input : cases) {
    SCOPED_TRACE(input.string());
    // Both programs use the same fixed file names when run without options, so each needs a folder
    // of its own.
    ScratchFolder plain, verify;
    copy_files(input, plain.path());
    copy_files(input, verify.path());
    const ChildResult expected = run_in(plain, RAINOBJ_EXE);
    const ChildResult actual = run_in(verify, VERIFY_EXE);
    // Compared with rainobj's own status and not with 0, so a fixture on which rainobj stops must
    // stop rainobj-verify in the same way. The files must then be present or absent in both
    // folders alike. Messages on stderr are not compared, because they begin with the program's
    // name.
    EXPECT_EQ(actual.status, expected.status);
    EXPECT_EQ(actual.out, expected.out);
    for (const char* name : kObjectFiles) {
      ASSERT_EQ(fs::exists(verify.path() / name), fs::exists(plain.path() / name)) << name;
      EXPECT_EQ(read_file(verify.path() / name), read_file(plain.path() / name)) << name;
    }
  }
}

TEST(VerifyCli, NamedFilesAndOutputFolderGiveTheSameRun) {
  const fs::path input = fs::path(FIXTURE_DIR) / "two_pairs_group_merge" / "input";
  ScratchFolder plain, verify;
  copy_files(input, plain.path());
  const ChildResult expected = run_in(plain, RAINOBJ_EXE);
  ASSERT_EQ(expected.status, 0);

  // The inputs exist under new names alone, so a run that fell back on the fixed names would find
  // nothing to read.
  fs::create_directory(verify.path() / "in put");
  fs::copy_file(input / "12072208.000", verify.path() / "in put" / "obs day1.000");
  fs::copy_file(input / "12072020.036", verify.path() / "in put" / "fcst.036");
  fs::copy_file(input / "sta2513.dat", verify.path() / "in put" / "list.dat");
  // Spaces in the names: the words go to the program as they are.
  const ChildResult actual =
      run_in(verify, VERIFY_EXE,
             {"--obs", "in put/obs day1.000", "--fcst=in put/fcst.036", "--stations",
              "in put/list.dat", "--out", "new/out dir", "--csv", "pairs.csv"});
  EXPECT_EQ(actual.status, 0) << actual.err;
  EXPECT_EQ(actual.out, expected.out);
  // The object files must be in the folder given by --out, which did not exist at either level
  // before the run, and not in the working folder. The pair table goes by its own path, so it is
  // in the working folder and not under --out.
  for (const char* name : kObjectFiles) {
    EXPECT_EQ(read_file(verify.path() / "new" / "out dir" / name), read_file(plain.path() / name))
        << name;
    EXPECT_FALSE(fs::exists(verify.path() / name)) << name;
  }
  EXPECT_TRUE(fs::exists(verify.path() / "pairs.csv"));
}

TEST(VerifyCli, BadCommandLinesExitTwoAndTouchNothing) {
  // Each comes with valid outputs named, which must not appear.
  const char* const cases[] = {
      "--radius -1",
      "--radius=-0.01",
      "--merge-rate-obs 0",
      "--merge-rate-fcst 1.5",
      "--min-rate=-0.3",
      "--threshold abc",
      "--threshold 50,,0",
      "--threshold=",
      "--missing x",
      "--forecast-grid-code 1.5",
      "--forecast-grid-code two",
      "--bogus",
      "--utf8=1",
      "stray",
      "--threshold",  // missing value at the end
      "--obs --fcst x",
  };
  const fs::path input = fs::path(FIXTURE_DIR) / "two_pairs_group_merge" / "input";
  // Each line gets a fresh folder, so what one run leaves behind cannot hide or cause a failure in
  // the next.
  for (const char* bad : cases) {
    SCOPED_TRACE(bad);
    ScratchFolder scratch;
    copy_files(input, scratch.path());
    const auto before = snapshot(scratch);
    const ChildResult result =
        run_in(scratch, VERIFY_EXE,
               words("--out made --csv p.csv --json p.json --svg m.svg " + std::string(bad)));
    // The refusal is status 2, an empty stdout and exactly one line on stderr that begins with the
    // program's name. rfind with position 0 tests the beginning of the text. The snapshot catches
    // files made, changed or removed.
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind("rainobj-verify: ", 0), 0u) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(snapshot(scratch), before);
  }
}

TEST(VerifyCli, ThresholdChoosesTheKeptStations) {
  const fs::path input = fs::path(FIXTURE_DIR) / "two_pairs_group_merge" / "input";
  ScratchFolder scratch;
  copy_files(input, scratch.path());
  // Above 50.0: 57006 (exactly 50.0) and 57009 (12.3) are left out.
  ASSERT_EQ(run_in(scratch, VERIFY_EXE).status, 0);
  // The three runs share one folder, and each writes com_ob.txt anew, so the file has to be read
  // before the next run. The limit is strict: a station at exactly the threshold is left out.
  EXPECT_EQ(
      station_ids(scratch.path() / "com_ob.txt"),
      (std::multiset<std::string>{"57001", "57002", "57003", "57004", "57005", "57007", "57008"}));
  // Above 60: 57001 (60.0) and 57007 (55.5) go too.
  ASSERT_EQ(run_in(scratch, VERIFY_EXE, {"--threshold", "60"}).status, 0);
  EXPECT_EQ(station_ids(scratch.path() / "com_ob.txt"),
            (std::multiset<std::string>{"57002", "57003", "57004", "57005", "57008"}));
  // Above 10: 57006 and 57009 come in.
  ASSERT_EQ(run_in(scratch, VERIFY_EXE, {"--threshold=10"}).status, 0);
  // The seven stations kept at the default threshold and the two that come in make nine.
  EXPECT_EQ(station_ids(scratch.path() / "com_ob.txt").size(), 9u);
}

TEST(VerifyCli, MissingValueStationsAreDropped) {
  ScratchFolder scratch;
  // One ordinary value and the mark in two spellings, 9999 and 9999.0. Both are read as the same
  // number, so the warning counts 2 stations and --missing 9999 drops both.
  write_file(scratch.path() / "12072208.000",
             std::string(kHeader) +
                 "57001 112.0 30.0 10.0 60.0\n57002 112.5 30.0 10.0 9999\n57003 113.0 30.0 10.0 "
                 "9999.0\n");
  write_file(scratch.path() / "12072020.036",
             std::string(kHeader) + "58001 112.2 30.0 10.0 70.0\n");
  write_file(scratch.path() / "sta2513.dat", "list\n57001 3000 11200 100\n");

  // The warning speaks in the program's name and names the option that helps; rainobj, which
  // has no options, says only what happened.
  const std::string kept_text =
      "12072208.000: 2 kept stations hold 9999.0, the usual missing-value mark; they are kept as "
      "precipitation";
  const ChildResult kept = run_in(scratch, VERIFY_EXE);
  ASSERT_EQ(kept.status, 0) << kept.err;
  EXPECT_EQ(kept.err, "rainobj-verify: " + kept_text + " (--missing 9999 drops them)\n");
  EXPECT_EQ(station_ids(scratch.path() / "com_ob.txt"),
            (std::multiset<std::string>{"57001", "57002", "57003"}));
  const ChildResult plain = run_in(scratch, RAINOBJ_EXE);
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.err, "rainobj: " + kept_text + "\n");

  const ChildResult dropped = run_in(scratch, VERIFY_EXE, {"--missing", "9999"});
  ASSERT_EQ(dropped.status, 0) << dropped.err;
  // With the marked stations dropped there is nothing left to warn about, so stderr is empty.
  EXPECT_EQ(dropped.err, "");
  EXPECT_EQ(station_ids(scratch.path() / "com_ob.txt"), (std::multiset<std::string>{"57001"}));
  // Dropped before the threshold: a missing value below it changes nothing.
  ASSERT_EQ(run_in(scratch, VERIFY_EXE, {"--missing=60"}).status, 0);
  // 60 is now the missing value, so 57001 with 60.0 goes although it is above the default
  // threshold. The two stations at 9999 stay, since that value is no longer the one to drop.
  EXPECT_EQ(station_ids(scratch.path() / "com_ob.txt"),
            (std::multiset<std::string>{"57002", "57003"}));
}

// A basemap folder without GSHHG's files, named by --basemap or $RAINOBJ_GSHHG_DIR: a warning
// naming the folder and the file, and the map drawn without coastlines, saying why.
TEST(VerifyCli, ABasemapFolderWithoutTheFilesIsToldAndTheMapSaysWhy) {
  ScratchFolder scratch;
  copy_files(fs::path(FIXTURE_DIR) / "two_pairs_group_merge" / "input", scratch.path());
  fs::create_directory(scratch.path() / "gshhg");
  const std::string warning =
      "rainobj-verify: basemap folder gshhg lacks the GSHHG file binned_GSHHS_l.nc: the map is "
      "drawn without coastlines and borders\n";
  // Reads m.svg afresh at each call, so it has to be called after the run it is about and before
  // the next one replaces the map. It returns the text from the class attribute to the next '<'.
  // Without that attribute it returns an empty string, and the caller's search fails in the
  // ordinary way.
  const auto note_of = [&scratch] {
    const std::string svg = read_file(scratch.path() / "m.svg");
    EXPECT_EQ(svg.find("class=\"coastline\""), std::string::npos);
    EXPECT_NE(svg.find("class=\"no-basemap\""), std::string::npos);
    const std::size_t at = svg.find("class=\"basemap-absence\"");
    return at == std::string::npos ? std::string() : svg.substr(at, svg.find('<', at) - at);
  };
  const ChildResult given = run_in(scratch, VERIFY_EXE, {"--svg", "m.svg", "--basemap", "gshhg"});
  ASSERT_EQ(given.status, 0) << given.err;
  EXPECT_EQ(given.err, warning);
  EXPECT_NE(note_of().find("(basemap folder gshhg lacks the GSHHG file binned_GSHHS_l.nc)"),
            std::string::npos);

  const ChildResult none = run_in(scratch, VERIFY_EXE, {"--svg", "m.svg", "--basemap=none"});
  ASSERT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.err, "");
  EXPECT_NE(note_of().find("(none asked for)"), std::string::npos);

  // Set in the test's own process, from which the started programs inherit it, and removed right
  // after the two runs so that later tests do not see it.
  setenv("RAINOBJ_GSHHG_DIR", "gshhg", 1);
  const ChildResult named = run_in(scratch, VERIFY_EXE, {"--svg", "m.svg"});
  const ChildResult without_map = run_in(scratch, VERIFY_EXE);
  unsetenv("RAINOBJ_GSHHG_DIR");
  EXPECT_EQ(named.err, warning);
  // The variable is set for this run too, but no map is asked for, so a missing basemap is of no
  // concern and must not be mentioned.
  EXPECT_EQ(without_map.err, "");
}

TEST(VerifyCli, StoppedRunExitsOneAndWritesNoPairFiles) {
  ScratchFolder scratch;
  // Just the forecast file is written; the observation file is absent, so the run stops while
  // reading its inputs. The message must name that file, and none of the three requested outputs
  // may appear.
  write_file(scratch.path() / "12072020.036", std::string(kHeader));
  const ChildResult result =
      run_in(scratch, VERIFY_EXE, {"--csv", "p.csv", "--json", "p.json", "--svg", "m.svg"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("12072208.000"), std::string::npos) << result.err;
  EXPECT_FALSE(fs::exists(scratch.path() / "p.csv"));
  EXPECT_FALSE(fs::exists(scratch.path() / "p.json"));
  EXPECT_FALSE(fs::exists(scratch.path() / "m.svg"));
}

TEST(VerifyCli, UnwritableOutputExitsOne) {
  const fs::path input = fs::path(FIXTURE_DIR) / "two_pairs_group_merge" / "input";
  ScratchFolder scratch;
  copy_files(input, scratch.path());
  // The folder of a --csv path is not created, unlike the one given by --out. The command line
  // itself is in order, so the status is 1 for a failed run and not 2.
  const ChildResult result = run_in(scratch, VERIFY_EXE, {"--csv", "no/such/folder/p.csv"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("cannot write no/such/folder/p.csv"), std::string::npos) << result.err;
}

}  // namespace
