// Sequence rows of a season: each row's SEQUENCE.csv verified as events, its counts and pair
// errors kept, and events_summary.csv the same as the events of the sequences summarised.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "events/event_drawing.h"
#include "events/event_season.h"
#include "rainobj/events.h"
#include "rainobj/rainobj.h"

namespace {

namespace fs = std::filesystem;
using rainobj::StationRecord;

// A still storm of 5 x 5 stations over hours 2..4 (peak at 3) and a far zero station, so that
// no hour's file is empty.
std::vector<StationRecord> storm_at(int h, float east = 0.0f) {
  std::vector<StationRecord> records;
  StationRecord far;
  far.station_id = 999;
  far.lon = 80.0f;
  far.lat = 40.0f;
  far.precip = 0.0f;
  records.push_back(far);
  if (h < 2 || h > 4) return records;
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) {
      StationRecord r;
      r.station_id = static_cast<float>(1 + i * 5 + j);
      r.lon = 115.0f + east + 0.2f * static_cast<float>(i - 2);
      r.lat = 30.0f + 0.2f * static_cast<float>(j - 2);
      r.precip = h == 3 ? 90.0f : 60.0f;
      records.push_back(r);
    }
  }
  return records;
}

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A folder of day `name`: SEQUENCE.csv over 8 hours, the forecast the storm `lag` hours later
// and `east` degrees east (a displacement of many digits).
void write_day(const fs::path& dir, const std::string& name, int lag, float east) {
  std::string table = "time,obs,fcst\n";
  for (int h = 0; h < 8; ++h) {
    const std::string o = "o" + std::to_string(h) + ".000", f = "f" + std::to_string(h) + ".000";
    write(dir / name / o, rainobj::station_file_text(storm_at(h), "obs"));
    write(dir / name / f, rainobj::station_file_text(storm_at(h - lag, east), "fcst"));
    table += "2024-07-20T0" + std::to_string(h) + "," + o + "," + f + "\n";
  }
  write(dir / name / "SEQUENCE.csv", table);
}

void expect_same_errors(const std::array<double, 8>& a, const std::array<double, 8>& b) {
  for (std::size_t e = 0; e < a.size(); ++e) {
    EXPECT_TRUE(a[e] == b[e] || (std::isnan(a[e]) && std::isnan(b[e]))) << e << ": " << a[e];
  }
}

