// The fractions skill score over a season: the parts carry each case's sums exactly, and the
// summary's score is that of all the cases' stations pooled, with a bootstrap interval.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "outputs/score_table.h"
#include "rainobj/rainobj.h"
#include "sample_generator/sample_generator.h"
#include "scores/case_scores.h"
#include "scores/fractions_skill.h"
#include "season/season_summary.h"

namespace rainobj {
namespace {

struct FssCase {
  SeasonCase season_case;
  std::vector<StationValue> observed, forecast;
};

// Four days on one network; the last is scored at radius 2 alone.
std::vector<FssCase> fss_cases() {
  std::vector<FssCase> cases;
  for (int i = 0; i < 4; ++i) {
    sample::CaseOptions o;
    o.seed = static_cast<std::uint32_t>(300 + i);
    o.network_seed = 9;
    o.network_stations = 600;
    o.kept_target = 40 + 15 * i;
    const sample::Case c = sample::generate_case(o);
    FssCase one;
    const auto side = [](const std::vector<sample::StationRecord>& from,
                         std::vector<StationValue>& values) {
      std::vector<StationRecord> out;
      for (const sample::StationRecord& r : from) {
        out.push_back({static_cast<float>(r.id), r.lon, r.lat, r.altitude, r.value});
        values.push_back({static_cast<float>(r.id), r.value, r.lon, r.lat});
      }
      return out;
    };
    one.season_case.name = "day " + std::to_string(i);
    one.season_case.model = "m";
    one.season_case.lead = "24";
    one.season_case.input.observed = StationSource::records(side(c.observed, one.observed), "o");
    one.season_case.input.forecast = StationSource::records(side(c.forecast, one.forecast), "f");
    one.season_case.input.station_list = StationListSource::stations({});
    one.season_case.input.settings.fss_radii =
        i < 3 ? std::vector<float>{0.5f, 2.0f} : std::vector<float>{2.0f};
    cases.push_back(std::move(one));
  }
  return cases;
}

// The score of the stations of `cases` pooled, each station's fractions over its own case.
double pooled_fss(const std::vector<FssCase>& cases, float radius) {
  double differences = 0.0, squares = 0.0;
  for (const FssCase& c : cases) {
    const Settings& settings = c.season_case.input.settings;
    if (std::find(settings.fss_radii.begin(), settings.fss_radii.end(), radius) ==
        settings.fss_radii.end()) {
      continue;
    }
    const std::vector<ComparedStation> stations =
        compared_stations(c.observed, c.forecast, settings);
    for (const ComparedStation& a : stations) {
      double m = 0, ko = 0, kf = 0;
      for (const ComparedStation& b : stations) {
        if (!within_radius(a, b, radius)) continue;
        ++m;
        ko += b.obs > settings.threshold;
        kf += b.fcst > settings.threshold;
      }
      differences += (kf / m - ko / m) * (kf / m - ko / m);
      squares += (kf / m) * (kf / m) + (ko / m) * (ko / m);
    }
  }
  return 1.0 - differences / squares;
}

TEST(SeasonFss, TheSummaryScoresThePooledStationsWithAnInterval) {
  const std::vector<FssCase> cases = fss_cases();
  std::vector<SeasonCase> season;
  for (const FssCase& c : cases) season.push_back(c.season_case);
  SeasonOptions options;
  options.jobs = 2;
  options.bootstrap = 300;
  options.seed = 5;
  const SeasonPart part = run_season_part(season, options);
  // Through the part's text, as between machines: the sums read back to the bit.
  const SeasonPart read = parse_season_part(season_part_text(part), "part");
  ASSERT_EQ(read.outcomes.size(), part.outcomes.size());
  for (std::size_t k = 0; k < part.outcomes.size(); ++k) {
    const std::vector<FssSums>& a = part.outcomes[k].scores.fss;
    const std::vector<FssSums>& b = read.outcomes[k].scores.fss;
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t r = 0; r < a.size(); ++r) {
      EXPECT_EQ(a[r].radius, b[r].radius);
      EXPECT_EQ(a[r].stations, b[r].stations);
      EXPECT_EQ(a[r].obs_above, b[r].obs_above);
      EXPECT_EQ(a[r].squared_differences, b[r].squared_differences);
      EXPECT_EQ(a[r].fcst_squares, b[r].fcst_squares);
      EXPECT_EQ(a[r].obs_squares, b[r].obs_squares);
    }
  }
  EXPECT_EQ(season_part_text(read), season_part_text(part));

