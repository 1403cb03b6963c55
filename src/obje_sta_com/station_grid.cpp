#include "obje_sta_com/station_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace rainobj {

CellGrid::CellGrid(double min_x, double max_x, double min_y, double max_y, double cell) {
  x0_ = min_x;
  y0_ = min_y;
  h_ = (std::isfinite(cell) && cell > 0.0) ? cell : 1.0;
  const double w = std::max(max_x - min_x, 0.0);
  const double t = std::max(max_y - min_y, 0.0);
  while ((w / h_ + 1.0) * (t / h_ + 1.0) > 1.0e6) h_ *= 2.0;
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
  r.x0 = std::max(clamp_index(std::floor(gx - rx), nx_), 0);
  r.x1 = std::min(clamp_index(std::floor(gx + rx), nx_), nx_ - 1);
  r.y0 = std::max(clamp_index(std::floor(gy - rx), ny_), 0);
  r.y1 = std::min(clamp_index(std::floor(gy + rx), ny_), ny_ - 1);
  return r;
}

int CellGrid::cells_within(double reach) const {
  const double k = std::ceil(reach / h_ * (1.0 + 1.0e-9) + 1.0e-9);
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

double ellipse_reach(const NearEllipse& e, float r2) {
  // near_hit evaluates d' Q d with Q = s^2 u u' + w w' (u, w as CH_OB gave them, not
  // necessarily unit or orthogonal). Rounding lowers the computed value by at most a few ulps
  // of s^2 |u|^2 |d|^2 + |w|^2 |d|^2, so a hit implies (lambda_min(Q) - err) |d|^2 <= r2.
  const double s = e.s, u1 = e.u1, u2 = e.u2, w1 = e.w1, w2 = e.w2;
  const double q11 = s * s * u1 * u1 + w1 * w1;
  const double q22 = s * s * u2 * u2 + w2 * w2;
  const double q12 = s * s * u1 * u2 + w1 * w2;
  const double half_trace = 0.5 * (q11 + q22);
  const double half_diff = 0.5 * (q11 - q22);
  const double lambda_min = half_trace - std::sqrt(half_diff * half_diff + q12 * q12);
  const double err = 1.0e-5 * (q11 + q22);
  const double lambda = lambda_min - err;
  const double inf = std::numeric_limits<double>::infinity();
  if (!(lambda >= 1.0e-3) || !std::isfinite(lambda)) return inf;
  const double r2d = r2;
  if (!(r2d >= 0.0) || !std::isfinite(r2d)) return inf;
  // Relative margin for the rounding of the differences, absolute margin for underflow.
  return std::sqrt(r2d / lambda) * (1.0 + 1.0e-4) + 1.0e-12;
}

}  // namespace rainobj
