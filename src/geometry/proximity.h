// Proximity rate of two objects, each judged with its own principal-axis ellipse.
#pragma once

#include <span>

#include "common/station_table.h"
#include "geometry/shape.h"

namespace rainobj {

// rate = the larger of the share of A's stations with a B station inside A's ellipse and the
// share of B's stations with an A station inside B's ellipse. rows_a, rows_b >= 1.
void RATE_NEAR(const float& radius, const int& rows_a, const int& rows_b, StationRows object_a,
               StationRows object_b, float& rate);

// Floor of the axis ratio: a very elongated object reaches at most 2.5 radii along its major axis.
inline constexpr float kNearRatioFloor = 0.4f;

// The ellipse of one object as RATE_NEAR uses it (points 2 x n, lon and lat in row order).
inline ObjectEllipse near_ellipse(const float& radius, int n, std::span<const float> points) {
  return object_ellipse(radius, n, points, kNearRatioFloor);
}

// The rate from the two hit counts (whole numbers held as floats): the larger fraction.
inline float near_quotient(float near_a, float near_b, int rows_a, int rows_b) {
  const float fa = near_a / static_cast<float>(rows_a);
  const float fb = near_b / static_cast<float>(rows_b);
  return fa < fb ? fb : fa;
}

}  // namespace rainobj
