// rainobj: an ensemble verified by objects. Every member's forecast is one case against the same
// observation at the same settings (verify_case); from the members together come the share of
// members that match each observed object, the probability at each station and how reliable
// those probabilities are (Brier score and its decomposition, reliability table, ROC area,
// rank histogram).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rainobj/errors.h"
#include "rainobj/grid.h"
#include "rainobj/inputs.h"
#include "rainobj/results.h"

namespace rainobj {

// ---- Inputs ---------------------------------------------------------------------------------

struct EnsembleInput {
  // The observation, the station list and the settings every member is run at (one threshold:
  // an amount or a percentile); its forecast is not used.
  CaseInput case_input;
  // One forecast per member (station files or records), in member order.
  std::vector<StationSource> members;
  // The members' numbers as the outputs name them; empty: 0, 1, ... in order.
  std::vector<int> member_numbers;
  // Members run at once in worker threads; 0: the number of cores. Results do not depend on it.
  int threads = 0;
  // Seeds the draws that split ties in the rank histogram (the season's default seed).
  std::uint64_t seed = 1;
  // Warnings of reading the members (set_grid_file_members), given first in the result.
  std::vector<Warning> input_warnings;
};

// The members of one grid file holding them all (GRIB perturbationNumber, a NetCDF member
// dimension: see read_grid_members), read once: `members` the numbers wanted, in that order,
// empty every member. Each becomes a grid in memory that the run takes at the stations exactly
// as it takes a grid file of that member alone (`options`' selection and units rule applied in
// the read, its interpolation kept). Sets input.members and input.member_numbers (the file's
// numbers) and adds the read's warnings to input.input_warnings. Throws RunError naming the
// file for a file without members or a member it lacks.
void set_grid_file_members(EnsembleInput& input, const std::filesystem::path& path,
                           const GridOptions& options, const std::vector<int>& members = {});

// The member numbers of a list as --members takes it: "0-50", "0,2,5", "0-3,7", in the order
// given; empty when the text is not such a list, a number is negative, a range runs backwards or
// a number repeats.
std::vector<int> parse_member_list(std::string_view text);

// `pattern` with every "{member}" replaced by the number and every "{member:0N}" by the number
// padded with zeros to N digits (N from 1 to 9). Empty when the pattern holds no such field or
// another brace ("{", "}" outside a field).
std::optional<std::string> member_file_name(std::string_view pattern, int member);

// ---- Results --------------------------------------------------------------------------------

// An observed object as identified (the numbering of com_ob.txt, the same in every member, since
// every member identifies the same observation at the same settings).
struct ObjectProbability {
  int object = 0;            // 1..objects
  int stations = 0;          // stations of the object
  int members_hit = 0;       // members in which it lies in a matched pair
  double probability = 0.0;  // members_hit / members
};

// A forecast object of one member as identified (com_ec.txt's numbering) among the other
// members' forecasts. Another member agrees with it when one of that member's forecast objects
// holds one of its stations (the same station id): both forecast rain above the threshold in
// the one area. Its probability is the share of members agreeing, its own included; its outcome
// whether it lies in a matched pair of its own member's run.
struct ForecastObjectProbability {
  int object = 0;            // 1..objects of its member
  int stations = 0;          // stations of the object
  int members_agreeing = 0;  // 1..members
  double probability = 0.0;  // members_agreeing / members
  bool matched = false;
};

// Spread and skill of one observed object (as identified) over the members that match it: each
// such member's pair gives a displacement (forecast centre minus observed centre, in plane
// degrees as the method measures positions), an area ratio and an intensity ratio (mean
// precipitation, forecast over observed). The error of the members' mean against the members'
// spread about it (population standard deviation, dividing by the count): a reliable ensemble
// has the two alike over many objects. When matching merged the object with others, the pair's
// whole observed group is compared. NaN without members; a ratio is left out for a member whose
// pair has a side of four stations or fewer (no area) or an observed mean of 0.
struct ObjectSpread {
  int object = 0;
  int members = 0;                       // members in which it is matched
  double mean_displacement_error = 0.0;  // length of the members' mean displacement, degrees
  double displacement_spread = 0.0;      // RMS distance of the displacements from their mean
  int area_members = 0;                  // members with an area ratio
  double mean_area_ratio_error = 0.0;    // mean area ratio - 1
  double area_ratio_spread = 0.0;
  int intensity_members = 0;                // members with an intensity ratio
  double mean_intensity_ratio_error = 0.0;  // mean intensity ratio - 1
  double intensity_ratio_spread = 0.0;
};

// One bin of the reliability table.
struct ReliabilityBin {
  double lower = 0.0;  // probabilities in [lower, upper); the last bin includes 1
  double upper = 0.0;
  std::int64_t forecasts = 0;     // stations whose probability falls in the bin
  std::int64_t observed = 0;      // of them, observed above the threshold
  double mean_probability = 0.0;  // mean probability of those stations (0 for an empty bin)
};

// One point of the ROC curve: the event forecast where at least `members_above` members exceed
// the threshold.
struct RocPoint {
  int members_above = 0;          // 1..members
  std::int64_t hits = 0;          // forecast and observed
  std::int64_t false_alarms = 0;  // forecast, not observed
};

struct EnsembleScores {
  int members = 0;
  // Stations compared: present with a value in the observation (its first record of an id) and in
  // every member; ids that are not numbers and values that are not finite or the missing value are
  // left out.
  std::int64_t stations = 0;
  std::int64_t obs_above = 0;  // of them, observed above the threshold
  // Over the compared stations, p the share of members above their forecast threshold, o 1 when
  // the observation is above the threshold: brier = mean (p - o)^2; with the bins of
  // `reliability`, reliability = sum n_k (p_k - o_k)^2 / N and resolution = sum n_k (o_k - o)^2
  // / N (p_k the bin's mean probability, o_k its observed frequency, o the base rate),
  // uncertainty = o (1 - o), so that brier = reliability - resolution + uncertainty exactly when
  // every probability in a bin is the same (members <= 20); bss = 1 - brier / uncertainty.
  // Empty without compared stations (bss also when uncertainty is 0).
  std::optional<double> brier, brier_reliability, brier_resolution, brier_uncertainty, bss;
  // Bins 0, 1/M, ..., 1 (one per count of members above) when M <= 20; else ten bins of width 0.1.
  std::vector<ReliabilityBin> reliability;
  std::vector<RocPoint> roc;  // members_above = 1..M
  // Trapezoid area under the ROC points with (0, 0) and (1, 1); empty without events or without
  // non-events.
  std::optional<double> roc_area;
  // Entry r: stations where r member values lie below the observed value (M + 1 entries); members
  // equal to it are split at random, the observation placed among them uniformly.
  std::vector<std::int64_t> rank_histogram;
};

// The probability at one compared station.
struct StationProbability {
  float station_id = 0.0f;
  float lon = 0.0f;
  float lat = 0.0f;
  float obs = 0.0f;
  int members_above = 0;
  double probability = 0.0;
};

struct EnsembleResult {
  std::vector<int> member_numbers;
  std::vector<CaseResult> members;  // each member's whole case, in member order
  // Per observed object as identified, in object order.
  std::vector<ObjectProbability> objects;
  std::vector<ObjectSpread> spread;  // the same objects
  // Per member, per forecast object as identified (com_ec.txt's numbering, entry k - 1 for object
  // k): whether it lies in a matched pair.
  std::vector<std::vector<bool>> fcst_object_matched;
  // Per member, per forecast object as identified: its probability and outcome.
  std::vector<std::vector<ForecastObjectProbability>> fcst_objects;
  // Every member's forecast objects binned by probability against their outcome, as the
  // stations' reliability table is binned (`observed`: the objects matched).
  std::vector<ReliabilityBin> object_reliability;
  std::vector<StationProbability> stations;  // the compared stations, in observation order
  EnsembleScores scores;
  // Every member's warnings, each text once, in member order; a station list read once for all
  // members gives its warnings first.
  std::vector<Warning> warnings;
};

// Runs every member (see EnsembleInput). Each input file is read once: the observation and the
// station list (when it is a file) are shared by the members. A single member is exactly
// verify_case's run, `observer` seeing it as verify_case's does; with several, the members run
// in threads and the observer sees nothing. Throws what verify_case throws (for the first member
// in order that failed) and std::invalid_argument for no member, a list of thresholds, member
// numbers that do not fit the members, or threads < 0.
EnsembleResult verify_ensemble(const EnsembleInput& input, RunObserver* observer = nullptr);

// The folder of each member's object files under `output_dir`: "member-NN", the numbers padded
// with zeros to the same width (at least two digits) so that the folders sort by member.
std::vector<std::filesystem::path> member_folders(const std::filesystem::path& output_dir,
                                                  const std::vector<int>& numbers);

// ---- A season's record ----------------------------------------------------------------------

// What a season keeps of an ensemble case: counts only, so that sums over cases are exact and a
// part written as text reads back the same.
struct EnsembleCounts {
  int members = 0;
  // Entry k (0..members): compared stations where k members are above the threshold, and of
  // them those observed above.
  std::vector<std::int64_t> stations_by_above;
  std::vector<std::int64_t> observed_by_above;
  std::vector<std::int64_t> rank_histogram;  // as EnsembleScores
  // Entry k (0..members): observed objects matched in k members.
  std::vector<std::int64_t> objects_by_hits;
  // Entry k (0..members): every member's forecast objects with k members agreeing, and of them
  // those matched.
  std::vector<std::int64_t> fcst_objects_by_agreeing;
  std::vector<std::int64_t> fcst_matched_by_agreeing;
};
EnsembleCounts ensemble_counts(const EnsembleResult& result);

// ---- Tables ---------------------------------------------------------------------------------

// The case record per member: `member` then case_csv's columns, one row per member.
std::string members_case_csv(const EnsembleResult& result);
// The pairs per member: `member` then pairs_csv's columns.
std::string members_pairs_csv(const EnsembleResult& result);
// One row: members, brier, brier_reliability, brier_resolution, brier_uncertainty, bss,
// roc_area, then rel_bin_K_forecasts, rel_bin_K_observed for each bin K from 0, then the
// forecast objects' table as obj_rel_bin_K_forecasts, obj_rel_bin_K_observed.
std::string ensemble_csv(const EnsembleResult& result);
// One row per observed object: object, stations, probability.
std::string object_probability_csv(const EnsembleResult& result);
// All of the above but the pairs as one JSON document, with the ROC points and rank histogram.
std::string ensemble_json(const EnsembleResult& result);

}  // namespace rainobj
