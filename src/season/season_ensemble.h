// Seasons of ensembles: the members of a case from CASES.csv, the run of an ensemble case, its
// counts in a part, and the counts summed over a group of cases with their scores.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rainobj/rainobj.h"
#include "rainobj/season.h"

namespace rainobj {

// The columns of CASES.csv that name an ensemble's members.
inline constexpr std::string_view kMemberPatternColumn = "fcst_members";
inline constexpr std::string_view kMemberListColumn = "members";
// `all`: the members of the row's fcst_grid file, as rainobj-verify --fcst-member all.
inline constexpr std::string_view kGridMembersColumn = "fcst_member";

// Sets the case's members from a pattern and a list (a relative pattern taken from `folder`),
// or with `grid_members` "all" from its forecast grid file (the list, when given, choosing
// some); an error text, empty when accepted.
std::string set_case_members(SeasonCase& c, std::string_view pattern, std::string_view list,
                             const std::filesystem::path& folder,
                             std::string_view grid_members = {});

// Why a case failed, as cases.csv says it: a grid file of several members read without one
// ends with how a row chooses.
std::string case_failure_text(const std::exception& error);

// The outcomes of an ensemble case (`out` holds its keys, one per threshold when `labelled`):
// at each threshold the members' counts summed, their warnings and the ensemble's counts. An
// ensemble runs at one threshold, so each of the case's is a run of its own; a failure at any
// fails the case, with its message.
// `on_ensemble` (when set) sees the results at every threshold once all have run.
std::vector<CaseOutcome> run_ensemble_outcomes(const SeasonCase& c, const CaseInput& input,
                                               bool labelled, std::vector<CaseOutcome> out,
                                               const EnsembleResultHandler& on_ensemble = {});

// The part's line of an outcome's ensemble counts: ensemble,ROW,M, then the six tables of
// M + 1 counts each (stations by members above, of them observed above, rank histogram,
// observed objects by members matching, forecast objects by members agreeing, of them matched).
std::string ensemble_part_line(const CaseOutcome& c);
// Reads back the fields after the tag and row; `fail` throws with the reason.
EnsembleCounts parse_ensemble_part_fields(const std::vector<std::string>& fields,
                                          const std::function<void(const std::string&)>& fail);

struct EnsembleInterval {
  std::optional<double> lo, hi;
};

// The ensemble cases of a group summed. The reliability table has a bin per count of members
// above when every case has the same M <= 20, else ten bins of width 0.1 (probability k / M of
// each case's own M); the ROC points are the bins from the highest down (forecast when the
// probability lies in that bin or above).
struct EnsembleGroup {
  std::int64_t cases = 0;
  int members = 0;  // 0 when the cases have different member counts
  std::int64_t stations = 0;
  std::int64_t obs_above = 0;
  std::vector<ReliabilityBin> reliability;
  std::vector<RocPoint> roc;  // members_above: the bin from which the event is forecast
  // Summed only when every case has the same member count, else empty.
  std::vector<std::int64_t> rank_histogram;
  std::vector<std::int64_t> objects_by_hits;
  std::int64_t objects = 0;  // observed objects
  // Every member's forecast objects binned by probability against their outcome, binned as
  // `reliability`, with a bootstrap by case (95 %) of each bin's observed frequency (empty where
  // no resample has objects in the bin).
  std::vector<ReliabilityBin> object_reliability;
  std::vector<EnsembleInterval> object_reliability_intervals;
  std::optional<double> brier, brier_reliability, brier_resolution, brier_uncertainty, bss,
      roc_area;
  std::optional<double> object_probability;  // mean over the observed objects
  // Bootstrap by case (95 %) of brier, bss, roc_area and object_probability.
  EnsembleInterval brier_interval, bss_interval, roc_area_interval, object_probability_interval;
};

// Empty when no outcome has ensemble counts.
std::optional<EnsembleGroup> ensemble_group(const std::vector<const CaseOutcome*>& outcomes,
                                            int resamples, std::uint64_t seed);

// summary.csv's ensemble columns (each behind a comma) and a group's fields.
std::string ensemble_summary_header();
std::string ensemble_summary_fields(const std::optional<EnsembleGroup>& g);
// summary.json's "ensemble" member of a group (behind a comma), or nothing.
std::string ensemble_summary_json(const std::optional<EnsembleGroup>& g);

struct SeasonSummary;
// ensemble.csv: per group with ensemble cases its reliability table, rank histogram, observed
// objects by members matching and the forecast objects' reliability table with its intervals;
// empty when no group has any.
std::string ensemble_table_csv(const SeasonSummary& summary);

}  // namespace rainobj
