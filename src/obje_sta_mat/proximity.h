// Proximity rate of two objects, each judged with its own principal-axis ellipse.
#pragma once

#include <span>

#include "common/station_table.h"

namespace rainobj {

// rate = the larger of the share of A's stations with a B station inside A's ellipse and the
// share of B's stations with an A station inside B's ellipse. rows_a, rows_b >= 1.
void RATE_NEAR(const float& radius, const int& rows_a, const int& rows_b, StationRows object_a,
               StationRows object_b, float& rate);

// The ellipse of one object as RATE_NEAR uses it: the axis ratio raised to 0.4, the major axis
// (u1, u2) and the minor axis (w1, w2) exactly as CH_OB returned them.
struct NearEllipse {
  float s = 1.0f;
  float u1 = 0.0f, u2 = 0.0f;
  float w1 = 0.0f, w2 = 0.0f;
};

// CH_OB with min_axis = radius on points (2 x n, lon and lat in row order), as an ellipse.
NearEllipse near_ellipse(const float& radius, int n, std::span<const float> points);

// True when the displacement (dx, dy) between two stations lies inside the ellipse:
// (s p)^2 + q^2 <= r2 with p, q its components along the major and minor axes, every step a
// float store. The one definition of "near" for every caller; it does not depend on the sign of
// the displacement (negation is exact in every step).
inline bool near_hit(const NearEllipse& e, float r2, float dx, float dy) {
  const float p = dx * e.u1 + dy * e.u2;
  const float q = dx * e.w1 + dy * e.w2;
  const float sp = e.s * p;
  const float v = sp * sp + q * q;
  return v <= r2;
}

// The rate from the two hit counts (whole numbers held as floats): the larger fraction.
inline float near_quotient(float near_a, float near_b, int rows_a, int rows_b) {
  const float fa = near_a / static_cast<float>(rows_a);
  const float fb = near_b / static_cast<float>(rows_b);
  return fa < fb ? fb : fa;
}

}  // namespace rainobj
