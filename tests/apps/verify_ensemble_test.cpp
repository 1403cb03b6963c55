// rainobj-verify with members in place of the forecast: one member is the deterministic run byte
// for byte; a pattern's members each write what their case alone writes; command lines that do
// not fit are refused before anything is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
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

// Starts the program as a child process in scratch folders filled with copies of the sample files,
// then judges it by exit status, captured output and the files left behind. Where member output is
// compared, the expected text comes from a second run on the same forecast alone, so no reference
// files are kept for it. Relative file names in the arguments keep parallel runs in different
// folders comparable. Three kinds of ending are told apart: status 0 for a finished run, 1 for a
// member that cannot be read and 2 for a refused command line.
constexpr auto& kObjectFiles = rainobj::testing::kObjectFileNames;
const fs::path kSample = SAMPLE_DIR;

// Takes args by value, so the shared kCase stays unchanged and each run extends its own copy.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Holds everything except the forecast, which each run appends as --fcst or --fcst-member. The
// names are relative, so two runs in different folders get the same arguments and any name they
// print is the same too.
const std::vector<std::string> kCase = {"--obs",      "12072208.000", "--stations", "sta2513.dat",
                                        "--out",      "out",          "--csv",      "pairs.csv",
                                        "--case-csv", "case.csv",     "--json",     "pairs.json"};

TEST(VerifyEnsemble, OneMemberIsTheDeterministicRunByteForByte) {
  // Both runs write the same names, out and pairs.csv among them, so each needs a folder of its
  // own or the second would overwrite the first.
  ScratchFolder plain, member;
  copy_files(kSample, plain.path());
  copy_files(kSample, member.path());
  const ChildResult a = run_in(plain, VERIFY_EXE, with(kCase, {"--fcst", "12072020.036"}));
  const ChildResult b = run_in(member, VERIFY_EXE, with(kCase, {"--fcst-member", "12072020.036"}));
  // The assertions stop the test here, because comparing files after a failed run would only bury
  // the real message, which is printed from the error output.
  ASSERT_TRUE(a.exited && a.status == 0) << a.err;
  ASSERT_TRUE(b.exited && b.status == 0) << b.err;
  EXPECT_EQ(b.out, a.out);
  // Standard error is compared as well, so a notice given only for members would fail the test.
  EXPECT_EQ(b.err, a.err);
  for (const char* name : kObjectFiles) {
    EXPECT_EQ(member.read(std::string("out/") + name), plain.read(std::string("out/") + name))
        << name;
  }
  for (const char* name : {"pairs.csv", "case.csv", "pairs.json"}) {
    EXPECT_EQ(member.read(name), plain.read(name)) << name;
  }
}

