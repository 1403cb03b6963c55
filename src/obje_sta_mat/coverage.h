// Coverage rate of two objects: the share of the stations of both that have a station of the
// other object inside the ellipse shaped after their own object.
#pragma once

#include <span>

#include "common/station_table.h"

namespace rainobj {

// rate = (count_a + count_b) / (rows_a + rows_b), where count_a counts the stations of A with a
// station of B inside A's ellipse and count_b the same for B with B's ellipse. An ellipse has
// semi-axis radius / s along its object's major axis and radius along the minor one, with
// s = max(axis_ratio, 0.5); the test is inclusive. rows_a, rows_b >= 1. Symmetric in A and B.
void RATE_COVER(const float& radius, const int& rows_a, const int& rows_b, StationRows object_a,
                StationRows object_b, float& rate);

// The ellipse of one object as RATE_COVER uses it: the axis ratio raised to 0.5, the major
// axis (u1, u2) and the minor axis (w1, w2) exactly as CH_OB returned them.
struct CoverEllipse {
  float s = 1.0f;
  float u1 = 0.0f, u2 = 0.0f;
  float w1 = 0.0f, w2 = 0.0f;
};

// CH_OB with min_axis = radius on points (2 x n, lon and lat in row order), as an ellipse.
CoverEllipse cover_ellipse(const float& radius, int n, std::span<const float> points);

// True when the displacement (dx, dy) = station - other station lies inside the ellipse:
// (s p)^2 + q^2 <= r2 with p, q its components along the major and minor axes. Every step is a
// float store, so this is the one definition of "covered" for every caller. The result does not
// depend on the sign of the displacement (negation is exact in every step).
inline bool covered(const CoverEllipse& e, float r2, float dx, float dy) {
  const float p = dx * e.u1 + dy * e.u2;
  const float q = dx * e.w1 + dy * e.w2;
  const float sp = e.s * p;
  const float v = sp * sp + q * q;
  return v <= r2;
}

// The final quotient of RATE_COVER from its two hit counts (whole numbers held as floats).
inline float cover_quotient(float count_a, float count_b, int rows_a, int rows_b) {
  return (count_a + count_b) / static_cast<float>(rows_a + rows_b);
}

}  // namespace rainobj
