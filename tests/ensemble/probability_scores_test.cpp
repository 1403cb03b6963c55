// The probability scores on fixtures counted by hand, and the names of members.
#include "ensemble/probability_scores.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using rainobj::EnsembleScores;
using rainobj::StationEnsemble;

// Three members at six stations, threshold 50 on both sides. Per station: members above, observed
// above, members below the observation:
//   s1 obs 60: 70 80 40 -> 2, yes, 1     s4 obs  0:  1  2  3 -> 0, no, 0
//   s2 obs 10:  0 55  5 -> 1, no, 2      s5 obs 70: 10 20 30 -> 0, yes, 3
//   s3 obs 90: 95 99 91 -> 3, yes, 0     s6 obs 20: 60 61 62 -> 3, no, 0
const std::vector<float> kObs = {60, 10, 90, 0, 70, 20};
const std::vector<float> kValues = {70, 80, 40, 0,  55, 5,  95, 99, 91,
                                    1,  2,  3,  10, 20, 30, 60, 61, 62};
const std::vector<float> kThresholds = {50, 50, 50};

TEST(ProbabilityScores, HandCountOfSixStations) {
  const EnsembleScores s = rainobj::probability_scores({3, kObs, kValues, 50.0f, kThresholds}, 7);
  EXPECT_EQ(s.stations, 6);
  EXPECT_EQ(s.obs_above, 3);
  // Bins 0, 1/3, 2/3, 1: {s4, s5}, {s2}, {s1}, {s3, s6}.
  ASSERT_EQ(s.reliability.size(), 4u);
  const std::vector<std::pair<std::int64_t, std::int64_t>> bins = {{2, 1}, {1, 0}, {1, 1}, {2, 1}};
  for (std::size_t k = 0; k < bins.size(); ++k) {
    EXPECT_EQ(s.reliability[k].forecasts, bins[k].first) << "bin " << k;
    EXPECT_EQ(s.reliability[k].observed, bins[k].second) << "bin " << k;
  }
  // At least 1, 2, 3 members: hits and false alarms.
  ASSERT_EQ(s.roc.size(), 3u);
  const std::vector<std::pair<std::int64_t, std::int64_t>> roc = {{2, 2}, {2, 1}, {1, 1}};
  for (std::size_t k = 0; k < roc.size(); ++k) {
    EXPECT_EQ(s.roc[k].members_above, static_cast<int>(k) + 1);
    EXPECT_EQ(s.roc[k].hits, roc[k].first) << "at least " << k + 1;
    EXPECT_EQ(s.roc[k].false_alarms, roc[k].second) << "at least " << k + 1;
  }
  // Squared errors 1/9, 1/9, 0, 0, 1, 1 over six; reliability (1 + 2/9) / 6, resolution 1/12,
  // uncertainty 1/4; points (1/3, 1/3), (1/3, 2/3), (2/3, 2/3) between (0, 0) and (1, 1).
  EXPECT_DOUBLE_EQ(*s.brier, 10.0 / 27.0);
  EXPECT_DOUBLE_EQ(*s.brier_reliability, 11.0 / 54.0);
  EXPECT_DOUBLE_EQ(*s.brier_resolution, 1.0 / 12.0);
  EXPECT_DOUBLE_EQ(*s.brier_uncertainty, 0.25);
  EXPECT_DOUBLE_EQ(*s.bss, -13.0 / 27.0);
  EXPECT_DOUBLE_EQ(*s.roc_area, 5.0 / 9.0);
  EXPECT_EQ(s.rank_histogram, (std::vector<std::int64_t>{3, 1, 1, 1}));
}

TEST(ProbabilityScores, NoEventsLeaveSkillAndRocWithoutValue) {
  const std::vector<float> obs = {0, 0};
  const std::vector<float> values = {60, 0, 0, 0};
  const std::vector<float> thresholds = {50, 50};
  const EnsembleScores s = rainobj::probability_scores({2, obs, values, 50.0f, thresholds}, 1);
  EXPECT_DOUBLE_EQ(*s.brier, 0.125);
  EXPECT_DOUBLE_EQ(*s.brier_uncertainty, 0.0);
  EXPECT_FALSE(s.bss.has_value());
  EXPECT_FALSE(s.roc_area.has_value());
  const EnsembleScores none = rainobj::probability_scores({2, {}, {}, 50.0f, thresholds}, 1);
  EXPECT_FALSE(none.brier.has_value());
  EXPECT_EQ(none.reliability.size(), 3u);
}

// Ties between the observation and members are split at random: a station where all agree takes
// every rank alike, and the draws follow the seed.
TEST(ProbabilityScores, TiesSplitEvenlyBySeed) {
  const int stations = 3000;
  const std::vector<float> obs(stations, 0.0f);
  const std::vector<float> values(2 * stations, 0.0f);
  const std::vector<float> thresholds = {50, 50};
  const auto histogram = [&](std::uint64_t seed) {
    return rainobj::probability_scores({2, obs, values, 50.0f, thresholds}, seed).rank_histogram;
  };
  const std::vector<std::int64_t> first = histogram(1);
  ASSERT_EQ(first.size(), 3u);
  for (const std::int64_t n : first) {
    EXPECT_GT(n, 850);  // 1000 expected; 850 lies more than 5 standard deviations below
    EXPECT_LT(n, 1150);
  }
  EXPECT_EQ(histogram(1), first);
  EXPECT_NE(histogram(2), first);
}

TEST(ProbabilityScores, BinsOfManyMembersAreTenths) {
  struct Case {
    int above, members, bin;
  };
  for (const Case c : {Case{0, 20, 0}, Case{20, 20, 20}, Case{7, 20, 7}, Case{0, 51, 0},
                       Case{5, 51, 0}, Case{6, 51, 1}, Case{50, 51, 9}, Case{51, 51, 9},
                       Case{2, 25, 0}, Case{3, 25, 1}, Case{24, 25, 9}}) {
    EXPECT_EQ(rainobj::reliability_bin(c.above, c.members), c.bin)
        << c.above << " of " << c.members;
  }
  EXPECT_EQ(rainobj::reliability_bin_count(20), 21);
  EXPECT_EQ(rainobj::reliability_bin_count(21), 10);
}

TEST(MemberNames, ListsAndPatterns) {
  EXPECT_EQ(rainobj::parse_member_list("0-3,7"), (std::vector<int>{0, 1, 2, 3, 7}));
  EXPECT_EQ(rainobj::parse_member_list("5"), (std::vector<int>{5}));
  EXPECT_EQ(rainobj::parse_member_list("0,2,5"), (std::vector<int>{0, 2, 5}));
  EXPECT_EQ(rainobj::parse_member_list("0-50").size(), 51u);
  for (const char* bad : {"", "3-1", "0,0", "0-2,1", "-1", "a", "1,", "1-", "+1", "0-2-3", " 1"}) {
    EXPECT_TRUE(rainobj::parse_member_list(bad).empty()) << bad;
  }
  EXPECT_EQ(*rainobj::member_file_name("ens/m{member:02}.036", 7), "ens/m07.036");
  EXPECT_EQ(*rainobj::member_file_name("ens/m{member:02}.036", 123), "ens/m123.036");
  EXPECT_EQ(*rainobj::member_file_name("{member}/f{member:03}", 4), "4/f004");
  for (const char* bad :
       {"ens/m.036", "m{memb}.036", "m{member", "m}{member}", "{member:2}", "{member:00}"}) {
    EXPECT_FALSE(rainobj::member_file_name(bad, 1).has_value()) << bad;
  }
}

}  // namespace
