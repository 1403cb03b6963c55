// The rainobj-season executable on a generated season in scratch folders: its files, the same
// bytes with one or many threads and from merged shards, exit statuses (2 before anything is
// written), failed cases, --keep-cases, and the page loaded by headless Chromium.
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

namespace {

using rainobj::testing::ChildResult;
using rainobj::testing::read_file;
using rainobj::testing::run_child;
using rainobj::testing::run_in;
using rainobj::testing::ScratchFolder;
using rainobj::testing::write_file;

// Passed to every child process this file starts, the sample generator and the browser included.
// It is given per call, so a test that starts several programs may take several times this long
// before it ends.
constexpr auto kLimit = std::chrono::seconds(300);
// The files expect_same_files compares and the refusal test looks for. ensemble.csv is not among
// them, so the ensemble test compares it by itself. A name added here becomes required of ordinary
// seasons too, because expect_same_files asserts that the file exists.
constexpr std::array<const char*, 5> kSeasonFiles = {"cases.csv", "pairs.csv", "summary.csv",
                                                     "summary.json", "report.html"};

// Runs rainobj-season with the scratch folder as its place of work, so relative names in args and
// in the expected messages start there. The status is handed back unchecked, since callers expect
// 0, 1 or 2 depending on the test.
ChildResult season(const ScratchFolder& scratch, const std::vector<std::string>& args) {
  return run_in(scratch, SEASON_EXE, args, kLimit);
}

// Three days of the sample season (12 cases) under season/, made once per test.
void make_season(const ScratchFolder& scratch) {
  // ASSERT_TRUE can stand here because the function returns void. When it fails it leaves this
  // helper alone: the failure is recorded, but the calling test goes on to its next statement.
  const ChildResult made =
      run_in(scratch, MAKE_SAMPLE_EXE, {"season", "--season", "3", "--stations", "900"}, kLimit);
  ASSERT_TRUE(made.exited && made.status == 0) << made.err;
}

// Existence is asserted for x, so the reference run goes first; a missing file there ends the
// comparison instead of comparing nothing. Contents are compared with EXPECT_EQ, so one call
// reports every file that differs and not just the first.
void expect_same_files(const fs::path& x, const fs::path& y) {
  for (const char* name : kSeasonFiles) {
    ASSERT_TRUE(fs::exists(x / name)) << x / name;
    EXPECT_EQ(read_file(x / name), read_file(y / name)) << name;
  }
}

TEST(SeasonCli, WritesTheSeasonsFilesTheSameWithOneOrManyThreads) {
  ScratchFolder scratch;
  make_season(scratch);
  // This run writes its options as separate words and the next one writes them with '=', so both
  // spellings are covered. --missing and --bootstrap have equal values in both runs; with those
  // held fixed, the job count must leave no trace in the files.
  const ChildResult one = season(scratch, {"season/CASES.csv", "--out", "one", "--jobs", "1",
                                           "--missing", "9999", "--bootstrap", "100"});
  ASSERT_TRUE(one.exited) << one.err;
  EXPECT_EQ(one.status, 0) << one.err;
  // Not a terminal: no progress line, only the closing one; none with --quiet.
  EXPECT_EQ(one.err, "rainobj-season: 12 cases done, none failed; written to one\n");
  // Seven jobs for twelve cases do not divide evenly, so the threads cannot all get equal shares.
  // The output must still come out in the same order and with the same numbers as from one thread.
  const ChildResult many = season(scratch, {"season/CASES.csv", "--out=many", "--jobs=7",
                                            "--missing=9999", "--bootstrap=100", "--quiet"});
  EXPECT_EQ(many.status, 0) << many.err;
  EXPECT_EQ(many.err, "");
  expect_same_files(scratch.file("one"), scratch.file("many"));
  const std::string cases = scratch.read("one/cases.csv");
  // The compared text is 35 characters long, which is the length given to substr: the fixed
  // columns up to message, then the start of the first obs_ column. Change both together.
  EXPECT_EQ(cases.substr(0, 35), "case,model,lead,status,message,obs_");
  // The leading line break ties the match to the start of a row, so the name cannot match in the
  // middle of another field.
  EXPECT_NE(cases.find("\n2012070308_regional_36,regional,36,ok,"), std::string::npos);
  // Nothing of how the run was made: no folder names, no job count.
  for (const char* name : kSeasonFiles) {
    const std::string text = scratch.read(std::string("one/") + name);
    EXPECT_EQ(text.find(scratch.path().string()), std::string::npos) << name;
    EXPECT_EQ(text.find("one/"), std::string::npos) << name;
  }
}

TEST(SeasonCli, ShardsOnSeveralMachinesMergeToTheSingleRunBytes) {
  ScratchFolder scratch;
  make_season(scratch);
  // The reference run and the shards get the same --seed 9; a different seed in a shard could
  // change the bytes being compared. The merge below is given no seed, because the parts hold it
  // and --seed is refused together with --merge.
  ASSERT_EQ(season(scratch, {"season/CASES.csv", "--out", "whole", "--seed", "9"}).status, 0);
  std::vector<std::string> merge = {"--merge"};
  // Shards count from 0, so three of them are 0/3, 1/3 and 2/3. The twelve cases split evenly,
  // which gives the 4 cases expected in each closing line.
  for (int k = 0; k < 3; ++k) {
    const std::string shard = std::to_string(k) + "/3";
    // Each shard from its own folder, as another machine would run it.
    fs::create_directories(scratch.file("m" + std::to_string(k)));
    // run_child is called directly because season() would start the program in the scratch folder
    // itself. From m0, m1 or m2 the table and the output are reached through '..'. The three
    // shards share the folder parts, and the shard number in the file name keeps them from
    // overwriting one another.
    const ChildResult part = run_child(SEASON_EXE,
                                       {"../season/CASES.csv", "--out", "../parts", "--shard",
                                        shard, "--seed", "9", "--jobs", "2"},
                                       scratch.file("m" + std::to_string(k)), kLimit);
    ASSERT_EQ(part.status, 0) << part.err;
    EXPECT_EQ(part.err,
              "rainobj-season: 4 cases done, none failed; written to ../parts/season-part-" +
                  std::to_string(k) + "-of-3.txt\n");
    merge.push_back("parts/season-part-" + std::to_string(k) + "-of-3.txt");
  }
  // A shard run must not leave the season's tables beside its part: results of 4 cases could be
  // taken for those of all 12.
  EXPECT_FALSE(fs::exists(scratch.file("parts/cases.csv")));
  // Appended after the loop, so the command line reads --merge, the three parts in shard order,
  // then --out merged.
  merge.insert(merge.end(), {"--out", "merged"});
  const ChildResult merged = season(scratch, merge);
  ASSERT_EQ(merged.status, 0) << merged.err;
  // The shards named the files ../season/..., the whole run season/...: no message holds
  // either, the sample season has no failure, so the bytes agree.
  expect_same_files(scratch.file("whole"), scratch.file("merged"));

  // A shard left out: refused, nothing written.
  const ChildResult short_merge =
      season(scratch, {"--merge", "parts/season-part-0-of-3.txt", "parts/season-part-2-of-3.txt",
                       "--out", "short"});
  // The part left out is the middle one, so a check of the first and last shard would not notice
  // the gap. The message gives the shard, the file to look for and the option that writes it, and
  // the status is 2 as for a bad command line.
  EXPECT_EQ(short_merge.status, 2);
  EXPECT_EQ(short_merge.err,
            "rainobj-season: shard 1/3 is missing (season-part-1-of-3.txt, written by "
            "--shard 1/3)\n");
  EXPECT_FALSE(fs::exists(scratch.file("short")));
}

TEST(SeasonCli, FailedCasesAreRecordedTheOthersGoOnExitOne) {
  ScratchFolder scratch;
  make_season(scratch);
  // The table is extended, not replaced: the 12 good cases stay in front of the two bad rows,
  // which gives the 14 cases in the closing line and shows that failures do not disturb the rest.
  std::string table = scratch.read("season/CASES.csv");
  table += "gone,obs/none.000,global/2012070108.012,sta2513.dat,global,12\n";
  table += "short,short.000,global/2012070108.012,sta2513.dat,global,12\n";
  write_file(scratch.file("season/CASES.csv"), table);
  // Two lines where five header lines are needed, so the file opens but ends too early. Together
  // with the row whose file does not exist, this covers one failure on opening and one on reading.
  write_file(scratch.file("season/short.000"), "only\ntwo lines\n");
  const ChildResult run = season(scratch, {"season/CASES.csv", "--out", "out", "--keep-cases"});
  // Status 1 and not 2: the season was run and its files were written, with some cases failed.
  // Status 2 is kept for refusals before any output.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "rainobj-season: 2 of 14 cases failed (see out/cases.csv)\n");
  const std::string cases = scratch.read("out/cases.csv");
  // The table says obs/none.000 and the message says season/obs/none.000, because names in a table
  // are taken from the table's own folder. The text holds no comma, so it is not quoted, and the
  // field after it is empty: a failed case has no results.
  EXPECT_NE(cases.find("\ngone,global,12,failed,cannot open season/obs/none.000: No such file or "
                       "directory,,"),
            std::string::npos);
  EXPECT_NE(cases.find("\nshort,global,12,failed,season/short.000: end of file inside the five "
                       "header lines,,"),
            std::string::npos);
  // In the row over all cases, model and lead are empty, and then come the cases done and the
  // cases failed: 12 and 2. A failed case is counted apart and not among the done.
  EXPECT_NE(scratch.read("out/summary.csv").find("\nall,,,12,2,"), std::string::npos);
  // --keep-cases: every completed case's files, none for a failed one.
  for (const char* name : {"com_ob.txt", "com_ec.txt", "mat_ob.txt", "mat_ec.txt", "pairs.csv",
                           "case.csv", "pairs.json", "map.svg"}) {
    EXPECT_TRUE(fs::exists(scratch.file("out/cases/2012070208_global_36") / name)) << name;
  }
  // The failed case must not even leave an empty folder, which could be mistaken for a case
  // without objects.
  EXPECT_FALSE(fs::exists(scratch.file("out/cases/gone")));
}

// A default typed on the command line is given even when it is rainobj's fixed file name.
TEST(SeasonCli, ADefaultFileNamedAsRainobjsFixedOneIsGiven) {
  ScratchFolder scratch;
  make_season(scratch);
  // The copy lies in the scratch folder and not under season/, because a name given on the command
  // line is taken from the working folder, unlike a name in the table. 12072020.036 is the
  // forecast name rainobj reads when it is run without options.
  fs::copy_file(scratch.file("season/global/2012070108.012"), scratch.file("12072020.036"));
  // The fcst field of the row is empty, so the forecast has to come from --fcst. A program that
  // decided whether the option was given by comparing its value with the built-in name would find
  // them equal here and treat the forecast as absent.
  write_file(scratch.file("season/CASES.csv"),
             "case,obs,fcst,stations,model,lead\n"
             "one,obs/2012070108.000,,sta2513.dat,global,12\n");
  const ChildResult run =
      season(scratch, {"season/CASES.csv", "--out", "out", "--fcst", "12072020.036"});
  EXPECT_EQ(run.status, 0) << run.err;
  // The row must be ok with an empty message, and the whole table is printed on failure since the
  // message column tells why the case failed.
  EXPECT_NE(scratch.read("out/cases.csv").find("\none,global,12,ok,,"), std::string::npos)
      << scratch.read("out/cases.csv");
}

// The cases' maps take --basemap; a folder without the files is told once, not per map.
TEST(SeasonCli, TheKeptMapsTakeTheBasemapSetting) {
  ScratchFolder scratch;
  make_season(scratch);
  // The folder exists but is empty, so the warning is about the file it lacks and not about a
  // folder that cannot be found.
  fs::create_directory(scratch.file("gshhg"));
  // With 'none' the absence of coastlines is what was asked for, so there is no warning; the
  // reason is written in the map itself.
  const ChildResult none = season(
      scratch, {"season/CASES.csv", "--out", "a", "--keep-cases", "--basemap", "none", "--quiet"});
  ASSERT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.err, "");
  EXPECT_NE(scratch.read("a/cases/2012070208_global_36/map.svg").find("(none asked for)"),
            std::string::npos);
  const ChildResult empty = season(
      scratch, {"season/CASES.csv", "--out", "b", "--keep-cases", "--basemap=gshhg", "--quiet"});
  ASSERT_EQ(empty.status, 0) << empty.err;
  // The whole of stderr is compared, so a second copy of the warning would fail the test although
  // the run draws maps for 12 cases. The run has --quiet: that option silences the closing line,
  // not a warning.
  EXPECT_EQ(empty.err,
            "rainobj-season: basemap folder gshhg lacks the GSHHG file binned_GSHHS_l.nc: the maps "
            "are drawn without coastlines and borders\n");
}

