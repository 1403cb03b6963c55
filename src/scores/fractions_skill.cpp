// Neighbourhood counts by a grid of cells a fraction of the radius wide, with prefix sums along
// each row of cells: a cell wholly inside the radius (with a margin far beyond rounding) counts
// by its sums, only the stations of the cells the circle crosses are measured one by one. The
// counts are those of the plain distance test, so the sums are the same to the bit.
#include "scores/fractions_skill.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace rainobj {

namespace {

// Rounding of the single-precision distance test is below 1e-6 relative; cells within 1e-5 of
// the radius are measured station by station.
constexpr double kMargin = 1e-5;
// Cells per radius: more measure fewer stations one by one but add row sums per station.
constexpr double kCellsPerRadius = 8.0;
// At most this many cells per station, so a tiny radius over a wide network stays small.
constexpr double kCellsPerStation = 4.0;

struct CellGrid {
  double lon0 = 0.0, lat0 = 0.0, size = 1.0;
  std::int64_t nx = 0, ny = 0;
  std::vector<std::int64_t> start;       // stations of cell k: by_cell[start[k] .. start[k + 1])
  std::vector<ComparedStation> by_cell;  // the stations with a position, by cell
  std::vector<std::int64_t> cell_of;     // cell of each station, -1 without a finite position
  // Per row of cells, prefix sums over its cells of each counted quantity: quantity q of cells
  // x0 .. x1 - 1 of row y is prefix[((y * (nx + 1)) + x1) * nq + q] - the same at x0.
  std::size_t nq = 0;
  std::vector<std::int32_t> prefix;
  // Two-dimensional prefix sums of the stations above any threshold on either side: cells
  // 0 .. x - 1 by 0 .. y - 1 hold wet[y * (nx + 1) + x] of them.
  std::vector<std::int32_t> wet;

