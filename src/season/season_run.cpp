// The cases of a season (or of one shard) in worker threads. Each worker takes the next case
// not yet taken; outcomes land at their case's place, so the order of completion never shows.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>

#include "common/warnings.h"
#include "rainobj/rainobj.h"
#include "run/case_threads.h"
#include "season/pair_precision.h"
#include "season/season_ensemble.h"
#include "season/season_sequence.h"
#include "season/text_hash.h"

namespace rainobj {

namespace {

// Everything that can change a case's outcome, field by field: its keys, each side's kind,
// file and grid options, the station list, the settings and the input size limit.
class Fingerprint {
 public:
  void add(std::string_view text) { hash_.add(text); }
  void add(float value) { add(std::to_string(std::bit_cast<std::uint32_t>(value))); }
  void add(double value) { add(std::to_string(std::bit_cast<std::uint64_t>(value))); }
  template <class T>
  void add(const std::optional<T>& value) {
    if (value) {
      add(*value);
    } else {
      add("-");
    }
  }
  void add(const StationSource& side) {
    add(side.is_grid() ? (side.given_grid() != nullptr ? "grid in memory" : "grid file")
                       : (side.is_file() ? "station file" : "station records"));
    add(side.name());
    const GridOptions& g = side.grid_options();
    add(g.variable);
    add(g.time);
    add(g.step);
    add(g.accumulation ? std::optional<double>(g.accumulation->from_hours) : std::nullopt);
    add(g.accumulation ? std::optional<double>(g.accumulation->to_hours) : std::nullopt);
    add(g.scale);
    add(std::to_string(static_cast<int>(g.interpolation)));
  }
  std::string hex() const { return hash_.hex(); }

