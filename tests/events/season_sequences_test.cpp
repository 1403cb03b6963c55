// Sequence rows of a season: each row's SEQUENCE.csv verified as events, its counts and pair
// errors kept, and events_summary.csv the same as the events of the sequences summarised.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

}  // namespace
