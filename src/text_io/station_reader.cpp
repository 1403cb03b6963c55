// The observed and forecast station files: five header lines, then free-format records of
// five numbers, of which those with heavy precipitation are kept in the staging table.
#include "text_io/station_reader.h"

#include <algorithm>
#include <ostream>
#include <string>

#include "common/run_error.h"
#include "text_io/free_format.h"

namespace rainobj {
namespace {

constexpr int kHeaderLines = 5;
// The missing-value mark of station files of this kind.
constexpr float kMissingMark = 9999.0f;

// Reads `file` into sta/nsta. `rec` keeps its values from the previous record (and the previous
// file): a record ended early by a slash or with empty fields keeps them.
void read_station_file(RunStorage& run, const std::filesystem::path& file) {
  // The whole file is read and closed here, so no later path leaves it open.
  FreeFormatReader in = FreeFormatReader::open_file(file);
  const std::string& name = in.name();
  for (int i = 0; i < kHeaderLines; ++i) {
    if (in.read_text_item(run.header_item) != kReadOk) {
      throw RunError(name + ": end of file inside the five header lines");
    }
  }

  run.irow = 0;
  run.sta.clear();
  int missing_marks = 0;
  for (;;) {
    run.ios = in.read_record(run.rec);
    if (run.ios != kReadOk) break;
    const float value = run.rec[4];
    if (run.settings.missing_value && value == *run.settings.missing_value) continue;
    // Strictly greater; a NaN compares false and is dropped.
    if (!(value > run.settings.threshold)) continue;
    ++run.irow;
    run.sta.ensure_rows(run.irow);  // more stations than kMaxStations: the table grows
    std::copy(run.rec.begin(), run.rec.end(), run.sta.row(run.irow).begin());
    if (value == kMissingMark) ++missing_marks;
  }
  run.nsta = run.irow;

  if (run.ios > 0) {
    *run.warnings << "rainobj: " << name << ": line " << in.line_number() << ": item \""
                  << in.bad_item() << "\" is not a number; reading stopped there, "
                  << run.nsta << " stations kept\n";
  }
  if (missing_marks > 0) {
    *run.warnings << "rainobj: " << name << ": " << missing_marks
                  << " kept stations hold 9999.0, the usual missing-value mark; they are kept"
                     " as precipitation\n";
  }
}

}  // namespace

void READOB(RunStorage& run) { read_station_file(run, run.settings.observed_file); }

void READEC(RunStorage& run) { read_station_file(run, run.settings.forecast_file); }

}  // namespace rainobj
