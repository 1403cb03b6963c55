// The network's station list: one header line, then records of four numbers (identifier,
// latitude DDMM, longitude DDDMM, a fourth number that is not used); whatever else a line holds,
// such as further columns or a station name, is dropped by the record read. The list is turned
// into a count of list stations per one-degree cell, the denominator of an object's area.
#include "attributes/station_list.h"

#include <array>
#include <cmath>
#include <string>

#include "common/run_error.h"
#include "text_io/free_format.h"

namespace rainobj {

namespace {

// Cell index along one axis: nearest((x - origin) / 1) + 1, halves away from zero. Empty when the
// index is outside 1..cells; the range is checked on the float so that no conversion overflows.
std::optional<int> cell_index(float x, float origin, int cells) {
  const float offset = (x - origin) / 1.0f;
  if (!std::isfinite(offset)) return std::nullopt;
  const float nearest = std::round(offset);
  if (nearest < 0.0f || nearest > static_cast<float>(cells - 1)) return std::nullopt;
  return static_cast<int>(nearest) + 1;
}

}  // namespace

std::optional<GridCell> grid_cell(float lon, float lat) {
  const std::optional<int> column = cell_index(lon, 70.0f, kGridColumns);
  const std::optional<int> row = cell_index(lat, 10.0f, kGridRows);
  if (!column || !row) return std::nullopt;
  return GridCell{*column, *row};
}

float degrees_minutes(float x) {
  if (!std::isfinite(x)) return std::nanf("");
  const float whole = std::trunc(x);
  // [-2^31, 2^31): both bounds are exact in float.
  if (whole < -2147483648.0f || whole >= 2147483648.0f) return std::nanf("");
  const int v = static_cast<int>(whole);
  const int degrees = v / 100;
  const int minutes = v % 100;  // same sign as v
  const float result = static_cast<float>(degrees) + static_cast<float>(minutes) / 60.0f;
  return result;
}

CellCounts count_list_stations(const std::vector<ListStation>& stations) {
  CellCounts counts(kGridColumns, kGridRows, 0.0f);
  for (const ListStation& station : stations) {
    const std::optional<GridCell> cell = grid_cell(station.lon, station.lat);
    if (!cell) continue;  // outside the grid: not counted
    float& count = counts(cell->column, cell->row);
    count = count + 1.0f;
  }
  return counts;
}

StationList read_station_list_file(const std::filesystem::path& path, Warnings& warnings,
                                   std::uint64_t max_bytes) {
  FreeFormatReader reader = FreeFormatReader::open_file(path, max_bytes);

  std::string header_item(10, ' ');
  if (reader.read_text_item(header_item) != kReadOk) {
    throw RunError(path.string() + ": end of file inside the header line",
                   RunError::Kind::kBadFormat);
  }

  StationList list;
  // Numbers a record does not give (a slash, an empty field) keep the previous record's values.
  std::array<float, 4> rec{};
  for (;;) {
    const int ios = reader.read_record(rec);
    if (ios > 0) {
      warnings.add(bad_item_warning(reader, static_cast<std::int64_t>(list.stations.size()),
                                    "list stations read"));
    }
    if (ios < 0 && reader.record_count() > 0) {
      warnings.add(cut_record_warning(reader, rec.size(),
                                      static_cast<std::int64_t>(list.stations.size()),
                                      "list stations read"));
    }
    if (ios != kReadOk) break;
    list.stations.push_back(ListStation{rec[0], degrees_minutes(rec[2]), degrees_minutes(rec[1])});
  }

  list.list_count = count_list_stations(list.stations);
  return list;
}

CellCounts read_station_list(const std::filesystem::path& path, Warnings& warnings,
                             std::uint64_t max_bytes) {
  return read_station_list_file(path, warnings, max_bytes).list_count;
}

}  // namespace rainobj
