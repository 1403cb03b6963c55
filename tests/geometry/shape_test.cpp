#include "geometry/shape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace rainobj {
namespace {

struct Shape {
  float ratio = -1.0f;
  float axes[4] = {-9.0f, -9.0f, -9.0f, -9.0f};
};

Shape shape_of(float min_axis, const std::vector<float>& points) {
  Shape s;
  const int n = static_cast<int>(points.size() / 2);
  CH_OB(min_axis, n, points, s.ratio, s.axes);
  return s;
}

// The axis-aligned cases never call the solver: the axes are exact unit vectors, the untouched
// elements exact zeros, and the ratio follows from the floored lengths.
TEST(ChOb, AxisAlignedCases) {
  struct Case {
    const char* name;
    std::vector<float> points;
    float axes[4];
    float ratio;
  };
  const Case cases[] = {
      // One station: all-zero covariance, first case; both lengths at the floor 2.0.
      {"one station", {112.0f, 30.0f}, {0.0f, 1.0f, 1.0f, 0.0f}, 1.0f},
      // 110 and 114 on latitude 30: cov = [[4, 0], [0, 0]], second case;
      // ratio = 2 / (2 sqrt(4.01)) = 0.49937617.
      {"110/114 pair", {110.0f, 30.0f, 114.0f, 30.0f}, {1.0f, 0.0f, 0.0f, 1.0f}, 0.49937617f},
      // One meridian at 116.0: cov(1,1) is exactly 0, major axis north-south; latitudes
      // 30, 31, 33 have variance 14/9, ratio = 2 / (2 sqrt(14/9 + 0.01)) = 0.79921892.
      {"meridian",
       {116.0f, 30.0f, 116.0f, 31.0f, 116.0f, 33.0f},
       {0.0f, 1.0f, 1.0f, 0.0f},
       0.79921892f},
      // Unit square: cov(1,2) exactly 0 with equal variances, so the second branch of the
      // third case (north-south first); both lengths at the floor.
      {"square",
       {110.0f, 30.0f, 111.0f, 30.0f, 110.0f, 31.0f, 111.0f, 31.0f},
       {0.0f, 1.0f, 1.0f, 0.0f},
       1.0f},
      // Lon variance 1 > lat variance 0.25, no covariance: east-west first;
      // ratio = 2 / (2 sqrt(1.01)) = 0.99503719.
      {"wide rectangle",
       {110.0f, 30.0f, 112.0f, 30.0f, 110.0f, 31.0f, 112.0f, 31.0f},
       {1.0f, 0.0f, 0.0f, 1.0f},
       0.99503719f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Shape s = shape_of(2.0f, c.points);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(s.axes[k], c.axes[k]) << "axes element " << k;
    EXPECT_FLOAT_EQ(s.ratio, c.ratio);
  }
}

TEST(ChOb, OneStationRatioIsExactlyOne) {
  EXPECT_EQ(shape_of(2.0f, {87.6f, 43.8f}).ratio, 1.0f);
  // Below the floor both lengths are 2 sqrt(0.01) = 0.2.
  EXPECT_EQ(shape_of(0.1f, {87.6f, 43.8f}).ratio, 1.0f);
}

// (0,0), (2,1), (4,2): not axis-aligned, so the Lanczos solver decides. eig = (10/3, 0);
// the major axis is +-(2, 1) / sqrt(5); ratio = 1 / sqrt(10/3 + 0.01) = 0.5469028.
TEST(ChOb, CollinearStationsGoThroughTheSolver) {
  const Shape s = shape_of(2.0f, {0.0f, 0.0f, 2.0f, 1.0f, 4.0f, 2.0f});
  EXPECT_NEAR(s.ratio, 0.5469028f, 2e-6f);
  EXPECT_NEAR(std::fabs(s.axes[0]), 0.8944272f, 1e-5f);
  EXPECT_NEAR(std::fabs(s.axes[1]), 0.4472136f, 1e-5f);
  EXPECT_GT(s.axes[0] * s.axes[1], 0.0f);  // same signs: along (2, 1), not (2, -1)
  // Column 2 is the orthogonal unit vector.
  EXPECT_NEAR(s.axes[0] * s.axes[2] + s.axes[1] * s.axes[3], 0.0f, 1e-5f);
  EXPECT_NEAR(s.axes[2] * s.axes[2] + s.axes[3] * s.axes[3], 1.0f, 1e-5f);
}

// A small object (largest eigenvalue below 0.99) sits at the floor on both axes: exactly 1.0,
// also on the solver path.
TEST(ChOb, SmallObjectIsFlooredToRatioOne) {
  EXPECT_EQ(shape_of(2.0f, {110.0f, 30.0f, 110.5f, 30.2f, 110.2f, 30.6f, 110.9f, 30.9f}).ratio,
            1.0f);
}

// Covariance about [[1, 1e-5], [1e-5, 2]]: the solver stops before its order turns, so the
// smaller eigenvalue comes first and column 1 is east-west. The worked example of this case
// says both lengths sit at the floor and the ratio is 1.0; the length steps give
// 2 sqrt(1.01) and 2 sqrt(2.01), both above 2.0, so the ratio is sqrt(2.01 / 1.01) = 1.41.
// The steps hold.
TEST(ChOb, TinyCouplingKeepsTheSolverOrder) {
  const float r2 = std::sqrt(2.0f);
  const float e = 1.4142136e-5f;  // cov(1,2) = e / sqrt(2) = 1e-5
  const Shape s = shape_of(2.0f, {r2, e, -r2, -e, 0.0f, 2.0f, 0.0f, -2.0f});
  EXPECT_NEAR(s.ratio, 1.4107f, 1e-3f);
  EXPECT_NEAR(std::fabs(s.axes[0]), 1.0f, 1e-6f);
  EXPECT_NEAR(std::fabs(s.axes[1]), 0.0f, 1e-3f);
  // With a floor of 1.0 the ratio is the same: neither length is floored.
  EXPECT_GT(shape_of(1.0f, {r2, e, -r2, -e, 0.0f, 2.0f, 0.0f, -2.0f}).ratio, 1.4f);
}

TEST(ChOb, ObjectEllipseReadsLonAndLatOfTheRowsAndRaisesTheRatioToItsFloor) {
  StationTable t(3);
  const float rows[3][5] = {{1.0f, 110.0f, 30.0f, 100.0f, 60.0f},
                            {2.0f, 114.0f, 30.0f, 200.0f, 70.0f},
                            {3.0f, 999.0f, 99.0f, 0.0f, 0.0f}};
  for (int r = 1; r <= 3; ++r)
    for (int c = 0; c < 5; ++c) t.row(r)[static_cast<std::size_t>(c)] = rows[r - 1][c];
  const std::vector<float> points = station_points(t.rows(1, 2));
  EXPECT_EQ(points, (std::vector<float>{110.0f, 30.0f, 114.0f, 30.0f}));
  // The 110/114 pair: ratio 1 / sqrt(4.01), east-west major axis.
  const ObjectEllipse near = object_ellipse(2.0f, 2, points, 0.4f);
  EXPECT_FLOAT_EQ(near.s, 0.49937617f);
  EXPECT_EQ(near.u1, 1.0f);
  EXPECT_EQ(near.u2, 0.0f);
  EXPECT_EQ(near.w1, 0.0f);
  EXPECT_EQ(near.w2, 1.0f);
  // Just under 0.5, so a floor of 0.5 lifts it.
  EXPECT_EQ(object_ellipse(2.0f, 2, points, 0.5f).s, 0.5f);
}

// Every displacement the float test accepts lies within the extents: along many directions the
// last accepted float step (found by bisection on the float test itself) is checked, for
// ellipses of random objects, elongated, tilted and round.
TEST(EllipseExtent, BoundsEveryAcceptedDisplacementAndStaysWithinTheReach) {
  std::mt19937 g(7);
  std::uniform_real_distribution<float> u(-3.0f, 3.0f);
  int tilted_tighter = 0;
  for (int object = 0; object < 200; ++object) {
    std::vector<float> points;
    const int n = 2 + object % 9;
    const float slope = u(g);
    for (int k = 0; k < n; ++k) {
      const float t = u(g);
      points.push_back(100.0f + t);
      points.push_back(30.0f + slope * t + 0.1f * u(g));
    }
    const float radius = 0.5f + static_cast<float>(object % 4);
    const float r2 = radius * radius;
    const ObjectEllipse e = object_ellipse(radius, n, points, 0.4f);
    const double reach = ellipse_reach(e, r2);
    const EllipseExtent extent = ellipse_extent(e, r2);
    ASSERT_LE(extent.x, reach);
    ASSERT_LE(extent.y, reach);
    if (std::min(extent.x, extent.y) < 0.9 * reach) ++tilted_tighter;
    for (int d = 0; d < 360; ++d) {
      const float c = std::cos(static_cast<float>(d) * 0.0174532925f);
      const float s = std::sin(static_cast<float>(d) * 0.0174532925f);
      float in = 0.0f, out = 4.0f * static_cast<float>(reach);
      for (int step = 0; step < 60; ++step) {
        const float mid = 0.5f * (in + out);
        (inside_ellipse(e, r2, mid * c, mid * s) ? in : out) = mid;
      }
      ASSERT_TRUE(inside_ellipse(e, r2, in * c, in * s));
      EXPECT_LE(std::fabs(in * c), extent.x) << "object " << object << " direction " << d;
      EXPECT_LE(std::fabs(in * s), extent.y) << "object " << object << " direction " << d;
    }
  }
  EXPECT_GT(tilted_tighter, 50);  // the extents are tighter than the reach for most
  // A non-finite shape has no bound.
  ObjectEllipse bad;
  bad.s = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(std::isinf(ellipse_extent(bad, 4.0f).x));
}

}  // namespace
}  // namespace rainobj
