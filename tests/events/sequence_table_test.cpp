// SEQUENCE.csv: valid times, the rows in time order, file names from the table's folder, and
// the messages that name the file, the line and the column.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "rainobj/events.h"

namespace {

using rainobj::parse_sequence_csv;
using rainobj::parse_valid_time;
using rainobj::valid_time_text;

// Times count in minutes from 1970-01-01T00, so 06:30 on day 19924 is 19924 * 1440 + 390. A
// refused text yields an empty result, which tests false and equals no number.
TEST(ValidTime, ReadsTheIsoFormsAndRefusesTheRest) {
  const std::int64_t day = 24 * 60;
  // 2024-07-20 is day 19924 after 1970-01-01.
  EXPECT_EQ(parse_valid_time("2024-07-20T06"), 19924 * day + 6 * 60);
  EXPECT_EQ(parse_valid_time("2024-07-20T06:30"), 19924 * day + 6 * 60 + 30);
  // A space may stand for the T, and seconds of 00 and a closing Z are accepted without changing
  // the minute.
  EXPECT_EQ(parse_valid_time("2024-07-20 06:30:00Z"), 19924 * day + 6 * 60 + 30);
  EXPECT_EQ(parse_valid_time("1970-01-01T00"), 0);
  // Times before 1970 count downwards: one hour before the start is -60.
  EXPECT_EQ(parse_valid_time("1969-12-31T23"), -60);
  EXPECT_TRUE(parse_valid_time("2024-02-29T00"));
  // Each text breaks a rule: a leap day in a common year, hour 24, a one-digit hour, month 13,
  // minute 60, seconds other than 00, no hour, no dashes, an offset other than Z, nothing at all.
  for (const char* bad :
       {"2023-02-29T00", "2024-07-20T24", "2024-07-20T6", "2024-13-01T00", "2024-07-20T06:60",
        "2024-07-20T06:00:30", "2024-07-20", "20240720T06", "2024-07-20T06+08", ""}) {
    EXPECT_FALSE(parse_valid_time(bad)) << bad;
  }
  // These come back unchanged because the text form drops minutes of zero: T06, not T06:00. 2000
  // is a leap year and 2100 is not, so both century rules are crossed.
  for (const char* text :
       {"2024-07-20T06", "2024-07-20T06:30", "1969-12-31T23", "2000-02-29T12", "2100-03-01T00"}) {
    EXPECT_EQ(valid_time_text(*parse_valid_time(text)), text);
  }
}

TEST(SequenceTable, SortsTheRowsByTimeAndTakesFileNamesFromItsFolder) {
  const rainobj::Sequence s = parse_sequence_csv(
      "time,obs,fcst,threshold\n"
      "2024-07-20T08,o8.000,f8.036,\n"
      "2024-07-20T06,o6.000,/abs/f6.036,10\n",
      "days/SEQUENCE.csv", "days", rainobj::CaseInput{});
  // Fatal on a mismatch, since the lines below index both steps.
  ASSERT_EQ(s.steps.size(), 2u);
  EXPECT_EQ(valid_time_text(s.steps[0].time), "2024-07-20T06");
  EXPECT_EQ(s.steps[0].line, 3);
  EXPECT_EQ(s.steps[0].input.observed.path(), std::filesystem::path("days/o6.000"));
  EXPECT_EQ(s.steps[0].input.forecast.path(), std::filesystem::path("/abs/f6.036"));
  EXPECT_EQ(s.steps[0].input.settings.threshold, 10.0f);
  EXPECT_EQ(s.steps[1].input.settings.threshold, 50.0f);  // empty cell: the default
}

TEST(SequenceTable, NamesTheFileLineAndColumnOfWhatItRefuses) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"obs,fcst\na,b\n", "S.csv line 1: no 'time' column"},
      {"time,obs,fcst,case\n2024-07-20T06,a,b,c\n",
       "S.csv line 1: unknown column 'case' (time or a setting of a case)"},
      {"time,obs,fcst,colour\n2024-07-20T06,a,b,c\n",
       "S.csv line 1: unknown column 'colour' (time or a setting of a case)"},
      {"time,obs\n2024-07-20T06,a\n", "S.csv line 1: no forecast column ('fcst' or 'fcst_grid')"},
      {"time,obs,fcst\n2024-07-20T25,a,b\n",
       "S.csv line 2: column 'time' is not a time like 2024-07-20T06: '2024-07-20T25'"},
      {"time,obs,fcst\n2024-07-20T06,a,b\n2024-07-20T06:00,c,d\n",
       "S.csv line 3: time 2024-07-20T06 appears twice (also line 2)"},
      {"time,obs,fcst,threshold\n2024-07-20T06,a,b,x\n", "S.csv line 2: column 'threshold' "},
      {"time,obs,fcst\n2024-07-20T06,,b\n", "S.csv line 2: column 'obs' is empty"},
      {"time,obs,fcst,threshold\n2024-07-20T06,a,b,p95\n2024-07-20T07,a,b,\"10,p95\"\n",
       "S.csv line 3: column 'threshold' takes one threshold per time (no list)"},
      {"time,obs,fcst\n", "S.csv: no time"},
  };
  for (const Case& c : cases) {
    try {
      (void)parse_sequence_csv(c.text, "S.csv", "", rainobj::CaseInput{});
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const std::invalid_argument& e) {
      // Only the start of the message is compared, so an entry may stop early, as the one for
      // threshold x does.
      EXPECT_EQ(std::string(e.what()).substr(0, std::string(c.message).size()), c.message)
          << e.what();
    }
  }
}

// A season row's threshold list (or --threshold) is the default of every time: a time whose own
// cell gives one value runs at it, and one without is refused, the message naming the list.
TEST(SequenceTable, ADefaultThresholdListNeedsEachTimeItsOwnValue) {
  rainobj::CaseInput defaults;
  defaults.thresholds = {{rainobj::ThresholdSpec::Kind::kAmount, 30.0f, 0.0},
                         {rainobj::ThresholdSpec::Kind::kPercentile, 0.0f, 95.0}};
  const rainobj::Sequence s =
      parse_sequence_csv("time,obs,fcst,threshold\n2024-07-20T06,a,b,10\n2024-07-20T07,a,b,p90\n",
                         "S.csv", "", defaults);
  ASSERT_EQ(s.steps.size(), 2u);
  // The row's own value must replace the default list of two, not join it.
  EXPECT_LE(s.steps[0].input.thresholds.size(), 1u);
  EXPECT_LE(s.steps[1].input.thresholds.size(), 1u);
  EXPECT_EQ(s.steps[0].input.settings.threshold, 10.0f);
  // The first text lacks the column; in the second, the value at 06 does not help the empty cell
  // at 07.
  for (const char* text : {"time,obs,fcst\n2024-07-20T06,a,b\n",
                           "time,obs,fcst,threshold\n2024-07-20T06,a,b,10\n2024-07-20T07,a,b,\n"}) {
    try {
      (void)parse_sequence_csv(text, "S.csv", "", defaults);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(
                    "a time runs at one threshold, and its default is the list 30,p95"),
                std::string::npos)
          << e.what();
    }
  }
}

}  // namespace