TEST(VerifyEnsemble, PatternMembersWriteTheirOwnCases) {
  ScratchFolder scratch, alone;
  copy_files(kSample, scratch.path());
  copy_files(kSample, alone.path());
  // The pattern ens/m{member:02}.036 with the range 0-2 expands to m00, m01 and m02, so the copies
  // must carry two-digit numbers.
  fs::create_directory(scratch.file("ens"));
  fs::copy_file(scratch.file("12072020.036"), scratch.file("ens/m00.036"));
  // Member 1 is the observation file itself and so matches its own objects, while members 0 and 2
  // are the same forecast, which misses the sixth. That object is matched by one member of three,
  // hence the 0.33333334 expected in objects.csv, which is 1/3 as a float.
  fs::copy_file(scratch.file("12072208.000"), scratch.file("ens/m01.036"));
  fs::copy_file(scratch.file("12072020.036"), scratch.file("ens/m02.036"));
  const ChildResult run = run_in(scratch, VERIFY_EXE,
                                 {"--obs",
                                  "12072208.000",
                                  "--stations",
                                  "sta2513.dat",
                                  "--fcst-members",
                                  "ens/m{member:02}.036",
                                  "--members",
                                  "0-2",
                                  "--keep-members",
                                  "--out",
                                  "out",
                                  "--members-csv",
                                  "members.csv",
                                  "--ensemble-csv",
                                  "ensemble.csv",
                                  "--object-prob-csv",
                                  "objects.csv",
                                  "--ensemble-json",
                                  "ensemble.json",
                                  "--case-csv",
                                  "case.csv"});
  ASSERT_TRUE(run.exited && run.status == 0) << run.err;

  // The reference run names no inputs and relies on the defaults, which are the same sample files.
  // Its forecast is called 12072020.036 but the member ens/m00.036, so the comparisons below would
  // also fail if a forecast's file name got into the report or the case record.
  const ChildResult single = run_in(alone, VERIFY_EXE, {"--out", "out", "--case-csv", "case.csv"});
  ASSERT_TRUE(single.exited && single.status == 0) << single.err;
  for (const char* folder : {"out/member-00", "out/member-02"}) {
    for (const char* name : kObjectFiles) {
      EXPECT_EQ(scratch.read(std::string(folder) + "/" + name),
                alone.read(std::string("out/") + name))
          << folder << "/" << name;
    }
  }
  // With --keep-members the object files go into one numbered folder per member, and none may lie
  // directly in out.
  EXPECT_TRUE(fs::exists(scratch.file("out/member-01/mat_ec.txt")));
  EXPECT_FALSE(fs::exists(scratch.file("out/com_ob.txt")));
  // The report: one block per member under its number, each the case's own.
  EXPECT_EQ(run.out.substr(0, 9), "member 0\n");
  // The heading "member 0\n" is 9 characters long, so the first member's report starts at offset
  // 9.
  EXPECT_EQ(run.out.substr(9, single.out.size()), single.out);
  EXPECT_NE(run.out.find("member 2\n" + single.out), std::string::npos);

  // The member column first, then the case record as the case alone gives it.
  const std::string one = alone.read("case.csv");
  // The header keeps its newline and row is the rest of the file with its own, so the pieces can
  // be joined below without adding line ends. Searching for "\n0," + row + "1," thereby also shows
  // that member 1's record follows member 0's directly.
  const std::string header = one.substr(0, one.find('\n') + 1);
  const std::string row = one.substr(header.size());
  EXPECT_EQ(scratch.read("members.csv").substr(0, 7 + header.size()), "member," + header);
  EXPECT_NE(scratch.read("members.csv").find("\n0," + row + "1,"), std::string::npos);
  EXPECT_NE(scratch.read("members.csv").find("\n2," + row), std::string::npos);
  // For an ensemble, --case-csv holds the same table as --members-csv, member column included.
  EXPECT_EQ(scratch.read("case.csv"), scratch.read("members.csv"));

  const std::string ensemble = scratch.read("ensemble.csv");
  EXPECT_EQ(ensemble.substr(0, ensemble.find('\n')),
            "members,brier,brier_reliability,brier_resolution,brier_uncertainty,bss,roc_area,"
            "rel_bin_0_forecasts,rel_bin_0_observed,rel_bin_1_forecasts,rel_bin_1_observed,"
            "rel_bin_2_forecasts,rel_bin_2_observed,rel_bin_3_forecasts,rel_bin_3_observed,"
            "obj_rel_bin_0_forecasts,obj_rel_bin_0_observed,obj_rel_bin_1_forecasts,"
            "obj_rel_bin_1_observed,obj_rel_bin_2_forecasts,obj_rel_bin_2_observed,"
            "obj_rel_bin_3_forecasts,obj_rel_bin_3_observed");
  // The first column is the number of members. Three members can only give the probabilities 0,
  // 1/3, 2/3 and 1, which fits the four bins, 0 to 3, in the header.
  EXPECT_EQ(ensemble.substr(ensemble.find('\n') + 1, 2), "3,");
  // The sample's six observed objects: the forecast misses the sixth, the observation none.
  EXPECT_EQ(scratch.read("objects.csv"),
            "object,stations,probability\n1,105,1\n2,88,1\n3,39,1\n4,25,1\n5,23,1\n"
            "6,20,0.33333334\n");
  EXPECT_NE(scratch.read("ensemble.json").find("\"rank_histogram\": ["), std::string::npos);
}