// A case that keeps stations at 9999 says so in its row, with the option that drops them.
TEST(SeasonCli, AKeptMissingMarkNamesTheOptionInTheCaseRow) {
  ScratchFolder scratch;
  make_season(scratch);
  // Writes a copy of a good observation file with one more station at 9999.0, leaving the sample's
  // own file as it was. The added station is the single one with the mark, hence the count of 1 in
  // the message.
  write_file(scratch.file("season/marked.000"),
             scratch.read("season/obs/2012070108.000") + "59999 115.0 30.0 10.0 9999.0\n");
  write_file(scratch.file("season/CASES.csv"),
             "case,obs,fcst,stations,model,lead\n"
             "marked,marked.000,global/2012070108.012,sta2513.dat,global,12\n");
  const ChildResult run = season(scratch, {"season/CASES.csv", "--out", "out", "--quiet"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The note stands in the message column while the status stays ok: a suspicious value is told
  // but does not fail the case. The text has a comma after 9999.0, so the CSV field must be in
  // quotes, or the columns after it would shift by one.
  EXPECT_NE(scratch.read("out/cases.csv")
                .find("\nmarked,global,12,ok,\"season/marked.000: 1 kept stations hold 9999.0, "
                      "the usual missing-value mark; they are kept as precipitation (--missing "
                      "9999 drops them)\","),
            std::string::npos)
      << scratch.read("out/cases.csv");
}

TEST(SeasonCli, BadCommandLinesAndTablesWriteNothing) {
  ScratchFolder scratch;
  make_season(scratch);
  // Serves two rows below: as a table it has a column the program does not know, and as a --merge
  // argument it is a readable file that is not a part of a season.
  write_file(scratch.file("bad.csv"), "case,obs,fcst,colour\nd,a,b,red\n");
  // Messages are kept without the program's name and the final line break, which the loop adds.
  // Rows that name p.txt use a file that is never made: the error must be about the option that
  // does not fit, so the options are checked before the part is opened.
  const struct {
    std::vector<std::string> args;
    const char* message;
  } kCases[] = {
      {{}, "needs the table of cases (CASES.csv) (see rainobj-season --help)"},
      {{"season/CASES.csv"}, "--out DIR is needed (see rainobj-season --help)"},
      {{"--out", "x"}, "needs the table of cases (CASES.csv) (see rainobj-season --help)"},
      {{"season/CASES.csv", "--out", "x", "--shard", "3/3"},
       "--shard needs K/N with N >= 1 and K from 0 to N-1: '3/3' (see rainobj-season --help)"},
      {{"season/CASES.csv", "--out", "x", "--jobs", "0"},
       "--jobs needs a whole number of 1 or more: '0' (see rainobj-season --help)"},
      {{"season/CASES.csv", "--out", "x", "--radius", "-1"},
       "--radius must not be negative: '-1' (see rainobj-season --help)"},
      {{"season/CASES.csv", "--out", "x", "--merge_rate_obs", "0.5"},
       "unknown option '--merge_rate_obs' (see rainobj-season --help)"},
      {{"--merge", "p.txt", "--out", "x", "--seed", "3"},
       "--seed does not go with --merge (the parts hold it) (see rainobj-season --help)"},
      {{"season/CASES.csv", "--out", "x", "--basemap", "none"},
       "--basemap needs --keep-cases (only the cases' maps have a basemap) (see rainobj-season "
       "--help)"},
      {{"--merge", "p.txt", "--out", "x", "--basemap", "none"},
       "--basemap does not go with --merge (the parts hold it) (see rainobj-season --help)"},
      {{"bad.csv", "--out", "x"},
       "bad.csv line 1: unknown column 'colour' (case, model, lead or a setting of a case)"},
      {{"missing.csv", "--out", "x"}, "cannot open missing.csv: No such file or directory"},
      {{"--merge", "bad.csv", "--out", "x"},
       "bad.csv: not a part of a season (rainobj-season part)"},
  };
  // All rows share one scratch folder and, where they name an output, the same folder x. If one
  // row were to create x, the existence check would fail for the later rows as well, so look at
  // the first failure.
  for (const auto& c : kCases) {
    const ChildResult run = season(scratch, c.args);
    EXPECT_EQ(run.status, 2) << c.message;
    EXPECT_EQ(run.err, "rainobj-season: " + std::string(c.message) + "\n");
    EXPECT_FALSE(fs::exists(scratch.file("x")));
  }
  const ChildResult help = season(scratch, {"--help"});
  EXPECT_EQ(help.status, 0);
  // The option is spelled with hyphens here; the spelling with underscores is one of the refused
  // rows above.
  EXPECT_NE(help.out.find("--merge-rate-obs VALUE"), std::string::npos);
  // 15 is the length of the program's name with the space after it. The version number that
  // follows is left out of the comparison, so a new version does not break the test.
  EXPECT_EQ(season(scratch, {"--version"}).out.substr(0, 15), "rainobj-season ");
}

// No output is an input: the table, a case's files, a part to merge, also through another name
// of the same file (a hard link here; on a case-insensitive file system CASES.csv and cases.csv
// are two such names). Status 2, and nothing is written.
TEST(SeasonCli, AnOutputThatIsAnInputIsRefusedAndNothingIsWritten) {
  ScratchFolder scratch;
  make_season(scratch);
  const std::string table = scratch.read("season/CASES.csv");
  // A real second file with the same text as CASES.csv. Under this name the table is also one of
  // the season's outputs, so writing the season into its own folder would replace the input.
  write_file(scratch.file("season/cases.csv"), table);
  fs::create_directories(scratch.file("linked"));
  // The two paths differ in folder and in name yet are one file, so comparing path texts is not
  // enough to find the clash: the program has to recognise the file itself.
  fs::create_hard_link(scratch.file("season/CASES.csv"), scratch.file("linked/summary.csv"));
  // The stations file of this row is ../o2/report.html, and neither o2 nor the file exists. The
  // clash must therefore be found from the paths alone, and before the missing input is reported
  // as such.
  std::string other_list = "case,obs,fcst,stations,model,lead\n";
  other_list += "d,obs/2012070108.000,global/2012070108.012,../o2/report.html,global,12\n";
  write_file(scratch.file("season/list.csv"), other_list);
  // Here the observation file is one of the per-case files, which are written under --keep-cases;
  // the row that uses this table passes that option. The message then names --keep-cases and not
  // --out as the source of the clash.
  std::string kept_obs = "case,obs,fcst,model,lead\n";
  kept_obs += "d,../o3/cases/d/com_ob.txt,global/2012070108.012,global,12\n";
  write_file(scratch.file("season/kept.csv"), kept_obs);
  // Shard 0/1 is the whole season in a single part. It gives the --merge row a genuine part, so
  // the refusal cannot come from an unreadable one.
  ASSERT_EQ(season(scratch, {"season/CASES.csv", "--out", "p", "--shard", "0/1"}).status, 0);
  fs::create_directories(scratch.file("m"));
  // The part is given the name of a file that a merge writes. Merging it into its own folder m
  // would put the report over the part being read.
  fs::copy_file(scratch.file("p/season-part-0-of-1.txt"), scratch.file("m/report.html"));
  const std::string part = scratch.read("m/report.html");
  const struct {
    std::vector<std::string> args;
    std::string message;
  } kCases[] = {
      {{"season/cases.csv", "--out", "season"},
       "--out season (season/cases.csv) is the input table of cases season/cases.csv"},
      {{"season/CASES.csv", "--out", "linked"},
       "--out linked (linked/summary.csv) is the input table of cases season/CASES.csv"},
      {{"season/list.csv", "--out", "o2"},
       "--out o2 (o2/report.html) is the input --stations season/../o2/report.html of case 'd'"},
      {{"season/kept.csv", "--out", "o3", "--keep-cases"},
       "--keep-cases (o3/cases/d/com_ob.txt) is the input --obs season/../o3/cases/d/com_ob.txt "
       "of case 'd'"},
      {{"--merge", "m/report.html", "--out", "m"},
       "--out m (m/report.html) is the input --merge m/report.html"},
  };
  // The message must close with the promise that nothing was written; the checks after the loop
  // hold the program to it.
  for (const auto& c : kCases) {
    const ChildResult run = season(scratch, c.args);
    EXPECT_EQ(run.status, 2) << c.message;
    EXPECT_EQ(run.err, "rainobj-season: " + c.message + "; nothing was written\n");
  }
  // The inputs must still have their first contents. For the two tables this also covers the hard
  // link, because a write through linked/summary.csv would change season/CASES.csv.
  EXPECT_EQ(scratch.read("season/cases.csv"), table);
  EXPECT_EQ(scratch.read("season/CASES.csv"), table);
  EXPECT_EQ(scratch.read("m/report.html"), part);
  // Looks for outputs that were written before the clash was noticed. Each folder has one name
  // that is there by design, the input planted above: cases.csv in season and summary.csv in
  // linked; these are excepted.
  for (const char* name : kSeasonFiles) {
    EXPECT_FALSE(fs::exists(scratch.file(std::string("season/") + name)) &&
                 std::string(name) != "cases.csv")
        << name;
    EXPECT_FALSE(fs::exists(scratch.file(std::string("linked/") + name)) &&
                 std::string(name) != "summary.csv")
        << name;
  }
  EXPECT_FALSE(fs::exists(scratch.file("o2")));
  EXPECT_FALSE(fs::exists(scratch.file("o3")));
}

// The page as a browser sees it: loaded offline by headless Chromium, every diagram present in
// the document it builds.
TEST(SeasonCli, ThePageLoadsInHeadlessChromium) {
  const fs::path chromium = "/usr/bin/chromium";
  // The browser is optional, so its absence skips the test instead of failing it, and this is
  // decided before any time is spent on making a season.
  if (!fs::exists(chromium)) {
    GTEST_SKIP() << "chromium is not installed (Debian: apt-get install chromium); the page is "
                    "not loaded";
  }
  ScratchFolder scratch;
  make_season(scratch);
  ASSERT_EQ(season(scratch, {"season/CASES.csv", "--out", "out", "--bootstrap", "50"}).status, 0);
  // A profile folder of its own keeps the browser away from the user's profile, its settings and
  // its locks, and from the scratch folder with the page.
  ScratchFolder profile;
  std::vector<std::string> args = {"--headless",
                                   "--disable-gpu",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--user-data-dir=" + profile.path().string()};
  // Chromium does not start as root with its sandbox on, which is the usual case in containers.
  // For other users the sandbox stays on.
  if (::geteuid() == 0) args.push_back("--no-sandbox");
  // Prints the document as it stands after loading to stdout, so the checks below see what the
  // browser's parser made of the page and not the text of the file.
  args.push_back("--dump-dom");
  args.push_back("file://" + scratch.file("out/report.html").string());
  const ChildResult browser = run_child(chromium, args, scratch.path(), kLimit);
  ASSERT_TRUE(browser.exited && browser.status == 0) << browser.err;
  const std::string& dom = browser.out;
  std::size_t svgs = 0;
  // Each search starts one character after the last hit, so the same tag is not counted twice and
  // the loop ends when find returns npos.
  for (std::size_t at = dom.find("<svg"); at != std::string::npos; at = dom.find("<svg", at + 1)) {
    ++svgs;
  }
  EXPECT_EQ(svgs, 8u);  // two performance diagrams, two lead plots, scatter, three histograms
  EXPECT_NE(dom.find("Stations: performance diagram"), std::string::npos);
  EXPECT_NE(dom.find("<td>regional</td><td>36</td>"), std::string::npos);
  // No script element in the page: the diagrams counted above are part of its markup and need
  // nothing to run before they appear.
  EXPECT_EQ(dom.find("<script"), std::string::npos);
}

}  // namespace

// --threshold with a list runs each case at each threshold, rainobj-verify's way: the rows of
// each threshold, and under --keep-cases a folder of object files per threshold.
TEST(SeasonCli, AThresholdListRunsEachCaseAtEachThreshold) {
  ScratchFolder scratch;
  make_season(scratch);
  const ChildResult run = season(scratch, {"season/CASES.csv", "--threshold", "30,50", "--out",
                                           "out", "--keep-cases", "--bootstrap", "50"});
  EXPECT_EQ(run.status, 0) << run.err;
  // A case counts once however many thresholds it is run at, so the closing line says 12 and not
  // 24.
  EXPECT_EQ(run.err, "rainobj-season: 12 cases done, none failed; written to out\n");
  const std::string cases = scratch.read("out/cases.csv");
  // One heading and two rows for each of the 12 cases make 25 lines.
  EXPECT_EQ(std::count(cases.begin(), cases.end(), '\n'), 1 + 2 * 12);
  // With a list, three threshold columns stand between lead and status: the common value and those
  // for observation and forecast. Here --threshold sets both sides, so the value appears three
  // times. Without a list the same row goes from 36 straight to ok.
  EXPECT_NE(cases.find("\n2012070308_regional_36,regional,36,30,30,30,ok,"), std::string::npos);
  EXPECT_NE(cases.find("\n2012070308_regional_36,regional,36,50,50,50,ok,"), std::string::npos);
  EXPECT_NE(scratch.read("out/summary.csv").find("\nall,,,50,12,0,"), std::string::npos);
  const fs::path kept = scratch.file("out/cases/2012070208_global_36");
  for (const char* folder : {"threshold-30", "threshold-50"}) {
    for (const char* name : {"com_ob.txt", "com_ec.txt", "mat_ob.txt", "mat_ec.txt"}) {
      EXPECT_TRUE(fs::exists(kept / folder / name)) << folder << '/' << name;
    }
  }
  // 39 is the length of the three column names with their commas: 10, 14 and 15 characters. The
  // table stays in the case's folder, one for both thresholds, which is why it needs the columns.
  EXPECT_EQ(read_file(kept / "case.csv").substr(0, 39), "threshold,threshold_obs,threshold_fcst,");
  // The object files have moved into the threshold folders. A copy left here would not tell which
  // threshold it belongs to.
  EXPECT_FALSE(fs::exists(kept / "com_ob.txt"));
}

// A generated ensemble season: every case's members verified, ensemble.csv written, the summary
// with the ensemble's columns, shards merging to the same bytes; the members' options checked.
// --keep-cases for an ensemble case: each member's object files and the ensemble's tables and
// map, the same bytes as rainobj-verify writes for the case.
TEST(SeasonCli, AKeptEnsembleCaseHasTheFilesOfRainobjVerify) {
  ScratchFolder scratch;
  const ChildResult made =
      run_in(scratch, MAKE_SAMPLE_EXE,
             {"season", "--season", "1", "--stations", "900", "--members", "3"}, kLimit);
  ASSERT_TRUE(made.exited && made.status == 0) << made.err;
  const ChildResult kept = season(scratch, {"season/CASES.csv", "--out", "kept", "--keep-cases",
                                            "--bootstrap", "20", "--quiet"});
  ASSERT_EQ(kept.status, 0) << kept.err;
  fs::create_directories(scratch.file("verify"));
  // Runs rainobj-verify on the same case by hand. {member:02} is the member number in two digits,
  // so members 0-2 read the files ending in m00, m01 and m02, the three the generator was asked
  // for.
  const ChildResult verify = run_in(scratch, VERIFY_EXE,
                                    {"--obs",
                                     "season/obs/2012070108.000",
                                     "--fcst-members",
                                     "season/global/2012070108.012.m{member:02}",
                                     "--members",
                                     "0-2",
                                     "--stations",
                                     "season/sta2513.dat",
                                     "--out",
                                     "verify",
                                     "--keep-members",
                                     "--members-csv",
                                     "verify/members.csv",
                                     "--ensemble-csv",
                                     "verify/ensemble.csv",
                                     "--object-prob-csv",
                                     "verify/object-prob.csv",
                                     "--svg",
                                     "verify/map.svg",
                                     "--no-report"},
                                    kLimit);
  ASSERT_EQ(verify.status, 0) << verify.err;
  const fs::path folder = scratch.file("kept/cases/2012070108_global_12");
  std::vector<std::string> files;
  // Walks the folder of rainobj-verify, so each file found there must have an equal one in the
  // kept case. Files that the kept case has in addition are not noticed by this loop.
  for (const auto& entry : fs::recursive_directory_iterator(scratch.file("verify"))) {
    if (!entry.is_regular_file()) continue;
    const fs::path name = entry.path().lexically_relative(scratch.file("verify"));
    files.push_back(name.string());
    EXPECT_EQ(read_file(folder / name), read_file(entry.path())) << name;
  }
  // A directory is walked in no fixed order, so the names are sorted before they are compared. The
  // exact list guards the loop above: with a file missing from the verify run, the loop would
  // compare less and still pass. Three members with four object files each and four tables or maps
  // make 16 names.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{
                       "ensemble.csv", "map.svg", "member-00/com_ec.txt", "member-00/com_ob.txt",
                       "member-00/mat_ec.txt", "member-00/mat_ob.txt", "member-01/com_ec.txt",
                       "member-01/com_ob.txt", "member-01/mat_ec.txt", "member-01/mat_ob.txt",
                       "member-02/com_ec.txt", "member-02/com_ob.txt", "member-02/mat_ec.txt",
                       "member-02/mat_ob.txt", "members.csv", "object-prob.csv"}));
  // Two empty files would also be equal, so the map is checked to hold a drawing.
  EXPECT_NE(read_file(folder / "map.svg").find("<svg"), std::string::npos);
  // Each member's pairs beside its object files, as the member run alone writes them.
  fs::create_directories(scratch.file("verify/alone"));
  // These runs write into verify as well, so they must come after the walk above, or their files
  // would be in the list. The first and the last member are run singly with --fcst, and their pair
  // tables must equal those in the member folders.
  for (const char* member : {"00", "02"}) {
    const std::string pairs = std::string("verify/pairs-") + member + ".csv";
    const ChildResult alone =
        run_in(scratch, VERIFY_EXE,
               {"--obs", "season/obs/2012070108.000", "--fcst",
                std::string("season/global/2012070108.012.m") + member, "--stations",
                "season/sta2513.dat", "--out", "verify/alone", "--csv", pairs, "--no-report"},
               kLimit);
    ASSERT_EQ(alone.status, 0) << alone.err;
    EXPECT_EQ(read_file(folder / ("member-" + std::string(member)) / "pairs.csv"),
              scratch.read(pairs))
        << member;
  }
}

