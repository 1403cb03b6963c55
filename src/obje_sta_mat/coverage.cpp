#include "obje_sta_mat/coverage.h"

#include <vector>

#include "obje_sta_mat/shape.h"

namespace rainobj {
namespace {

// The (lon, lat) of the first n rows, in row order, as CH_OB takes them.
std::vector<float> points_of(StationRows rows, int n) {
  std::vector<float> points(static_cast<std::size_t>(2 * n));
  for (int k = 1; k <= n; ++k) {
    points[static_cast<std::size_t>(2 * k - 2)] = rows.lon(k);
    points[static_cast<std::size_t>(2 * k - 1)] = rows.lat(k);
  }
  return points;
}

// Stations of `own` (own_rows of them) with a station of `other` inside own's ellipse. The
// displacement is always a station of A minus a station of B.
float hits(const CoverEllipse& e, float r2, StationRows own, int own_rows, StationRows other,
           int other_rows, bool own_is_a) {
  float count = 0.0f;
  for (int k = 1; k <= own_rows; ++k) {
    for (int t = 1; t <= other_rows; ++t) {
      const float dx = own_is_a ? own.lon(k) - other.lon(t) : other.lon(t) - own.lon(k);
      const float dy = own_is_a ? own.lat(k) - other.lat(t) : other.lat(t) - own.lat(k);
      if (covered(e, r2, dx, dy)) {
        count = count + 1.0f;
        break;
      }
    }
  }
  return count;
}

}  // namespace

CoverEllipse cover_ellipse(const float& radius, int n, std::span<const float> points) {
  float axis_ratio = 0.0f;
  float axes[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  CH_OB(radius, n, points, axis_ratio, axes);
  CoverEllipse e;
  // The 0.5 floor keeps a very elongated object from reaching further than twice the radius.
  e.s = axis_ratio < 0.5f ? 0.5f : axis_ratio;
  e.u1 = axes[0];
  e.u2 = axes[1];
  e.w1 = axes[2];
  e.w2 = axes[3];
  return e;
}

void RATE_COVER(const float& radius, const int& rows_a, const int& rows_b, StationRows object_a,
                StationRows object_b, float& rate) {
  const float r2 = radius * radius;
  const CoverEllipse ea = cover_ellipse(radius, rows_a, points_of(object_a, rows_a));
  const float count_a = hits(ea, r2, object_a, rows_a, object_b, rows_b, true);
  const CoverEllipse eb = cover_ellipse(radius, rows_b, points_of(object_b, rows_b));
  const float count_b = hits(eb, r2, object_b, rows_b, object_a, rows_a, false);
  rate = cover_quotient(count_a, count_b, rows_a, rows_b);
}

}  // namespace rainobj
