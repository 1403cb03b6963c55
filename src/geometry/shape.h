// Principal-axis shape of one rain object, from the covariance of its station positions.
#pragma once

#include <span>
#include <vector>

#include "common/station_table.h"

namespace rainobj {

// points: 2 x n, column-major (lon in row 1, lat in row 2). On return axes (2 x 2,
// column-major) holds the major-axis direction in column 1 and the minor-axis direction in
// column 2, and axis_ratio = minor length / major length, both lengths floored to min_axis.
// The solver's order is taken as it comes, so the ratio can exceed 1 (see the tests).
void CH_OB(const float& min_axis, const int& n, std::span<const float> points, float& axis_ratio,
           std::span<float> axes);

// The (lon, lat) of the rows of one object in row order: the points CH_OB takes.
std::vector<float> station_points(StationRows rows);

// An object's stations as the proximity and coverage rates judge them: around each station an
// ellipse with semi-axis radius / s along the object's major axis (u1, u2) and radius along its
// minor axis (w1, w2), the axes exactly as CH_OB returned them.
struct ObjectEllipse {
  float s = 1.0f;
  float u1 = 0.0f, u2 = 0.0f;
  float w1 = 0.0f, w2 = 0.0f;
};

// CH_OB with min_axis = radius on points (2 x n), its axis ratio raised to `ratio_floor`: the
// floor bounds how far along its major axis a very elongated object reaches (radius / floor).
ObjectEllipse object_ellipse(const float& radius, int n, std::span<const float> points,
                             float ratio_floor);

// Whether the displacement (dx, dy) between two stations lies inside the ellipse:
// (s p)^2 + q^2 <= r2 with p, q its components along the major and minor axes, every step a
// float store. The one definition of "near" and "covered"; it does not depend on the sign of the
// displacement (negation is exact in every step), so either station may be subtracted.
inline bool inside_ellipse(const ObjectEllipse& e, float r2, float dx, float dy) {
  const float p = dx * e.u1 + dy * e.u2;
  const float q = dx * e.w1 + dy * e.w2;
  const float sp = e.s * p;
  const float v = sp * sp + q * q;
  return v <= r2;
}

// Stations of `own` with a station of `other` inside own's ellipse, as a float count (each
// search stops at its first hit).
float stations_inside(const ObjectEllipse& e, float r2, StationRows own, StationRows other);

// An upper bound of the distance |d| of any displacement d that inside_ellipse(e, r2, d) accepts,
// taking the float rounding of the test into account; +infinity when no useful bound exists
// (non-finite values, axes that are not a usable frame). Only for skipping stations that cannot
// hit: it never decides a hit.
double ellipse_reach(const ObjectEllipse& e, float r2);

// Upper bounds of |dx| and of |dy| apart for the displacements that inside_ellipse(e, r2, d)
// accepts, each at most ellipse_reach: a tilted or elongated ellipse covers less of the square
// of its reach. Same use and same rounding allowance as ellipse_reach.
struct EllipseExtent {
  double x = 0.0, y = 0.0;
};
EllipseExtent ellipse_extent(const ObjectEllipse& e, float r2);

}  // namespace rainobj
