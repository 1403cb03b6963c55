// The rainobj-events executable in scratch folders: its tables with their columns, its page and
// the page's basemap, and the refusals that write nothing (a bad time, an output that would
// replace an input).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/program_run.h"

namespace fs = std::filesystem;

namespace {

using rainobj::testing::ChildResult;
using rainobj::testing::read_file;
using rainobj::testing::run_in;
using rainobj::testing::ScratchFolder;

// A station file with a square of nine stations at (lon, lat), or none.
std::string station_file(double lon, bool rain) {
  std::string text = "diamond 3 x\n24 07 20 06 0\n0\n1 25 0\n1 9\n";
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      const double value = rain ? 60.0 + i + j : 1.0;
      text += std::to_string(57001 + 3 * i + j) + ' ' + std::to_string(lon + 0.2 * i) + " " +
              std::to_string(30.0 + 0.2 * j) + " 10 " + std::to_string(value) + '\n';
    }
  }
  return text;
}

// Four hours: the observed storm at 06..08 over `lon` (112E) moving east, the forecast an hour
// later.
void write_sequence(const ScratchFolder& scratch, double lon = 112.0) {
  fs::create_directories(scratch.file("in"));
  std::string table = "time,obs,fcst\n";
  for (int h = 0; h < 4; ++h) {
    const std::string o = "o" + std::to_string(h) + ".000", f = "f" + std::to_string(h) + ".036";
    scratch.write("in/" + o, station_file(lon + 0.3 * h, h < 3));
    scratch.write("in/" + f, station_file(lon + 0.3 * (h - 1), h >= 1));
    table += "2024-07-20T0" + std::to_string(6 + h) + ',' + o + ',' + f + '\n';
  }
  scratch.write("in/SEQUENCE.csv", table);
}

std::string first_line(const fs::path& path) {
  const std::string text = read_file(path);
  return text.substr(0, text.find('\n'));
}

TEST(EventsCli, WritesItsTablesWithTheirColumnsAndItsPage) {
  ScratchFolder scratch;
  write_sequence(scratch);
  const ChildResult run = run_in(scratch, EVENTS_EXE, {"in/SEQUENCE.csv", "--out", "out"});
  ASSERT_TRUE(run.exited && run.status == 0) << run.err;
  EXPECT_EQ(
      run.err,
      "rainobj-events: 4 times, 1 observed event and 1 forecast event, 1 pair; written to out\n");
  EXPECT_EQ(first_line(scratch.file("out/events.csv")),
            "side,event,start,end,duration_h,peak_time,peak_value,volume,largest_extent,"
            "max_pieces,splits,merges,speed_kmh,direction_deg");
  EXPECT_EQ(first_line(scratch.file("out/event_pairs.csv")),
            "obs_event,fcst_event,overlap,lag_h,onset_error_h,end_error_h,duration_error_h,"
            "peak_time_error_h,displacement_km,peak_displacement_km,speed_error_kmh,"
            "direction_error_deg,volume_ratio");
  EXPECT_EQ(first_line(scratch.file("out/tracks.csv")),
            "side,event,time,lon,lat,stations,mean,max,pieces");
  const std::string pairs = read_file(scratch.file("out/event_pairs.csv"));
  // One hour late at onset, end and peak; a lag of one hour aligns them (3 times x 18
  // stations), and at the two common times the centres lie 0.3 degrees apart at 30N.
  EXPECT_NE(pairs.find("\n1,1,54,1,1,1,0,1,28.8"), std::string::npos) << pairs;
  const std::string events = read_file(scratch.file("out/events.csv"));
  EXPECT_NE(events.find("obs,1,2024-07-20T06,2024-07-20T08,2,2024-07-20T06,64,"), std::string::npos)
      << events;
  EXPECT_EQ(read_file(scratch.file("out/events.html")).rfind("<!DOCTYPE html>\n", 0), 0u);
  const std::string summary = read_file(scratch.file("out/summary.json"));
  EXPECT_NE(summary.find("\"hits\": 1,"), std::string::npos) << summary;
  EXPECT_NE(summary.find("\"csi\": 1,"), std::string::npos) << summary;
}

