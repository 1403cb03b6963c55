// Interpolation to stations: the weights, the nearest point's tie rule, longitudes modulo 360
// and the seam of a global grid, stations outside the grid or at missing points, and axes in
// either order giving the same bits.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

#include "rainobj/rainobj.h"

namespace {

using rainobj::Grid;
using rainobj::interpolate_grid;
using rainobj::Interpolation;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// 3 x 2: longitudes 10, 11, 12; latitudes 20, 21.
Grid small_grid() {
  Grid g;
  g.lon = {10.0, 11.0, 12.0};
  g.lat = {20.0, 21.0};
  g.values = {0.0f, 10.0f, 20.0f, 100.0f, 110.0f, 120.0f};
  return g;
}

float at(const Grid& g, double lon, double lat, Interpolation how = Interpolation::kBilinear) {
  return interpolate_grid(g, {lon}, {lat}, how)[0];
}

TEST(GridInterpolation, BilinearWeightsInDouble) {
  const Grid g = small_grid();
  EXPECT_EQ(at(g, 10.0, 20.0), 0.0f);
  EXPECT_EQ(at(g, 10.5, 20.5), 55.0f);
  EXPECT_EQ(at(g, 12.0, 21.0), 120.0f);  // the far corner is inside
  EXPECT_EQ(at(g, 11.25, 20.0), 12.5f);
  // 10 x 0.3 + 100 x 0.7 computed in double, rounded once: the float nearest 73.
  const double wx = (10.3 - 10.0) / 1.0;
  const double wy = (20.7 - 20.0) / 1.0;
  const double expected = (1 - wx) * wy * 100.0 + wx * (1 - wy) * 10.0 + wx * wy * 110.0;
  EXPECT_EQ(at(g, 10.3, 20.7), static_cast<float>(expected));
}

TEST(GridInterpolation, NearestTakesTheSmallerCoordinateOnATie) {
  const Grid g = small_grid();
  EXPECT_EQ(at(g, 10.5, 20.5, Interpolation::kNearest), 0.0f);
  EXPECT_EQ(at(g, 10.51, 20.49, Interpolation::kNearest), 10.0f);
  EXPECT_EQ(at(g, 11.9, 20.9, Interpolation::kNearest), 120.0f);
}

TEST(GridInterpolation, OutsideAndMissingGiveNoValue) {
  Grid g = small_grid();
  EXPECT_TRUE(std::isnan(at(g, 9.99, 20.5)));
  EXPECT_TRUE(std::isnan(at(g, 11.0, 21.01)));
  EXPECT_TRUE(std::isnan(at(g, kNaN, 20.0)));
  g.values[1] = kNaN;  // (11, 20)
  EXPECT_TRUE(std::isnan(at(g, 10.5, 20.5)));
  EXPECT_TRUE(std::isnan(at(g, 11.0, 20.5)));
  // On the grid line at longitude 10 the point at 11 has no weight: it is not needed.
  EXPECT_EQ(at(g, 10.0, 20.5), 50.0f);
  EXPECT_EQ(at(g, 11.5, 21.0), 115.0f);
  EXPECT_TRUE(std::isnan(at(g, 10.6, 20.4, Interpolation::kNearest)));
  EXPECT_EQ(at(g, 10.4, 20.4, Interpolation::kNearest), 0.0f);
}

TEST(GridInterpolation, LongitudesModulo360AndTheGlobalSeam) {
  // 0, 90, 180, 270: a global grid whose last longitude is one step short of the turn.
  Grid global;
  global.lon = {0.0, 90.0, 180.0, 270.0};
  global.lat = {-10.0, 10.0};
  global.values = {0.0f, 90.0f, 180.0f, 270.0f, 0.0f, 90.0f, 180.0f, 270.0f};
  EXPECT_EQ(at(global, -90.0, 0.0), 270.0f);  // -90 is 270
  EXPECT_EQ(at(global, 450.0, 0.0), 90.0f);   // one turn on
  EXPECT_EQ(at(global, 315.0, 0.0), 135.0f);  // across the seam: between 270 and 0
  EXPECT_EQ(at(global, -45.0, 0.0), 135.0f);
  EXPECT_EQ(at(global, 359.0, 0.0, Interpolation::kNearest), 0.0f);

  // A regional grid given in -180..180 serves stations written 0..360, and does not wrap.
  Grid regional;
  regional.lon = {-100.0, -90.0};
  regional.lat = {40.0, 50.0};
  regional.values = {1.0f, 2.0f, 3.0f, 4.0f};
  EXPECT_EQ(at(regional, 265.0, 45.0), 2.5f);
  EXPECT_TRUE(std::isnan(at(regional, 0.0, 45.0)));
}

TEST(GridInterpolation, AxesInEitherOrderGiveTheSameBits) {
  Grid up;
  up.lon = {100.0, 100.125, 100.25};
  up.lat = {30.0, 30.125};
  up.values = {1.3f, 2.7f, 3.1f, 4.9f, 5.3f, 6.7f};
  Grid down;  // both axes reversed, values with them
  down.lon = {100.25, 100.125, 100.0};
  down.lat = {30.125, 30.0};
  down.values = {6.7f, 5.3f, 4.9f, 3.1f, 2.7f, 1.3f};
  const std::vector<double> lon = {100.01, 100.2, 100.125, 100.07};
  const std::vector<double> lat = {30.03, 30.11, 30.0625, 30.125};
  for (Interpolation how : {Interpolation::kBilinear, Interpolation::kNearest}) {
    const std::vector<float> a = interpolate_grid(up, lon, lat, how);
    const std::vector<float> b = interpolate_grid(down, lon, lat, how);
    for (std::size_t k = 0; k < a.size(); ++k) {
      EXPECT_EQ(std::bit_cast<std::uint32_t>(a[k]), std::bit_cast<std::uint32_t>(b[k])) << k;
    }
  }
}

TEST(GridInterpolation, MalformedGridsAreRefused) {
  Grid g = small_grid();
  g.values.pop_back();
  EXPECT_THROW(interpolate_grid(g, {10.0}, {20.0}), std::invalid_argument);
  g = small_grid();
  g.lon = {10.0, 10.0, 12.0};
  EXPECT_THROW(interpolate_grid(g, {10.0}, {20.0}), std::invalid_argument);
}

}  // namespace
