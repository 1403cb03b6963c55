/*
 * Maps points to square cells and turns a search distance into an inclusive block of cells. The
 * constructor fixes the origin, cell size and dimensions that the const methods read. cell_of
 * pulls outside points onto border cells, while around can return an empty block. cell_of needs a
 * point that passes indexable.
 */
#include "previous/previous_station_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace rainobj::previous {

CellGrid::CellGrid(double min_x, double max_x, double min_y, double max_y, double cell) {
  x0_ = min_x;
  y0_ = min_y;
  h_ = (std::isfinite(cell) && cell > 0.0) ? cell : 1.0;
  const double w = std::max(max_x - min_x, 0.0);
  const double t = std::max(max_y - min_y, 0.0);
  while ((w / h_ + 1.0) * (t / h_ + 1.0) > 1.0e6) h_ *= 2.0;
  // The extra cell holds the far edge: width 10 with h_ 2.5 gives 5 cells, and max_x falls in cell
  // 4.
  nx_ = static_cast<int>(std::floor(w / h_)) + 1;
  ny_ = static_cast<int>(std::floor(t / h_)) + 1;
}

bool CellGrid::indexable(float lon, float lat) {
  return std::isfinite(lon) && std::isfinite(lat) &&
         std::fabs(static_cast<double>(lon)) <= kIndexedLimit &&
         std::fabs(static_cast<double>(lat)) <= kIndexedLimit;
}

int CellGrid::clamp_index(double v, int n) const {
  // v is finite here; clamp before converting so the conversion is always defined.
  if (!(v > -1.0)) return -1;
  if (v > static_cast<double>(n)) return n;
  return static_cast<int>(v);
}

int CellGrid::cell_of(float lon, float lat) const {
  int cx = clamp_index(std::floor((static_cast<double>(lon) - x0_) / h_), nx_);
  int cy = clamp_index(std::floor((static_cast<double>(lat) - y0_) / h_), ny_);
  cx = std::clamp(cx, 0, nx_ - 1);
  cy = std::clamp(cy, 0, ny_ - 1);
  return key(cx, cy);
}

CellRange CellGrid::around(double x, double y, double reach) const {
  // Cell coordinates are below about 1e6 here, so their rounding error is far below 1e-9: the
  // widened bounds can never lose a cell to rounding.
  const double rx = reach / h_ * (1.0 + 1.0e-9) + 1.0e-9;
  const double gx = (x - x0_) / h_, gy = (y - y0_) / h_;
  CellRange r;
  // Left of the grid, x1 becomes -1 against x0 = 0; right of it, x0 becomes nx_ against x1 = nx_ -
  // 1. Both ranges are empty.
  r.x0 = std::max(clamp_index(std::floor(gx - rx), nx_), 0);
  r.x1 = std::min(clamp_index(std::floor(gx + rx), nx_), nx_ - 1);
  r.y0 = std::max(clamp_index(std::floor(gy - rx), ny_), 0);
  r.y1 = std::min(clamp_index(std::floor(gy + rx), ny_), ny_ - 1);
  return r;
}

int CellGrid::cells_within(double reach) const {
  const double k = std::ceil(reach / h_ * (1.0 + 1.0e-9) + 1.0e-9);
  // The negated test also catches NaN, and the cap keeps cx + k in around_cell within int.
  if (!(k < 1.0e6)) return 1000000;
  return static_cast<int>(k);
}

CellRange CellGrid::around_cell(int cx, int cy, int k) const {
  CellRange r;
  r.x0 = std::max(cx - k, 0);
  r.x1 = std::min(cx + k, nx_ - 1);
  r.y0 = std::max(cy - k, 0);
  r.y1 = std::min(cy + k, ny_ - 1);
  return r;
}

}  // namespace rainobj::previous
