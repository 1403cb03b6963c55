// CASES.csv: the CSV rules, the cases it gives and every refusal, naming the file and line.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "rainobj/rainobj.h"
#include "season/csv_text.h"

namespace rainobj {
namespace {

// A comma, a quote, a line break or a leading blank brings on the quotes, and a quote inside is
// doubled, so say "hi" comes out as "say ""hi""". The empty string stays bare, so an empty cell
// leaves nothing between its commas.
TEST(CsvText, QuotesOnlyWhatNeedsIt) {
  EXPECT_EQ(csv_field("day1"), "day1");
  EXPECT_EQ(csv_field(""), "");
  EXPECT_EQ(csv_field("a,b"), "\"a,b\"");
  EXPECT_EQ(csv_field("say \"hi\""), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(csv_field("two\nlines"), "\"two\nlines\"");
  EXPECT_EQ(csv_field(" padded"), "\" padded\"");
}

TEST(CsvText, ReadsQuotesLineEndsBomAndSkipsBlankLines) {
  const std::vector<CsvRecord> records = parse_csv(
      "\xEF\xBB\xBF"
      "case,obs\r\n\r\n\"a,\"\"b\"\"\",\"x\ny\"\n,\nlast,z",
      "t.csv");
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].cells, (std::vector<std::string>{"case", "obs"}));
  EXPECT_EQ(records[1].line, 3);
  EXPECT_EQ(records[1].cells, (std::vector<std::string>{"a,\"b\"", "x\ny"}));
  EXPECT_EQ(records[2].line, 5);  // a lone comma is a row of two empty cells
  EXPECT_EQ(records[2].cells, (std::vector<std::string>{"", ""}));
  // The text ends without a line break, and its last record must still come out.
  EXPECT_EQ(records[3].cells, (std::vector<std::string>{"last", "z"}));
}

TEST(CsvText, RefusesBrokenQuotes) {
  for (const char* text : {"a,\"open\n", "a,\"closed\"after\n"}) {
    try {
      parse_csv(text, "t.csv");
      ADD_FAILURE() << text;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()).substr(0, 12), "t.csv line 1") << e.what();
    }
  }
}

TEST(SeasonCases, CellsOverTheDefaultsPathsFromTheTablesFolder) {
  CaseInput defaults;
  defaults.settings.threshold = 25.0f;
  defaults.station_list = StationListSource::file("net/sta.dat");
  // The second argument is the name used in messages, the third the folder that the table's
  // relative paths are joined to: obs/1.000 becomes season/obs/1.000, while /abs/1.036 is absolute
  // and stays. An empty cell keeps the default, so d1 has the threshold 25 and d2 its own 60.
  const CasesTable table = parse_cases_csv(
      "case,obs,fcst,stations,model,lead,threshold,merge_rate_obs,missing\n"
      "d1,obs/1.000,/abs/1.036,,ec,36,,,9999\n"
      "d2,obs/2.000,f/2.036,other.dat,gfs,12,60,0.5,\n",
      "season/CASES.csv", "season");
  const std::vector<SeasonCase> cases = season_cases(table, defaults);
  ASSERT_EQ(cases.size(), 2u);
  EXPECT_EQ(cases[0].name, "d1");
  EXPECT_EQ(cases[0].model, "ec");
  EXPECT_EQ(cases[0].lead, "36");
  EXPECT_EQ(cases[0].input.observed.path(), "season/obs/1.000");
  EXPECT_EQ(cases[0].input.forecast.path(), "/abs/1.036");
  EXPECT_EQ(cases[0].input.station_list.path(), "net/sta.dat");  // the command line's, as given
  EXPECT_EQ(cases[0].input.settings.threshold, 25.0f);
  EXPECT_EQ(cases[0].input.settings.missing_value, 9999.0f);
  EXPECT_EQ(cases[1].input.station_list.path(), "season/other.dat");
  EXPECT_EQ(cases[1].input.settings.threshold, 60.0f);
  EXPECT_EQ(cases[1].input.settings.merge_rate_obs, 0.5f);
  // Row d1 set 9999. A value here would mean that one row's settings carry over into the next,
  // instead of each row starting from the defaults.
  EXPECT_FALSE(cases[1].input.settings.missing_value.has_value());
}

TEST(SeasonCases, AnEmptyFileCellTakesTheDefaultOrTheOtherCellOfItsInput) {
  CaseInput defaults;
  ASSERT_EQ(set_case_option(defaults, "fcst", "cmd/f.036"), "");
  const CasesTable table = parse_cases_csv(
      "case,obs,obs_grid,fcst,stations\n"
      "d1,,grids/o.nc,,s.dat\n"  // the observed grid; the command line's forecast
      "d2,o.000,,f.036,s.dat\n",
      "c.csv", "season");
  // Row d1 gives its observation through obs_grid, so its empty obs cell is no error. Row d2 is
  // the other way round: the empty obs_grid must not clear the file named in obs.
  const std::vector<SeasonCase> cases = season_cases(table, defaults);
  ASSERT_EQ(cases.size(), 2u);
  EXPECT_TRUE(cases[0].input.observed.is_grid());
  EXPECT_EQ(cases[0].input.observed.path(), "season/grids/o.nc");
  EXPECT_EQ(cases[0].input.forecast.path(), "cmd/f.036");
  EXPECT_EQ(cases[1].input.observed.path(), "season/o.000");
  EXPECT_TRUE(cases[1].input.observed.is_file());
}