TEST(SeasonSequences, RowsRunAsEventsAndTheirSummaryIsTheEventsSummary) {
  const fs::path dir = fs::temp_directory_path() /
                       ("rainobj-season-sequences-" +
                        std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  fs::remove_all(dir);
  write_day(dir, "d1", 0, 0.0f);
  write_day(dir, "d2", 1, 0.07f);
  rainobj::CaseInput defaults;
  defaults.station_list = rainobj::StationListSource::stations({});
  defaults.settings.threshold = 50.0f;
  const rainobj::CasesTable table = rainobj::parse_cases_csv(
      "case,model,lead,sequence,time_window\n"
      "d1,M,12,d1/SEQUENCE.csv,\n"
      "d2,M,12,d2/SEQUENCE.csv,2\n",
      "CASES.csv", dir);
  const std::vector<rainobj::SeasonCase> cases = rainobj::season_cases(table, defaults);
  ASSERT_EQ(cases.size(), 2u);
  ASSERT_TRUE(cases[1].sequence && cases[1].sequence->time_window_h);
  EXPECT_EQ(*cases[1].sequence->time_window_h, 2.0);

  rainobj::SeasonOptions options;
  options.jobs = 2;
  options.bootstrap = 50;
  rainobj::EventSettings events;
  events.link_rate = 0.3f;
  options.run_sequence = rainobj::season_sequence_runner(events);
  const rainobj::SeasonPart season = rainobj::run_season_part(cases, options);
  ASSERT_EQ(season.outcomes.size(), 2u);

  // The same events verified one by one.
  std::vector<rainobj::SequenceOutcome> direct;
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const rainobj::CaseOutcome& o = season.outcomes[k];
    ASSERT_TRUE(o.ok) << o.message;
    ASSERT_TRUE(o.sequence);
    rainobj::EventSettings s = events;
    if (cases[k].sequence->time_window_h) s.time_window_h = *cases[k].sequence->time_window_h;
    const rainobj::EventsResult r = rainobj::verify_events(
        rainobj::read_sequence_csv(dir / ("d" + std::to_string(k + 1)) / "SEQUENCE.csv", defaults),
        s);
    ASSERT_EQ(r.pairs.size(), 1u);
    EXPECT_EQ(r.pairs[0].onset_error_h, static_cast<double>(k));
    EXPECT_EQ(o.sequence->hits, r.scores.hits);
    ASSERT_EQ(o.sequence->pair_errors.size(), 1u);
    expect_same_errors(o.sequence->pair_errors[0], rainobj::event_errors(r.pairs[0]));
    rainobj::SequenceOutcome d;
    d.row = static_cast<std::int64_t>(k);
    d.model = "M";
    d.lead = "12";
    d.ok = true;
    d.scores = r.scores;
    d.pairs = r.pairs;
    direct.push_back(d);
  }
  EXPECT_EQ(rainobj::season_events_summary_csv(season),
            rainobj::events_summary_csv(rainobj::summarize_event_season(direct, 50, 1)));

  // Shards written as parts and merged give the same bytes as the whole run.
  std::vector<rainobj::SeasonPart> parts;
  for (int shard = 0; shard < 2; ++shard) {
    rainobj::SeasonOptions o = options;
    o.shard = shard;
    o.shards = 2;
    const std::string text = rainobj::season_part_text(rainobj::run_season_part(cases, o));
    EXPECT_NE(text.find("\nevent_pair,"), std::string::npos);
    parts.push_back(rainobj::parse_season_part(text, "part"));
  }
  const rainobj::SeasonPart merged = rainobj::merge_season_parts(parts);
  EXPECT_EQ(rainobj::season_part_text(merged), rainobj::season_part_text(season));
  ASSERT_EQ(merged.outcomes.size(), season.outcomes.size());
  for (std::size_t k = 0; k < season.outcomes.size(); ++k) {
    ASSERT_TRUE(merged.outcomes[k].sequence);
    EXPECT_EQ(merged.outcomes[k].sequence->hits, season.outcomes[k].sequence->hits);
    ASSERT_EQ(merged.outcomes[k].sequence->pair_errors.size(), 1u);
    expect_same_errors(merged.outcomes[k].sequence->pair_errors[0],
                       season.outcomes[k].sequence->pair_errors[0]);
  }
  EXPECT_EQ(rainobj::season_events_summary_csv(merged), rainobj::season_events_summary_csv(season));

  // A row whose sequence cannot be read fails alone; the fingerprint names the sequences.
  fs::remove(dir / "d2" / "SEQUENCE.csv");
  const rainobj::SeasonPart broken = rainobj::run_season_part(cases, options);
  EXPECT_TRUE(broken.outcomes[0].ok);
  EXPECT_FALSE(broken.outcomes[1].ok);
  EXPECT_NE(broken.outcomes[1].message.find("SEQUENCE.csv"), std::string::npos);
  std::vector<rainobj::SeasonCase> other = cases;
  other[0].sequence->link_rate = 0.5f;
  EXPECT_NE(rainobj::run_season_part(other, options).fingerprint, season.fingerprint);
  // Without a runner a sequence row fails with a message.
  options.run_sequence = {};
  EXPECT_FALSE(rainobj::run_season_part(cases, options).outcomes[0].ok);
  fs::remove_all(dir);
}

