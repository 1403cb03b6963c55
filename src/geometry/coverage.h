// Coverage rate of two objects: the share of the stations of both that have a station of the
// other object inside the ellipse shaped after their own object.
#pragma once

#include <span>

#include "common/station_table.h"
#include "geometry/shape.h"

namespace rainobj {

// rate = (count_a + count_b) / (rows_a + rows_b), where count_a counts the stations of A with a
// station of B inside A's ellipse and count_b the same for B with B's ellipse. An ellipse has
// semi-axis radius / s along its object's major axis and radius along the minor one, with
// s = max(axis_ratio, 0.5); the test is inclusive. rows_a, rows_b >= 1. Symmetric in A and B.
void RATE_COVER(const float& radius, const int& rows_a, const int& rows_b, StationRows object_a,
                StationRows object_b, float& rate);

// Floor of the axis ratio: a very elongated object reaches at most twice the radius.
inline constexpr float kCoverRatioFloor = 0.5f;

// The ellipse of one object as RATE_COVER uses it (points 2 x n, lon and lat in row order).
inline ObjectEllipse cover_ellipse(const float& radius, int n, std::span<const float> points) {
  return object_ellipse(radius, n, points, kCoverRatioFloor);
}

// The final quotient of RATE_COVER from its two hit counts (whole numbers held as floats).
inline float cover_quotient(float count_a, float count_b, int rows_a, int rows_b) {
  return (count_a + count_b) / static_cast<float>(rows_a + rows_b);
}

}  // namespace rainobj
