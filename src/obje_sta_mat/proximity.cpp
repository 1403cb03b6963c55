// Proximity rate: the plain double scan over both objects' stations. Identification keeps its
// own cached, indexed version built on the same near_ellipse / near_hit / near_quotient.
#include "obje_sta_mat/proximity.h"

#include <vector>

#include "obje_sta_mat/shape.h"

namespace rainobj {

NearEllipse near_ellipse(const float& radius, int n, std::span<const float> points) {
  float ratio = 0.0f;
  float axes[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  CH_OB(radius, n, points, ratio, axes);
  NearEllipse e;
  // Floor 0.4: a very elongated object reaches at most 2.5 radii along its major axis.
  e.s = ratio < 0.4f ? 0.4f : ratio;
  e.u1 = axes[0];
  e.u2 = axes[1];
  e.w1 = axes[2];
  e.w2 = axes[3];
  return e;
}

namespace {

std::vector<float> points_of(StationRows rows) {
  std::vector<float> points(static_cast<std::size_t>(2 * rows.count()));
  for (int k = 1; k <= rows.count(); ++k) {
    points[static_cast<std::size_t>(2 * (k - 1))] = rows.lon(k);
    points[static_cast<std::size_t>(2 * (k - 1) + 1)] = rows.lat(k);
  }
  return points;
}

// Stations of `own` with a station of `other` inside own's ellipse; the search over `other`
// stops at the first hit.
float near_count(const NearEllipse& e, float r2, StationRows own, StationRows other) {
  float count = 0.0f;
  for (int p = 1; p <= own.count(); ++p) {
    for (int q = 1; q <= other.count(); ++q) {
      const float dx = own.lon(p) - other.lon(q);
      const float dy = own.lat(p) - other.lat(q);
      if (near_hit(e, r2, dx, dy)) {
        count = count + 1.0f;
        break;
      }
    }
  }
  return count;
}

}  // namespace

void RATE_NEAR(const float& radius, const int& rows_a, const int& rows_b, StationRows object_a,
               StationRows object_b, float& rate) {
  // The row counts are the arguments; the views only supply the first row.
  const StationRows a(object_a.row(1).data(), rows_a);
  const StationRows b(object_b.row(1).data(), rows_b);
  const float r2 = radius * radius;
  const NearEllipse ea = near_ellipse(radius, rows_a, points_of(a));
  const float near_a = near_count(ea, r2, a, b);
  const NearEllipse eb = near_ellipse(radius, rows_b, points_of(b));
  const float near_b = near_count(eb, r2, b, a);
  rate = near_quotient(near_a, near_b, rows_a, rows_b);
}

}  // namespace rainobj
