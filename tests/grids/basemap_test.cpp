// The basemap read from GSHHG's binned files: lines where the coast is, none inland, borders
// where countries meet, and lines shifted by a turn for a window west of 0 degrees.
#include "grids/basemap.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace rainobj {
namespace {

bool has_point_near(const std::vector<BasemapLine>& lines, float lon, float lat, float within) {
  for (const BasemapLine& line : lines) {
    for (const auto& [x, y] : line) {
      if (std::fabs(x - lon) < within && std::fabs(y - lat) < within) return true;
    }
  }
  return false;
}

TEST(Basemap, CoastAndBordersLieWhereTheyAre) {
  const Basemap whole = basemap_within(0.0, 360.0, -90.0, 90.0);
  if (!whole.present)
    GTEST_SKIP() << "no GSHHG files under " << kGshhgFolder << " or no NetCDF reader";
  const Basemap east_china = basemap_within(100.0, 130.0, 20.0, 45.0);
  EXPECT_TRUE(has_point_near(east_china.coastlines, 121.9f, 30.9f, 0.3f));   // Shanghai
  EXPECT_TRUE(has_point_near(east_china.coastlines, 120.3f, 22.5f, 0.3f));   // Kaohsiung
  EXPECT_FALSE(has_point_near(east_china.coastlines, 116.0f, 27.0f, 2.0f));  // Jiangxi, inland
  EXPECT_TRUE(has_point_near(east_china.borders, 124.4f, 40.1f, 0.5f));      // Yalu River
  EXPECT_FALSE(has_point_near(east_china.borders, 116.0f, 27.0f, 4.0f));
  // West of 0 degrees the lines come a turn lower: Lisbon's coast at -9.4.
  const Basemap iberia = basemap_within(-12.0, 0.0, 35.0, 45.0);
  EXPECT_TRUE(has_point_near(iberia.coastlines, -9.4f, 38.7f, 0.4f));
  EXPECT_TRUE(basemap_within(200.0, 100.0, 0.0, 10.0).coastlines.empty());
}

}  // namespace
}  // namespace rainobj
