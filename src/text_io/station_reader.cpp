// The observed and forecast station files: five header lines, then free-format records of
// five numbers, of which those with heavy precipitation are kept in the staging table.
#include "text_io/station_reader.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/run_error.h"
#include "text_io/free_format.h"

namespace rainobj {
namespace {

constexpr int kHeaderLines = 5;
// The missing-value mark of station files of this kind.
constexpr float kMissingMark = 9999.0f;

void skip_header(FreeFormatReader& in, std::string& header_item) {
  for (int i = 0; i < kHeaderLines; ++i) {
    if (in.read_text_item(header_item) != kReadOk) {
      throw RunError(in.name() + ": end of file inside the five header lines",
                     RunError::Kind::kBadFormat);
    }
  }
}

// Kept stations whose id is not a finite number: the object files can only show ****** for
// them, so the warning names where the first one is.
struct IdsNotNumbers {
  std::int64_t count = 0;
  std::int64_t first_line = 0;  // a file's line, or the record's place in memory
};

// The staging table receives the record when it passes the missing value and the threshold;
// its row id is the record's place among all records of the input, from 1.
void keep_if_heavy(RunStorage& run, float threshold, std::span<const float, kStationColumns> rec,
                   std::int64_t record, std::int64_t line, std::int64_t& missing_marks,
                   IdsNotNumbers& bad_ids) {
  const float value = rec[4];
  if (run.settings.missing_value && value == *run.settings.missing_value) return;
  // Strictly greater; a NaN compares false and is dropped.
  if (!(value > threshold)) return;
  ++run.irow;
  run.sta.ensure_rows(run.irow);  // more stations than kMaxStations: the table grows
  std::copy(rec.begin(), rec.end(), run.sta.row(run.irow).begin());
  run.sta.row_id(run.irow) = record;
  if (value == kMissingMark) ++missing_marks;
  if (!std::isfinite(rec[0]) && bad_ids.count++ == 0) bad_ids.first_line = line;
}

Warning id_warning(const std::string& name, const IdsNotNumbers& bad_ids, bool in_file) {
  Warning w;
  w.kind = Warning::Kind::kIdNotANumber;
  w.file = name;
  w.line = bad_ids.first_line;
  w.count = bad_ids.count;
  w.text = name + (in_file ? ": line " : ": record ") + std::to_string(w.line) +
           ": a kept station's id is not a finite number; the object files write it as ******";
  if (w.count > 1) w.text += " (" + std::to_string(w.count) + " such stations)";
  return w;
}

}  // namespace

SideRecords read_side_records(RunStorage& run, const StationSource& source) {
  SideRecords side;
  side.name = source.name();
  side.from_file = source.is_file();
  if (source.is_file()) {
    // The whole file is read and closed here, so no later path leaves it open.
    FreeFormatReader in = FreeFormatReader::open_file(source.path(), run.input->max_input_bytes);
    skip_header(in, run.header_item);
    // `rec` keeps its values from the previous record (and the previous file): a record ended
    // early by a slash or with empty fields keeps them.
    for (;;) {
      run.ios = in.read_record(run.rec);
      if (run.ios != kReadOk) break;
      side.records.push_back(run.rec);
      side.lines.push_back(in.record_line());
    }
    if (run.ios > 0) side.end = SideRecords::End::kBadItem;
    if (run.ios < 0 && in.record_count() > 0) side.end = SideRecords::End::kCutRecord;
    if (side.end != SideRecords::End::kComplete) side.stop = read_stop(in);
  } else {
    side.records.reserve(source.given_records().size());
    side.lines.reserve(source.given_records().size());
    std::int64_t place = 0;
    for (const StationRecord& r : source.given_records()) {
      side.records.push_back({r.station_id, r.lon, r.lat, r.altitude, r.precip});
      side.lines.push_back(++place);
    }
  }
  side.carried_rec = run.rec;
  return side;
}

// Every record goes to `values` (the scores count stations below the threshold too), so no
// file is read twice.
void keep_side_stations(RunStorage& run, const SideRecords& side, float threshold,
                        std::vector<StationValue>& values) {
  values.clear();
  values.reserve(side.records.size());
  run.irow = 0;
  run.sta.clear();
  std::int64_t missing_marks = 0;
  IdsNotNumbers bad_ids;
  const std::string& name = side.name;
  for (std::size_t k = 0; k < side.records.size(); ++k) {
    const std::array<float, kStationColumns>& rec = side.records[k];
    values.push_back(StationValue{rec[0], rec[4], rec[1], rec[2]});
    keep_if_heavy(run, threshold, rec, static_cast<std::int64_t>(k) + 1, side.lines[k],
                  missing_marks, bad_ids);
  }
  run.nsta = run.irow;
  if (side.end == SideRecords::End::kBadItem) {
    run.warnings.add(bad_item_warning(side.stop, run.nsta, "stations kept"));
  }
  if (side.end == SideRecords::End::kCutRecord) {
    run.warnings.add(cut_record_warning(side.stop, kStationColumns, run.nsta, "stations kept"));
  }
  if (bad_ids.count > 0) run.warnings.add(id_warning(name, bad_ids, side.from_file));
  if (missing_marks > 0) {
    Warning w;
    w.kind = Warning::Kind::kMissingMarkKept;
    w.file = name;
    w.count = missing_marks;
    w.text = name + ": " + std::to_string(missing_marks) +
             " kept stations hold 9999.0, the usual missing-value mark; they are kept as"
             " precipitation";
    run.warnings.add(std::move(w));
  }
}

void READOB(RunStorage& run) {
  keep_side_stations(run, read_side_records(run, run.input->observed), run.settings.threshold,
                     run.values_ob);
}

void READEC(RunStorage& run) {
  keep_side_stations(run, read_side_records(run, run.input->forecast),
                     run.settings.threshold_fcst(), run.values_ec);
}
std::vector<StationRecord> read_all_station_records(const std::filesystem::path& path,
                                                    Warnings& warnings, std::uint64_t max_bytes) {
  FreeFormatReader in = FreeFormatReader::open_file(path, max_bytes);
  std::string header_item(10, ' ');
  skip_header(in, header_item);
  std::vector<StationRecord> records;
  std::array<float, kStationColumns> rec{};
  int ios = kReadOk;
  for (;;) {
    ios = in.read_record(rec);
    if (ios != kReadOk) break;
    records.push_back(StationRecord{rec[0], rec[1], rec[2], rec[3], rec[4]});
  }
  if (ios > 0) {
    warnings.add(bad_item_warning(in, static_cast<std::int64_t>(records.size()), "records read"));
  }
  if (ios < 0 && in.record_count() > 0) {
    warnings.add(cut_record_warning(in, rec.size(), static_cast<std::int64_t>(records.size()),
                                    "records read"));
  }
  return records;
}

}  // namespace rainobj
