// Coverage rate: the plain double scan over both objects' stations. The matchers keep cached,
// pruned versions built on the same ellipse, hit test and quotient.
#include "geometry/coverage.h"

namespace rainobj {

void RATE_COVER(const float& radius, const int& rows_a, const int& rows_b, StationRows object_a,
                StationRows object_b, float& rate) {
  // The row counts are the arguments; the views only supply the first row.
  const StationRows a(object_a.row(1).data(), rows_a);
  const StationRows b(object_b.row(1).data(), rows_b);
  const float r2 = radius * radius;
  const ObjectEllipse ea = cover_ellipse(radius, rows_a, station_points(a));
  const float count_a = stations_inside(ea, r2, a, b);
  // B's stations are tested with b - a rather than a - b: the same result, the test being
  // independent of the sign of the displacement.
  const ObjectEllipse eb = cover_ellipse(radius, rows_b, station_points(b));
  const float count_b = stations_inside(eb, r2, b, a);
  rate = cover_quotient(count_a, count_b, rows_a, rows_b);
}

}  // namespace rainobj
