// Geometry of the spatial index that identification uses to find the stations of one object
// near a point: a rectangle of square cells over the stations with finite, moderate
// coordinates, and the reach of an object's ellipse as a plain distance.
#pragma once

#include <cstdint>

#include "geometry/shape.h"

namespace rainobj::previous {

// Coordinates beyond this magnitude (degrees) are not indexed; objects holding such a station are
// searched exhaustively. Real positions are far below it.
inline constexpr double kIndexedLimit = 1.0e6;

struct CellRange {
  int x0 = 0, x1 = -1, y0 = 0, y1 = -1;  // inclusive; empty when x1 < x0 or y1 < y0
};

class CellGrid {
 public:
  CellGrid() = default;
  // Cells of about `cell` degrees over [min_x, max_x] x [min_y, max_y]; grows the cell size so
  // that the grid stays at most about a million cells.
  CellGrid(double min_x, double max_x, double min_y, double max_y, double cell);

  static bool indexable(float lon, float lat);
  int nx() const { return nx_; }
  int ny() const { return ny_; }
  int cells() const { return nx_ * ny_; }
  double cell_size() const { return h_; }
  int key(int cx, int cy) const { return cy * nx_ + cx; }
  // Cell of an indexable point.
  int cell_of(float lon, float lat) const;
  // Every cell that can hold a point within `reach` of (x, y), widened so that rounding in the
  // cell assignment can never drop a point.
  CellRange around(double x, double y, double reach) const;
  // k such that every point within `reach` of a point of cell c lies within k cells of c.
  int cells_within(double reach) const;
  // Cells within `k` cells of cell (cx, cy), clipped to the grid.
  CellRange around_cell(int cx, int cy, int k) const;

 private:
  int clamp_index(double v, int n) const;
  double x0_ = 0.0, y0_ = 0.0, h_ = 1.0;
  int nx_ = 1, ny_ = 1;
};

}  // namespace rainobj::previous
