#include "geometry/coverage.h"

#include <gtest/gtest.h>

#include "support/matching_fixture.h"

namespace rainobj {
namespace {

using testing::grouped;
using testing::row_of;

float cover(const testing::Grouped& a, const testing::Grouped& b) {
  float rate = -1.0f;
  const float radius = 2.0f;
  RATE_COVER(radius, a.nrow, b.nrow, a.table.rows(1, a.nrow), b.table.rows(1, b.nrow), rate);
  return rate;
}

struct CoverCase {
  const char* what;
  std::vector<std::vector<testing::Station>> a;
  std::vector<std::vector<testing::Station>> b;
  float rate;
};

TEST(RateCover, WorkedCasesAndSymmetry) {
  // The elongated object: 110, 113, 116, 119 on 30 N; its ratio 2 / (2 sqrt(11.26)) is below
  // 0.5, so s = 0.5 and it reaches 4.0 degrees along its east-west major axis.
  const std::vector<testing::Station> elongated = {{110, 30}, {113, 30}, {116, 30}, {119, 30}};
  const CoverCase cases[] = {
      {"identical objects",
       {{{110, 30}, {110.5f, 31}, {111.25f, 30.25f}}},
       {{{110, 30}, {110.5f, 31}, {111.25f, 30.25f}}},
       1.0f},
      {"all further apart than twice the radius",
       {row_of(110, 112, 30)},
       {row_of(116.5f, 118, 30)},
       0.0f},
      {"single stations exactly radius apart", {{{110, 30}}}, {{{112, 30}}}, 1.0f},
      {"single stations a little further", {{{110, 30}}}, {{{112.01f, 30}}}, 0.0f},
      // 119 is covered under the elongated ellipse (0.5 x 3.5)^2 <= 4, but the single
      // station's circle of radius 2 reaches no station: (1 + 0) / (4 + 1).
      {"counts differ: only the elongated side hits", {elongated}, {{{122.5f, 30}}}, 0.2f},
      // At 4.0 along the major axis the scaled distance is exactly 2: covered.
      {"the 0.5 floor reaches twice the radius", {elongated}, {{{123, 30}}}, 0.2f},
      {"just beyond twice the radius", {elongated}, {{{123.01f, 30}}}, 0.0f},
  };
  for (const CoverCase& c : cases) {
    const auto a = grouped(c.a);
    const auto b = grouped(c.b);
    EXPECT_EQ(cover(a, b), c.rate) << c.what;
    EXPECT_EQ(cover(b, a), c.rate) << c.what << " (swapped)";
  }
}

TEST(RateCover, OnlyTheGivenRowsCount) {
  // The rows after rows_b belong to another object and must not cover anything.
  const auto a = grouped({{{110, 30}, {112, 30}}});
  const auto b = grouped({{{112, 30}}, {{{110, 30}}}});
  float rate = -1.0f;
  const float radius = 0.5f;
  const int rows_b = 1;
  RATE_COVER(radius, a.nrow, rows_b, a.table.rows(1, a.nrow), b.table.rows(1, rows_b), rate);
  // With radius 0.5, A's s is 0.5 and its ellipse reaches 1.0 east-west: 112 of A and the one
  // station of B cover each other, 110 of A is 2.0 away: (1 + 1) / 3.
  EXPECT_EQ(rate, 2.0f / 3.0f);
}

}  // namespace
}  // namespace rainobj