TEST(SeasonCli, AnEnsembleSeasonWritesTheEnsemblesScores) {
  ScratchFolder scratch;
  const ChildResult made =
      run_in(scratch, MAKE_SAMPLE_EXE,
             {"season", "--season", "2", "--stations", "900", "--members", "4"}, kLimit);
  ASSERT_TRUE(made.exited && made.status == 0) << made.err;
  // 50 characters are the whole heading line with its line break, so a column added to or dropped
  // from the generated table shows here.
  EXPECT_EQ(scratch.read("season/CASES.csv").substr(0, 50),
            "case,obs,fcst_members,members,stations,model,lead\n");
  const ChildResult whole =
      season(scratch, {"season/CASES.csv", "--out", "whole", "--bootstrap", "50"});
  ASSERT_EQ(whole.status, 0) << whole.err;
  const std::string summary = scratch.read("whole/summary.csv");
  EXPECT_NE(summary.find(",ensemble_cases,members,ensemble_stations,"), std::string::npos);
  EXPECT_NE(scratch.read("whole/ensemble.csv").find("\nall,,,reliability,4,1,1,"),
            std::string::npos);
  // The shards repeat the --bootstrap value of the whole run. The merge further down is not given
  // it again, yet must arrive at the same bytes.
  for (const char* shard : {"0/2", "1/2"}) {
    ASSERT_EQ(season(scratch,
                     {"season/CASES.csv", "--out", "parts", "--bootstrap", "50", "--shard", shard})
                  .status,
              0);
  }
  ASSERT_EQ(season(scratch, {"--merge", "parts/season-part-0-of-2.txt",
                             "parts/season-part-1-of-2.txt", "--out", "merged"})
                .status,
            0);
  expect_same_files(scratch.file("whole"), scratch.file("merged"));
  // Compared separately because kSeasonFiles does not have this name.
  EXPECT_EQ(scratch.read("whole/ensemble.csv"), scratch.read("merged/ensemble.csv"));

  // The command line's members for a table without: the same season.
  write_file(scratch.file("season/PLAIN.csv"),
             "case,obs,stations\nday,obs/2012070108.000,sta2513.dat\n");
  // The table has no forecast, members, model or lead, so forecast and members come from the
  // command line. The template starts at the working folder and so includes season/, while the
  // table's own names start at the table's folder. Members 0-3 are the four that were generated.
  const ChildResult defaults =
      season(scratch, {"season/PLAIN.csv", "--out", "defaults", "--fcst-members",
                       "season/global/2012070108.012.m{member:02}", "--members", "0-3"});
  EXPECT_EQ(defaults.status, 0) << defaults.err;
  EXPECT_NE(scratch.read("defaults/ensemble.csv").find("all,,,reliability,"), std::string::npos);
  // The rows hold just the options at issue; the loop puts a valid table and output folder in
  // front. They cover members without a template, a range that runs backwards and a template with
  // no place for the member number.
  const struct {
    std::vector<std::string> args;
    const char* message;
  } kRefused[] = {
      {{"--members", "0-3"}, "--members needs --fcst-members"},
      {{"--fcst-members", "m{member}", "--members", "3-1"},
       "--members needs a list of members (0-50, 0,2,5): '3-1'"},
      {{"--fcst-members", "m.txt", "--members", "0-3"},
       "--fcst-members needs a file name with {member} or {member:0N}: 'm.txt'"},
  };
  for (const auto& r : kRefused) {
    std::vector<std::string> args = {"season/CASES.csv", "--out", "x"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    const ChildResult run = season(scratch, args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err,
              "rainobj-season: " + std::string(r.message) + " (see rainobj-season --help)\n");
    EXPECT_FALSE(fs::exists(scratch.file("x")));
  }
}

namespace {

// The help names every kind of row the table may hold, with the file each adds.
TEST(SeasonCli, TheHelpNamesEveryKindOfRow) {
  ScratchFolder scratch;
  const ChildResult help = season(scratch, {"--help"});
  ASSERT_TRUE(help.exited && help.status == 0) << help.err;
  // Looks for short pieces of the help and not for its full text, so the wording around them may
  // change. A failure names the piece that is gone.
  for (const char* words : {"fcst_members", "fcst_member all", "sequence (a SEQUENCE.csv",
                            "events_summary.csv", "kind column"}) {
    EXPECT_NE(help.out.find(words), std::string::npos) << words;
  }
}

}  // namespace

namespace {

// The closing line counts one case as one.
TEST(SeasonCli, TheClosingLineOfOneCase) {
  ScratchFolder scratch;
  const ChildResult made =
      run_in(scratch, MAKE_SAMPLE_EXE, {"season", "--season", "1", "--stations", "900"}, kLimit);
  ASSERT_TRUE(made.exited && made.status == 0) << made.err;
  const std::string table = read_file(scratch.file("season/CASES.csv"));
  // The inner find gives the end of the heading and the outer one the end of the first case. For a
  // text 'h', 'a', 'b' with a line break after each, these are positions 1 and 3, and the substr
  // below keeps 4 characters: heading and first case, with the line break of that case.
  const std::size_t second_row = table.find('\n', table.find('\n') + 1);
  write_file(scratch.file("season/ONE.csv"), table.substr(0, second_row + 1));
  const ChildResult one = season(scratch, {"season/ONE.csv", "--out", "one", "--bootstrap", "0"});
  ASSERT_TRUE(one.exited && one.status == 0) << one.err;
  // Singular 'case' for a count of one; the other tests of this line have 4 or 12 cases and expect
  // the plural.
  EXPECT_EQ(one.err, "rainobj-season: 1 case done, none failed; written to one\n");
}

}  // namespace
