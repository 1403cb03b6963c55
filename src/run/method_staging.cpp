/*
 * Carries one run between the station files and the typed core. Reading a side takes its records,
 * fresh or from the shared CaseReads, turns the side's threshold into an amount and copies the
 * kept stations out of the staging table. The observed side has to be read first, because a match
 * threshold for the forecast needs the number of observed stations kept. On the way back, object
 * sets are loaded into the tables that the file writers and the attribute step work on.
 */
#include "run/method_staging.h"

#include <limits>

#include "attributes/attributes.h"
#include "run/side_thresholds.h"
#include "text_io/object_writer.h"
#include "text_io/station_reader.h"

namespace rainobj {

MethodStaging::MethodStaging(const CaseInput& input, RunObserver* observer, CaseReads* reads)
    : run_(std::make_unique<RunStorage>(input, observer)),
      reads_(reads != nullptr ? reads : &own_reads_) {
  obs_threshold_.amount = input.settings.threshold;
}

// Has to be called before the sides are read, since read_stations() turns the thresholds into
// amounts.
void MethodStaging::set_thresholds(ThresholdSpec obs, std::optional<ThresholdSpec> fcst) {
  obs_threshold_ = obs;
  fcst_threshold_ = fcst;
}

namespace {

// The amount `threshold_spec` stands for on a side read as `side`; NaN (no station kept) when the
// side has no value to take it from.
float threshold_amount(const ThresholdSpec& threshold_spec, const SideRecords& side,
                       std::optional<float> missing_value, std::int64_t obs_kept) {
  if (threshold_spec.kind == ThresholdSpec::Kind::kAmount) return threshold_spec.amount;
  std::vector<float> precip;
  precip.reserve(side.records.size());
  for (const auto& rec : side.records) precip.push_back(rec[4]);
  std::vector<float> values = threshold_values(precip, missing_value);
  const std::optional<float> amount =
      threshold_spec.kind == ThresholdSpec::Kind::kPercentile
          ? percentile_of(std::move(values), threshold_spec.percentile)
          : frequency_match(std::move(values), obs_kept);
  return amount.value_or(std::numeric_limits<float>::quiet_NaN());
}

}  // namespace

std::vector<CoreStation> MethodStaging::read_stations(CaseSide side) {
  RunStorage& run = *run_;
  const bool obs = side == CaseSide::kObs;
  // A reference, so the first read fills the shared entry for the later runs; a read that throws
  // leaves it empty.
  std::optional<SideRecords>& records = obs ? reads_->obs : reads_->fcst;
  if (!records) {
    records = read_side_records(run, obs ? run.input->observed : run.input->forecast);
  } else {
    run.rec = records->carried_rec;  // as if this run had read the side itself
  }
  const std::optional<float> missing = run.settings.missing_value;
  float threshold = 0.0f;
  if (obs) {
    // The 0 is a count that is not needed here: verify_thresholds_sharing() refuses a match
    // threshold for the observed side.
    threshold = threshold_amount(obs_threshold_, *records, missing, 0);
    run.settings.threshold = threshold;
  } else if (!fcst_threshold_ && obs_threshold_.kind == ThresholdSpec::Kind::kAmount) {
    threshold = run.settings.threshold_fcst();  // amounts as the settings give them
  } else {
    // Without a forecast threshold the observed rule is reused, not its amount: a percentile of 90
    // is taken again from the forecast's own values, so it may be 12 on one side and 8 on the
    // other.
    threshold =
        threshold_amount(fcst_threshold_.value_or(obs_threshold_), *records, missing, obs_kept_);
    run.settings.fcst_threshold = threshold;
  }
  keep_side_stations(run, *records, threshold, obs ? run.values_ob : run.values_ec);
  // run.nsta is set anew for each side, so the observed count is saved here for the forecast's
  // match.
  if (obs) obs_kept_ = run.nsta;
  std::vector<CoreStation> stations;
  stations.reserve(static_cast<std::size_t>(run.nsta));
  for (int r = 1; r <= run.nsta; ++r) {
    // The row id stays with the station through matching; CaseResult::kept_stations() uses it to
    // find the matched object.
    stations.push_back(CoreStation{run.sta.row_id(r), run.sta.station_id(r), run.sta.lon(r),
                                   run.sta.lat(r), run.sta.value(r)});
  }
  return stations;
}

std::vector<CoreStation> MethodStaging::read_stations_holding_warnings(CaseSide side,
                                                                       std::vector<Warning>& held) {
  Warnings& warnings = run_->warnings;
  // The run's warnings are set aside while a collector without an observer stands in. Both ways
  // out take the collected warnings first and then put the run's own back; the failing one needs
  // this too, because identify_sides_at_once() adds the held warnings before it rethrows the
  // failure.
  Warnings shown = std::move(warnings);
  warnings = Warnings(nullptr);
  try {
    std::vector<CoreStation> stations = read_stations(side);
    held = warnings.take();
    warnings = std::move(shown);
    return stations;
  } catch (...) {
    held = warnings.take();
    warnings = std::move(shown);
    throw;
  }
}

void MethodStaging::add_held(std::vector<Warning>& held) {
  for (Warning& w : held) run_->warnings.add(std::move(w));
  held.clear();
}

// Both files of a side go through the same table and row count, so the table is filled again from
// `set` right before its writer runs.
void MethodStaging::write_objects(ObjectFile file, const ObjectSet& set) {
  RunStorage& run = *run_;
  const bool obs = file == ObjectFile::kComOb || file == ObjectFile::kMatOb;
  StationTable& table = obs ? run.sta_ob : run.sta_ec;
  int& nrow = obs ? run.nrow_ob : run.nrow_ec;
  fill_object_table(set, table);
  nrow = static_cast<int>(set.stations.size());
  switch (file) {
    case ObjectFile::kComOb: WRITE_COM_OB(run); break;
    case ObjectFile::kComEc: WRITE_COM_EC(run); break;
    case ObjectFile::kMatOb: WRITE_MAT_OB(run); break;
    case ObjectFile::kMatEc: WRITE_MAT_EC(run); break;
  }
}

std::vector<PairAttributes> MethodStaging::attributes(const ObjectSet& set, int npair,
                                                      int grid_code,
                                                      LazyStationList& station_list) {
  PairAttributeTable table(kMaxPairs);
  const int nrows = static_cast<int>(set.stations.size());
  OBJE_STA_VER(table, nrows, npair, object_table(set), grid_code, station_list);
  // A pair beyond the table's entries was never computed: its attributes are zero, as in the
  // report.
  std::vector<PairAttributes> list;
  list.reserve(static_cast<std::size_t>(npair));
  // The list has npair entries even when the table is shorter, as collect_result() indexes it for
  // each pair.
  for (int k = 1; k <= npair; ++k) list.push_back(k <= table.size() ? table(k) : PairAttributes{});
  return list;
}

// Rows come grouped by object, numbered from 1: objects of 2 and 3 stations give the numbers 1, 1,
// 2, 2, 2.
std::vector<ObjectStation> object_rows(const ObjectSet& set) {
  std::vector<ObjectStation> rows;
  rows.reserve(set.stations.size());
  for (int k = 1; k <= set.count(); ++k) {
    for (const CoreStation& s : set.members(k)) {
      rows.push_back(
          ObjectStation{s.station_id, s.lon, s.lat, static_cast<float>(k), s.precip, s.row});
    }
  }
  return rows;
}

}  // namespace rainobj