TEST(VerifyEnsemble, CommandLinesThatDoNotFitAreRefusedTouchingNothing) {
  // Some rows lack a partner option or a {member} field, others combine options that exclude each
  // other, and the last two name an input file as an output. In the last row the observation file
  // is an input only by default, as --obs is not given.
  const std::vector<std::vector<std::string>> refused = {
      {"--fcst-members", "m{member}.036"},
      {"--members", "0-2"},
      {"--fcst-members", "m.036", "--members", "0-2"},
      {"--fcst-members", "m{member}.036", "--members", "2-0"},
      {"--fcst-member", "a.036", "--fcst-members", "m{member}.036", "--members", "0"},
      {"--fcst", "12072020.036", "--fcst-member", "a.036"},
      {"--fcst-member", "a.036", "--fcst-member", "b.036", "--json", "x.json"},
      {"--fcst-member", "a.036", "--threshold", "10,50"},
      {"--fcst-member", "a.036", "--obs-grid", "g.nc", "--write-obs", "o.000"},
      {"--ensemble-csv", "e.csv"},
      {"--keep-members"},
      {"--fcst-member", "a.036", "--ensemble-csv", "-", "--members-csv", "-"},
      {"--fcst-member", "12072020.036", "--ensemble-csv", "12072020.036"},
      {"--fcst-member", "12072020.036", "--object-prob-csv", "12072208.000"},
  };
  for (const std::vector<std::string>& args : refused) {
    // Names the failing row by its first and last argument, as the loop shares one set of checks.
    SCOPED_TRACE(args.front() + " " + args.back());
    ScratchFolder scratch;
    copy_files(kSample, scratch.path());
    const ChildResult r = run_in(scratch, VERIFY_EXE, args);
    // Files such as a.036 do not exist in the folder, yet the status must be 2 and not the 1 of a
    // missing member: the refusal has to come before any forecast is opened.
    EXPECT_TRUE(r.exited && r.status == 2) << r.status << " " << r.err;
    // Calling rfind with position 0 can match only at the start, so this tests the prefix of the
    // message.
    EXPECT_EQ(r.err.rfind("rainobj-verify: ", 0), 0u) << r.err;
    // Without --out the object files would go to the current folder, so that is where a run that
    // had started would show.
    EXPECT_FALSE(fs::exists(scratch.file("com_ob.txt")));
    EXPECT_EQ(scratch.read("12072020.036"), read_file(kSample / "12072020.036"));
    EXPECT_EQ(scratch.read("12072208.000"), read_file(kSample / "12072208.000"));
  }
}