 private:
  TextHash hash_;
};

std::string season_fingerprint(const std::vector<SeasonCase>& cases, const SeasonOptions& o) {
  Fingerprint f;
  f.add(std::to_string(cases.size()));
  f.add(std::to_string(o.bootstrap));
  f.add(std::to_string(o.seed));
  for (const SeasonCase& c : cases) {
    f.add(c.name);
    f.add(c.model);
    f.add(c.lead);
    f.add(c.input.observed);
    f.add(c.input.forecast);
    f.add(c.input.station_list.is_file() ? "list file" : "list stations");
    f.add(c.input.station_list.name());
    const Settings& s = c.input.settings;
    for (const float v : {s.threshold, s.merge_rate_obs, s.merge_rate_fcst, s.min_rate, s.radius}) {
      f.add(v);
    }
    f.add(std::to_string(s.observed_grid_code));
    f.add(std::to_string(s.forecast_grid_code));
    f.add(s.missing_value);
    // Only when not the default, so parts written before the setting existed still merge.
    if (s.matcher != Matcher::kTwoStage) f.add(matcher_name(s.matcher));
    if (!s.fss_radii.empty()) {
      f.add("fss");
      for (const float r : s.fss_radii) f.add(r);
    }
    // Thresholds given otherwise than as one amount, likewise only when given.
    const auto add_threshold = [&f](const ThresholdSpec& t) {
      char percentile[32];
      std::snprintf(percentile, sizeof percentile, "%.17g", t.percentile);
      f.add(std::to_string(static_cast<int>(t.kind)));
      f.add(t.amount);
      f.add(percentile);
    };
    for (const ThresholdSpec& t : c.input.thresholds) add_threshold(t);
    if (c.input.fcst_threshold) {
      f.add("fcst threshold");
      add_threshold(*c.input.fcst_threshold);
    }
    f.add(std::to_string(c.input.max_input_bytes));
    // A sequence only when given, likewise.
    if (c.sequence) f.add(sequence_fingerprint_text(c));
    // Members only when given, so parts of seasons without keep their fingerprint.
    if (c.members_from_grid) {
      f.add("members of the grid file");
      for (const int n : c.member_numbers) f.add(std::to_string(n));
    }
    if (!c.members.empty()) {
      f.add("members");
      for (std::size_t k = 0; k < c.members.size(); ++k) {
        f.add(c.members[k]);
        if (k < c.member_numbers.size()) f.add(std::to_string(c.member_numbers[k]));
      }
    }
  }
  return f.hex();
}

// A diagnostic as the tables show it: the nearest float (no value beyond the float range).
double at_float_precision(double value) {
  if (std::isnan(value) || std::fabs(value) > static_cast<double>(FLT_MAX)) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  return static_cast<double>(static_cast<float>(value));
}

}  // namespace

// Non-finite attributes become NaN: the tables write both as an empty field, which reads back
// as NaN, so a merged season sees the values a single run sees.
void as_tables_show(PairRecord& p) {
  for (PairAttributes* side : {&p.obs, &p.fcst}) {
    for (float* v :
         {&side->mean_lon, &side->mean_lat, &side->ew_width, &side->ns_width, &side->major_axis,
          &side->minor_axis, &side->tilt, &side->area, &side->mean_precip, &side->max_precip}) {
      if (!std::isfinite(*v)) *v = std::numeric_limits<float>::quiet_NaN();
    }
  }
  PairDiagnostics& d = p.diagnostics;
  for (double* v : {&d.displacement_deg, &d.displacement_km, &d.bearing_deg, &d.obs_area_km2,
                    &d.fcst_area_km2, &d.area_ratio, &d.tilt_diff_deg, &d.major_axis_ratio,
                    &d.mean_precip_diff, &d.max_precip_diff}) {
    *v = at_float_precision(*v);
  }
}

namespace {

bool names_thresholds(const CaseInput& input) {
  return !input.thresholds.empty() || input.fcst_threshold.has_value();
}

// The outcomes of one case: one, or one per threshold when the season names thresholds. A
// case of one amount in such a season is named by that amount, so every row has a threshold.
std::vector<CaseOutcome> run_one(const SeasonCase& c, std::int64_t row, bool labelled,
                                 const SeasonOptions& options, const CaseResultHandler& on_result,
                                 const EnsembleResultHandler& on_ensemble,
                                 const std::shared_ptr<ThreadShare>& threads) {
  CaseInput input = c.input;
  if (input.thread_share == nullptr) input.thread_share = threads;
  if (labelled && input.thresholds.empty()) {
    input.thresholds.push_back(
        ThresholdSpec{ThresholdSpec::Kind::kAmount, input.settings.threshold, 0.0});
  }
  const std::size_t runs = labelled ? input.thresholds.size() : 1;
  std::vector<CaseOutcome> out(runs);
  for (std::size_t k = 0; k < runs; ++k) {
    out[k].row = row;
    out[k].name = c.name;
    out[k].model = c.model;
    out[k].lead = c.lead;
    if (!labelled) continue;
    // What is known before the run: the amounts given as amounts.
    const ThresholdSpec& t = input.thresholds[k];
    out[k].threshold = t;
    if (t.kind == ThresholdSpec::Kind::kAmount) out[k].threshold_obs = t.amount;
    const ThresholdSpec& f = input.fcst_threshold.value_or(t);
    if (f.kind == ThresholdSpec::Kind::kAmount) out[k].threshold_fcst = f.amount;
  }
  if (c.sequence) {
    out.resize(1);
    run_sequence_outcome(c, options, out.front());
    return out;
  }
  if (c.is_ensemble())
    return run_ensemble_outcomes(c, input, labelled, std::move(out), on_ensemble);
  std::string failure;
  try {
    const std::vector<CaseResult> results = verify_thresholds(input);
    for (std::size_t k = 0; k < runs; ++k) {
      const CaseResult& result = results[k];
      CaseOutcome& o = out[k];
      for (const Warning& w : result.warnings) {
        if (!o.message.empty()) o.message += "; ";
        o.message += text_with_hint(w);
      }
      o.scores = result.scores;
      o.pairs = result.pairs;
      for (PairRecord& p : o.pairs) as_tables_show(p);
      if (labelled) {
        o.threshold_obs = result.settings.threshold;
        o.threshold_fcst = result.settings.threshold_fcst();
      }
    }
    if (on_result) on_result(c, results);
    for (CaseOutcome& o : out) o.ok = true;
  } catch (const std::bad_alloc&) {
    failure = "out of memory";
  } catch (const std::exception& e) {
    failure = case_failure_text(e);
  }
  for (CaseOutcome& o : out) {
    if (o.ok) continue;
    o.message = failure;
    o.scores = CaseScores{};
    o.pairs.clear();
  }
  return out;
}

}  // namespace

SeasonPart run_season_part(const std::vector<SeasonCase>& cases, const SeasonOptions& options,
                           const CaseResultHandler& on_result,
                           const SeasonProgressHandler& on_progress,
                           const EnsembleResultHandler& on_ensemble) {
  if (options.jobs < 0) throw std::invalid_argument("jobs must be 0 or more");
  if (options.shards < 1 || options.shard < 0 || options.shard >= options.shards) {
    throw std::invalid_argument("shard must lie in 0..shards-1");
  }
  if (options.bootstrap < 0 || options.bootstrap > kMaxBootstrap) {
    throw std::invalid_argument("bootstrap must lie in 0.." + std::to_string(kMaxBootstrap));
  }

  SeasonPart part;
  part.fingerprint = season_fingerprint(cases, options);
  part.total_cases = static_cast<std::int64_t>(cases.size());
  part.shard = options.shard;
  part.shards = options.shards;
  part.bootstrap = options.bootstrap;
  part.seed = options.seed;

  std::vector<std::int64_t> rows;
  for (std::int64_t r = options.shard; r < part.total_cases; r += options.shards) rows.push_back(r);
  // Whether any case of the whole season names thresholds: every shard decides alike.
  const bool labelled = std::any_of(cases.begin(), cases.end(),
                                    [](const SeasonCase& c) { return names_thresholds(c.input); });
  std::vector<std::vector<CaseOutcome>> outcomes(rows.size());

  int jobs = options.jobs;
  if (jobs == 0) jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  jobs = static_cast<int>(
      std::min<std::size_t>(static_cast<std::size_t>(jobs), std::max<std::size_t>(rows.size(), 1)));

  // One share of threads for the cases and their parts: each worker holds one while it runs
  // cases and gives it to the parts of the others when it has no case left.
  const int cores = case_thread_count(0);
  const auto threads = std::make_shared<ThreadShare>(std::max(0, cores - jobs));
  std::atomic<std::size_t> next{0};
  std::mutex progress_lock;
  SeasonProgress progress;
  progress.total = static_cast<std::int64_t>(rows.size());
  const auto work = [&] {
    for (;;) {
      if (options.stop.stop_requested()) return;
      const std::size_t i = next.fetch_add(1);
      if (i >= rows.size()) break;
      const std::int64_t row = rows[i];
      outcomes[i] = run_one(cases[static_cast<std::size_t>(row)], row, labelled, options, on_result,
                            on_ensemble, threads);
      const std::lock_guard<std::mutex> hold(progress_lock);
      ++progress.done;
      if (!outcomes[i].front().ok) ++progress.failed;
      if (on_progress) on_progress(progress);
    }
    threads->give_back();
  };
  if (jobs <= 1) {
    work();
  } else {
    std::vector<std::jthread> workers;
    for (int j = 0; j < jobs; ++j) workers.emplace_back(work);
  }
  for (std::vector<CaseOutcome>& of_case : outcomes) {
    for (CaseOutcome& o : of_case) part.outcomes.push_back(std::move(o));
  }
  if (progress.done < progress.total) throw SeasonStopped();
  return part;
}

SeasonOutputs run_season(const std::vector<SeasonCase>& cases, const SeasonOptions& options,
                         const CaseResultHandler& on_result,
                         const SeasonProgressHandler& on_progress) {
  SeasonOptions whole = options;
  whole.shard = 0;
  whole.shards = 1;
  return season_outputs(run_season_part(cases, whole, on_result, on_progress));
}

}  // namespace rainobj
