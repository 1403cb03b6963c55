#include "geometry/proximity.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace rainobj {
namespace {

// A table from (lon, lat) pairs; ids 1.., altitude 500, value 60.
StationTable table_of(const std::vector<std::pair<float, float>>& pos) {
  StationTable t(static_cast<int>(pos.size()));
  for (int r = 1; r <= static_cast<int>(pos.size()); ++r) {
    t.station_id(r) = static_cast<float>(r);
    t.lon(r) = pos[static_cast<std::size_t>(r - 1)].first;
    t.lat(r) = pos[static_cast<std::size_t>(r - 1)].second;
    t.object_no(r) = 500.0f;
    t.value(r) = 60.0f;
  }
  return t;
}

float rate_of(const std::vector<std::pair<float, float>>& a,
              const std::vector<std::pair<float, float>>& b, float radius = 2.0f) {
  const StationTable ta = table_of(a), tb = table_of(b);
  const int na = static_cast<int>(a.size()), nb = static_cast<int>(b.size());
  float ab = -1.0f, ba = -1.0f;
  RATE_NEAR(radius, na, nb, ta.rows(1, na), tb.rows(1, nb), ab);
  RATE_NEAR(radius, nb, na, tb.rows(1, nb), ta.rows(1, na), ba);
  EXPECT_EQ(ab, ba) << "swapping A and B changed the rate";
  return ab;
}

// Two single stations are compared in a circle of radius `radius`, boundary included.
TEST(RateNear, SingleStationsUseACircle) {
  struct Case {
    std::pair<float, float> a, b;
    float rate;
  };
  const Case cases[] = {
      {{100.0f, 30.0f}, {102.0f, 30.0f}, 1.0f},   // exactly 2.0 apart: still near
      {{100.0f, 30.0f}, {102.01f, 30.0f}, 0.0f},  // just beyond
      {{100.0f, 30.0f}, {101.0f, 31.0f}, 1.0f},   // diagonal 1.41
      {{100.0f, 30.0f}, {101.5f, 31.5f}, 0.0f},   // diagonal 2.12
      {{100.0f, 30.0f}, {100.0f, 28.0f}, 1.0f},   // north-south, on the circle
  };
  for (const Case& c : cases) EXPECT_EQ(rate_of({c.a}, {c.b}), c.rate);
}

// B lies along latitude 30 at 100, 105, 110: its ratio is about 0.245, raised to 0.4, so its
// ellipse reaches 2 / 0.4 = 5 degrees east-west. A single station at 114.9 is inside the
// ellipse of B's station 110 (0.4 * 4.9)^2 = 3.84 <= 4: one of three, rate 1/3. At 115.5 it is
// outside, (0.4 * 5.5)^2 = 4.84 (without the floor it would still be inside): rate 0.
TEST(RateNear, ElongatedObjectIsFlooredAtPointFour) {
  const std::vector<std::pair<float, float>> b = {
      {100.0f, 30.0f}, {105.0f, 30.0f}, {110.0f, 30.0f}};
  EXPECT_EQ(rate_of({{114.9f, 30.0f}}, b), 0.333333343f);  // 1.0f / 3.0f
  EXPECT_EQ(rate_of({{115.5f, 30.0f}}, b), 0.0f);
}

// A single station at 110.5 finds B's 110 in its own circle: its fraction is 1 of 1, while only
// 1 of B's 3 stations is near. The larger fraction counts.
TEST(RateNear, LargerFractionCounts) {
  const std::vector<std::pair<float, float>> b = {
      {100.0f, 30.0f}, {105.0f, 30.0f}, {110.0f, 30.0f}};
  EXPECT_EQ(rate_of({{110.5f, 30.0f}}, b), 1.0f);
  // Two stations of A, one near: 1/2 against B's 1/3.
  EXPECT_EQ(rate_of({{110.5f, 30.0f}, {110.5f, 40.0f}}, b), 0.5f);
}

// Only lon and lat are read, and the row counts are the arguments, not the views' lengths.
TEST(RateNear, ReadsOnlyTheGivenRows) {
  StationTable t = table_of({{100.0f, 30.0f}, {101.0f, 30.0f}, {130.0f, 30.0f}});
  t.object_no(1) = -7.0f;
  t.value(2) = 1.0e30f;
  float rate = -1.0f;
  const int one = 1;
  RATE_NEAR(2.0f, one, one, t.rows(1, 3), t.rows(2, 2), rate);
  EXPECT_EQ(rate, 1.0f);
  RATE_NEAR(2.0f, one, one, t.rows(1, 3), t.rows(3, 1), rate);
  EXPECT_EQ(rate, 0.0f);
}

}  // namespace
}  // namespace rainobj
