// The matcher as a setting of the run: whole cases verified with --matcher single-stage give
// the literal single-stage matcher's tables, applied to the run's own identified objects, and
// scores that count what it paired.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "common/station_table.h"
#include "literal/literal_matching.h"
#include "rainobj/rainobj.h"
#include "sample_generator/sample_generator.h"

namespace rainobj {
namespace {

// The row count must equal nrow before any row is read. Rows are compared in order, a's 0-based
// index r - 1 against b's 1-based row r, so the same rows in another order fail.
bool same_rows(const std::vector<ObjectStation>& a, const StationTable& b, int nrow) {
  if (static_cast<int>(a.size()) != nrow) return false;
  for (int r = 1; r <= nrow; ++r) {
    const ObjectStation& s = a[static_cast<std::size_t>(r - 1)];
    const float row[] = {s.station_id, s.lon, s.lat, s.object_no, s.precip};
    for (int c = 0; c < kStationColumns; ++c) {
      // Comparing bit patterns is stricter than ==: 0.0f and -0.0f differ here, while a NaN equals
      // a NaN of the same bits.
      if (std::bit_cast<std::uint32_t>(row[c]) !=
          std::bit_cast<std::uint32_t>(b.row(r)[static_cast<std::size_t>(c)]))
        return false;
    }
  }
  return true;
}

// Takes the highest object number as the count, which holds only while objects are numbered 1, 2,
// 3 and so on without a gap. No rows give 0.
int objects_of(const std::vector<ObjectStation>& rows) {
  float most = 0.0f;
  for (const ObjectStation& s : rows) most = std::max(most, s.object_no);
  return static_cast<int>(most);
}

// Builds the input that verify_case takes from a generated sample case, converting the generator's
// own record types field by field. The settings keep their defaults, so a caller selects the
// matcher afterwards.
CaseInput generated_input(sample::RainPattern pattern, std::uint32_t seed, int kept) {
  sample::CaseOptions options;
  options.seed = seed;
  options.kept_target = kept;
  options.pattern = pattern;
  const sample::Case c = sample::generate_case(options);
  const auto records = [](const std::vector<sample::StationRecord>& from) {
    std::vector<StationRecord> out;
    for (const sample::StationRecord& r : from)
      out.push_back({static_cast<float>(r.id), r.lon, r.lat, r.altitude, r.value});
    return out;
  };
  std::vector<ListStation> list;
  for (const sample::ListStation& s : c.network) {
    list.push_back({static_cast<float>(s.id), degrees_minutes(static_cast<float>(s.lon_dddmm)),
                    degrees_minutes(static_cast<float>(s.lat_ddmm))});
  }
  CaseInput input;
  input.observed = StationSource::records(records(c.observed), "obs");
  input.forecast = StationSource::records(records(c.forecast), "fcst");
  input.station_list = StationListSource::stations(std::move(list), "network");
  return input;
}

// The run's identified objects go through the literal matcher, and the expected scores are then
// counted from the tables it leaves, independently of the run's own scoring.
TEST(MatcherSetting, SingleStageRunsGiveTheLiteralTablesAndCountWhatWasPaired) {
  struct Generated {
    sample::RainPattern pattern;
    std::uint32_t seed;
    int kept;
  };
  int gaps = 0;  // observed objects before the last match that found no group
  for (const Generated& g : {Generated{sample::RainPattern::events, 3, 300},
                             Generated{sample::RainPattern::scattered, 1, 400},
                             Generated{sample::RainPattern::scattered, 2, 400},
                             Generated{sample::RainPattern::events, 8, 1000}}) {
    SCOPED_TRACE(::testing::Message() << "seed " << g.seed);
    CaseInput input = generated_input(g.pattern, g.seed, g.kept);
    // An empty string means the option was accepted; other text is the error message.
    ASSERT_EQ(set_case_option(input, "matcher", "single-stage"), "");
    const CaseResult result = verify_case(input);

    // The matcher's literal form on the identified objects the run wrote.
    const std::vector<ObjectStation>& com_ob = result.observed.identified;
    const std::vector<ObjectStation>& com_ec = result.forecast.identified;
    // The matcher rewrites tables and counts in place, so it gets tables and counts of its own.
    StationTable ob = station_table(com_ob), ec = station_table(com_ec);
    int nrow_ob = static_cast<int>(com_ob.size()), nrow_ec = static_cast<int>(com_ec.size());
    int nobj_ob = objects_of(com_ob), nobj_ec = objects_of(com_ec), npair = 0;
    // This must be checked before the call below, which may change nobj_ob.
    ASSERT_EQ(nobj_ob, result.observed.objects_identified);
    literal::OB_MAT1(input.settings.min_rate, input.settings.radius, npair, nobj_ob, nrow_ob, ob,
                     nobj_ec, nrow_ec, ec);
    // More than 1 is asked because this matcher also leaves npair at 1 when nothing matched, as
    // NoMatchIsNoHit shows.
    ASSERT_GT(npair, 1);
    EXPECT_EQ(result.npair, npair);
    EXPECT_TRUE(same_rows(result.observed.matched, ob, nrow_ob));
    EXPECT_TRUE(same_rows(result.forecast.matched, ec, nrow_ec));

    // Hits: observed objects up to the last match with forecast rows of their number.
    std::vector<int> fcst_rows(static_cast<std::size_t>(npair) + 1, 0), obs_rows = fcst_rows;
    // Slot k counts the rows numbered k. Numbers above npair are skipped since the vector ends
    // there: with npair 4 it has slots 0 to 4, and a row numbered 6 would fall outside.
    for (int r = 1; r <= nrow_ec; ++r)
      if (ec.object_no(r) <= static_cast<float>(npair))
        ++fcst_rows[static_cast<std::size_t>(ec.object_no(r))];
    for (int r = 1; r <= nrow_ob; ++r)
      if (ob.object_no(r) <= static_cast<float>(npair))
        ++obs_rows[static_cast<std::size_t>(ob.object_no(r))];
    std::int64_t hits = 0, obs_matched = 0, fcst_matched = 0;
    for (int k = 1; k <= npair; ++k) {
      const std::size_t i = static_cast<std::size_t>(k);
      ASSERT_EQ(result.pairs[i - 1].fcst_stations, fcst_rows[i]);
      // An observed object without forecast rows keeps its number and its entry in pairs but is no
      // hit, and its stations are left out of obs_matched. With npair 5 and number 3 empty, hits
      // is 4.
      if (fcst_rows[i] == 0) {
        ++gaps;
        continue;
      }
      ++hits;
      obs_matched += obs_rows[i];
      fcst_matched += fcst_rows[i];
    }
    const ScoreCounts& n = result.scores.counts;
    EXPECT_EQ(n.hits, hits);
    // Gaps count as misses, together with the observed objects numbered above npair: 9 identified
    // objects and 4 hits give 5 misses.
    EXPECT_EQ(n.misses, result.observed.objects_identified - hits);
    EXPECT_EQ(n.false_alarms, nobj_ec);  // the forecast objects left in the pool
    // A matched group counts as one object however many forecast objects it joined, so 6 left in
    // the pool and 4 hits give 10.
    EXPECT_EQ(result.forecast.objects_matched, nobj_ec + hits);
    EXPECT_EQ(n.obs_matched, obs_matched);
    EXPECT_EQ(n.fcst_matched, fcst_matched);
  }
  // Without a gap, hits would equal npair and scoring that simply used npair would pass unnoticed.
  EXPECT_GT(gaps, 0) << "the cases should hold unmatched observed objects before a match";
}

// Each side is three stations 0.1 degrees apart, forming one object, and the two sides lie 20
// degrees apart.
TEST(MatcherSetting, NoMatchIsNoHit) {
  // Rain far apart: the single-stage matcher leaves npair at 1 with no forecast row numbered 1.
  const auto records = [](float lon) {
    std::vector<StationRecord> r;
    for (int k = 0; k < 3; ++k)
      r.push_back({static_cast<float>(k + 1), lon + 0.1f * k, 30.0f, 0.0f, 80.0f});
    return r;
  };
  CaseInput input;
  input.observed = StationSource::records(records(100.0f));
  input.forecast = StationSource::records(records(120.0f));
  input.settings.forecast_grid_code = 1;
  input.settings.observed_grid_code = 1;
  ASSERT_EQ(set_case_option(input, "matcher", "single-stage"), "");
  const CaseResult single = verify_case(input);
  EXPECT_EQ(single.npair, 1);
  EXPECT_EQ(single.pairs.at(0).fcst_stations, 0);
  // The hit count must come from the forecast rows, not from npair, which is 1 here.
  EXPECT_EQ(single.scores.counts.hits, 0);
  EXPECT_EQ(single.scores.counts.misses, 1);
  EXPECT_EQ(single.scores.counts.false_alarms, 1);
  EXPECT_EQ(single.scores.counts.obs_matched, 0);

  // Only the matcher changes. The two-stage one reports npair 0 for the same situation, yet misses
  // and false alarms must come out the same.
  input.settings.matcher = Matcher::kTwoStage;
  const CaseResult two = verify_case(input);
  EXPECT_EQ(two.npair, 0);
  EXPECT_EQ(two.scores.counts.misses, 1);
  EXPECT_EQ(two.scores.counts.false_alarms, 1);
}

TEST(MatcherSetting, NamedByTheOptionTableAndInTheJsonOnlyWhenNotTheDefault) {
  CaseInput input;
  EXPECT_EQ(input.settings.matcher, Matcher::kTwoStage);
  EXPECT_EQ(set_case_option(input, "matcher", "single-stage"), "");
  EXPECT_EQ(input.settings.matcher, Matcher::kSingleStage);
  EXPECT_EQ(set_case_option(input, "matcher", "two-stage"), "");
  EXPECT_EQ(input.settings.matcher, Matcher::kTwoStage);
  // A rejected value is quoted in the message, and the setting chosen before it stays, as the
  // check after the empty value confirms.
  EXPECT_EQ(set_case_option(input, "matcher", "greedy"),
            "must be two-stage or single-stage: 'greedy'");
  EXPECT_EQ(set_case_option(input, "matcher", ""), "must be two-stage or single-stage: ''");
  EXPECT_EQ(input.settings.matcher, Matcher::kTwoStage);

  // The JSON takes the matcher from the result's own settings, so a default-constructed result is
  // enough here.
  CaseResult result;
  const std::string two = pairs_json(result, ".");
  EXPECT_EQ(two.find("matcher"), std::string::npos);
  // The settings object must close right after forecast_grid_code, so output for the default
  // matcher carries no trace of the option. For single-stage, the matcher key follows as the last
  // one.
  EXPECT_NE(two.find("\"forecast_grid_code\": 0},\n"), std::string::npos);
  result.settings.matcher = Matcher::kSingleStage;
  EXPECT_NE(
      pairs_json(result, ".").find("\"forecast_grid_code\": 0, \"matcher\": \"single-stage\"},\n"),
      std::string::npos);
}

}  // namespace
}  // namespace rainobj
