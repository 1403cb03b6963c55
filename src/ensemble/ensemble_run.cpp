// The members of an ensemble, each a whole case against the one observation, run in worker
// threads. Every worker takes the next member in order, so a failing member stops the workers
// from starting later ones while every earlier member still completes: the error reported (the
// first member in order that failed) does not depend on the number of threads.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <set>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "common/run_error.h"
#include "ensemble/object_probability.h"
#include "ensemble/probability_scores.h"
#include "rainobj/ensemble.h"
#include "run/run.h"
#include "text_io/station_reader.h"

namespace rainobj {

namespace {

bool has_value(float precip, const Settings& settings) {
  if (!std::isfinite(precip)) return false;
  return !(settings.missing_value && precip == *settings.missing_value);
}

// The observation's stations that can be compared: the first record of each id whose id is a
// number, kept when its value counts.
struct ObservedStations {
  std::vector<StationProbability> stations;
  std::unordered_map<std::uint32_t, std::size_t> index;  // id -> entry of `stations`
};

ObservedStations observed_stations(const SideRecords& side, const Settings& settings) {
  ObservedStations observed;
  std::unordered_set<std::uint32_t> seen;
  for (const auto& rec : side.records) {
    if (std::isnan(rec[0])) continue;
    if (!seen.insert(station_key(rec[0])).second) continue;
    if (!has_value(rec[4], settings)) continue;
    observed.index.emplace(station_key(rec[0]), observed.stations.size());
    observed.stations.push_back(StationProbability{rec[0], rec[1], rec[2], rec[4], 0, 0.0});
  }
  return observed;
}

// A member's value at each observed station (its first record of the id); NaN where it gives
// none that counts.
std::vector<float> member_values(const SideRecords& side, const ObservedStations& observed,
                                 const Settings& settings) {
  std::vector<float> values(observed.stations.size(), std::numeric_limits<float>::quiet_NaN());
  std::unordered_set<std::uint32_t> seen;
  for (const auto& rec : side.records) {
    if (std::isnan(rec[0])) continue;
    const std::uint32_t key = station_key(rec[0]);
    if (!seen.insert(key).second) continue;
    const auto found = observed.index.find(key);
    if (found == observed.index.end() || !has_value(rec[4], settings)) continue;
    values[found->second] = rec[4];
  }
  return values;
}

// One member's run and what the ensemble keeps of its forecast records.
struct MemberRun {
  CaseResult result;
  std::vector<float> values;
};

// `reads` may hold the observation already; afterwards it holds the member's records too.
CaseResult run_member(const CaseInput& shared, const StationSource& member, CaseReads& reads,
                      RunObserver* observer) {
  CaseInput input = shared;
  input.forecast = member;
  std::vector<CaseResult> results =
      verify_thresholds_sharing(input, reads, [observer](std::size_t) { return observer; });
  return std::move(results.front());
}

void check_input(const EnsembleInput& input) {
  if (input.members.empty()) throw std::invalid_argument("an ensemble needs at least one member");
  if (input.case_input.thresholds.size() > 1) {
    throw std::invalid_argument("the members are run at one threshold, not a list");
  }
  if (input.threads < 0) throw std::invalid_argument("threads must be 0 or more");
  if (const std::string error = settings_error(input.case_input.settings); !error.empty()) {
    throw std::invalid_argument(error);
  }
  if (!input.member_numbers.empty()) {
    if (input.member_numbers.size() != input.members.size()) {
      throw std::invalid_argument("member numbers must be one per member");
    }
    if (std::set<int>(input.member_numbers.begin(), input.member_numbers.end()).size() !=
        input.member_numbers.size()) {
      throw std::invalid_argument("member numbers must differ");
    }
  }
}

// The members after the first in `threads` workers; slot k of `runs` is member k.
void run_members_in_threads(const CaseInput& shared, const EnsembleInput& input,
                            const CaseReads& observed_reads, const ObservedStations& observed,
                            std::vector<MemberRun>& runs) {
  const std::size_t count = input.members.size();
  std::vector<std::exception_ptr> failures(count);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  const auto work = [&] {
    for (;;) {
      if (failed.load()) return;
      const std::size_t k = next.fetch_add(1);
      if (k >= count) return;
      try {
        CaseReads reads = observed_reads;
        runs[k].result = run_member(shared, input.members[k], reads, nullptr);
        runs[k].values = member_values(*reads.fcst, observed, runs[k].result.settings);
      } catch (...) {
        failures[k] = std::current_exception();
        failed.store(true);
      }
    }
  };
  int threads = input.threads;
  if (threads == 0) threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  threads = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(threads), count));
  if (threads <= 1) {
    work();
  } else {
    std::vector<std::jthread> workers;
    for (int t = 0; t < threads; ++t) workers.emplace_back(work);
  }
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

// Each text once, in the order given.
void add_unique(std::vector<Warning>& to, std::set<std::string>& seen,
                const std::vector<Warning>& from) {
  for (const Warning& w : from) {
    if (seen.insert(w.text).second) to.push_back(w);
  }
}

}  // namespace