TEST(EventsCli, KeepTimesWritesEachTimesFilesAndChecksThemAgainstTheInputs) {
  ScratchFolder scratch;
  write_sequence(scratch);
  const ChildResult run =
      run_in(scratch, EVENTS_EXE, {"in/SEQUENCE.csv", "--out", "out", "--keep-times", "--quiet"});
  ASSERT_TRUE(run.exited && run.status == 0) << run.err;
  for (const char* time : {"2024-07-20T06", "2024-07-20T07", "2024-07-20T08", "2024-07-20T09"}) {
    for (const char* name :
         {"com_ob.txt", "com_ec.txt", "mat_ob.txt", "mat_ec.txt", "report.txt", "pairs.csv"}) {
      EXPECT_TRUE(fs::exists(scratch.file("out/times") / time / name)) << time << '/' << name;
    }
  }
  // At 07 both sides rain: one object each, the nine stations with object number 1.
  const std::string com_ob = read_file(scratch.file("out/times/2024-07-20T07/com_ob.txt"));
  EXPECT_EQ(com_ob.rfind(" diamond 3", 0), 0u);
  EXPECT_EQ(read_file(scratch.file("out/times/2024-07-20T07/pairs.csv")).find("\n2,"),
            std::string::npos);

  // An input where a kept file would go is refused before anything is written.
  fs::create_directories(scratch.file("keep/times/2024-07-20T06"));
  fs::rename(scratch.file("in/o0.000"), scratch.file("keep/times/2024-07-20T06/com_ob.txt"));
  std::string table = read_file(scratch.file("in/SEQUENCE.csv"));
  table.replace(table.find("o0.000"), 6, "../keep/times/2024-07-20T06/com_ob.txt");
  scratch.write("in/SEQUENCE.csv", table);
  const ChildResult refused =
      run_in(scratch, EVENTS_EXE, {"in/SEQUENCE.csv", "--out", "keep", "--keep-times"});
  EXPECT_TRUE(refused.exited && refused.status == 2) << refused.err;
  EXPECT_NE(refused.err.find("--keep-times (keep/times/2024-07-20T06/com_ob.txt) is the input"),
            std::string::npos)
      << refused.err;
  EXPECT_FALSE(fs::exists(scratch.file("keep/events.csv")));
}

