// Principal-axis shape of one rain object, from the covariance of its station positions.
#pragma once

#include <array>
#include <span>

#include "common/station_table.h"

namespace rainobj {

// points: 2 x n, column-major (lon in row 1, lat in row 2). On return axes (2 x 2,
// column-major) holds the major-axis direction in column 1 and the minor-axis direction in
// column 2, and axis_ratio = minor length / major length, both lengths floored to min_axis.
// The solver's order is taken as it comes, so the ratio can exceed 1 (see the tests).
void CH_OB(const float& min_axis, const int& n, std::span<const float> points, float& axis_ratio,
           std::span<float> axes);

// The result of CH_OB for one object, for callers that keep it.
struct ObjectShape {
  float axis_ratio = 0.0f;
  std::array<float, 4> axes{};  // column-major 2 x 2
  float major_lon() const { return axes[0]; }
  float major_lat() const { return axes[1]; }
  float minor_lon() const { return axes[2]; }
  float minor_lat() const { return axes[3]; }
};

// CH_OB on the (lon, lat) of the rows of one object, in row order.
ObjectShape object_shape(const float& min_axis, StationRows rows);

}  // namespace rainobj
