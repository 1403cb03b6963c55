// The event scores of a season of sequences: sums and scores from the sums per model and lead,
// failed sequences in no sum, quartiles and means of the pair errors, intervals that draw whole
// sequences and are the same for the same seed.
#include "events/event_season.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using rainobj::EventPair;
using rainobj::SequenceOutcome;

SequenceOutcome outcome(std::int64_t row, const char* model, const char* lead, int hits, int misses,
                        int false_alarms, const std::vector<double>& onsets) {
  SequenceOutcome o;
  o.row = row;
  o.model = model;
  o.lead = lead;
  o.ok = true;
  o.scores.hits = hits;
  o.scores.misses = misses;
  o.scores.false_alarms = false_alarms;
  for (const double onset : onsets) {
    EventPair p;
    p.onset_error_h = onset;
    p.speed_error_kmh = std::numeric_limits<double>::quiet_NaN();  // no speed: no value
    o.pairs.push_back(p);
  }
  return o;
}

TEST(EventSeason, SumsScoresAndErrorsPerModelAndLead) {
  std::vector<SequenceOutcome> outcomes = {
      outcome(0, "A", "12", 2, 1, 0, {1.0, 2.0}),
      outcome(1, "A", "12", 1, 0, 1, {3.0}),
      outcome(2, "A", "36", 0, 2, 2, {}),
      outcome(3, "A", "12", 9, 9, 9, {100.0}),
  };
  outcomes[3].ok = false;  // failed: counted as failed, in no sum
  const auto groups = rainobj::summarize_event_season(outcomes, 200, 7);
  ASSERT_EQ(groups.size(), 3u);  // A 12, A 36, all
  const rainobj::EventGroupSummary& a12 = groups[0];
  EXPECT_EQ(a12.lead, "12");
  EXPECT_EQ(a12.sequences, 2);
  EXPECT_EQ(a12.failed, 1);
  EXPECT_EQ(a12.sums.hits, 3);
  EXPECT_EQ(a12.sums.misses, 1);
  EXPECT_EQ(a12.sums.false_alarms, 1);
  EXPECT_EQ(a12.sums.csi, 3.0 / 5.0);  // from the sums, not the mean of the sequences' CSIs
  EXPECT_EQ(a12.sums.pod, 3.0 / 4.0);
  EXPECT_EQ(a12.sums.far, 1.0 / 4.0);
  const rainobj::EventErrorSummary& onset = a12.errors[0];
  EXPECT_EQ(onset.quartiles.n, 3);
  EXPECT_EQ(onset.quartiles.q1, 1.5);
  EXPECT_EQ(onset.quartiles.median, 2.0);
  EXPECT_EQ(onset.quartiles.q3, 2.5);
  EXPECT_EQ(onset.mean, 2.0);
  EXPECT_EQ(a12.errors[5].quartiles.n, 0);  // speed: NaN in every pair
  EXPECT_FALSE(a12.errors[5].mean);
  // The intervals draw whole sequences: they lie within the sequences' own range.
  ASSERT_TRUE(a12.csi.lo && a12.csi.hi);
  EXPECT_GE(*a12.csi.lo, 0.5);  // the CSIs of the sequences are 2/3 and 1/2
  EXPECT_LE(*a12.csi.hi, 2.0 / 3.0);
  const rainobj::EventGroupSummary& a36 = groups[1];
  EXPECT_EQ(a36.sums.csi, 0.0);
  EXPECT_FALSE(a36.errors[0].quartiles.median);
  const rainobj::EventGroupSummary& all = groups[2];
  EXPECT_TRUE(all.all);
  EXPECT_EQ(all.sums.hits, 3);
  EXPECT_EQ(all.sums.false_alarms, 3);
  EXPECT_EQ(all.failed, 1);

  const std::string csv = rainobj::events_summary_csv(groups);
  EXPECT_EQ(csv, rainobj::events_summary_csv(rainobj::summarize_event_season(outcomes, 200, 7)));
  EXPECT_EQ(csv.substr(0, csv.find('\n')).find("group,model,lead,sequences,failed,event_hits,"),
            0u);
  EXPECT_NE(csv.find("\nmodel_lead,A,12,2,1,3,1,1,0.6,"), std::string::npos) << csv;
  EXPECT_NE(csv.find("\nall,,,3,1,3,3,3,"), std::string::npos) << csv;
  // Without resamples, no intervals.
  EXPECT_FALSE(rainobj::summarize_event_season(outcomes, 0, 7)[0].csi.lo);
}

}  // namespace