// The page as a browser sees it: loaded offline by headless Chromium, its five diagrams present.
TEST(EventsCli, ThePageLoadsInHeadlessChromium) {
  const fs::path chromium = "/usr/bin/chromium";
  if (!fs::exists(chromium)) {
    GTEST_SKIP() << "chromium is not installed (Debian: apt-get install chromium); the page is "
                    "not loaded";
  }
  ScratchFolder scratch;
  write_sequence(scratch);
  ASSERT_EQ(run_in(scratch, EVENTS_EXE, {"in/SEQUENCE.csv", "--out", "out", "--quiet"}).status, 0);
  ScratchFolder profile;
  std::vector<std::string> args = {"--headless",
                                   "--disable-gpu",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--user-data-dir=" + profile.path().string()};
  if (::geteuid() == 0) args.push_back("--no-sandbox");
  args.push_back("--dump-dom");
  args.push_back("file://" + scratch.file("out/events.html").string());
  const ChildResult browser =
      rainobj::testing::run_child(chromium, args, scratch.path(), std::chrono::seconds(120));
  ASSERT_TRUE(browser.exited && browser.status == 0) << browser.err;
  const std::string& dom = browser.out;
  std::size_t svgs = 0;
  for (std::size_t at = dom.find("<svg"); at != std::string::npos; at = dom.find("<svg", at + 1)) {
    ++svgs;
  }
  EXPECT_EQ(svgs, 5u);  // the track map, the time-longitude chart, three histograms
  EXPECT_NE(dom.find("class=\"obs-track\""), std::string::npos);
  EXPECT_NE(dom.find("class=\"fcst-track\""), std::string::npos);
  EXPECT_NE(dom.find("onset error (h, forecast minus observed), 1 pair"), std::string::npos);
  EXPECT_EQ(dom.find("<script"), std::string::npos);
}

TEST(EventsCli, RefusesWithStatusTwoAndWritesNothing) {
  struct Case {
    std::string table;              // SEQUENCE.csv, or empty for write_sequence's
    std::vector<std::string> args;  // after the table
    std::string message;
  };
  const std::vector<Case> cases = {
      {"time,obs,fcst\n2024-07-20T6,o0.000,f0.036\n",
       {"--out", "out"},
       "rainobj-events: in/SEQUENCE.csv line 2: column 'time' is not a time like 2024-07-20T06: "
       "'2024-07-20T6'\n"},
      {"",
       {"--out", "in"},
       "rainobj-events: --out in (in/tracks.csv) is the input --obs in/tracks.csv of time "
       "2024-07-20T06; nothing was written\n"},
      {"",
       {"--out", "out", "--link-rate", "0"},
       "rainobj-events: --link-rate must lie in (0, 1]: '0' (see rainobj-events --help)\n"},
      {"",
       {"--out", "out", "--threshold", "10,p95"},
       "rainobj-events: --threshold takes one threshold here (no list) (see rainobj-events "
       "--help)\n"},
  };
  for (const Case& c : cases) {
    ScratchFolder scratch;
    write_sequence(scratch);
    if (c.table.empty()) {
      // The first time's observed file is named like an output.
      fs::rename(scratch.file("in/o0.000"), scratch.file("in/tracks.csv"));
      std::string table = read_file(scratch.file("in/SEQUENCE.csv"));
      table.replace(table.find("o0.000"), 6, "tracks.csv");
      scratch.write("in/SEQUENCE.csv", table);
    } else {
      scratch.write("in/SEQUENCE.csv", c.table);
    }
    const std::string before = read_file(scratch.file("in/SEQUENCE.csv"));
    std::vector<std::string> args = {"in/SEQUENCE.csv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ChildResult run = run_in(scratch, EVENTS_EXE, args);
    EXPECT_TRUE(run.exited && run.status == 2) << run.err;
    EXPECT_EQ(run.err, c.message);
    EXPECT_FALSE(fs::exists(scratch.file("out")));
    EXPECT_EQ(read_file(scratch.file("in/SEQUENCE.csv")), before);
  }
}

// The track map's basemap from --basemap, read and said as rainobj-verify's: a folder drawn
// from, none, a folder without the files or with files that cannot be read, the default (here
// $RAINOBJ_GSHHG_DIR, a folder without the files), and the option without its value.
TEST(EventsCli, BasemapNamesTheTrackMapsSourceOrSaysWhyThereIsNone) {
  // The storm near Hangzhou Bay: the map's window holds coast. Debian's low files alone, so that
  // the page names that resolution (Debian's folder would give a finer one).
  const fs::path debian = "/usr/share/gmt-gshhg";
  const bool readable = EVENTS_READ_GSHHG && fs::exists(debian / "binned_GSHHS_l.nc") &&
                        fs::exists(debian / "binned_border_l.nc");
  struct Case {
    std::vector<std::string> args;  // after the table and --out out
    int status;
    std::string err;
    bool coastlines;
    std::string note;     // the map's note, empty for a refusal
    std::string absence;  // the reason below the map; empty: no such paragraph
  };
  const std::string no_basemap = "No basemap: coastlines and borders are not drawn.";
  const std::string lacks = "basemap folder gshhg lacks the GSHHG file binned_GSHHS_l.nc";
  const std::vector<Case> cases = {
      {{"--basemap", "low"}, 0, "", true, "Coastlines and borders: GSHHG, low resolution", ""},
      {{"--basemap", "none"}, 0, "", false, no_basemap, "(none asked for)"},
      {{"--basemap=gshhg"},
       0,
       "rainobj-events: " + lacks + ": the map is drawn without coastlines and borders\n",
       false,
       no_basemap,
       "(" + lacks + ")"},
      {{"--basemap", "broken"}, 0, "", false, no_basemap, "(cannot read broken/binned_GSHHS_l.nc"},
      // Without the option the page is as it always was: the reason is said on standard error.
      {{},
       0,
       "rainobj-events: " + lacks + ": the map is drawn without coastlines and borders\n",
       false,
       no_basemap,
       ""},
      {{"--basemap"},
       2,
       "rainobj-events: --basemap needs a value (see rainobj-events --help)\n",
       false,
       "",
       ""},
      {{"--basemap="},
       2,
       "rainobj-events: --basemap needs a folder of GSHHG files or none (see rainobj-events "
       "--help)\n",
       false,
       "",
       ""},
  };
  const char* const before = getenv("RAINOBJ_GSHHG_DIR");
  const std::string kept = before ? before : "";
  setenv("RAINOBJ_GSHHG_DIR", "gshhg", 1);
  bool skipped = false;
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += "[" + a + "]";
    SCOPED_TRACE(shown);
    if (c.coastlines && !readable) {
      skipped = true;
      continue;
    }
    ScratchFolder scratch;
    write_sequence(scratch, 120.5);
    fs::create_directory(scratch.file("gshhg"));
    fs::create_directory(scratch.file("low"));
    fs::create_directory(scratch.file("broken"));
    for (const char* name : {"binned_GSHHS_l.nc", "binned_border_l.nc"}) {
      if (readable) fs::create_symlink(debian / name, scratch.file("low") / name);
      scratch.write(std::string("broken/") + name, "not netCDF");
    }
    std::vector<std::string> args = {"in/SEQUENCE.csv", "--out", "out", "--quiet"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ChildResult run = run_in(scratch, EVENTS_EXE, args);
    EXPECT_TRUE(run.exited && run.status == c.status) << run.err;
    EXPECT_EQ(run.err, c.err);
    if (c.status != 0) {
      EXPECT_FALSE(fs::exists(scratch.file("out")));
      continue;
    }
    if (!fs::exists(scratch.file("out/events.html"))) continue;  // failed above
    const std::string page = read_file(scratch.file("out/events.html"));
    EXPECT_EQ(page.find("<path class=\"coastline\" d=\"M") != std::string::npos, c.coastlines);
    EXPECT_NE(page.find("font-size=\"10\">" + c.note + "</text>"), std::string::npos) << page;
    const std::size_t at = page.find("<p class=\"basemap-absence\"");
    if (c.absence.empty()) {
      EXPECT_EQ(at, std::string::npos);
    } else if (at == std::string::npos) {
      ADD_FAILURE() << "no reason below the map";
    } else {
      EXPECT_NE(page.find("<i>" + c.absence, at), std::string::npos) << page.substr(at);
    }
  }
  before ? setenv("RAINOBJ_GSHHG_DIR", kept.c_str(), 1) : unsetenv("RAINOBJ_GSHHG_DIR");
  if (skipped) {
    GTEST_SKIP() << "the folder given is not drawn from: needs GSHHG's low files under " << debian
                 << " (apt-get install gmt-gshhg-low) and the NetCDF reader";
  }
}

TEST(EventsCli, AMissingFileNamesItsTimeAndFails) {
  ScratchFolder scratch;
  write_sequence(scratch);
  fs::remove(scratch.file("in/f2.036"));
  const ChildResult run = run_in(scratch, EVENTS_EXE, {"in/SEQUENCE.csv", "--out", "out"});
  EXPECT_TRUE(run.exited && run.status == 1) << run.err;
  EXPECT_EQ(run.err.rfind("rainobj-events: in/SEQUENCE.csv line 4 (2024-07-20T08): ", 0), 0u)
      << run.err;
  EXPECT_NE(run.err.find("f2.036"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(scratch.file("out/events.csv")));
}

}  // namespace