// The map of two members (the forecast and the observation itself): every observed station takes
// the colour of its object's probability on the scale of fifths, each object's label states its
// probability, and no two labels overlap.
TEST(VerifyEnsemble, TheMapShadesObjectsByTheirProbability) {
  ScratchFolder scratch;
  copy_files(kSample, scratch.path());
  const ChildResult r =
      run_in(scratch, VERIFY_EXE,
             {"--obs", "12072208.000", "--stations", "sta2513.dat", "--fcst-member", "12072020.036",
              "--fcst-member", "12072208.000", "--no-report", "--svg", "map.svg",
              "--object-prob-csv", "objects.csv"});
  ASSERT_TRUE(r.exited && r.status == 0) << r.err;
  std::map<int, double> probability;
  std::istringstream csv(scratch.read("objects.csv"));
  std::string line;
  std::getline(csv, line);
  // The header was dropped above. The first comma ends the object number and the last one starts
  // the probability: "6,20,0.5" gives object 6 the value 0.5.
  while (std::getline(csv, line)) {
    const std::size_t a = line.find(','), b = line.rfind(',');
    probability[std::stoi(line.substr(0, a))] = std::stod(line.substr(b + 1));
  }
  // This must come before probability[1] below, which would insert an entry of 0 if object 1 were
  // missing and so change the size.
  ASSERT_GE(probability.size(), 2u);
  // Both a sure object and a half-matched one, so that the colours must differ.
  EXPECT_EQ(probability[1], 1.0);
  EXPECT_TRUE(std::any_of(probability.begin(), probability.end(),
                          [](const auto& p) { return p.second == 0.5; }));
  const std::vector<std::string> fifths = {"#fed976", "#feb24c", "#fd8d3c", "#f03b20", "#bd0026"};
  // Cuts 0 to 1 into fifths: 0.5 gives index 2, while 1.0 gives 5 and is held at 4, the last
  // colour.
  const auto colour_of = [&fifths](double p) {
    return fifths[std::min<std::size_t>(static_cast<std::size_t>(p * 5.0), 4)];
  };
  const std::string svg = scratch.read("map.svg");
  // The pattern fixes the order of the attributes. If the map wrote them in another order nothing
  // would match and the loop would check nothing, which the count after it catches.
  const std::regex station(
      R"re(<circle class="obs-station" data-object="(\d+)" cx="[^"]+" cy="[^"]+" r="[^"]+" fill="([^"]+)")re");
  int stations = 0;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), station);
       it != std::sregex_iterator(); ++it, ++stations) {
    const int object = std::stoi((*it)[1]);
    // Object 0 marks a station outside any object, which stays grey. For other numbers, at()
    // throws if the table lacks the object, so an unknown one cannot pass unnoticed.
    EXPECT_EQ((*it)[2], object == 0 ? "#9a9a9a" : colour_of(probability.at(object))) << object;
  }
  EXPECT_GT(stations, 200);
  struct Label {
    double x, y, width;
  };
  std::vector<Label> labels;
  const std::regex label(
      R"re(<text x="([^"]+)" y="([^"]+)" class="object-label" data-object="(\d+)">([^<]+)</text>)re");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), label); it != std::sregex_iterator();
       ++it) {
    const int object = std::stoi((*it)[3]);
    char expected[32];
    std::snprintf(expected, sizeof expected, "%d: %.2f", object, probability.at(object));
    EXPECT_EQ((*it)[4], expected);
    // Width is an estimate of 8.6 units per character: "1: 1.00" has 7 and counts as 60.2 wide.
    labels.push_back({std::stod((*it)[1]), std::stod((*it)[2]), 8.6 * (*it)[4].length()});
  }
  EXPECT_EQ(labels.size(), probability.size());
  for (std::size_t i = 0; i < labels.size(); ++i) {
    for (std::size_t j = i + 1; j < labels.size(); ++j) {
      const Label &a = labels[i], &b = labels[j];
      // Labels are apart if one ends before the other begins or their baselines differ by at least
      // 14. With x as the left edge, a 7-character label at 100 ends at 160.2, so another at 165
      // may share its line.
      const bool apart =
          a.x + a.width <= b.x || b.x + b.width <= a.x || std::fabs(a.y - b.y) >= 14.0;
      EXPECT_TRUE(apart) << i << " " << j;
    }
  }
  EXPECT_NE(svg.find("Object probability"), std::string::npos);
}

TEST(VerifyEnsemble, AMissingMemberFailsNamingIt) {
  ScratchFolder scratch;
  copy_files(kSample, scratch.path());
  const ChildResult r = run_in(
      scratch, VERIFY_EXE,
      {"--fcst-member", "12072020.036", "--fcst-member", "gone.036", "--ensemble-csv", "e.csv"});
  // The first member is readable, so the run fails only on the second, and no table covering just
  // part of the ensemble may be left behind.
  EXPECT_TRUE(r.exited && r.status == 1) << r.err;
  EXPECT_NE(r.err.find("gone.036"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(scratch.file("e.csv")));
}

}  // namespace

// --out is created as a single forecast's run creates it, so the ensemble's tables can be
// written into it even when no member writes object files there.
TEST(VerifyEnsemble, TheOutputFolderIsCreatedForTheEnsemblesTables) {
  // The test does not create the folder new itself. Both tables lie inside it, so the program has
  // to make it before writing them.
  ScratchFolder scratch;
  copy_files(kSample, scratch.path());
  const ChildResult r = run_in(
      scratch, VERIFY_EXE,
      {"--fcst-member", "12072020.036", "--fcst-member", "12072208.000", "--out", "new",
       "--members-csv", "new/members.csv", "--ensemble-csv", "new/ensemble.csv", "--no-report"});
  ASSERT_TRUE(r.exited && r.status == 0) << r.err;
  EXPECT_NE(scratch.read("new/members.csv").find("member,"), std::string::npos);
  EXPECT_TRUE(fs::exists(scratch.file("new/ensemble.csv")));
}