EnsembleResult verify_ensemble(const EnsembleInput& input, RunObserver* observer) {
  check_input(input);
  const std::size_t count = input.members.size();
  EnsembleResult result;
  result.member_numbers = input.member_numbers;
  if (result.member_numbers.empty()) {
    for (std::size_t k = 0; k < count; ++k) result.member_numbers.push_back(static_cast<int>(k));
  }

  CaseInput shared = input.case_input;
  std::vector<Warning> shared_warnings;
  std::vector<Warning> list_warnings;
  std::vector<MemberRun> runs(count);
  CaseReads observed_reads;
  ObservedStations observed;
  bool list_shared = false;
  if (count == 1) {
    // One member is the deterministic run, read as verify_case reads.
    CaseReads reads;
    runs[0].result = run_member(shared, input.members[0], reads, observer);
    observed = observed_stations(*reads.obs, runs[0].result.settings);
    runs[0].values = member_values(*reads.fcst, observed, runs[0].result.settings);
  } else {
    // An observed grid is taken at its stations once, not once per member.
    if (shared.observed.is_grid()) {
      CaseInput observed_only = shared;
      observed_only.forecast = StationSource::records({}, "(no forecast)");
      shared.observed = resolve_grid_sides(observed_only, &shared_warnings).observed;
    }
    // The list is read once for all members; one that cannot be read stays a file, so that only
    // a member that needs it fails, with the run's own message.
    if (shared.station_list.is_file()) {
      try {
        std::vector<ListStation> list =
            read_list_stations(shared.station_list.path(), &list_warnings, shared.max_input_bytes);
        shared.station_list =
            StationListSource::stations(std::move(list), shared.station_list.name());
        list_shared = true;
      } catch (const RunError&) {
      }
    }
    // The observation read once, as a member's run would read it first.
    RunStorage storage(shared);
    observed_reads.obs = read_side_records(storage, shared.observed);
    observed = observed_stations(*observed_reads.obs, shared.settings);
    // The members are the parallel work: each runs on its own thread, so members and their
    // parts do not multiply (the bytes are the same for any number of threads).
    shared.threads = 1;
    run_members_in_threads(shared, input, observed_reads, observed, runs);
  }

  std::set<std::string> seen;
  add_unique(result.warnings, seen, input.input_warnings);
  add_unique(result.warnings, seen, shared_warnings);
  // The list's warnings count only when a member needed the list.
  if (list_shared && std::any_of(runs.begin(), runs.end(),
                                 [](const MemberRun& r) { return r.result.station_list_read; })) {
    add_unique(result.warnings, seen, list_warnings);
  }
  for (const MemberRun& run : runs) add_unique(result.warnings, seen, run.result.warnings);

  // Stations where the observation and every member give a value.
  std::vector<float> obs, values, fcst_thresholds;
  for (const MemberRun& run : runs) fcst_thresholds.push_back(run.result.settings.threshold_fcst());
  const int m = static_cast<int>(count);
  for (std::size_t s = 0; s < observed.stations.size(); ++s) {
    const bool everywhere = std::all_of(
        runs.begin(), runs.end(), [s](const MemberRun& r) { return !std::isnan(r.values[s]); });
    if (!everywhere) continue;
    StationProbability station = observed.stations[s];
    obs.push_back(station.obs);
    for (std::size_t j = 0; j < count; ++j) {
      values.push_back(runs[j].values[s]);
      station.members_above += runs[j].values[s] > fcst_thresholds[j];
    }
    station.probability = static_cast<double>(station.members_above) / m;
    result.stations.push_back(station);
  }
  const StationEnsemble ensemble{m, obs, values, runs.front().result.settings.threshold,
                                 fcst_thresholds};
  result.scores = probability_scores(ensemble, input.seed);

  for (MemberRun& run : runs) result.members.push_back(std::move(run.result));
  result.objects = object_probabilities(result.members);
  result.spread = object_spreads(result.members);
  for (const CaseResult& member : result.members) {
    result.fcst_object_matched.push_back(objects_in_pairs(member, member.forecast));
  }
  result.fcst_objects = forecast_object_probabilities(result.members);
  const ProbabilityCounts objects = forecast_object_counts(result.fcst_objects, m);
  result.object_reliability =
      probability_table_scores(std::span<const ProbabilityCounts>(&objects, 1)).reliability;
  return result;
}

}  // namespace rainobj
