// The network's station list and the count of list stations per one-degree cell.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "common/one_based.h"
#include "common/warnings.h"
#include "rainobj/rainobj.h"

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

// The list's stations in file order (every record read, outside the grid or not) and the count
// of list stations per cell.
struct StationList {
  std::vector<ListStation> stations;
  CellCounts list_count;
};

// degrees_minutes (public): the fraction of x is dropped, then degrees + minutes / 60 in single
// precision. NaN when x is not finite or its integer part does not fit an int, so that such a
// position lies in no cell.

// The list stations per cell; those outside the grid or without a finite position are not
// counted.
CellCounts count_list_stations(const std::vector<ListStation>& stations);

// The whole list at `path`. Throws RunError naming the file when it cannot be opened or ends
// inside its header; a bad record ends reading with a warning.
StationList read_station_list_file(const std::filesystem::path& path, Warnings& warnings,
                                   std::uint64_t max_bytes = kDefaultMaxInputBytes);

// Reads the station list at `path` and counts its stations per cell, as read_station_list_file.
CellCounts read_station_list(const std::filesystem::path& path, Warnings& warnings,
                             std::uint64_t max_bytes = kDefaultMaxInputBytes);

// Reads (or counts) the list at most once, the first time a count is needed.
class LazyStationList {
 public:
  LazyStationList(StationListSource source, Warnings& warnings,
                  std::uint64_t max_bytes = kDefaultMaxInputBytes)
      : source_(std::move(source)), warnings_(&warnings), max_bytes_(max_bytes) {}
  const CellCounts& list_count() {
    if (!counts_) {
      counts_ = source_.is_file() ? read_station_list(source_.path(), *warnings_, max_bytes_)
                                  : count_list_stations(source_.given_stations());
    }
    return *counts_;
  }
  bool was_read() const { return counts_.has_value(); }

 private:
  StationListSource source_;
  Warnings* warnings_;
  std::uint64_t max_bytes_;
  std::optional<CellCounts> counts_;
};

}  // namespace rainobj
