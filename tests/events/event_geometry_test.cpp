// The coverage counts of events through their cell index against the coverage rate's plain
// scan, bit for bit, on random objects of every shape.
#include "events/event_geometry.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "geometry/coverage.h"

namespace {

// Draws n Gaussian points with spreads sx and sy along two perpendicular axes, then turns them by
// tilt, in radians, about (lon, lat). The result is flat lon, lat pairs, so it holds 2n floats.
std::vector<float> random_object(std::mt19937& rng, int n, float lon, float lat, float sx, float sy,
                                 float tilt) {
  std::normal_distribution<float> g(0.0f, 1.0f);
  std::vector<float> points;
  for (int k = 0; k < n; ++k) {
    const float a = g(rng) * sx, b = g(rng) * sy;
    points.push_back(lon + a * std::cos(tilt) - b * std::sin(tilt));
    points.push_back(lat + a * std::sin(tilt) + b * std::cos(tilt));
  }
  return points;
}

// Widens each pair to a five-float row with the coordinates at offsets 1 and 2: {110, 30, 111, 31}
// becomes {0, 110, 30, 0, 60} and {2, 111, 31, 0, 60}. The first value is the index into points,
// so it rises by two.
std::vector<float> rows_of(const std::vector<float>& points) {
  std::vector<float> rows;
  for (std::size_t k = 0; k < points.size(); k += 2) {
    rows.insert(rows.end(), {static_cast<float>(k), points[k], points[k + 1], 0.0f, 60.0f});
  }
  return rows;
}

TEST(EventGeometry, CoverageThroughTheCellIndexIsTheCoverageRate) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  int overlapping = 0;
  for (int trial = 0; trial < 400; ++trial) {
    const float radius = trial % 3 == 0 ? 0.5f : 2.0f;
    // The added 1 keeps both objects from being empty.
    const int na = 1 + static_cast<int>(u(rng) * 120), nb = 1 + static_cast<int>(u(rng) * 120);
    // Round and very elongated objects, near each other and far apart.
    const auto a = random_object(rng, na, 110.0f, 30.0f, 0.1f + 3.0f * u(rng),
                                 0.05f + 0.5f * u(rng), 3.0f * u(rng));
    // The order in which the u(rng) arguments are evaluated is unspecified, so the objects may
    // differ between compilers despite the fixed seed. Both computations still get the same
    // points.
    const auto b = random_object(rng, nb, 110.0f + 8.0f * u(rng), 30.0f + 4.0f * u(rng),
                                 0.1f + 3.0f * u(rng), 0.05f + 0.5f * u(rng), 3.0f * u(rng));
    const std::vector<float> rows_a = rows_of(a), rows_b = rows_of(b);
    float expected = 0.0f;
    rainobj::RATE_COVER(radius, na, nb, rainobj::StationRows(rows_a.data(), na),
                        rainobj::StationRows(rows_b.data(), nb), expected);
    const rainobj::PlacedStations pa = rainobj::place_stations(a, radius);
    const rainobj::PlacedStations pb = rainobj::place_stations(b, radius);
    const float got = rainobj::coverage_of(pa, pb, radius);
    EXPECT_EQ(got, expected) << "trial " << trial;
    // Checked one way only: out of reach must mean zero coverage, but zero coverage need not be
    // reported as out of reach.
    if (rainobj::out_of_reach(pa, pb)) {
      EXPECT_EQ(expected, 0.0f) << "trial " << trial;
    }
    overlapping += expected > 0.0f ? 1 : 0;
  }
  EXPECT_GT(overlapping, 100);  // the cases are not all trivially apart
}

}  // namespace