  const SeasonSummary summary = summarize_season(read);
  const GroupSummary& all = summary.groups.back();
  ASSERT_TRUE(all.all);
  ASSERT_EQ(all.fss.size(), 2u);
  EXPECT_EQ(all.fss[0].radius, 0.5f);
  EXPECT_EQ(all.fss[0].cases, 3);
  EXPECT_EQ(all.fss[1].radius, 2.0f);
  EXPECT_EQ(all.fss[1].cases, 4);
  for (const FssGroup& g : all.fss) {
    SCOPED_TRACE(g.radius);
    ASSERT_TRUE(g.scores.fss && g.interval.lo && g.interval.hi);
    EXPECT_NEAR(*g.scores.fss, pooled_fss(cases, g.radius), 1e-12);
    // Not the mean of the cases' scores: the days differ in how much rains.
    double mean = 0.0;
    for (const CaseOutcome& c : read.outcomes) {
      for (const FssSums& f : c.scores.fss) {
        if (f.radius == g.radius) mean += *fss_from(f).fss / static_cast<double>(g.cases);
      }
    }
    EXPECT_GT(std::abs(*g.scores.fss - mean), 1e-9);
    EXPECT_LT(*g.interval.lo, *g.interval.hi);
    EXPECT_LE(*g.interval.lo, *g.scores.fss);
    EXPECT_GE(*g.interval.hi, *g.scores.fss);
  }
  // The summary tables: the score's columns and members, one row a group.
  const SeasonOutputs outputs = season_outputs(read);
  const std::string header = outputs.summary_csv.substr(0, outputs.summary_csv.find('\n'));
  EXPECT_NE(header.find(",fss_r0.5,fss_r0.5_lo,fss_r0.5_hi,fss_r0.5_uniform,fss_r0.5_cases,"
                        "fss_r2,fss_r2_lo,fss_r2_hi,fss_r2_uniform,fss_r2_cases"),
            std::string::npos)
      << header;
  EXPECT_NE(outputs.summary_json.find("\"fss\": [{\"radius\": 0.5, \"cases\": 3, \"value\": "),
            std::string::npos);
  EXPECT_EQ(std::count(outputs.summary_csv.begin(), outputs.summary_csv.end(), '\n'),
            1 + static_cast<long>(summary.groups.size()));
  // cases.csv ends in the case record's columns; the last day has no value at radius 0.5.
  const std::string cases_csv = outputs.cases_csv;
  EXPECT_NE(cases_csv.find(",mean_displacement_km,fss_uniform,fss_r0.5,fss_r2\n"),
            std::string::npos);
  const std::string last_row = cases_csv.substr(cases_csv.rfind('\n', cases_csv.size() - 2) + 1);
  const FssScores day3 = fss_from(read.outcomes[3].scores.fss[0]);
  const std::string ending = "," + score_text(day3.uniform) + ",," + score_text(day3.fss) + "\n";
  ASSERT_GT(last_row.size(), ending.size());
  EXPECT_EQ(last_row.substr(last_row.size() - ending.size()), ending);
  // The same seed gives the same interval.
  EXPECT_EQ(summarize_season(read).groups.back().fss[1].interval.lo, all.fss[1].interval.lo);
}

}  // namespace
}  // namespace rainobj
