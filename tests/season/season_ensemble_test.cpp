// Seasons of ensembles: the members from CASES.csv, the counts summed over cases against an
// independent count, known answers, the parts of a sharded season merging to the same bytes,
// and seasons without members keeping their tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "generated_season.h"
#include "grids/grid_fixtures.h"
#include "rainobj/rainobj.h"
#include "season/csv_text.h"
#include "season/season_summary.h"
#include "season/text_hash.h"
#include "support/scratch_folder.h"

namespace rainobj {
namespace {

// Converts the generator's records to the library's type of the same name. The id becomes a float,
// which holds whole numbers exactly up to 2^24; above that, two stations could end up with the
// same id.
std::vector<StationRecord> records_of(const std::vector<sample::StationRecord>& from) {
  std::vector<StationRecord> out;
  for (const sample::StationRecord& r : from) {
    out.push_back({static_cast<float>(r.id), r.lon, r.lat, r.altitude, r.value});
  }
  return out;
}

// The generated cases (the failing one kept) as ensembles: member j of case i is the forecast
// of another generated case on the same network.
std::vector<SeasonCase> ensemble_cases(int n, int members) {
  // generated_cases writes to cases[3] whatever n is, so it must be asked for at least 4. The
  // resize then cuts the list back; with n of 3 or less the failing case is gone, with more it
  // stays in.
  std::vector<SeasonCase> cases = generated_cases(std::max(n, 4));  // 4 or more
  cases.resize(static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    for (int j = 0; j < members; ++j) {
      sample::CaseOptions o;
      // The network seed and size are those of generated_cases, so the members lie on the case's
      // own stations. Only the seed tells members apart: case 2, member 3 gets 100 + 2 + 93 = 195.
      // The step of 31 keeps seeds distinct as long as there are no more than 31 cases. Member 0
      // has the same options as the case itself.
      o.seed = static_cast<std::uint32_t>(100 + i + 31 * j);
      o.network_seed = 7;
      o.network_stations = 700;
      o.kept_target = 30 + 9 * static_cast<int>(i);
      cases[i].members.push_back(StationSource::records(
          records_of(sample::generate_case(o).forecast), "member" + std::to_string(j)));
      // Runs parallel to members: entry j is the number of member j, so both lists must grow
      // together.
      cases[i].member_numbers.push_back(j);
    }
  }
  return cases;
}

// Only the number of jobs differs between the tests. The bootstrap count and its seed stay fixed,
// so a season run whole and one run in shards can be compared byte for byte, intervals included.
SeasonOptions options(int jobs) {
  SeasonOptions o;
  o.jobs = jobs;
  o.bootstrap = 50;
  o.seed = 3;
  return o;
}

// Verifies one case by itself, outside the season code. The tests take its result as the reference
// that the season's sums are held against.
EnsembleResult ensemble_of(const SeasonCase& c) {
  EnsembleInput input;
  input.case_input = c.input;
  input.members = c.members;
  input.member_numbers = c.member_numbers;
  input.threads = 1;
  return verify_ensemble(input);
}

// Relies on the group over all cases being the last one. The reference points into s, so the
// summary must be a named variable that outlives it; a temporary would leave it dangling.
const GroupSummary& all_group(const SeasonSummary& s) { return s.groups.back(); }

// With one case there is nothing to sum, so the season's group must repeat that case's figures.
// The member counts cover a single forecast, one bin for each count of members, and the coarser
// ten bins.
TEST(SeasonEnsemble, OneCaseSeasonHasTheCasesOwnScores) {
  for (const int members : {1, 5, 23}) {  // 23: ten bins
    SCOPED_TRACE(members);
    std::vector<SeasonCase> cases = ensemble_cases(1, members);
    const EnsembleResult result = ensemble_of(cases[0]);
    const EnsembleScores& own = result.scores;
    const SeasonSummary summary = summarize_season(run_season_part(cases, options(1)));
    ASSERT_TRUE(all_group(summary).ensemble.has_value());
    const EnsembleGroup& g = *all_group(summary).ensemble;
    EXPECT_EQ(g.members, members);
    // Stations both above and not above are needed for the comparison to mean something. If all
    // were alike, the uncertainty o(1 - o) would be 0 and the skill score would have no
    // denominator.
    ASSERT_GT(own.obs_above, 0);
    ASSERT_LT(own.obs_above, own.stations);
    EXPECT_EQ(g.stations, own.stations);
    EXPECT_EQ(g.obs_above, own.obs_above);
    // One piece of arithmetic for both: exactly the case's figures, bins and ROC points.
    EXPECT_EQ(g.brier, own.brier);
    EXPECT_EQ(g.brier_reliability, own.brier_reliability);
    EXPECT_EQ(g.brier_resolution, own.brier_resolution);
    EXPECT_EQ(g.brier_uncertainty, own.brier_uncertainty);
    EXPECT_EQ(g.bss, own.bss);
    EXPECT_EQ(g.rank_histogram, own.rank_histogram);
    ASSERT_EQ(g.reliability.size(), own.reliability.size());
    for (std::size_t b = 0; b < g.reliability.size(); ++b) {
      EXPECT_EQ(g.reliability[b].forecasts, own.reliability[b].forecasts);
      EXPECT_EQ(g.reliability[b].observed, own.reliability[b].observed);
      EXPECT_EQ(g.reliability[b].mean_probability, own.reliability[b].mean_probability);
    }
    ASSERT_EQ(g.roc.size(), own.roc.size());
    for (std::size_t k = 0; k < g.roc.size(); ++k) {
      EXPECT_EQ(g.roc[k].hits, own.roc[k].hits);
      EXPECT_EQ(g.roc[k].false_alarms, own.roc[k].false_alarms);
    }
    EXPECT_EQ(g.roc_area, own.roc_area);
    // These bins are kept on the result itself, not in its scores. As with the other tables, the
    // sizes are asserted first because the loop indexes both sides.
    ASSERT_EQ(g.object_reliability.size(), result.object_reliability.size());
    for (std::size_t b = 0; b < g.object_reliability.size(); ++b) {
      EXPECT_EQ(g.object_reliability[b].forecasts, result.object_reliability[b].forecasts);
      EXPECT_EQ(g.object_reliability[b].observed, result.object_reliability[b].observed);
    }
  }
}

// The season's numbers against a count of its own over every station of every completed case.
TEST(SeasonEnsemble, SumsOverCasesEqualAnIndependentCount) {
  // With 4 members a probability can only be 0, 1/4, 1/2, 3/4 or 1. Each tally therefore has m + 1
  // = 5 entries and is indexed directly by the number of members above.
  const int m = 4;
  const std::vector<SeasonCase> cases = ensemble_cases(6, m);
  const SeasonSummary summary = summarize_season(run_season_part(cases, options(3)));
  double squares = 0.0;
  std::int64_t n = 0, events = 0, objects = 0, hits = 0;
  std::vector<std::int64_t> forecasts(m + 1, 0), observed(m + 1, 0);
  std::vector<std::int64_t> fcst_objects(m + 1, 0), fcst_matched(m + 1, 0);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // generated_cases points this case at an observed file that does not exist, so it adds nothing
    // to the season. That is why 5 cases are expected below although 6 are run.
    if (i == 3) continue;  // the case that fails
    const EnsembleResult r = ensemble_of(cases[i]);
    const float threshold = r.members.front().settings.threshold;
    for (const StationProbability& s : r.stations) {
      const double o = s.obs > threshold ? 1.0 : 0.0;
      // The squared error of one station: 3 of 4 members above at a station that is itself above
      // adds (0.75 - 1)^2 = 0.0625. The sum is divided by n only at the end, so every station
      // weighs the same whichever case it comes from.
      squares += (s.probability - o) * (s.probability - o);
      ++n;
      events += s.obs > threshold;
      ++forecasts[s.members_above];
      observed[s.members_above] += s.obs > threshold;
    }
    for (const ObjectProbability& p : r.objects) {
      ++objects;
      hits += p.members_hit;
    }
    for (const auto& member : r.fcst_objects) {
      for (const ForecastObjectProbability& p : member) {
        // Turns the probability back into a count of members, 0.75 * 4 = 3. Rounding matters for
        // member counts whose fractions are not exact in binary, where cutting off the decimals
        // could land one entry too low.
        const int k = static_cast<int>(std::lround(p.probability * m));
        ++fcst_objects[k];
        fcst_matched[k] += p.matched;
      }
    }
  }
  const EnsembleGroup& g = *all_group(summary).ensemble;
  EXPECT_EQ(g.cases, 5);
  EXPECT_EQ(g.stations, n);
  EXPECT_EQ(g.obs_above, events);
  EXPECT_NEAR(*g.brier, squares / n, 1e-12);
  // The three parts add up to the Brier score exactly when all forecasts in a bin share one
  // probability. That holds here, with one bin for each count of members; wider bins would leave a
  // remainder.
  EXPECT_NEAR(*g.brier_reliability - *g.brier_resolution + *g.brier_uncertainty, *g.brier, 1e-12);
  for (int k = 0; k <= m; ++k) {
    EXPECT_EQ(g.reliability[k].forecasts, forecasts[k]);
    EXPECT_EQ(g.reliability[k].observed, observed[k]);
    // ROC point k: forecast where at least k members are above.
    if (k == 0) continue;
    // Sums the tallies from k upwards: for k = 3 these are the stations with 3 and with 4 members
    // above. Those not observed above, forecasts minus observed, are the false alarms. k = 0 would
    // take in every station and has no entry, hence the index k - 1.
    std::int64_t roc_hits = 0, false_alarms = 0;
    for (int c = k; c <= m; ++c) {
      roc_hits += observed[c];
      false_alarms += forecasts[c] - observed[c];
    }
    EXPECT_EQ(g.roc[k - 1].hits, roc_hits);
    EXPECT_EQ(g.roc[k - 1].false_alarms, false_alarms);
  }
  ASSERT_EQ(g.object_reliability.size(), static_cast<std::size_t>(m + 1));
  ASSERT_EQ(g.object_reliability_intervals.size(), static_cast<std::size_t>(m + 1));
  // Guards against an empty comparison: there must be forecast objects at full agreement and at
  // the lowest count, or the loop below could pass by comparing zeros.
  EXPECT_GT(fcst_objects[m], 0);
  EXPECT_GT(fcst_objects[1], 0);
  for (int k = 0; k <= m; ++k) {
    EXPECT_EQ(g.object_reliability[k].forecasts, fcst_objects[k]) << k;
    EXPECT_EQ(g.object_reliability[k].observed, fcst_matched[k]) << k;
    const EnsembleInterval& i = g.object_reliability_intervals[k];
    // An interval exists exactly where the bin holds forecast objects. An empty bin has no
    // observed share to resample, so it must stay without one.
    EXPECT_EQ(i.lo.has_value(), fcst_objects[k] > 0) << k;
    if (i.lo) {
      EXPECT_LE(*i.lo, *i.hi) << k;
    }
  }
  EXPECT_EQ(g.objects, objects);
  // The mean over observed objects of the share of members that hit them. Two objects hit by 4 and
  // by 1 of 4 members give 5 / 4 / 2 = 0.625.
  EXPECT_NEAR(*g.object_probability, static_cast<double>(hits) / m / objects, 1e-12);
  ASSERT_TRUE(g.brier_interval.lo && g.brier_interval.hi);
  EXPECT_LE(*g.brier_interval.lo, *g.brier_interval.hi);
  // The groups by model and lead split the same cases.
  std::int64_t grouped = 0;
  // The group over all cases is left out, as it would count every station a second time. A case
  // missing from the other groups makes the sum fall short of n, and a case in two of them takes
  // it over.
  for (const GroupSummary& group : summary.groups) {
    if (!group.all && group.ensemble) grouped += group.ensemble->stations;
  }
  EXPECT_EQ(grouped, n);
}

TEST(SeasonEnsemble, MembersEqualToTheObservationGiveProbabilityOneAndBrierZero) {
  std::vector<SeasonCase> cases = generated_cases(4);
  cases.resize(1);
  // Three copies of the observation serve as members, so each member is above exactly where the
  // observation is. All probabilities are then 0 or 1 and right, which gives known answers without
  // any reference run.
  cases[0].members.assign(3, cases[0].input.observed);
  const SeasonSummary summary = summarize_season(run_season_part(cases, options(1)));
  const EnsembleGroup& g = *all_group(summary).ensemble;
  EXPECT_EQ(g.brier, 0.0);
  EXPECT_EQ(g.object_probability, 1.0);
  EXPECT_GT(g.objects, 0);
  // Only the first and last bins may hold stations, since the members cannot disagree. The last
  // one must then count just the stations observed above.
  EXPECT_EQ(g.reliability.front().forecasts + g.reliability.back().forecasts, g.stations);
  EXPECT_EQ(g.reliability.back().forecasts, g.obs_above);
  EXPECT_EQ(g.objects_by_hits.back(), g.objects);
  // Every forecast object in every member, all matched.
  EXPECT_GT(g.object_reliability.back().forecasts, 0);
  EXPECT_EQ(g.object_reliability.back().observed, g.object_reliability.back().forecasts);
  // Written as k + 1 < size because size() - 1 is unsigned and would wrap round to a huge number
  // on an empty table.
  for (std::size_t k = 0; k + 1 < g.object_reliability.size(); ++k) {
    EXPECT_EQ(g.object_reliability[k].forecasts, 0);
  }
}

TEST(SeasonEnsemble, ShardsMergeToTheWholeSeasonsBytes) {
  const std::vector<SeasonCase> cases = ensemble_cases(7, 3);
  const SeasonOutputs whole = run_season(cases, options(4));
  // Makes sure there is ensemble output to compare; without members the equalities below would say
  // nothing about it.
  ASSERT_FALSE(whole.ensemble_csv.empty());
  EXPECT_NE(whole.summary_csv.find(",brier,brier_lo,brier_hi,"), std::string::npos);
  EXPECT_NE(whole.summary_json.find("\"ensemble\": {"), std::string::npos);
  std::vector<SeasonPart> parts;
  // Seven cases do not divide evenly by three, so the shards differ in size. Each part goes
  // through its text and back, as a part read from disk would, and writing it again must give the
  // same text. The jobs differ from the whole run's too, so the result may not depend on them.
  for (int k = 0; k < 3; ++k) {
    SeasonOptions o = options(2);
    o.shard = k;
    o.shards = 3;
    const SeasonPart part = run_season_part(cases, o);
    parts.push_back(parse_season_part(season_part_text(part), "part"));
    EXPECT_EQ(season_part_text(parts.back()), season_part_text(part));
  }
  const SeasonOutputs merged = season_outputs(merge_season_parts(std::move(parts)));
  EXPECT_EQ(merged.cases_csv, whole.cases_csv);
  EXPECT_EQ(merged.pairs_csv, whole.pairs_csv);
  EXPECT_EQ(merged.summary_csv, whole.summary_csv);
  EXPECT_EQ(merged.summary_json, whole.summary_json);
  EXPECT_EQ(merged.ensemble_csv, whole.ensemble_csv);
  EXPECT_EQ(merged.report_html, whole.report_html);
}

// Each member is a forecast of its own: pairs.csv holds every member's pairs behind a member
// column, and the distributions pool them.
TEST(SeasonEnsemble, PairsHoldEveryMembersPairsBehindAMemberColumn) {
  std::vector<SeasonCase> cases = ensemble_cases(3, 3);
  // Numbers that differ from the positions 0, 1, 2, so a column holding the position instead of
  // the member's number is caught.
  for (SeasonCase& c : cases) c.member_numbers = {4, 7, 9};
  const SeasonPart part = run_season_part(cases, options(2));
  const SeasonOutputs out = season_outputs(part);
  ASSERT_EQ(out.pairs_csv.substr(0, out.pairs_csv.find('\n')).find("case,model,lead,member,pair,"),
            0u);
  // The header is taken from the output itself; only the rows after it are built independently.
  std::string expected = out.pairs_csv.substr(0, out.pairs_csv.find('\n') + 1);
  std::vector<double> displacements;
  for (const SeasonCase& c : cases) {
    const EnsembleResult r = ensemble_of(c);
    // The generated names hold a comma and quotes, so they must pass through csv_field here just
    // as in the season's own output.
    const std::string front =
        csv_field(c.name) + ',' + csv_field(c.model) + ',' + csv_field(c.lead) + ',';
    for (std::size_t m = 0; m < r.members.size(); ++m) {
      const std::string one = pairs_csv(r.members[m]);
      // Skips the header of the single member's table, then copies row by row behind the case and
      // member cells. The + 1 below keeps each line break, so the loop needs pairs_csv to end its
      // last row with one; otherwise npos + 1 would wrap to 0 and start over.
      std::size_t at = one.find('\n') + 1;
      while (at < one.size()) {
        const std::size_t end = one.find('\n', at) + 1;
        expected += front + std::to_string(c.member_numbers[m]) + ',' + one.substr(at, end - at);
        at = end;
      }
      for (const PairRecord& p : r.members[m].pairs) {
        // Pairs without a finite displacement are left out of the expected count, which q.n must
        // equal. The median itself is only held to the range of the pooled values.
        if (std::isfinite(p.diagnostics.displacement_km)) {
          displacements.push_back(static_cast<float>(p.diagnostics.displacement_km));
        }
      }
    }
  }
  ASSERT_GT(displacements.size(), 6u);
  EXPECT_EQ(out.pairs_csv, expected);
  const SeasonSummary summary = summarize_season(part);
  const Quartiles& q = all_group(summary).distributions[0];
  EXPECT_EQ(q.n, static_cast<std::int64_t>(displacements.size()));
  std::sort(displacements.begin(), displacements.end());
  ASSERT_TRUE(q.median.has_value());
  EXPECT_GE(*q.median, displacements.front());
  EXPECT_LE(*q.median, displacements.back());
}

// A part whose ensemble line is wrong, with its checksum made again so that only the line is.
std::string with_checksum(const std::string& content) {
  TextHash hash;
  // Hashes the content alone and then appends the checksum line, so content must come without its
  // old checksum and end with a line break.
  hash.add_bytes(content);
  return content + "checksum," + hash.hex() + '\n';
}

TEST(SeasonEnsemble, APartsEnsembleLineIsChecked) {
  const std::string text = season_part_text(run_season_part(ensemble_cases(1, 2), options(1)));
  EXPECT_TRUE(parse_season_part(text, "part").outcomes.front().ensemble.has_value());
  const std::string content = text.substr(0, text.find("checksum,"));
  // The search includes the line break before the line, and + 1 steps over it. If nothing is
  // found, npos + 1 wraps to 0, which is what the assertion below tests for.
  const std::size_t at = content.find("\nensemble,0,2,") + 1;
  ASSERT_NE(at, 0u);
  const std::size_t end = content.find('\n', at);
  const std::string line = content.substr(at, end - at);
  // The control: the untouched content with a checksum made again is accepted, so the refusals
  // below come from the damage and not from the helper.
  EXPECT_EQ(parse_season_part(with_checksum(content), "part").outcomes.size(), 1u);
  // "ensemble,0,2," is 13 characters long, so a search from 13 finds the comma after the first
  // count. The second entry puts x in place of that count; the fifth keeps it and follows it with
  // too few numbers.
  const std::string wrong[] = {
      line.substr(0, line.rfind(',')),  // a count short
      "ensemble,0,2,x" + line.substr(line.find(',', 13)),
      "ensemble,0,2,0,0,0,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0",  // more observed than stations
      "ensemble,0,2,0,0,0,0,0,0,0,0,0,0,0,0,0,1,0,0,0,1",  // more objects matched than objects
      line.substr(0, line.find(',', 13) + 1) + "0,0,0,0,0,0,0,0,0,0,0,0",  // no object tables
      line + '\n' + line,                                                  // twice
  };
  for (const std::string& w : wrong) {
    SCOPED_TRACE(w);
    // Each damage starts from a fresh copy, so the positions found above stay valid even when the
    // replacement has another length.
    std::string damaged = content;
    damaged.replace(at, end - at, w);
    EXPECT_THROW(parse_season_part(with_checksum(damaged), "part"), std::invalid_argument);
  }
  // The members of the pairs: one per pair, behind the ensemble line.
  const std::size_t members_at = content.find("\npair_members,0,") + 1;
  ASSERT_NE(members_at, 0u);
  const std::size_t members_end = content.find('\n', members_at);
  const std::string members = content.substr(members_at, members_end - members_at);
  // One member number too few, one too many, one that is not a number, and the whole line twice.
  for (const std::string& w : {members.substr(0, members.rfind(',')), members + ",1",
                               members + ",x", members + '\n' + members}) {
    SCOPED_TRACE(w);
    std::string damaged = content;
    damaged.replace(members_at, members_end - members_at, w);
    EXPECT_THROW(parse_season_part(with_checksum(damaged), "part"), std::invalid_argument);
  }
}

// Without members the columns and the JSON block must be absent altogether, not present and empty.
TEST(SeasonEnsemble, ASeasonWithoutMembersHasNoEnsembleColumns) {
  const SeasonOutputs out = run_season(generated_cases(4), options(2));
  EXPECT_TRUE(out.ensemble_csv.empty());
  EXPECT_EQ(out.summary_csv.find("brier"), std::string::npos);
  EXPECT_EQ(out.summary_json.find("ensemble"), std::string::npos);
}

TEST(SeasonEnsemble, CasesTableNamesMembersByPatternAndList) {
  CaseInput defaults;
  defaults.station_list = StationListSource::file("list.txt");
  const CasesTable table = parse_cases_csv(
      "case,obs,fcst_members,members\n"
      "a,obs.000,ens/m{member:02}.036,0-2\n"
      "b,obs.000,/abs/e{member}.txt,\"4,7\"\n",
      "CASES.csv", "tables");
  const std::vector<SeasonCase> cases = season_cases(table, defaults);
  ASSERT_EQ(cases.size(), 2u);
  ASSERT_EQ(cases[0].members.size(), 3u);
  // {member:02} pads to two digits, so the range 0-2 gives m00, m01 and m02, joined to the table's
  // folder. The plain {member} in row b writes 7 as it is, and its absolute path is left alone.
  EXPECT_EQ(cases[0].members[2].path(), std::filesystem::path("tables") / "ens/m02.036");
  EXPECT_EQ(cases[1].member_numbers, (std::vector<int>{4, 7}));
  EXPECT_EQ(cases[1].members[1].path(), std::filesystem::path("/abs/e7.txt"));

  // The command line's members for rows without, taken as given.
  const CasesTable plain = parse_cases_csv("case,obs\nc,obs.000\n", "CASES.csv", "tables");
  // This table has no forecast column at all, yet it is accepted, because the members given here
  // supply the forecasts.
  const std::vector<SeasonCase> from_defaults =
      season_cases(plain, defaults, SeasonMembers{"m{member}.txt", "1-2"});
  EXPECT_EQ(from_defaults[0].members[0].path(), std::filesystem::path("m1.txt"));

  const struct {
    const char* text;
    const char* message;
  } refused[] = {
      {"case,obs,fcst_members\na,o,m{member}\n", "line 2: 'fcst_members' needs a 'members' list"},
      {"case,obs,fcst,members\na,o,f,0-3\n", "line 2: 'members' needs a 'fcst_members' pattern"},
      {"case,obs,fcst_members,members\na,o,m.txt,0-3\n", "holds no {member} field"},
      {"case,obs,fcst_members,members\na,o,m{member},3-1\n", "is not a list of members"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.text);
    try {
      season_cases(parse_cases_csv(r.text, "CASES.csv"), defaults);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      // Only a part of the message is looked for, so the wording around it may change. A range
      // that runs backwards, such as 3-1, is refused and not taken as an empty list.
      EXPECT_NE(std::string(e.what()).find(r.message), std::string::npos) << e.what();
    }
  }
}

// A row of a grid file holding every member (fcst_member all) is the ensemble rainobj-verify
// --fcst-member all runs: the file's members, or those of its `members` cell in that order.
TEST(SeasonEnsemble, ARowOfAGridFilesMembersIsThatEnsemble) {
  // Counts the formats this build could test. If it stays 0 the test reports itself as skipped, so
  // a build with neither reader does not look like a pass.
  int read = 0;
  for (const bool netcdf : {true, false}) {
    if (netcdf ? !testing::have_netcdf() : !testing::have_grib()) continue;
    const std::string file = netcdf ? "ens.nc" : "ens.grib2";
    SCOPED_TRACE(file);
    const testing::ScratchFolder scratch;
    // The table's paths are joined to the scratch folder, so the observed file and the station
    // list must lie there beside the grid file written below.
    testing::copy_files(SAMPLE_DIR, scratch.path());
    // Over the sample's stations, up to 90 mm so that both sides have objects.
    testing::Field field = testing::sample_field(70.0, 0.5, 141, 15.0, 0.5, 81, 3);
    for (float& v : field.values) v = 3.0f * v;
    if (netcdf) {
      testing::NetcdfLayout layout;
      layout.members = {1, 2, 3};
      testing::write_netcdf(scratch.file(file), field, layout);
    } else {
      testing::GribLayout layout;
      layout.members = {1, 2, 3};
      testing::write_grib(scratch.file(file), field, layout);
    }
    const CasesTable table = parse_cases_csv(
        "case,obs,fcst_grid,fcst_member,members,stations\n"
        "every,12072208.000," +
            file +
            ",all,,sta2513.dat\n"
            "some,12072208.000," +
            file + ",all,\"3,1\",sta2513.dat\n",
        "CASES.csv", scratch.path());
    const std::vector<SeasonCase> cases = season_cases(table, CaseInput{});
    ASSERT_EQ(cases.size(), 2u);
    const SeasonPart part = run_season_part(cases, options(2));
    ASSERT_EQ(part.outcomes.size(), 2u);
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const CaseOutcome& o = part.outcomes[i];
      ASSERT_TRUE(o.ok) << o.message;
      ASSERT_TRUE(o.ensemble.has_value());
      EnsembleInput input;
      input.case_input = cases[i].input;
      input.threads = 1;
      // The reference gets the members the row asks for: an empty list stands for all three in the
      // file, and 3, 1 is the second row's cell.
      set_grid_file_members(input, scratch.file(file), GridOptions{},
                            i == 0 ? std::vector<int>{} : std::vector<int>{3, 1});
      const EnsembleResult expected = verify_ensemble(input);
      EXPECT_EQ(o.ensemble->members, i == 0 ? 3 : 2);
      EXPECT_EQ(o.ensemble->stations_by_above, ensemble_counts(expected).stations_by_above);
      EXPECT_EQ(o.ensemble->fcst_objects_by_agreeing,
                ensemble_counts(expected).fcst_objects_by_agreeing);
      // One entry for each pair, member after member. If member 3 has two pairs and member 1 has
      // one, the list is 3, 3, 1.
      std::vector<int> members;
      for (std::size_t m = 0; m < expected.members.size(); ++m) {
        for (std::size_t p = 0; p < expected.members[m].pairs.size(); ++p) {
          members.push_back(expected.member_numbers[m]);
        }
      }
      ASSERT_FALSE(members.empty());
      EXPECT_EQ(o.pair_members, members);
    }
    // The cell's order "3,1" is kept; sorted members would put 1 first. The assertion inside the
    // loop has already ruled out an empty list.
    EXPECT_EQ(part.outcomes[1].pair_members.front(), 3);
    ++read;
  }
  if (read == 0) GTEST_SKIP() << "this build reads neither NetCDF nor GRIB";
}

// Unlike the test above, this one does not ask whether the build reads NetCDF, so the refusals
// must come from the table's cells alone, before any grid file is read.
TEST(SeasonEnsemble, ARowOfAGridFilesMembersIsRefusedWhereItCannotBe) {
  CaseInput defaults;
  defaults.station_list = StationListSource::file("list.txt");
  const struct {
    const char* text;
    const char* message;
  } refused[] = {
      {"case,obs,fcst_grid,fcst_member\na,o,g.nc,some\n", "'fcst_member' is 'all'"},
      {"case,obs,fcst,fcst_member\na,o,f.036,all\n", "needs a 'fcst_grid' file"},
      {"case,obs,fcst_grid,fcst_member,fcst_members,members\na,o,g.nc,all,m{member},0-2\n",
       "cannot be given together"},
      {"case,obs,fcst_grid,fcst_member,members\na,o,g.nc,all,2-1\n", "is not a list of members"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.text);
    try {
      season_cases(parse_cases_csv(r.text, "CASES.csv"), defaults);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(r.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace rainobj