  // Stations above a threshold in the cells x0 .. x1, y0 .. y1 (clamped to the grid).
  std::int64_t wet_in(std::int64_t x0, std::int64_t x1, std::int64_t y0, std::int64_t y1) const {
    x0 = std::max<std::int64_t>(x0, 0), y0 = std::max<std::int64_t>(y0, 0);
    x1 = std::min(x1, nx - 1) + 1, y1 = std::min(y1, ny - 1) + 1;
    const auto at = [&](std::int64_t x, std::int64_t y) {
      return std::int64_t{wet[static_cast<std::size_t>(y * (nx + 1) + x)]};
    };
    return at(x1, y1) - at(x0, y1) - at(x1, y0) + at(x0, y0);
  }
};

CellGrid make_grid(std::span<const ComparedStation> stations, float radius,
                   std::span<const FssThresholds> thresholds) {
  CellGrid grid;
  const std::size_t n = stations.size();
  grid.cell_of.assign(n, -1);
  double lon_min = INFINITY, lon_max = -INFINITY, lat_min = INFINITY, lat_max = -INFINITY;
  for (const ComparedStation& s : stations) {
    if (!std::isfinite(s.lon) || !std::isfinite(s.lat)) continue;
    lon_min = std::min(lon_min, double{s.lon});
    lon_max = std::max(lon_max, double{s.lon});
    lat_min = std::min(lat_min, double{s.lat});
    lat_max = std::max(lat_max, double{s.lat});
  }
  if (!(lon_min <= lon_max)) return grid;
  const double width = lon_max - lon_min, height = lat_max - lat_min;
  double size = std::max(double{radius} / kCellsPerRadius, 1e-30);
  const double most_cells = kCellsPerStation * static_cast<double>(n) + 16.0;
  while ((width / size + 1.0) * (height / size + 1.0) > most_cells) size *= 1.25;
  grid.lon0 = lon_min;
  grid.lat0 = lat_min;
  grid.size = size;
  grid.nx = static_cast<std::int64_t>(width / size) + 1;
  grid.ny = static_cast<std::int64_t>(height / size) + 1;
  const auto cells = static_cast<std::size_t>(grid.nx * grid.ny);
  grid.start.assign(cells + 1, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const ComparedStation& s = stations[i];
    if (!std::isfinite(s.lon) || !std::isfinite(s.lat)) continue;
    const auto x = std::min(grid.nx - 1, static_cast<std::int64_t>((s.lon - lon_min) / size));
    const auto y = std::min(grid.ny - 1, static_cast<std::int64_t>((s.lat - lat_min) / size));
    grid.cell_of[i] = y * grid.nx + x;
    ++grid.start[static_cast<std::size_t>(grid.cell_of[i] + 1)];
  }
  for (std::size_t k = 1; k < grid.start.size(); ++k) grid.start[k] += grid.start[k - 1];
  grid.by_cell.resize(static_cast<std::size_t>(grid.start.back()));
  std::vector<std::int64_t> fill(grid.start.begin(), grid.start.end() - 1);
  for (std::size_t i = 0; i < n; ++i) {
    if (grid.cell_of[i] < 0) continue;
    grid.by_cell[static_cast<std::size_t>(fill[static_cast<std::size_t>(grid.cell_of[i])]++)] =
        stations[i];
  }
  // Quantities: stations, then observed and forecast above each threshold.
  grid.nq = 1 + 2 * thresholds.size();
  const std::size_t row_width = static_cast<std::size_t>(grid.nx + 1);
  grid.prefix.assign(static_cast<std::size_t>(grid.ny) * row_width * grid.nq, 0);
  for (std::int64_t y = 0; y < grid.ny; ++y) {
    for (std::int64_t x = 0; x < grid.nx; ++x) {
      const auto k = static_cast<std::size_t>(y * grid.nx + x);
      std::int32_t* before =
          &grid.prefix[(static_cast<std::size_t>(y) * row_width + static_cast<std::size_t>(x)) *
                       grid.nq];
      std::int32_t* after = before + grid.nq;
      std::copy(before, before + grid.nq, after);
      for (std::int64_t p = grid.start[k]; p < grid.start[k + 1]; ++p) {
        const ComparedStation& s = grid.by_cell[static_cast<std::size_t>(p)];
        ++after[0];
        for (std::size_t t = 0; t < thresholds.size(); ++t) {
          after[1 + 2 * t] += s.obs > thresholds[t].obs;
          after[2 + 2 * t] += s.fcst > thresholds[t].fcst;
        }
      }
    }
  }
  grid.wet.assign(static_cast<std::size_t>((grid.nx + 1) * (grid.ny + 1)), 0);
  for (std::int64_t y = 0; y < grid.ny; ++y) {
    for (std::int64_t x = 0; x < grid.nx; ++x) {
      const auto k = static_cast<std::size_t>(y * grid.nx + x);
      std::int32_t wet_here = 0;
      for (std::int64_t p = grid.start[k]; p < grid.start[k + 1]; ++p) {
        const ComparedStation& s = grid.by_cell[static_cast<std::size_t>(p)];
        for (const FssThresholds& t : thresholds) wet_here |= (s.obs > t.obs) | (s.fcst > t.fcst);
      }
      const auto at = [&](std::int64_t xx, std::int64_t yy) -> std::int32_t& {
        return grid.wet[static_cast<std::size_t>(yy * (grid.nx + 1) + xx)];
      };
      at(x + 1, y + 1) = wet_here + at(x, y + 1) + at(x + 1, y) - at(x, y);
    }
  }
  return grid;
}

std::int64_t cell_column(const CellGrid& grid, double lon) {
  return static_cast<std::int64_t>(std::floor((lon - grid.lon0) / grid.size));
}

}  // namespace

bool within_radius(const ComparedStation& a, const ComparedStation& b, float radius) {
  return &a == &b || squared_distance(a, b) <= radius * radius;
}

