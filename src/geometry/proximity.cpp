// Proximity rate: the plain double scan over both objects' stations. Identification keeps its
// own cached, indexed version built on the same ellipse, hit test and quotient.
#include "geometry/proximity.h"

namespace rainobj {

void RATE_NEAR(const float& radius, const int& rows_a, const int& rows_b, StationRows object_a,
               StationRows object_b, float& rate) {
  // The row counts are the arguments; the views only supply the first row.
  const StationRows a(object_a.row(1).data(), rows_a);
  const StationRows b(object_b.row(1).data(), rows_b);
  const float r2 = radius * radius;
  const ObjectEllipse ea = near_ellipse(radius, rows_a, station_points(a));
  const float near_a = stations_inside(ea, r2, a, b);
  const ObjectEllipse eb = near_ellipse(radius, rows_b, station_points(b));
  const float near_b = stations_inside(eb, r2, b, a);
  rate = near_quotient(near_a, near_b, rows_a, rows_b);
}

}  // namespace rainobj
