// The run driver: one fixed sequence of steps over the storage it owns, and the library's entry
// for one case.
#include "run/run.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>

#include "attributes/attributes.h"
#include "attributes/pair_diagnostics.h"
#include "attributes/station_list.h"
#include "common/run_error.h"
#include "identification/object_identification.h"
#include "matching/pair_matching.h"
#include "scores/case_scores.h"
#include "text_io/object_writer.h"
#include "text_io/pair_report.h"
#include "text_io/station_reader.h"

#ifndef RAINOBJ_VERSION
#error "RAINOBJ_VERSION is set by CMakeLists.txt"
#endif

namespace rainobj {

namespace {

// Rows 1..nrows of `from` into the same rows of `to`: keeps one side's objects while sta is
// reused for the other input and for every file written.
void copy_rows(const StationTable& from, int nrows, StationTable& to) {
  to.ensure_rows(nrows);
  for (int r = 1; r <= nrows; ++r) to.copy_row(r, from, r);
}

std::vector<ObjectStation> object_rows(const StationTable& table, int nrows) {
  std::vector<ObjectStation> rows;
  rows.reserve(static_cast<std::size_t>(nrows));
  for (int r = 1; r <= nrows && r <= table.capacity(); ++r) {
    rows.push_back(ObjectStation{table.station_id(r), table.lon(r), table.lat(r),
                                 table.object_no(r), table.value(r), table.row_id(r)});
  }
  return rows;
}

std::vector<PairAttributes> attribute_list(const PairAttributeTable& table, int npair) {
  // A pair beyond a table's entries was never computed: its attributes are zero, as in the
  // report.
  std::vector<PairAttributes> list;
  for (int k = 1; k <= npair; ++k) list.push_back(k <= table.size() ? table(k) : PairAttributes{});
  return list;
}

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

void run_verification(RunStorage& run) {
  const Settings& settings = run.settings;

  run_step("reading the observed stations", [&] { READOB(run); });
  run_step("identifying the observed objects", [&] {
    OBJE_STA_COM(settings.merge_rate_obs, settings.radius, run.nobj_ob, run.nsta, run.sta);
    run.nrow_ob = run.nsta;
    copy_rows(run.sta, run.nrow_ob, run.sta_ob);
  });
  run_step("writing the observed objects", [&] {
    WRITE_COM_OB(run);
    // What the com files show: matching regroups the tables in place.
    run.identified_ob = object_rows(run.sta_ob, run.nrow_ob);
    run.identified_objects_ob = run.nobj_ob;
  });

  run_step("reading the forecast stations", [&] { READEC(run); });
  run_step("identifying the forecast objects", [&] {
    OBJE_STA_COM(settings.merge_rate_fcst, settings.radius, run.nobj_ec, run.nsta, run.sta);
    run.nrow_ec = run.nsta;
    copy_rows(run.sta, run.nrow_ec, run.sta_ec);
  });
  run_step("writing the forecast objects", [&] {
    WRITE_COM_EC(run);
    run.identified_ec = object_rows(run.sta_ec, run.nrow_ec);
    run.identified_objects_ec = run.nobj_ec;
  });

  run_step("matching the objects", [&] {
    OB_MAT2(settings.min_rate, settings.radius, run.npair, run.nobj_ob, run.nrow_ob, run.sta_ob,
            run.nobj_ec, run.nrow_ec, run.sta_ec);
  });
  run_step("writing the matched objects", [&] {
    WRITE_MAT_OB(run);
    WRITE_MAT_EC(run);
  });

  run_step("computing the attributes", [&] {
    // Read at most once, and only if an area needs it.
    LazyStationList station_list(run.input->station_list, run.warnings,
                                 run.input->max_input_bytes);
    OBJE_STA_VER(run.attr_ob, run.nrow_ob, run.npair, run.sta_ob, settings.observed_grid_code,
                 station_list);
    OBJE_STA_VER(run.attr_ec, run.nrow_ec, run.npair, run.sta_ec, settings.forecast_grid_code,
                 station_list);
    run.station_list_read = station_list.was_read();
  });
}

std::string_view version() { return RAINOBJ_VERSION; }

std::string settings_error(const Settings& s) {
  const auto rate_ok = [](float rate) { return rate > 0.0f && rate <= 1.0f; };
  if (!std::isfinite(s.threshold)) return "threshold must be a finite number";
  if (s.missing_value && !std::isfinite(*s.missing_value)) {
    return "missing must be a finite number";
  }
  if (!rate_ok(s.merge_rate_obs)) return "merge_rate_obs must lie in (0, 1]";
  if (!rate_ok(s.merge_rate_fcst)) return "merge_rate_fcst must lie in (0, 1]";
  if (!rate_ok(s.min_rate)) return "min_rate must lie in (0, 1]";
  if (!(s.radius >= 0.0f) || !std::isfinite(s.radius)) return "radius must be 0 or more";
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

// Everything the case's result holds, from the run's tables.
static void collect_result(const CaseInput& input, RunStorage& storage, CaseResult& result);

CaseResult verify_case(const CaseInput& input, RunObserver* observer) {
  if (const std::string error = settings_error(input.settings); !error.empty()) {
    throw std::invalid_argument(error);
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
  // Several station tables: too large for the stack.
  std::unique_ptr<RunStorage> run;
  run_step("setting up the run", [&] { run = std::make_unique<RunStorage>(resolved, observer); });
  for (Warning& w : grid_warnings) run->warnings.add(std::move(w));
  run_verification(*run);

  CaseResult result;
  run_step("collecting the results", [&] { collect_result(resolved, *run, result); });
  return result;
}

static void collect_result(const CaseInput& input, RunStorage& storage, CaseResult& result) {
  RunStorage* const run = &storage;
  result.settings = input.settings;
  result.station_list = input.station_list.name();
  result.station_list_read = run->station_list_read;
  result.npair = run->npair;
  const auto side = [&run](SideResult& out, const StationSource& source,
                           std::vector<ObjectStation>& identified, int identified_objects,
                           const StationTable& table, int nrows, int nobj,
                           const PairAttributeTable& attributes) {
    out.source = source.name();
    out.identified = std::move(identified);
    out.objects_identified = identified_objects;
    out.matched = object_rows(table, nrows);
    out.objects_matched = nobj;
    out.attributes = attribute_list(attributes, run->npair);
  };
  side(result.observed, input.observed, run->identified_ob, run->identified_objects_ob,
       run->sta_ob, run->nrow_ob, run->nobj_ob, run->attr_ob);
  side(result.forecast, input.forecast, run->identified_ec, run->identified_objects_ec,
       run->sta_ec, run->nrow_ec, run->nobj_ec, run->attr_ec);
  const auto rows_ob = rows_by_object(run->sta_ob, run->nrow_ob, run->npair);
  const auto rows_ec = rows_by_object(run->sta_ec, run->nrow_ec, run->npair);
  for (int k = 1; k <= run->npair; ++k) {
    PairRecord record;
    record.pair = k;
    record.obs_stations = static_cast<int>(rows_ob[static_cast<std::size_t>(k - 1)].size());
    record.fcst_stations = static_cast<int>(rows_ec[static_cast<std::size_t>(k - 1)].size());
    record.obs = result.observed.attributes[static_cast<std::size_t>(k - 1)];
    record.fcst = result.forecast.attributes[static_cast<std::size_t>(k - 1)];
    record.diagnostics =
        pair_diagnostics(record.obs, record.obs_stations, record.fcst, record.fcst_stations);
    result.pairs.push_back(record);
  }
  result.scores = case_scores(run->values_ob, run->values_ec, result);
  result.warnings = run->warnings.take();
}

std::string CaseResult::report(bool utf8) const {
  return pair_report_text(npair, attribute_table(observed.attributes),
                          attribute_table(forecast.attributes), utf8);
}

std::string CaseResult::object_file(ObjectFile file) const {
  const std::vector<ObjectStation>& rows =
      file == ObjectFile::kComOb   ? observed.identified
      : file == ObjectFile::kComEc ? forecast.identified
      : file == ObjectFile::kMatOb ? observed.matched
                                   : forecast.matched;
  return object_file_bytes(station_table(rows), static_cast<int>(rows.size()), file);
}

std::vector<KeptStation> CaseResult::kept_stations(const SideResult& side) const {
  // Matching moves rows but never changes them: each identified row is found among the matched
  // rows with the same values, taken in order, so equal rows pair off in turn (and equal rows
  // are indistinguishable).
  const auto key = [](const ObjectStation& s) {
    const auto bits = [](float x) { return static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(x)); };
    return std::array<std::uint64_t, 2>{bits(s.station_id) << 32 | bits(s.lon),
                                        bits(s.lat) << 32 | bits(s.precip)};
  };
  std::map<std::array<std::uint64_t, 2>, std::deque<std::size_t>> matched_rows;
  for (std::size_t m = 0; m < side.matched.size(); ++m) matched_rows[key(side.matched[m])].push_back(m);

  std::vector<KeptStation> stations;
  stations.reserve(side.identified.size());
  for (const ObjectStation& row : side.identified) {
    KeptStation kept{row.station_id, row.lon, row.lat, row.precip, object_number(row.object_no), 0};
    const auto found = matched_rows.find(key(row));
    if (found != matched_rows.end() && !found->second.empty()) {
      kept.object_matched = object_number(side.matched[found->second.front()].object_no);
      found->second.pop_front();
    }
    stations.push_back(kept);
  }
  return stations;
}

}  // namespace rainobj
