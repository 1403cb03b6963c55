// The network's station list and the count of list stations per one-degree cell.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>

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