// A cell's list, percentile or forecast threshold over the command line's; an empty cell keeps
// the command line's, a plain amount replaces its list.
TEST(SeasonCases, ThresholdCellsTakeListsPercentilesAndForecastThresholds) {
  CaseInput defaults;
  ASSERT_EQ(set_case_option(defaults, "threshold", "10,25"), "");
  const std::vector<SeasonCase> cases =
      season_cases(parse_cases_csv("case,obs,fcst,threshold,fcst_threshold\n"
                                   "a,o,f,\"5,p95\",match\nb,o,f,,\nc,o,f,30,7\n",
                                   "c.csv"),
                   defaults);
  using Kind = ThresholdSpec::Kind;
  ASSERT_EQ(cases.size(), 3u);
  // The quotes keep the comma inside one cell, which is then split into two thresholds: 5 goes to
  // the amount and 95 to the percentile, with the number that the kind does not use left at 0.
  EXPECT_EQ(
      cases[0].input.thresholds,
      (std::vector<ThresholdSpec>{{Kind::kAmount, 5.0f, 0.0}, {Kind::kPercentile, 0.0f, 95.0}}));
  EXPECT_EQ(cases[0].input.fcst_threshold, (ThresholdSpec{Kind::kMatch, 0.0f, 0.0}));
  EXPECT_EQ(cases[1].input.thresholds, defaults.thresholds);
  EXPECT_FALSE(cases[1].input.fcst_threshold);
  // A single amount goes to settings.threshold and leaves the list empty. If the default list
  // 10,25 stayed, the row would carry two different thresholds at once.
  EXPECT_TRUE(cases[2].input.thresholds.empty());
  EXPECT_EQ(cases[2].input.settings.threshold, 30.0f);
  EXPECT_EQ(cases[2].input.fcst_threshold, (ThresholdSpec{Kind::kAmount, 7.0f, 0.0}));
}

TEST(SeasonCases, Refusals) {
  const struct {
    const char* text;
    const char* message;
  } kCases[] = {
      {"", "c.csv: no header line"},
      {"obs,fcst\na,b\n", "c.csv line 1: no 'case' column"},
      {"case,fcst\nd,b\n", "c.csv line 1: no observed column ('obs' or 'obs_grid')"},
      {"case,obs\nd,b\n", "c.csv line 1: no forecast column ('fcst' or 'fcst_grid')"},
      {"case,obs,fcst,colour\nd,a,b,red\n",
       "c.csv line 1: unknown column 'colour' (case, model, lead or a setting of a case)"},
      {"case,obs,fcst,merge-rate-obs\nd,a,b,0.5\n",
       "c.csv line 1: column 'merge-rate-obs': setting columns are written with underscores "
       "('merge_rate_obs')"},
      {"case,obs,fcst,obs\nd,a,b,c\n", "c.csv line 1: column 'obs' appears twice"},
      {"case,obs,fcst\nd,a,b\nd,a,b\n", "c.csv line 3: case 'd' appears twice"},
      {"case,obs,fcst\n,a,b\n", "c.csv line 2: the case name is empty"},
      {"case,obs,fcst\nx/y,a,b\n",
       "c.csv line 2: the case name holds a slash, so it cannot name a folder"},
      {"case,obs,fcst\n..,a,b\n", "c.csv line 2: the case name is not usable as a folder name"},
      {"case,obs,fcst,radius\nd,a,b,-1\n",
       "c.csv line 2: column 'radius' must not be negative: '-1'"},
      {"case,obs,fcst,min_rate\nd,a,b,2\n",
       "c.csv line 2: column 'min_rate' must lie in (0, 1]: '2'"},
      {"case,obs,fcst\nd,a\n", "c.csv line 2: 2 fields, the header has 3"},
      {"case,obs,fcst,threshold\nd,a,b,10;25\n",
       "c.csv line 2: column 'threshold' is not a number: '10;25' (a list is written with commas "
       "in a quoted cell: \"10,25,50\")"},
      {"case,obs,fcst,fcst_threshold\nd,a,b,p101\n",
       "c.csv line 2: column 'fcst_threshold' is not a percentile from p0 to p100: 'p101'"},
      // An empty file cell without a default: never rainobj's fixed name in the working folder.
      {"case,obs,fcst\nd,a,b\ne,,b\n",
       "c.csv line 3: column 'obs' is empty and no default is given (--obs or --obs-grid)"},
      {"case,obs,fcst_grid\nd,a,\n",
       "c.csv line 2: column 'fcst_grid' is empty and no default is given (--fcst or --fcst-grid)"},
      {"case,obs,obs_grid,fcst\nd,,,b\n",
       "c.csv line 2: column 'obs' is empty and no default is given (--obs or --obs-grid)"},
      {"case,obs,fcst,stations\nd,a,b,\n",
       "c.csv line 2: column 'stations' is empty and no default is given (--stations)"},
  };
  for (const auto& c : kCases) {
    try {
      // CaseInput{} gives no inputs, which is what makes an empty file cell an error here. Parsing
      // the table and building the cases share one try block, so a refusal may come from either
      // step.
      season_cases(parse_cases_csv(c.text, "c.csv"), CaseInput{});
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const std::invalid_argument& e) {
      // The whole message is compared, so a change of wording has to be made in the table above as
      // well.
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

}  // namespace
}  // namespace rainobj
