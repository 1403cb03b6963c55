// A season at several thresholds: each case at each threshold is the case run at that threshold
// alone, the tables carry the threshold columns, the summary groups by threshold, and shards
// merge to the same bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "generated_season.h"
#include "outputs/output_files.h"
#include "rainobj/rainobj.h"
#include "season/csv_text.h"

namespace rainobj {
namespace {

SeasonOptions options(int jobs) {
  SeasonOptions o;
  o.jobs = jobs;
  o.bootstrap = 100;
  o.seed = 5;
  return o;
}

std::vector<SeasonCase> at_thresholds(std::vector<SeasonCase> cases, const std::string& list) {
  for (SeasonCase& c : cases) EXPECT_EQ(set_case_option(c.input, "threshold", list), "");
  return cases;
}

// The rows of a table whose field `column` is `label`, without that field and the next
// `drop - 1`; every row when label is empty.
std::string rows_at(const std::string& table, std::size_t column, std::size_t drop,
                    const std::string& label) {
  std::string out;
  const std::vector<CsvRecord> records = parse_csv(table, "table");
  for (std::size_t r = 0; r < records.size(); ++r) {
    const std::vector<std::string>& cells = records[r].cells;
    if (r > 0 && cells.at(column) != label) continue;
    std::string line;
    for (std::size_t k = 0; k < cells.size(); ++k) {
      if (k >= column && k < column + drop) continue;
      line += (line.empty() && k == 0 ? "" : ",") + csv_field(cells[k]);
    }
    out += line + '\n';
  }
  return out;
}

TEST(SeasonThresholds, EachThresholdsRowsAreThoseOfTheSeasonAtThatThresholdAlone) {
  const std::vector<SeasonCase> cases = generated_cases(6);  // its row 3 fails
  const SeasonOutputs listed = run_season(at_thresholds(cases, "30,50"), options(3));
  EXPECT_EQ(listed.cases_csv.substr(0, 61),
            "case,model,lead,threshold,threshold_obs,threshold_fcst,status");
  EXPECT_EQ(listed.pairs_csv.substr(0, 60),
            "case,model,lead,threshold,threshold_obs,threshold_fcst,pair,");
  EXPECT_EQ(listed.summary_csv.substr(0, 39), "group,model,lead,threshold,cases,failed");
  for (const std::string label : {"30", "50"}) {
    SCOPED_TRACE(label);
    const SeasonOutputs alone = run_season(at_thresholds(cases, label), options(1));
    EXPECT_EQ(rows_at(listed.cases_csv, 3, 3, label), alone.cases_csv);
    EXPECT_EQ(rows_at(listed.pairs_csv, 3, 3, label), alone.pairs_csv);
    EXPECT_EQ(rows_at(listed.summary_csv, 3, 1, label), alone.summary_csv);
    // The threshold's amounts beside its label; the failed case's too, given as amounts.
    EXPECT_NE(listed.cases_csv.find("\n\"case 3, \"\"q\"\"\",regional,12," + label + ',' + label +
                                    ',' + label + ",failed,"),
              std::string::npos);
  }
  EXPECT_NE(listed.summary_json.find("\"lead\": \"36\", \"threshold\": \"30\", \"cases\": 2"),
            std::string::npos);
  EXPECT_NE(listed.summary_json.find("\"lead\": null, \"threshold\": \"50\", \"cases\": 5"),
            std::string::npos);
}

// A percentile and a forecast threshold by frequency: the amounts each side took, and a case of
// one amount in that season named by its amount.
TEST(SeasonThresholds, PercentilesAndMatchedThresholdsNameTheirAmounts) {
  std::vector<SeasonCase> cases = generated_cases(4);
  ASSERT_EQ(set_case_option(cases[0].input, "threshold", "p90"), "");
  ASSERT_EQ(set_case_option(cases[0].input, "fcst_threshold", "match"), "");
  const CaseResult alone = verify_thresholds(cases[0].input).front();
  const SeasonOutputs out = run_season(cases, options(2));
  const std::string expected = "\n\"case 0, \"\"q\"\"\",global,36,p90," +
                               shortest_real(alone.settings.threshold) + ',' +
                               shortest_real(alone.settings.threshold_fcst()) + ",ok,";
  EXPECT_NE(out.cases_csv.find(expected), std::string::npos) << out.cases_csv;
  EXPECT_NE(out.cases_csv.find("\n\"case 1, \"\"q\"\"\",regional,36,50,50,50,ok,"),
            std::string::npos);
  EXPECT_NE(alone.settings.threshold, alone.settings.threshold_fcst());
}

TEST(SeasonThresholds, ShardsMergeToTheSingleRunBytes) {
  const std::vector<SeasonCase> cases = at_thresholds(generated_cases(7), "20,p80,50");
  const SeasonOutputs whole = run_season(cases, options(4));
  for (const int shards : {2, 3}) {
    SCOPED_TRACE(shards);
    std::vector<SeasonPart> parts;
    for (int k = 0; k < shards; ++k) {
      SeasonOptions o = options(2);
      o.shard = k;
      o.shards = shards;
      const SeasonPart part = run_season_part(cases, o);
      parts.push_back(parse_season_part(season_part_text(part), "part"));
      EXPECT_EQ(season_part_text(parts.back()), season_part_text(part));
    }
    const SeasonOutputs merged = season_outputs(merge_season_parts(std::move(parts)));
    EXPECT_EQ(merged.cases_csv, whole.cases_csv);
    EXPECT_EQ(merged.pairs_csv, whole.pairs_csv);
    EXPECT_EQ(merged.summary_csv, whole.summary_csv);
    EXPECT_EQ(merged.summary_json, whole.summary_json);
    EXPECT_EQ(merged.report_html, whole.report_html);
  }
  // Amounts by size, then percentiles: 20, 50, p80 for each model and lead.
  EXPECT_NE(whole.summary_csv.find("model_lead,global,12,20,"), std::string::npos);
  const std::size_t at20 = whole.summary_csv.find("all,,,20,");
  const std::size_t at50 = whole.summary_csv.find("all,,,50,");
  const std::size_t at80 = whole.summary_csv.find("all,,,p80,");
  EXPECT_LT(at20, at50);
  EXPECT_LT(at50, at80);
  EXPECT_NE(at80, std::string::npos);
}

}  // namespace
}  // namespace rainobj