std::vector<FssSums> fss_sums(std::span<const ComparedStation> stations, float radius,
                              std::span<const FssThresholds> thresholds) {
  std::vector<FssSums> sums(thresholds.size());
  for (std::size_t t = 0; t < thresholds.size(); ++t) {
    sums[t].radius = radius;
    sums[t].stations = static_cast<std::int64_t>(stations.size());
    for (const ComparedStation& s : stations) sums[t].obs_above += s.obs > thresholds[t].obs;
  }
  const CellGrid grid = make_grid(stations, radius, thresholds);
  const float radius2 = radius * radius;
  const double r = radius;
  const double inner2 = r * r * (1.0 - kMargin), outer = r * (1.0 + kMargin);
  const std::size_t row_width = static_cast<std::size_t>(grid.nx + 1);
  // Cells a neighbour can lie in, around a station's own.
  const auto reach = static_cast<std::int64_t>(std::min(outer / grid.size, 1e15)) + 1;
  // The counted quantities of one station's neighbourhood, in the grid's order.
  std::vector<std::int64_t> q(grid.nq);
  const auto add_station = [&](const ComparedStation& other) {
    ++q[0];
    for (std::size_t t = 0; t < thresholds.size(); ++t) {
      q[1 + 2 * t] += other.obs > thresholds[t].obs;
      q[2 + 2 * t] += other.fcst > thresholds[t].fcst;
    }
  };
  for (std::size_t i = 0; i < stations.size(); ++i) {
    const ComparedStation& s = stations[i];
    std::fill(q.begin(), q.end(), 0);
    if (grid.cell_of[i] < 0) {
      add_station(s);  // no position: itself alone
    } else {
      // Without a wet station within reach both fractions are 0 at every threshold, which
      // adds nothing to any sum.
      const std::int64_t cx = grid.cell_of[i] % grid.nx, cy = grid.cell_of[i] / grid.nx;
      if (grid.wet_in(cx - reach, cx + reach, cy - reach, cy + reach) == 0) continue;
      const double lon = s.lon, lat = s.lat;
      const std::int64_t y_lo = std::max<std::int64_t>(
          0, static_cast<std::int64_t>(std::floor((lat - outer - grid.lat0) / grid.size)));
      const std::int64_t y_hi = std::min<std::int64_t>(
          grid.ny - 1,
          static_cast<std::int64_t>(std::floor((lat + outer - grid.lat0) / grid.size)));
      for (std::int64_t y = y_lo; y <= y_hi; ++y) {
        const double row_lo = grid.lat0 + static_cast<double>(y) * grid.size;
        const double row_hi = row_lo + grid.size;
        const double dy_near = lat < row_lo ? row_lo - lat : (lat > row_hi ? lat - row_hi : 0.0);
        const double dy_far = std::max(std::abs(lat - row_lo), std::abs(row_hi - lat));
        if (dy_near > outer) continue;
        const double half_outer = std::sqrt(std::max(0.0, outer * outer - dy_near * dy_near));
        const std::int64_t x_lo = std::max<std::int64_t>(0, cell_column(grid, lon - half_outer));
        const std::int64_t x_hi = std::min(grid.nx - 1, cell_column(grid, lon + half_outer));
        // Cells wholly inside: their far corners within the inner radius.
        std::int64_t in_lo = x_hi + 1, in_hi = x_hi;
        if (dy_far * dy_far < inner2) {
          const double half_inner = std::sqrt(inner2 - dy_far * dy_far);
          in_lo = std::max(x_lo, cell_column(grid, lon - half_inner) + 1);
          in_hi = std::min(x_hi, cell_column(grid, lon + half_inner) - 1);
          if (in_lo > in_hi) in_lo = x_hi + 1, in_hi = x_hi;
        }
        if (in_lo <= in_hi) {
          const std::int32_t* row = &grid.prefix[static_cast<std::size_t>(y) * row_width * grid.nq];
          const std::int32_t* a = row + static_cast<std::size_t>(in_lo) * grid.nq;
          const std::int32_t* b = row + static_cast<std::size_t>(in_hi + 1) * grid.nq;
          for (std::size_t k = 0; k < grid.nq; ++k) q[k] += b[k] - a[k];
        }
        for (std::int64_t x = x_lo; x <= x_hi; ++x) {
          if (x == in_lo) x = in_hi + 1;
          if (x > x_hi) break;
          const auto k = static_cast<std::size_t>(y * grid.nx + x);
          // Copies in cell order, so near stations lie together in memory; a station with a
          // position is at distance 0 from its copy and counts itself. Counted without a
          // branch: about half of these stations are outside.
          for (std::int64_t p = grid.start[k]; p < grid.start[k + 1]; ++p) {
            const ComparedStation& other = grid.by_cell[static_cast<std::size_t>(p)];
            const std::int64_t in = squared_distance(s, other) <= radius2;
            q[0] += in;
            for (std::size_t t = 0; t < thresholds.size(); ++t) {
              q[1 + 2 * t] += in & (other.obs > thresholds[t].obs);
              q[2 + 2 * t] += in & (other.fcst > thresholds[t].fcst);
            }
          }
        }
      }
    }
    const double m = static_cast<double>(q[0]);
    for (std::size_t t = 0; t < thresholds.size(); ++t) {
      const double po = static_cast<double>(q[1 + 2 * t]) / m;
      const double pf = static_cast<double>(q[2 + 2 * t]) / m;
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
    out.uniform =
        0.5 + static_cast<double>(sums.obs_above) / static_cast<double>(sums.stations) / 2.0;
  }
  return out;
}

}  // namespace rainobj
