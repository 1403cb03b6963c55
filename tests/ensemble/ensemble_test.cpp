// verify_ensemble on the bundled sample: the known answers, and every member's case
// against the same case run alone.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "rainobj/rainobj.h"
#include "support/sample_case.h"
#include "support/scratch_folder.h"
#include "support/small_case.h"

namespace fs = std::filesystem;

namespace {

using rainobj::CaseResult;
using rainobj::EnsembleInput;
using rainobj::EnsembleResult;
using rainobj::StationSource;

const fs::path kSample = SAMPLE_DIR;

EnsembleInput sample_ensemble(std::vector<StationSource> members) {
  EnsembleInput input;
  input.case_input = rainobj::testing::case_files_in(kSample);
  input.members = std::move(members);
  return input;
}

StationSource observed_file() { return StationSource::file(kSample / "12072208.000"); }
StationSource forecast_file() { return StationSource::file(kSample / "12072020.036"); }

// The observation's stations with no rain at all.
StationSource dry_member() {
  std::vector<rainobj::StationRecord> records =
      rainobj::read_station_file(kSample / "12072208.000");
  for (rainobj::StationRecord& r : records) r.precip = 0.0f;
  return StationSource::records(std::move(records), "dry");
}

// Everything a case writes, to compare two cases byte for byte.
std::string case_bytes(const CaseResult& r) {
  std::string bytes = r.report();
  for (const rainobj::ObjectFile f : rainobj::kObjectFiles) bytes += r.object_file(f);
  bytes += rainobj::case_csv(r) + rainobj::pairs_csv(r);
  for (const rainobj::Warning& w : r.warnings) bytes += w.text + '\n';
  return bytes;
}

TEST(EnsembleKnownAnswers, EveryMemberTheObservation) {
  const EnsembleResult r = rainobj::verify_ensemble(
      sample_ensemble({observed_file(), observed_file(), observed_file()}));
  ASSERT_FALSE(r.objects.empty());
  for (const rainobj::ObjectProbability& o : r.objects) {
    EXPECT_EQ(o.probability, 1.0) << "object " << o.object;
    EXPECT_EQ(o.members_hit, 3);
  }
  EXPECT_EQ(*r.scores.brier, 0.0);
  EXPECT_EQ(*r.scores.brier_reliability, 0.0);
  EXPECT_EQ(*r.scores.roc_area, 1.0);
  // Every station in an end bin: none above in bin 0, all above in bin 3.
  ASSERT_EQ(r.scores.reliability.size(), 4u);
  EXPECT_EQ(r.scores.reliability[0].forecasts + r.scores.reliability[3].forecasts,
            r.scores.stations);
  EXPECT_EQ(r.scores.reliability[0].observed, 0);
  EXPECT_EQ(r.scores.reliability[3].observed, r.scores.obs_above);
  EXPECT_EQ(r.scores.reliability[3].forecasts, r.scores.obs_above);
  EXPECT_GT(r.scores.obs_above, 0);
  EXPECT_EQ(r.scores.stations, 2513);
  // Every forecast object is in every member and matched: all in the last bin, all observed.
  ASSERT_EQ(r.fcst_objects.size(), 3u);
  std::int64_t objects = 0;
  for (const auto& member : r.fcst_objects) {
    ASSERT_FALSE(member.empty());
    for (const rainobj::ForecastObjectProbability& p : member) {
      EXPECT_EQ(p.probability, 1.0) << "object " << p.object;
      EXPECT_TRUE(p.matched) << "object " << p.object;
      ++objects;
    }
  }
  ASSERT_EQ(r.object_reliability.size(), 4u);
  EXPECT_EQ(r.object_reliability[3].forecasts, objects);
  EXPECT_EQ(r.object_reliability[3].observed, objects);
}

TEST(EnsembleKnownAnswers, HalfTheObservationHalfDry) {
  const EnsembleResult r = rainobj::verify_ensemble(
      sample_ensemble({observed_file(), dry_member(), observed_file(), dry_member()}));
  ASSERT_FALSE(r.objects.empty());
  for (const rainobj::ObjectProbability& o : r.objects) {
    EXPECT_EQ(o.probability, 0.5) << "object " << o.object;
  }
  for (const rainobj::StationProbability& s : r.stations) {
    EXPECT_EQ(s.probability, s.obs > 50.0f ? 0.5 : 0.0) << "station " << s.station_id;
  }
  EXPECT_EQ(*r.scores.brier, 0.25 * static_cast<double>(r.scores.obs_above) /
                                 static_cast<double>(r.scores.stations));
  // The dry members have no objects, so nothing of theirs is matched.
  EXPECT_TRUE(r.fcst_object_matched[1].empty());
  for (const bool matched : r.fcst_object_matched[0]) EXPECT_TRUE(matched);
}

// The members of the sample: the forecast, the observation, a dry field, in several orders and
// sizes; each decomposition sums to its score when the bins are the members' counts.
TEST(EnsembleKnownAnswers, DecompositionSumsToTheScore) {
  const std::vector<std::vector<StationSource>> ensembles = {
      {forecast_file(), observed_file()},
      {forecast_file(), dry_member(), forecast_file(), observed_file(), forecast_file()},
      {forecast_file(), forecast_file(), dry_member()},
  };
  for (std::size_t k = 0; k < ensembles.size(); ++k) {
    const EnsembleResult r = rainobj::verify_ensemble(sample_ensemble(ensembles[k]));
    const rainobj::EnsembleScores& s = r.scores;
    EXPECT_NEAR(*s.brier_reliability - *s.brier_resolution + *s.brier_uncertainty, *s.brier, 1e-14)
        << "ensemble " << k;
    EXPECT_GT(*s.brier, 0.0) << "ensemble " << k;
  }
}

TEST(Ensemble, OneMemberIsTheDeterministicRun) {
  const CaseResult alone = rainobj::verify_case(rainobj::testing::case_files_in(kSample));
  const EnsembleResult r = rainobj::verify_ensemble(sample_ensemble({forecast_file()}));
  ASSERT_EQ(r.members.size(), 1u);
  EXPECT_EQ(case_bytes(r.members.front()), case_bytes(alone));
  EXPECT_EQ(rainobj::pairs_json(r.members.front(), "."), rainobj::pairs_json(alone, "."));
}

// Members read the observation once and share it: each member's case is still the case run
// alone, down to a member file whose first record keeps values from the observation's last
// record (an early slash), and no figure depends on the number of threads.
TEST(Ensemble, MembersAreTheirCasesAloneInAnyThreads) {
  const rainobj::testing::ScratchFolder scratch;
  const fs::path obs = scratch.write("obs.000", rainobj::testing::kSmallObserved);
  const fs::path list = scratch.write("list.dat", rainobj::testing::kSmallList);
  std::vector<StationSource> members;
  members.push_back(StationSource::file(scratch.write("m0.036", rainobj::testing::kSmallForecast)));
  members.push_back(StationSource::file(scratch.write(
      "m1.036",
      "diamond 3 fcst\n12 07 20 20 36\n0\n1 25 0\n1 6\n"
      "57001 112.5 30.25 /\n57002 112.75 30.0 10 71\n57003 113.25 30.0 10 81\n"
      "57004 112.25 30.5 10 20\n57005 112.75 30.5 10 76\n57006 113.25 30.5 10 86\n")));
  members.push_back(StationSource::file(obs));
  members.push_back(StationSource::file(
      scratch.write("m3.036",
                    "diamond 3 fcst\n12 07 20 20 36\n0\n1 25 0\n1 6\n"
                    "57001 118.0 34.0 10 61\n57002 118.5 34.0 10 71\n57003 119.0 34.0 10 81\n"
                    "57004 118.0 34.5 10 66\n57005 118.5 34.5 10 76\n57006 119.0 34.5 10 86\n")));
  EnsembleInput input;
  input.case_input.observed = StationSource::file(obs);
  input.case_input.station_list = rainobj::StationListSource::file(list);
  input.members = members;
  input.member_numbers = {3, 5, 8, 13};

  input.threads = 1;
  const EnsembleResult one = rainobj::verify_ensemble(input);
  input.threads = 4;
  const EnsembleResult four = rainobj::verify_ensemble(input);
  EXPECT_EQ(rainobj::ensemble_json(one), rainobj::ensemble_json(four));
  EXPECT_EQ(rainobj::members_case_csv(one), rainobj::members_case_csv(four));
  ASSERT_EQ(one.members.size(), members.size());
  for (std::size_t k = 0; k < members.size(); ++k) {
    rainobj::CaseInput alone = input.case_input;
    alone.forecast = members[k];
    EXPECT_EQ(case_bytes(four.members[k]), case_bytes(rainobj::verify_case(alone)))
        << "member " << k;
  }
  // The member far away is matched nowhere; the one equal to the observation everywhere.
  EXPECT_EQ(one.objects.size(), 1u);
  EXPECT_EQ(one.objects.front().members_hit, 3);
  EXPECT_EQ(one.fcst_object_matched[3], std::vector<bool>{false});
  EXPECT_EQ(rainobj::members_case_csv(one).substr(0, 7), "member,");
  EXPECT_EQ(rainobj::members_case_csv(one).find("\n13,") != std::string::npos, true);
}

// Two members moving the small case's object east by 0.25 and 0.75 degrees, one raining 10 %
// more: the mean displacement is 0.5 degrees with a spread of 0.25 about it; the intensity ratios
// 1 and 1.1 give a mean error of 0.05 and a spread of 0.05.
TEST(Ensemble, SpreadAndSkillOfAnObject) {
  const rainobj::testing::ScratchFolder scratch;
  const fs::path obs = scratch.write("obs.000", rainobj::testing::kSmallObserved);
  const std::vector<rainobj::StationRecord> observed = rainobj::read_station_file(obs);
  const auto moved = [&](float east, float scale) {
    std::vector<rainobj::StationRecord> records = observed;
    for (rainobj::StationRecord& r : records) {
      r.lon += east;
      r.precip *= scale;
    }
    return StationSource::records(records, "moved");
  };
  EnsembleInput input;
  input.case_input.observed = StationSource::file(obs);
  input.case_input.station_list =
      rainobj::StationListSource::file(scratch.write("list.dat", rainobj::testing::kSmallList));
  input.members = {moved(0.25f, 1.0f), moved(0.75f, 1.1f)};
  const EnsembleResult r = rainobj::verify_ensemble(input);
  ASSERT_EQ(r.spread.size(), 1u);
  const rainobj::ObjectSpread& s = r.spread.front();
  EXPECT_EQ(s.members, 2);
  EXPECT_NEAR(s.mean_displacement_error, 0.5, 1e-5);
  EXPECT_NEAR(s.displacement_spread, 0.25, 1e-5);
  EXPECT_EQ(s.intensity_members, 2);
  EXPECT_NEAR(s.mean_intensity_ratio_error, 0.05, 1e-6);
  EXPECT_NEAR(s.intensity_ratio_spread, 0.05, 1e-6);
  EXPECT_EQ(s.area_members, 2);
  EXPECT_TRUE(std::isfinite(s.area_ratio_spread));
}

// Five members of the small case: the observation (A, E), the observation with a second, far
// object of three stations (B), that far object alone (C) and a dry field (D). The near object
// is in A, B and E and matched there: 3 of 5, matched three times; the far one in B and C and
// matched nowhere: 2 of 5, twice.
TEST(Ensemble, ForecastObjectsBinnedByMembersAgreeingAgainstMatched) {
  const rainobj::testing::ScratchFolder scratch;
  const fs::path obs = scratch.write("obs.000", rainobj::testing::kSmallObserved);
  const std::vector<rainobj::StationRecord> observed = rainobj::read_station_file(obs);
  const auto member = [&](bool near, bool far) {
    std::vector<rainobj::StationRecord> records = observed;
    if (!near) {
      for (rainobj::StationRecord& r : records) r.precip = 0.0f;
    }
    for (int k = 0; k < 3; ++k) {
      records.push_back({59001.0f + k, 120.0f + 0.5f * k, 40.0f, 10.0f, far ? 70.0f : 0.0f});
    }
    return StationSource::records(records, "member");
  };
  EnsembleInput input;
  input.case_input.observed = StationSource::file(obs);
  input.case_input.station_list =
      rainobj::StationListSource::file(scratch.write("list.dat", rainobj::testing::kSmallList));
  input.members = {member(true, false), member(true, true), member(false, true),
                   member(false, false), member(true, false)};
  const EnsembleResult r = rainobj::verify_ensemble(input);
  const std::vector<std::vector<std::pair<double, bool>>> expected = {
      {{0.6, true}}, {{0.6, true}, {0.4, false}}, {{0.4, false}}, {}, {{0.6, true}}};
  ASSERT_EQ(r.fcst_objects.size(), expected.size());
  for (std::size_t m = 0; m < expected.size(); ++m) {
    ASSERT_EQ(r.fcst_objects[m].size(), expected[m].size()) << "member " << m;
    for (std::size_t k = 0; k < expected[m].size(); ++k) {
      EXPECT_EQ(r.fcst_objects[m][k].probability, expected[m][k].first) << m << " " << k;
      EXPECT_EQ(r.fcst_objects[m][k].matched, expected[m][k].second) << m << " " << k;
    }
  }
  ASSERT_EQ(r.object_reliability.size(), 6u);
  for (std::size_t k = 0; k < 6; ++k) {
    const rainobj::ReliabilityBin& bin = r.object_reliability[k];
    EXPECT_EQ(bin.forecasts, k == 3 ? 3 : k == 2 ? 2 : 0) << "bin " << k;
    EXPECT_EQ(bin.observed, k == 3 ? 3 : 0) << "bin " << k;
  }
  const std::string csv = rainobj::ensemble_csv(r);
  EXPECT_NE(csv.find(",obj_rel_bin_5_observed\n"), std::string::npos);
  EXPECT_NE(csv.find(",0,0,0,0,2,0,3,3,0,0,0,0\n"), std::string::npos) << csv;
  EXPECT_NE(rainobj::ensemble_json(r).find("\"fcst_object_probabilities\": [0.6, 0.4]"),
            std::string::npos);
}

TEST(Ensemble, RefusesInputsItCannotRun) {
  EnsembleInput none = sample_ensemble({});
  EXPECT_THROW(rainobj::verify_ensemble(none), std::invalid_argument);
  EnsembleInput numbers = sample_ensemble({forecast_file(), forecast_file()});
  numbers.member_numbers = {1};
  EXPECT_THROW(rainobj::verify_ensemble(numbers), std::invalid_argument);
  numbers.member_numbers = {1, 1};
  EXPECT_THROW(rainobj::verify_ensemble(numbers), std::invalid_argument);
  // A member that cannot be read stops the ensemble with the run's message naming it, whichever
  // thread ran it.
  EnsembleInput missing =
      sample_ensemble({forecast_file(), StationSource::file("no-such.036"), forecast_file()});
  missing.threads = 3;
  try {
    rainobj::verify_ensemble(missing);
    ADD_FAILURE() << "no error";
  } catch (const rainobj::RunError& error) {
    EXPECT_NE(std::string(error.what()).find("no-such.036"), std::string::npos) << error.what();
  }
}

}  // namespace
