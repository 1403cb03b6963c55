// Station contingency and object scores against hand-computed values: every formula, every
// empty denominator, and the case record as verify_case and the CSV and JSON give it.
#include "scores/case_scores.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "outputs/score_table.h"
#include "rainobj/rainobj.h"
#include "support/scratch_folder.h"

namespace rainobj {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Ids 1-7 and 0 are compared; 8 (missing on obs), 9 (NaN), 12 (infinite forecast), 10 (obs
// only), 11 (forecast only) and the NaN id are left out; the second records of 1 and 3 do not
// count; -0 is station 0.
//   a: 1 (60, 70), 2 (80, 55), 0 (60, 60)    b: 3 (10, 60)
//   c: 4 (70, 20), 5 (51, 50: not above 50)  d: 6 (0, 0), 7 (5, 30)
const std::vector<StationValue> kObserved = {{1, 60}, {2, 80},    {3, 10},   {4, 70},   {5, 51},
                                             {6, 0},  {7, 5},     {8, 9999}, {9, kNaN}, {10, 60},
                                             {1, 0},  {0.0f, 60}, {12, 70},  {kNaN, 60}};
const std::vector<StationValue> kForecast = {{1, 70},  {2, 55},     {3, 60},    {3, 0},    {4, 20},
                                             {5, 50},  {6, 0},      {7, 30},    {8, 60},   {9, 70},
                                             {11, 90}, {-0.0f, 60}, {12, kInf}, {kNaN, 60}};

Settings with_missing() {
  Settings s;
  s.missing_value = 9999.0f;
  return s;
}

TEST(StationContingency, CountsTheFirstRecordOfStationsOnBothSides) {
  ScoreCounts n;
  count_station_contingency(kObserved, kForecast, with_missing(), n);
  EXPECT_EQ(n.a, 3);
  EXPECT_EQ(n.b, 1);
  EXPECT_EQ(n.c, 2);
  EXPECT_EQ(n.d, 2);
}

TEST(StationContingency, WithoutMissingValueTheMarkIsRain) {
  // 8 (9999, 60) becomes a hit.
  ScoreCounts n;
  count_station_contingency(kObserved, kForecast, Settings{}, n);
  EXPECT_EQ(n.a, 4);
  EXPECT_EQ(n.b + n.c + n.d, 5);
}

TEST(Scores, EveryFormulaByHand) {
  ScoreCounts n;
  n.a = 3, n.b = 1, n.c = 2, n.d = 2;
  n.hits = 2, n.misses = 1, n.false_alarms = 3;
  n.obs_kept = 20, n.fcst_kept = 30, n.obs_matched = 15, n.fcst_matched = 18;
  const Scores s = scores_from(n);
  EXPECT_DOUBLE_EQ(*s.ts, 0.5);         // 3 / 6
  EXPECT_DOUBLE_EQ(*s.ets, 1.0 / 7.0);  // ar = 4 * 5 / 8 = 2.5; 0.5 / 3.5
  EXPECT_DOUBLE_EQ(*s.pod, 0.6);        // 3 / 5
  EXPECT_DOUBLE_EQ(*s.far, 0.25);       // 1 / 4
  EXPECT_DOUBLE_EQ(*s.bias, 0.8);       // 4 / 5
  EXPECT_DOUBLE_EQ(*s.object_pod, 2.0 / 3.0);
  EXPECT_DOUBLE_EQ(*s.object_far, 0.6);  // 3 / 5
  EXPECT_DOUBLE_EQ(*s.object_csi, 1.0 / 3.0);
  EXPECT_DOUBLE_EQ(*s.object_bias, 5.0 / 3.0);
  EXPECT_DOUBLE_EQ(*s.weighted_pod, 0.75);  // 15 / 20
  EXPECT_DOUBLE_EQ(*s.weighted_far, 0.4);   // (30 - 18) / 30
  EXPECT_DOUBLE_EQ(*s.weighted_csi, 0.66);  // 33 / 50
  EXPECT_DOUBLE_EQ(*s.weighted_bias, 1.5);  // 30 / 20
}

TEST(Scores, EmptyDenominatorsHaveNoValue) {
  const Scores none = scores_from(ScoreCounts{});
  for (const ScoreColumn& column : score_only_columns()) {
    EXPECT_FALSE((none.*column.score).has_value()) << column.name;
  }
  // Only d: everything but the chance hits has a zero denominator, and ETS's is a + b + c - 0.
  ScoreCounts only_d;
  only_d.d = 4;
  only_d.false_alarms = 2;
  only_d.fcst_kept = 7;
  const Scores s = scores_from(only_d);
  EXPECT_FALSE(s.ts || s.ets || s.pod || s.far || s.bias);
  EXPECT_FALSE(s.object_pod || s.object_bias || s.weighted_pod || s.weighted_bias);
  EXPECT_DOUBLE_EQ(*s.object_far, 1.0);
  EXPECT_DOUBLE_EQ(*s.object_csi, 0.0);
  EXPECT_DOUBLE_EQ(*s.weighted_far, 1.0);
  EXPECT_DOUBLE_EQ(*s.weighted_csi, 0.0);
  // Everything forecast and observed: ar = a + b + c, so ETS has no value while TS is 1.
  ScoreCounts all_a;
  all_a.a = 5;
  const Scores perfect = scores_from(all_a);
  EXPECT_DOUBLE_EQ(*perfect.ts, 1.0);
  EXPECT_FALSE(perfect.ets);
}

// Two heavy stations close together on each side (one object each, one pair), one station only
// the observation rains at, one only the forecast; the forecast's records come from a file.
TEST(CaseRecord, VerifyCaseFillsTheScoresFromEveryRecordRead) {
  testing::ScratchFolder folder;
  const std::vector<StationRecord> observed = {{1, 115.0f, 30.0f, 0, 60},
                                               {2, 115.1f, 30.0f, 0, 70},
                                               {3, 100.0f, 40.0f, 0, 80},
                                               {4, 90.0f, 35.0f, 0, 1},
                                               {5, 91.0f, 35.0f, 0, 2}};
  folder.write("fcst.036",
               "h\nh\nh\nh\nh\n"
               "1 115.0 30.0 0 65\n2 115.1 30.0 0 66\n3 100.0 40.0 0 5\n"
               "4 90.0 35.0 0 3\n5 80.0 20.0 0 90\n");
  CaseInput input;
  input.observed = StationSource::records(observed, "obs");
  input.forecast = StationSource::file(folder.file("fcst.036"));
  input.station_list = StationListSource::stations({});
  const CaseResult result = verify_case(input);
  const ScoreCounts& n = result.scores.counts;
  EXPECT_EQ(n.a, 2);
  EXPECT_EQ(n.b, 1);  // station 5
  EXPECT_EQ(n.c, 1);  // station 3
  EXPECT_EQ(n.d, 1);  // station 4
  EXPECT_EQ(n.obs_kept, 3);
  EXPECT_EQ(n.fcst_kept, 3);
  EXPECT_EQ(n.obs_objects, result.observed.objects_identified);
  EXPECT_EQ(n.hits, result.npair);
  EXPECT_EQ(n.misses, result.observed.objects_matched - result.npair);
  EXPECT_EQ(n.false_alarms, result.forecast.objects_matched - result.npair);
  ASSERT_EQ(result.npair, 1);
  EXPECT_EQ(n.obs_matched, result.pairs[0].obs_stations);
  EXPECT_DOUBLE_EQ(*result.scores.scores.ts, 0.5);

  // The record in the tables: counts as integers, a score without a value empty or null.
  const std::string csv = case_csv(result);
  EXPECT_EQ(csv.substr(0, csv.find('\n')), score_csv_header());
  EXPECT_EQ(csv.substr(0, 26), "obs_kept,fcst_kept,a,b,c,d");
  EXPECT_NE(csv.find("\n3,3,2,1,1,1,0.5,"), std::string::npos) << csv;
  EXPECT_NE(pairs_json(result, ".")
                .find("\"case\": {\"obs_kept\": 3, \"fcst_kept\": 3, \"a\": 2, "
                      "\"b\": 1, \"c\": 1, \"d\": 1, \"ts\": 0.5,"),
            std::string::npos);
}

TEST(CaseRecord, FractionsSkillColumnsOnlyWithRadii) {
  // Radius 0.5 joins stations 1 and 2 alone: Po = 1, 1, 1, 0, 0 and Pf = 1, 1, 0, 0, 1, so
  // FSS = 1 - 2 / 6. Radius 1 joins 4 and 5 too (exactly 1 apart): Pf = 1, 1, 0, 1/2, 1/2,
  // FSS = 1 - 1.5 / 5.5. Three of five observed above: the reference is 0.8 at every radius.
  const std::vector<StationRecord> observed = {{1, 115.0f, 30.0f, 0, 60},
                                               {2, 115.1f, 30.0f, 0, 70},
                                               {3, 100.0f, 40.0f, 0, 80},
                                               {4, 90.0f, 35.0f, 0, 1},
                                               {5, 91.0f, 35.0f, 0, 2}};
  const std::vector<StationRecord> forecast = {
      {1, 0, 0, 0, 65}, {2, 0, 0, 0, 66}, {3, 0, 0, 0, 5}, {4, 0, 0, 0, 3}, {5, 0, 0, 0, 90}};
  CaseInput input;
  input.observed = StationSource::records(observed, "obs");
  input.forecast = StationSource::records(forecast, "fcst");
  input.station_list = StationListSource::stations({});
  const CaseResult plain = verify_case(input);
  input.settings.fss_radii = {0.5f, 1.0f};
  const CaseResult result = verify_case(input);

  const std::string csv = case_csv(result);
  EXPECT_EQ(csv, score_csv_header() + ",fss_uniform,fss_r0.5,fss_r1\n" +
                     score_csv_row(result.scores) + ",0.8," + score_text(1.0 - 2.0 / 6.0) + "," +
                     score_text(1.0 - 1.5 / 5.5) + "\n");
  const std::string json = pairs_json(result, ".");
  EXPECT_NE(json.find("\"fss_radius\": [0.5, 1]}"), std::string::npos) << json;
  EXPECT_NE(json.find("\"fss_uniform\": 0.8, \"fss\": [{\"radius\": 0.5, \"fss\": " +
                      score_text(1.0 - 2.0 / 6.0) +
                      ", \"stations\": 5, \"obs_above\": 3, "
                      "\"squared_differences\": 2, \"fcst_squares\": 3, \"obs_squares\": 3}"),
            std::string::npos)
      << json;
  // Without radii the record is the one it always was.
  EXPECT_EQ(case_csv(plain), score_csv_header() + "\n" + score_csv_row(plain.scores) + "\n");
  EXPECT_EQ(pairs_json(plain, ".").find("fss"), std::string::npos);
}

TEST(CaseRecord, NoValueIsEmptyInCsvAndNullInJson) {
  CaseResult result;  // nothing kept, nothing compared
  EXPECT_EQ(case_csv(result), score_csv_header() + "\n0,0,0,0,0,0,,,,,,0,0,0,0,0,,,,,0,0,,,,\n");
  EXPECT_NE(pairs_json(result, ".").find("\"ts\": null, \"ets\": null"), std::string::npos);
}

}  // namespace
}  // namespace rainobj
