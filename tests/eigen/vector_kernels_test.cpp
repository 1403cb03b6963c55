#include "eigen/vector_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace rainobj {
namespace {

TEST(XY, SumsInIncreasingOrderFromZero) {
  const std::vector<float> x = {1.0f, 2.0f, 3.0f};
  const std::vector<float> y = {4.0f, -5.0f, 6.0f};
  EXPECT_EQ(XY(3, x, y), 12.0f);
  EXPECT_EQ(XY(2, x, y), -6.0f);
  // Rounded after each addition: 1e8 + 1 is lost before -1e8 comes in.
  const std::vector<float> big = {1.0e8f, 1.0f, -1.0e8f};
  const std::vector<float> ones = {1.0f, 1.0f, 1.0f};
  EXPECT_EQ(XY(3, big, ones), 0.0f);
}

TEST(XY, EmptyLengthReadsNothing) {
  // Empty spans: any read would be out of bounds.
  EXPECT_EQ(XY(0, {}, {}), 0.0f);
  EXPECT_EQ(XY(-3, {}, {}), 0.0f);
}

TEST(HX, ZeroBetaLeavesVector) {
  std::vector<float> x = {3.0f, -4.0f};
  const std::vector<float> u = {1.0f, 7.0f};
  HX(2, x, u, 0.0f);
  EXPECT_EQ(x, (std::vector<float>{3.0f, -4.0f}));
}

TEST(HX, TakesTheWholeDotProductBeforeUpdating) {
  // t = 1 * (1*1 + 1*1) = 2 for both elements; updating x(1) first would change x(2)'s t.
  std::vector<float> x = {1.0f, 1.0f};
  const std::vector<float> u = {1.0f, 1.0f};
  HX(2, x, u, 1.0f);
  EXPECT_EQ(x, (std::vector<float>{-1.0f, -1.0f}));
}

struct HouseCase {
  const char* name;
  std::vector<float> x;
  std::vector<float> v;  // expected reflector vector
  float beta;
  std::vector<float> px;  // expected P x
};

TEST(HOUSE_HOULDER, WorkedCases) {
  const HouseCase cases[] = {
      {"positive first (cancellation-free v1)", {3.0f, 4.0f}, {1.0f, -2.0f}, 0.4f, {5.0f, 0.0f}},
      {"negative first", {-3.0f, 4.0f}, {1.0f, -0.5f}, 1.6f, {5.0f, 0.0f}},
      // sigma = 0: the identity, the negative first element is kept.
      {"zero tail", {-2.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 0.0f, {-2.0f, 0.0f, 0.0f}},
      {"length one", {-7.0f}, {1.0f}, 0.0f, {-7.0f}},
      // x(1) = 0: v(1) = -mu = -5 before scaling, beta = 2*25 / (25 + 25) = 1.
      {"zero first", {0.0f, 3.0f, 4.0f}, {1.0f, -0.6f, -0.8f}, 1.0f, {5.0f, 0.0f, 0.0f}},
  };
  for (const HouseCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.x.size());
    const std::vector<float> x_before = c.x;
    std::vector<float> v(c.x.size(), 99.0f);
    float beta = 99.0f;
    HOUSE_HOULDER(n, c.x, v, beta);
    EXPECT_EQ(v[0], 1.0f);  // exactly, by the scaling with the stored v(1)
    for (std::size_t i = 0; i < v.size(); ++i) EXPECT_FLOAT_EQ(v[i], c.v[i]) << "i=" << i;
    EXPECT_FLOAT_EQ(beta, c.beta);
    EXPECT_EQ(c.x, x_before);

    std::vector<float> px = c.x;
    HX(n, px, v, beta);
    for (std::size_t i = 0; i < px.size(); ++i) EXPECT_NEAR(px[i], c.px[i], 2.0e-6f) << "i=" << i;
  }
}

struct GivensCase {
  const char* name;
  float a, b;
  float c, s;  // expected
};

TEST(GIVENS, SignsAndDegenerateBranches) {
  const float r2 = 0.70710678f;
  const GivensCase cases[] = {
      {"|b| < |a|", 4.0f, 3.0f, 0.8f, -0.6f},
      {"|b| > |a|", 3.0f, 4.0f, -0.6f, 0.8f},
      {"both zero", 0.0f, 0.0f, 1.0f, 0.0f},
      {"b zero, negative a", -5.0f, 0.0f, 1.0f, 0.0f},
      {"a zero", 0.0f, -2.0f, 0.0f, 1.0f},
      {"tie, third branch", 2.5f, 2.5f, r2, -r2},
      {"tie with opposite signs", 2.5f, -2.5f, r2, r2},
  };
  for (const GivensCase& g : cases) {
    SCOPED_TRACE(g.name);
    float c = 99.0f;
    float s = 99.0f;
    GIVENS(g.a, g.b, c, s);
    EXPECT_FLOAT_EQ(c, g.c);
    EXPECT_FLOAT_EQ(s, g.s);
    // The transposed rotation annihilates b.
    EXPECT_NEAR(s * g.a + c * g.b, 0.0f, 1.0e-6f);
  }
}

TEST(GIVENS, RadiusSignIsNotNormalised) {
  float c = 0.0f;
  float s = 0.0f;
  GIVENS(4.0f, 3.0f, c, s);
  EXPECT_FLOAT_EQ(c * 4.0f - s * 3.0f, 5.0f);
  GIVENS(3.0f, 4.0f, c, s);
  EXPECT_FLOAT_EQ(c * 3.0f - s * 4.0f, -5.0f);
}

TEST(GIVENS, ZeroDiagonalGivesUnitSineAndSignedZeroCosine) {
  float c = 99.0f;
  float s = 99.0f;
  // tau = -(0 / 2) = -0, so c = -0 * 1 = -0; for b < 0, tau = +0 and c = +0.
  GIVENS(0.0f, 2.0f, c, s);
  EXPECT_EQ(s, 1.0f);
  EXPECT_EQ(c, 0.0f);
  EXPECT_TRUE(std::signbit(c));
  GIVENS(0.0f, -2.0f, c, s);
  EXPECT_EQ(s, 1.0f);
  EXPECT_FALSE(std::signbit(c));
}

}  // namespace
}  // namespace rainobj
