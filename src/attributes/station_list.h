// The network's station list and the count of list stations per one-degree cell.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <vector>

#include "common/one_based.h"

namespace rainobj {

inline constexpr int kGridColumns = 71;  // longitudes 70..140 E
inline constexpr int kGridRows = 51;     // latitudes 10..60 N

// Cell (column, row) of a position: nearest((lon - 70) / 1) + 1, nearest((lat - 10) / 1) + 1,
// halves away from zero. Empty when the position is not finite or the cell lies outside the
// 71 x 51 grid.
struct GridCell {
  int column = 0;
  int row = 0;
};
std::optional<GridCell> grid_cell(float lon, float lat);

// 71 x 51 counts, (column, row).
using CellCounts = OneBasedMatrix<float>;

// One list station: identifier and position in decimal degrees.
struct ListStation {
  float station_id = 0.0f;
  float lon = 0.0f;
  float lat = 0.0f;
};

// The list's stations in file order (every record read, outside the grid or not) and the count
// of list stations per cell.
struct StationList {
  std::vector<ListStation> stations;
  CellCounts list_count;
};

// x written as degrees times 100 plus minutes (DDMM, DDDMM), in decimal degrees: the fraction of
// x is dropped, then degrees + minutes / 60 in single precision. NaN when x is not finite or its
// integer part does not fit an int, so that such a position lies in no cell.
float degrees_minutes(float x);

// The whole list at `path`, errors and warnings as read_station_list.
StationList read_station_list_file(const std::filesystem::path& path, std::ostream& warnings);

// Reads the station list at `path` and counts its stations per cell. Throws RunError naming the
// file when it cannot be opened or ends inside its header; a bad record ends reading with a
// warning on `warnings`.
CellCounts read_station_list(const std::filesystem::path& path, std::ostream& warnings);

// Reads the list at most once, the first time a count is needed.
class LazyStationList {
 public:
  LazyStationList(std::filesystem::path path, std::ostream& warnings)
      : path_(std::move(path)), warnings_(&warnings) {}
  const CellCounts& list_count() {
    if (!counts_) counts_ = read_station_list(path_, *warnings_);
    return *counts_;
  }
  bool was_read() const { return counts_.has_value(); }

 private:
  std::filesystem::path path_;
  std::ostream* warnings_;
  std::optional<CellCounts> counts_;
};

}  // namespace rainobj
