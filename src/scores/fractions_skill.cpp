// Neighbourhood fractions by a cell index whose cells are at least a radius wide, so a station's
// neighbours lie in its own cell and the eight around it.
#include "scores/fractions_skill.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace rainobj {

namespace {

// Cells a little wider than the radius, so rounding of a difference never puts a neighbour two
// cells away; at most about four cells per station, so a tiny radius over a wide network does
// not make a huge empty grid.
struct CellIndex {
  double lon0 = 0.0, lat0 = 0.0, size = 1.0;
  std::int64_t nx = 0, ny = 0;
  std::vector<std::int64_t> start;     // stations of cell k: order[start[k] .. start[k + 1])
  std::vector<std::int64_t> order;     // station indices, by cell
  std::vector<std::int64_t> cell_of;   // cell of each station, -1 for a non-finite position
};

CellIndex make_index(std::span<const ComparedStation> stations, float radius) {
  CellIndex index;
  const std::size_t n = stations.size();
  index.cell_of.assign(n, -1);
  double lon_min = INFINITY, lon_max = -INFINITY, lat_min = INFINITY, lat_max = -INFINITY;
  for (const ComparedStation& s : stations) {
    if (!std::isfinite(s.lon) || !std::isfinite(s.lat)) continue;
    lon_min = std::min(lon_min, double{s.lon});
    lon_max = std::max(lon_max, double{s.lon});
    lat_min = std::min(lat_min, double{s.lat});
    lat_max = std::max(lat_max, double{s.lat});
  }
  if (!(lon_min <= lon_max)) return index;
  const double width = lon_max - lon_min, height = lat_max - lat_min;
  double size = std::max(double{radius} * 1.001, 1e-30);
  const double most_cells = 4.0 * static_cast<double>(n) + 16.0;
  while ((width / size + 1.0) * (height / size + 1.0) > most_cells) size *= 2.0;
  index.lon0 = lon_min;
  index.lat0 = lat_min;
  index.size = size;
  index.nx = static_cast<std::int64_t>(width / size) + 1;
  index.ny = static_cast<std::int64_t>(height / size) + 1;
  index.start.assign(static_cast<std::size_t>(index.nx * index.ny + 1), 0);
  for (std::size_t i = 0; i < n; ++i) {
    const ComparedStation& s = stations[i];
    if (!std::isfinite(s.lon) || !std::isfinite(s.lat)) continue;
    const auto x = std::min(index.nx - 1, static_cast<std::int64_t>((s.lon - lon_min) / size));
    const auto y = std::min(index.ny - 1, static_cast<std::int64_t>((s.lat - lat_min) / size));
    index.cell_of[i] = y * index.nx + x;
    ++index.start[static_cast<std::size_t>(index.cell_of[i] + 1)];
  }
  for (std::size_t k = 1; k < index.start.size(); ++k) index.start[k] += index.start[k - 1];
  index.order.resize(static_cast<std::size_t>(index.start.back()));
  std::vector<std::int64_t> fill(index.start.begin(), index.start.end() - 1);
  for (std::size_t i = 0; i < n; ++i) {
    if (index.cell_of[i] < 0) continue;
    index.order[static_cast<std::size_t>(fill[static_cast<std::size_t>(index.cell_of[i])]++)] =
        static_cast<std::int64_t>(i);
  }
  return index;
}

}  // namespace

bool within_radius(const ComparedStation& a, const ComparedStation& b, float radius) {
  if (&a == &b) return true;
  const float dx = a.lon - b.lon;
  const float dy = a.lat - b.lat;
  return dx * dx + dy * dy <= radius * radius;
}

std::vector<FssSums> fss_sums(std::span<const ComparedStation> stations, float radius,
                              std::span<const FssThresholds> thresholds) {
  std::vector<FssSums> sums(thresholds.size());
  for (std::size_t t = 0; t < thresholds.size(); ++t) {
    sums[t].radius = radius;
    sums[t].stations = static_cast<std::int64_t>(stations.size());
    for (const ComparedStation& s : stations) sums[t].obs_above += s.obs > thresholds[t].obs;
  }
  const CellIndex index = make_index(stations, radius);
  // Per threshold: the neighbours above it on each side, counted in one scan of the cells.
  std::vector<std::int64_t> obs_count(thresholds.size()), fcst_count(thresholds.size());
  for (std::size_t i = 0; i < stations.size(); ++i) {
    const ComparedStation& s = stations[i];
    std::int64_t neighbours = 0;
    std::fill(obs_count.begin(), obs_count.end(), 0);
    std::fill(fcst_count.begin(), fcst_count.end(), 0);
    const auto count = [&](const ComparedStation& other) {
      ++neighbours;
      for (std::size_t t = 0; t < thresholds.size(); ++t) {
        obs_count[t] += other.obs > thresholds[t].obs;
        fcst_count[t] += other.fcst > thresholds[t].fcst;
      }
    };
    const std::int64_t cell = index.cell_of[i];
    if (cell < 0) {
      count(s);
    } else {
      const std::int64_t cx = cell % index.nx, cy = cell / index.nx;
      for (std::int64_t y = std::max<std::int64_t>(cy - 1, 0);
           y <= std::min(cy + 1, index.ny - 1); ++y) {
        for (std::int64_t x = std::max<std::int64_t>(cx - 1, 0);
             x <= std::min(cx + 1, index.nx - 1); ++x) {
          const auto k = static_cast<std::size_t>(y * index.nx + x);
          for (std::int64_t p = index.start[k]; p < index.start[k + 1]; ++p) {
            const ComparedStation& other = stations[static_cast<std::size_t>(index.order[
                static_cast<std::size_t>(p)])];
            if (within_radius(s, other, radius)) count(other);
          }
        }
      }
    }
    const double m = static_cast<double>(neighbours);
    for (std::size_t t = 0; t < thresholds.size(); ++t) {
      const double po = static_cast<double>(obs_count[t]) / m;
      const double pf = static_cast<double>(fcst_count[t]) / m;
      sums[t].squared_differences += (pf - po) * (pf - po);
      sums[t].fcst_squares += pf * pf;
      sums[t].obs_squares += po * po;
    }
  }
  return sums;
}

FssSums& FssSums::operator+=(const FssSums& other) {
  stations += other.stations;
  obs_above += other.obs_above;
  squared_differences += other.squared_differences;
  fcst_squares += other.fcst_squares;
  obs_squares += other.obs_squares;
  return *this;
}

FssScores fss_from(const FssSums& sums) {
  FssScores out;
  const double denominator = sums.fcst_squares + sums.obs_squares;
  if (denominator != 0.0) out.fss = 1.0 - sums.squared_differences / denominator;
  if (sums.stations > 0) {
    out.uniform = 0.5 + static_cast<double>(sums.obs_above) / static_cast<double>(sums.stations) / 2.0;
  }
  return out;
}

}  // namespace rainobj
