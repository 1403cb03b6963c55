// The run driver: one fixed sequence of steps over the typed core, the method's staging kept in
// the adapter that reads the files and writes the object files, and the library's entry for one
// case.
#include "run/run.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <unordered_map>

#include "attributes/pair_diagnostics.h"
#include "attributes/station_list.h"
#include "common/run_error.h"
#include "scores/case_scores.h"
#include "text_io/object_writer.h"
#include "text_io/pair_report.h"
#include "text_io/station_reader.h"

#ifndef RAINOBJ_VERSION
#error "RAINOBJ_VERSION is set by CMakeLists.txt"
#endif

namespace rainobj {

namespace {

PairAttributeTable attribute_table(const std::vector<PairAttributes>& list) {
  PairAttributeTable table(static_cast<int>(list.size()));
  for (std::size_t k = 0; k < list.size(); ++k) table(static_cast<int>(k) + 1) = list[k];
  return table;
}

// The whole-number object number of a row as an int; 0 where it is not one.
int object_number(float object_no) {
  if (!(object_no >= 1.0f && object_no <= 2147483520.0f)) return 0;
  return static_cast<int>(object_no);
}

}  // namespace

// Memory running out in a step (a limit set by the user, a case too large for the machine)
// stops the run like any other failure, naming the step, instead of ending the program.
template <class Step>
void run_step(const char* what, Step&& step) {
  try {
    step();
  } catch (const std::bad_alloc&) {
    throw RunError(std::string("out of memory while ") + what);
  }
}

namespace {

// The two identifications side by side: the observed one in a helper thread while the forecast
// is read and identified. Files, warnings and failures come in the order of the steps one after
// the other: the forecast's reading warnings after the observed objects' file, a failure of
// the observed identification before any of the forecast's, so that the files already written
// when a step fails are the same.
bool identify_sides_at_once(MethodStaging& staging, CaseThreads& threads,
                            const std::vector<CoreStation>& obs_stations, CaseRun& run) {
  const Settings& settings = staging.input().settings;
  // The helpers beyond the observed side's thread, half to each side's parts.
  const int side_helpers = std::max(0, threads.helpers_allowed() - 1) / 2;
  CaseThreads::Helper obs_side;
  const bool started = threads.start(obs_side, [&] {
    run_step("identifying the observed objects", [&] {
      PartPool parts(threads, side_helpers);
      run.identified_obs =
          identify_objects(obs_stations, {settings.merge_rate_obs, settings.radius, &parts});
    });
  });
  if (!started) return false;
  std::vector<Warning> held;
  std::exception_ptr read_failure, identify_failure;
  try {
    std::vector<CoreStation> fcst_stations;
    run_step("reading the forecast stations", [&] {
      fcst_stations = staging.read_stations_holding_warnings(CaseSide::kFcst, held);
    });
    try {
      run_step("identifying the forecast objects", [&] {
        PartPool parts(threads, side_helpers);
        run.identified_fcst =
            identify_objects(fcst_stations, {settings.merge_rate_fcst, settings.radius, &parts});
      });
    } catch (...) {
      identify_failure = std::current_exception();
    }
  } catch (...) {
    read_failure = std::current_exception();
  }
  obs_side.wait();
  run_step("writing the observed objects",
           [&] { staging.write_objects(ObjectFile::kComOb, run.identified_obs); });
  staging.add_held(held);
  if (read_failure) std::rethrow_exception(read_failure);
  if (identify_failure) std::rethrow_exception(identify_failure);
  run_step("writing the forecast objects",
           [&] { staging.write_objects(ObjectFile::kComEc, run.identified_fcst); });
  return true;
}

}  // namespace

CaseRun run_verification(MethodStaging& staging, CaseThreads& threads) {
  const Settings& settings = staging.input().settings;
  CaseRun run;
  std::vector<CoreStation> stations;

  run_step("reading the observed stations",
           [&] { stations = staging.read_stations(CaseSide::kObs); });
  if (!identify_sides_at_once(staging, threads, stations, run)) {
    run_step("identifying the observed objects", [&] {
      PartPool parts(threads, threads.helpers_allowed());
      run.identified_obs =
          identify_objects(stations, {settings.merge_rate_obs, settings.radius, &parts});
    });
    run_step("writing the observed objects",
             [&] { staging.write_objects(ObjectFile::kComOb, run.identified_obs); });

    run_step("reading the forecast stations",
             [&] { stations = staging.read_stations(CaseSide::kFcst); });
    run_step("identifying the forecast objects", [&] {
      PartPool parts(threads, threads.helpers_allowed());
      run.identified_fcst =
          identify_objects(stations, {settings.merge_rate_fcst, settings.radius, &parts});
    });
    run_step("writing the forecast objects",
             [&] { staging.write_objects(ObjectFile::kComEc, run.identified_fcst); });
  }

  run_step("matching the objects", [&] {
    PartPool parts(threads, threads.helpers_allowed());
    run.matching = match_objects(run.identified_obs, run.identified_fcst,
                                 {settings.min_rate, settings.radius, settings.matcher, &parts});
  });
  run_step("writing the matched objects", [&] {
    staging.write_objects(ObjectFile::kMatOb, run.matching.obs);
    staging.write_objects(ObjectFile::kMatEc, run.matching.fcst);
  });

  run_step("computing the attributes", [&] {
    // Read at most once, and only if an area needs it.
    const CaseInput& input = staging.input();
    LazyStationList station_list(input.station_list, staging.warnings(), input.max_input_bytes);
    const int npair = run.matching.pair_count;
    run.attributes_obs =
        staging.attributes(run.matching.obs, npair, settings.observed_grid_code, station_list);
    run.attributes_fcst =
        staging.attributes(run.matching.fcst, npair, settings.forecast_grid_code, station_list);
    run.station_list_read = station_list.was_read();
  });
  return run;
}

std::string_view version() { return RAINOBJ_VERSION; }

std::string settings_error(const Settings& s) {
  const auto rate_ok = [](float rate) { return rate > 0.0f && rate <= 1.0f; };
  if (!std::isfinite(s.threshold)) return "threshold must be a finite number";
  if (s.fcst_threshold && !std::isfinite(*s.fcst_threshold)) {
    return "fcst_threshold must be a finite number";
  }
  if (s.missing_value && !std::isfinite(*s.missing_value)) {
    return "missing must be a finite number";
  }
  if (!rate_ok(s.merge_rate_obs)) return "merge_rate_obs must lie in (0, 1]";
  if (!rate_ok(s.merge_rate_fcst)) return "merge_rate_fcst must lie in (0, 1]";
  if (!rate_ok(s.min_rate)) return "min_rate must lie in (0, 1]";
  if (!(s.radius >= 0.0f) || !std::isfinite(s.radius)) return "radius must be 0 or more";
  for (const float r : s.fss_radii) {
    if (!(r >= 0.0f) || !std::isfinite(r)) return "fss_radius must be 0 or more";
  }
  return {};
}

std::vector<StationRecord> read_station_file(const std::filesystem::path& path,
                                             std::vector<Warning>* warnings,
                                             std::uint64_t max_input_bytes) {
  Warnings collected;
  std::vector<StationRecord> records = read_all_station_records(path, collected, max_input_bytes);
  if (warnings != nullptr) *warnings = collected.take();
  return records;
}

std::vector<ListStation> read_list_stations(const std::filesystem::path& path,
                                            std::vector<Warning>* warnings,
                                            std::uint64_t max_input_bytes) {
  Warnings collected;
  StationList list = read_station_list_file(path, collected, max_input_bytes);
  if (warnings != nullptr) *warnings = collected.take();
  return std::move(list.stations);
}

// Everything the case's result holds, from the run's values.
static CaseResult collect_result(const CaseInput& input, MethodStaging& staging, CaseRun& run);

CaseResult verify_case(const CaseInput& input, RunObserver* observer) {
  if (input.thresholds.size() > 1) {
    throw std::invalid_argument("a list of thresholds is run by verify_thresholds");
  }
  std::vector<CaseResult> results = verify_thresholds(input, [&](std::size_t) { return observer; });
  return std::move(results.front());
}

std::vector<CaseResult> verify_thresholds(
    const CaseInput& input, std::span<const float> thresholds,
    const std::function<RunObserver*(std::size_t)>& observer_for) {
  if (thresholds.empty()) throw std::invalid_argument("at least one threshold is needed");
  CaseInput listed = input;
  listed.thresholds.clear();
  if (thresholds.size() == 1) {
    listed.settings.threshold = thresholds.front();
  } else {
    for (const float t : thresholds) {
      listed.thresholds.push_back(ThresholdSpec{ThresholdSpec::Kind::kAmount, t, 0.0});
    }
  }
  return verify_thresholds(listed, observer_for);
}

namespace {

// Empty when `threshold_spec` can be a threshold of the side; otherwise why not.
std::string threshold_error(const ThresholdSpec& threshold_spec, bool forecast) {
  switch (threshold_spec.kind) {
    case ThresholdSpec::Kind::kAmount:
      return std::isfinite(threshold_spec.amount) ? std::string()
                                                  : "threshold must be a finite number";
    case ThresholdSpec::Kind::kPercentile:
      return threshold_spec.percentile >= 0.0 && threshold_spec.percentile <= 100.0
                 ? std::string()
                 : "a percentile threshold must lie in [0, 100]";
    case ThresholdSpec::Kind::kMatch:
      return forecast ? std::string() : "match is a forecast threshold only";
  }
  return {};
}

}  // namespace

std::vector<CaseResult> verify_thresholds(
    const CaseInput& input, const std::function<RunObserver*(std::size_t)>& observer_for) {
  CaseReads reads;
  return verify_thresholds_sharing(input, reads, observer_for);
}

std::vector<CaseResult> verify_thresholds_sharing(
    const CaseInput& input, CaseReads& reads,
    const std::function<RunObserver*(std::size_t)>& observer_for) {
  // A case given a list, a percentile or a forecast threshold names each run's threshold.
  const bool labelled = !input.thresholds.empty() || input.fcst_threshold.has_value();
  std::vector<ThresholdSpec> thresholds = input.thresholds;
  if (thresholds.empty()) {
    thresholds.push_back(
        ThresholdSpec{ThresholdSpec::Kind::kAmount, input.settings.threshold, 0.0});
  }
  std::vector<CaseInput> runs(thresholds.size(), input);
  for (std::size_t k = 0; k < thresholds.size(); ++k) {
    if (const std::string error = threshold_error(thresholds[k], false); !error.empty()) {
      throw std::invalid_argument(error);
    }
    if (thresholds[k].kind == ThresholdSpec::Kind::kAmount) {
      runs[k].settings.threshold = thresholds[k].amount;
    }
    if (const std::string error = settings_error(runs[k].settings); !error.empty()) {
      throw std::invalid_argument(error);
    }
  }
  if (input.fcst_threshold) {
    if (const std::string error = threshold_error(*input.fcst_threshold, true); !error.empty()) {
      throw std::invalid_argument(error);
    }
  }
  if (const std::string error = grid_options_error(input); !error.empty()) {
    throw std::invalid_argument(error);
  }
  // Grid sides become station records first: a grid that cannot be read stops the case before
  // any file is made.
  std::vector<Warning> grid_warnings;
  CaseInput resolved;
  run_step("taking the grids at the stations",
           [&] { resolved = resolve_grid_sides(input, &grid_warnings); });
  // Each threshold is a whole run over the same records, read by the first run that needs them.
  CaseThreads threads(input);
  std::vector<CaseResult> results;
  results.reserve(thresholds.size());
  for (std::size_t k = 0; k < thresholds.size(); ++k) {
    CaseInput& run_input = runs[k];
    run_input.observed = resolved.observed;
    run_input.forecast = resolved.forecast;
    RunObserver* observer = observer_for ? observer_for(k) : nullptr;
    std::unique_ptr<MethodStaging> staging;
    run_step("setting up the run",
             [&] { staging = std::make_unique<MethodStaging>(run_input, observer, &reads); });
    staging->set_thresholds(thresholds[k], input.fcst_threshold);
    for (const Warning& w : grid_warnings) staging->warnings().add(Warning(w));
    CaseRun run = run_verification(*staging, threads);
    run_step("collecting the results", [&] {
      results.push_back(collect_result(run_input, *staging, run));
      if (labelled) results.back().threshold_given = thresholds[k];
    });
  }
  return results;
}

static CaseResult collect_result(const CaseInput& input, MethodStaging& staging, CaseRun& run) {
  CaseResult result;
  result.settings = staging.settings();
  result.station_list = input.station_list.name();
  result.station_list_read = run.station_list_read;
  const int npair = run.matching.pair_count;
  result.npair = npair;
  const auto side = [](SideResult& out, const StationSource& source, const ObjectSet& identified,
                       const ObjectSet& matched, int objects_matched,
                       std::vector<PairAttributes>& attributes) {
    out.source = source.name();
    out.identified = object_rows(identified);
    out.objects_identified = identified.count();
    out.matched = object_rows(matched);
    out.objects_matched = objects_matched;
    out.attributes = std::move(attributes);
  };
  side(result.observed, input.observed, run.identified_obs, run.matching.obs,
       run.matching.obs_objects, run.attributes_obs);
  side(result.forecast, input.forecast, run.identified_fcst, run.matching.fcst,
       run.matching.fcst_objects, run.attributes_fcst);
  for (int k = 1; k <= npair; ++k) {
    PairRecord record;
    record.pair = k;
    record.obs_stations = static_cast<int>(run.matching.obs.members(k).size());
    record.fcst_stations = static_cast<int>(run.matching.fcst.members(k).size());
    record.obs = result.observed.attributes[static_cast<std::size_t>(k - 1)];
    record.fcst = result.forecast.attributes[static_cast<std::size_t>(k - 1)];
    record.diagnostics =
        pair_diagnostics(record.obs, record.obs_stations, record.fcst, record.fcst_stations);
    result.pairs.push_back(record);
  }
  // The single-stage matcher counts only the forecast objects it left unmatched; each matched
  // group is one object after matching, as a two-stage pair's group is.
  if (input.settings.matcher == Matcher::kSingleStage) {
    for (const PairRecord& p : result.pairs) result.forecast.objects_matched += p.fcst_stations > 0;
  }
  result.scores =
      case_scores(staging.values(CaseSide::kObs), staging.values(CaseSide::kFcst), result);
  result.warnings = staging.warnings().take();
  return result;
}

std::string CaseResult::report(bool utf8) const {
  return pair_report_text(npair, attribute_table(observed.attributes),
                          attribute_table(forecast.attributes), utf8);
}

std::string CaseResult::object_file(ObjectFile file) const {
  const std::vector<ObjectStation>& rows = file == ObjectFile::kComOb   ? observed.identified
                                           : file == ObjectFile::kComEc ? forecast.identified
                                           : file == ObjectFile::kMatOb ? observed.matched
                                                                        : forecast.matched;
  return object_file_bytes(station_table(rows), static_cast<int>(rows.size()), file);
}

std::vector<KeptStation> CaseResult::kept_stations(const SideResult& side) const {
  // Matching moves rows but never changes them, and each row keeps its input record's number:
  // the matched object of an identified row is the one of the matched row with the same number.
  std::unordered_map<std::int64_t, int> matched_object;
  matched_object.reserve(side.matched.size());
  for (const ObjectStation& s : side.matched) {
    matched_object.emplace(s.row, object_number(s.object_no));
  }
  std::vector<KeptStation> stations;
  stations.reserve(side.identified.size());
  for (const ObjectStation& row : side.identified) {
    KeptStation kept{row.station_id, row.lon, row.lat, row.precip, object_number(row.object_no), 0,
                     row.row};
    if (const auto found = matched_object.find(row.row); found != matched_object.end()) {
      kept.object_matched = found->second;
    }
    stations.push_back(kept);
  }
  return stations;
}

}  // namespace rainobj