// A season's outputs in one text, to compare every byte at once.
std::string all_outputs(const rainobj::SeasonPart& season) {
  const rainobj::SeasonOutputs o =
      rainobj::season_outputs(season, rainobj::season_event_panels_html(season));
  return o.cases_csv + "\n--\n" + o.pairs_csv + "\n--\n" + o.summary_csv + "\n--\n" +
         o.summary_json + "\n--\n" + o.report_html + "\n--\n" +
         rainobj::season_events_summary_csv(season);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

struct Folder {
  fs::path dir = fs::temp_directory_path() /
                 ("rainobj-season-sequences-" +
                  std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
  Folder() { fs::remove_all(dir); }
  ~Folder() { fs::remove_all(dir); }
};

// Sequence rows are no object cases: the object tables of a season with them are those of its
// ordinary rows alone, the rows marked in cases.csv; shards merge to the same bytes.
TEST(SeasonSequences, SequenceRowsStayOutOfTheObjectRecord) {
  const Folder folder;
  const fs::path& dir = folder.dir;
  write_day(dir, "d1", 0, 0.0f);
  write_day(dir, "d2", 1, 0.3f);
  rainobj::CaseInput defaults;
  defaults.station_list = rainobj::StationListSource::stations({});
  const std::string header = "case,model,lead,obs,fcst,sequence\n";
  const std::string objects_a = "a,M,12,d1/o3.000,d2/f3.000,\n";
  const std::string objects_b = "b,M,12,d1/o2.000,d2/f4.000,\n";
  const std::string sequences = "s1,M,12,,,d1/SEQUENCE.csv\ns2,M,12,,,d2/SEQUENCE.csv\n";
  const auto season_of = [&](const std::string& rows, int shard, int shards) {
    rainobj::SeasonOptions options;
    options.jobs = 2;
    options.bootstrap = 200;
    options.shard = shard;
    options.shards = shards;
    options.run_sequence = rainobj::season_sequence_runner(rainobj::EventSettings{});
    return rainobj::run_season_part(
        rainobj::season_cases(rainobj::parse_cases_csv(header + rows, "CASES.csv", dir), defaults),
        options);
  };
  const rainobj::SeasonPart mixed = season_of(objects_a + sequences + objects_b, 0, 1);
  const rainobj::SeasonPart plain = season_of(objects_a + objects_b, 0, 1);
  for (const rainobj::CaseOutcome& o : mixed.outcomes) ASSERT_TRUE(o.ok) << o.message;
  const rainobj::SeasonOutputs m = rainobj::season_outputs(mixed),
                               p = rainobj::season_outputs(plain);
  EXPECT_EQ(m.summary_csv, p.summary_csv);
  EXPECT_EQ(m.summary_json, p.summary_json);
  EXPECT_EQ(m.pairs_csv, p.pairs_csv);
  EXPECT_EQ(m.report_html, p.report_html);
  EXPECT_NE(rainobj::season_events_summary_csv(mixed), "");
  // cases.csv: every row in table order, a last column saying which record holds it; the
  // sequence rows without any object field.
  const std::vector<std::string> mixed_lines = lines_of(m.cases_csv),
                                 plain_lines = lines_of(p.cases_csv);
  ASSERT_EQ(mixed_lines.size(), 5u);
  ASSERT_EQ(plain_lines.size(), 3u);
  EXPECT_EQ(mixed_lines[0], plain_lines[0] + ",kind");
  EXPECT_EQ(mixed_lines[1], plain_lines[1] + ",objects");
  EXPECT_EQ(mixed_lines[4], plain_lines[2] + ",objects");
  for (const std::size_t k : {2u, 3u}) {
    const std::string row = mixed_lines[k];
    EXPECT_EQ(row.substr(0, 11), "s" + std::to_string(k - 1) + ",M,12,ok,");
    EXPECT_EQ(row.substr(row.size() - 9), ",sequence");
    EXPECT_EQ(row.find_first_not_of(',', 10), row.size() - 8) << row;
  }
  // The same bytes from shards merged.
  std::vector<rainobj::SeasonPart> parts;
  for (int shard = 0; shard < 3; ++shard) {
    parts.push_back(rainobj::parse_season_part(
        rainobj::season_part_text(season_of(objects_a + sequences + objects_b, shard, 3)), "part"));
  }
  EXPECT_EQ(all_outputs(rainobj::merge_season_parts(parts)), all_outputs(mixed));
}

// A cell that runs from here, so that the season's fixed list name (sta2513.dat) means a
// file of this folder.
struct InFolder {
  fs::path before = fs::current_path();
  explicit InFolder(const fs::path& dir) { fs::current_path(dir); }
  ~InFolder() { fs::current_path(before); }
};

// A sequence row reads a station list only when one is given, as rainobj-events does; a row
// with both a sequence and members is refused.
TEST(SeasonSequences, StationListsAndMembersOfSequenceRows) {
  const Folder folder;
  const fs::path& dir = folder.dir;
  write_day(dir, "d1", 1, 0.0f);
  const InFolder here(dir);
  const rainobj::CaseInput defaults;  // the fixed list name, which is no file here
  rainobj::SeasonOptions options;
  options.bootstrap = 0;
  options.run_sequence = rainobj::season_sequence_runner(rainobj::EventSettings{});
  const auto run = [&](const std::string& table) {
    return rainobj::run_season_part(
        rainobj::season_cases(rainobj::parse_cases_csv(table, "CASES.csv", dir), defaults),
        options);
  };
  // Without a list the run is rainobj-events' on the same table.
  rainobj::CaseInput events_defaults;
  events_defaults.station_list = rainobj::StationListSource::stations({}, "(no station list)");
  const rainobj::EventsResult expected = rainobj::verify_events(
      rainobj::read_sequence_csv(dir / "d1" / "SEQUENCE.csv", events_defaults),
      rainobj::EventSettings{});
  ASSERT_EQ(expected.pairs.size(), 1u);
  const rainobj::SeasonPart unlisted = run("case,sequence,stations\ns,d1/SEQUENCE.csv,\n");
  ASSERT_TRUE(unlisted.outcomes[0].ok) << unlisted.outcomes[0].message;
  EXPECT_EQ(unlisted.outcomes[0].sequence->hits, expected.scores.hits);
  expect_same_errors(unlisted.outcomes[0].sequence->pair_errors.at(0),
                     rainobj::event_errors(expected.pairs[0]));
  // A list the row names is read, like --stations of rainobj-events.
  const rainobj::SeasonPart listed = run("case,sequence,stations\ns,d1/SEQUENCE.csv,none.dat\n");
  EXPECT_FALSE(listed.outcomes[0].ok);
  EXPECT_NE(listed.outcomes[0].message.find("none.dat"), std::string::npos)
      << listed.outcomes[0].message;

  // The command line's members are the other rows' alone.
  const std::vector<rainobj::SeasonCase> mixed = rainobj::season_cases(
      rainobj::parse_cases_csv("case,obs,fcst,sequence\no,d1/o3.000,,\ns,,,d1/SEQUENCE.csv\n",
                               "CASES.csv", dir),
      defaults, rainobj::SeasonMembers{"d1/f{member}.000", "1-2"});
  EXPECT_EQ(mixed[0].members.size(), 2u);
  EXPECT_TRUE(mixed[1].members.empty());
  // The row with both is named, and the two columns (the first members column given).
  const std::vector<std::pair<std::string, std::string>> tables = {
      {"case,sequence,fcst_members,members\ns,d1/SEQUENCE.csv,,\n"
       "t,d1/SEQUENCE.csv,m{member}.000,1-3\n",
       "fcst_members"},
      {"case,sequence,members\ns,d1/SEQUENCE.csv,\nt,d1/SEQUENCE.csv,1-3\n", "members"},
      // A grid file's members are members too, never silently dropped.
      {"case,sequence,fcst_grid,fcst_member\ns,d1/SEQUENCE.csv,,\nt,d1/SEQUENCE.csv,e.nc,all\n",
       "fcst_member"}};
  for (const auto& [table, column] : tables) {
    try {
      rainobj::season_cases(rainobj::parse_cases_csv(table, "CASES.csv", dir), defaults);
      ADD_FAILURE() << column << ": not refused";
    } catch (const std::invalid_argument& e) {
      const std::string what = e.what();
      EXPECT_EQ(what.substr(0, 18), "CASES.csv line 3: ") << what;
      EXPECT_NE(what.find("'sequence' and '" + column + "'"), std::string::npos) << what;
    }
  }
}

// The season's page: the sequences' event scores with their intervals and the histograms of
// the pairs' errors, after the objects' panels; failed sequences named.
TEST(SeasonSequences, TheSeasonPageShowsTheEventsOfTheSequences) {
  const Folder folder;
  const fs::path& dir = folder.dir;
  write_day(dir, "d1", 1, 0.0f);
  write_day(dir, "d2", 2, 0.3f);
  rainobj::CaseInput defaults;
  defaults.station_list = rainobj::StationListSource::stations({});
  const std::vector<rainobj::SeasonCase> cases = rainobj::season_cases(
      rainobj::parse_cases_csv("case,model,lead,obs,fcst,sequence\n"
                               "a,M,12,d1/o3.000,d2/f3.000,\n"
                               "s1,M,12,,,d1/SEQUENCE.csv\ns2,M,12,,,d2/SEQUENCE.csv\n"
                               "s3,M,12,,,d3/SEQUENCE.csv\n",
                               "CASES.csv", dir),
      defaults);
  rainobj::SeasonOptions options;
  options.bootstrap = 100;
  options.run_sequence = rainobj::season_sequence_runner(rainobj::EventSettings{});
  const rainobj::SeasonPart season = rainobj::run_season_part(cases, options);
  ASSERT_FALSE(season.outcomes[3].ok);  // d3 has no table
  const std::string panels = rainobj::season_event_panels_html(season);
  const std::string page = rainobj::season_outputs(season, panels).report_html;
  const std::size_t at = page.find("<h2>Rain events of the sequences</h2>");
  ASSERT_NE(at, std::string::npos);
  EXPECT_GT(at, page.find("<h2>Summary</h2>"));
  EXPECT_NE(page.find("3 sequences, 1 failed."), std::string::npos);
  // The title counts the sequences too: a failed one is not hidden below "0 failed".
  EXPECT_NE(page.find("<h1>Object-based verification of a season: 1 case, 0 failed; 3 sequences, "
                      "1 failed</h1>"),
            std::string::npos);
  // Onset errors 1 and 2 h, one pair each; the displacement of the one shifted storm.
  for (const std::string title : {"onset error", "end error", "duration error", "peak-time error",
                                  "displacement", "speed error"}) {
    EXPECT_NE(page.find("aria-label=\"Histogram of the " + title + "\""), std::string::npos)
        << title;
  }
  EXPECT_NE(page.find("<title>1 h: 1</title>"), std::string::npos);
  EXPECT_NE(page.find("<title>2 h: 1</title>"), std::string::npos);
  // The all row: 2 hits of 2 sequences, CSI 1 over its interval.
  EXPECT_NE(page.find("<tr class=\"all\"><td colspan=\"2\">All sequences</td><td>2</td><td>1</td>"
                      "<td>2 / 0 / 0</td><td>1.00<br><span class=\"ci\">1.00</span></td>"),
            std::string::npos);
  EXPECT_NE(page.find("<li>s3: "), std::string::npos);
  // A season of sequences alone has no object panels.
  const rainobj::SeasonPart events_only = rainobj::run_season_part({cases[1], cases[2]}, options);
  const std::string only =
      rainobj::season_outputs(events_only, rainobj::season_event_panels_html(events_only))
          .report_html;
  EXPECT_NE(only.find("<h1>Verification of a season of rain events</h1>\n"
                      "<h2>Rain events of the sequences</h2>"),
            std::string::npos);
  EXPECT_EQ(only.find("Performance diagrams"), std::string::npos);
  // A season without sequence rows has none of it.
  EXPECT_EQ(rainobj::season_event_panels_html(rainobj::run_season_part({cases[0]}, options)), "");
}

// Errors in other units bin to the nearest bar of their width.
TEST(SeasonSequences, ErrorHistogramsBinToTheNearestBar) {
  std::vector<rainobj::EventPair> pairs(5);
  const double km[] = {0.0, 12.0, 13.0, 60.0, std::nan("")};
  for (std::size_t k = 0; k < pairs.size(); ++k) pairs[k].displacement_km = km[k];
  rainobj::ErrorScale scale;
  scale.bin = 25.0;
  scale.least_bins = {0, 4};
  scale.unit = "km";
  scale.about = "km";
  const std::string svg = rainobj::error_histogram(pairs, &rainobj::EventPair::displacement_km,
                                                   "displacement", scale, 600.0);
  EXPECT_NE(svg.find("width=\"600\""), std::string::npos);
  EXPECT_NE(svg.find("displacement (km), 4 pairs"), std::string::npos);
  for (const std::string bar : {"0 km: 2", "25 km: 1", "50 km: 1"}) {
    EXPECT_NE(svg.find("<title>" + bar + "</title>"), std::string::npos) << bar;
  }
  EXPECT_EQ(svg.find("75 km: "), std::string::npos);
}

}  // namespace
