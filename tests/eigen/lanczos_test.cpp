#include "eigen/lanczos.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "checks.h"

namespace rainobj {
namespace {

using testing::ExpectColumnAlong;
using testing::ExpectEigenpairs;
using testing::ExpectOrthonormalColumns;

// Applies a column-major matrix and records every vector it is given.
struct RecordingOperator {
  std::vector<float> a;
  std::vector<std::vector<float>> calls;

  LanczosOperator op() {
    return [this](int n, std::span<const float> x, std::span<float> y) {
      calls.emplace_back(x.begin(), x.begin() + n);
      for (int i = 0; i < n; ++i) y[static_cast<std::size_t>(i)] = 0.0f;
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
          y[static_cast<std::size_t>(i)] =
              y[static_cast<std::size_t>(i)] +
              a[static_cast<std::size_t>(j * n + i)] * x[static_cast<std::size_t>(j)];
    };
  }
};

struct Result {
  std::vector<float> q;
  std::vector<float> eig;
  std::vector<std::vector<float>> calls;
};

Result Solve(int n, std::vector<float> a) {
  RecordingOperator rec{std::move(a), {}};
  // Stale content on entry must not matter.
  Result r{std::vector<float>(static_cast<std::size_t>(n * n), 55.0f),
           std::vector<float>(static_cast<std::size_t>(n), 55.0f),
           {}};
  EIG_LANZOS(rec.op(), n, r.q, r.eig);
  r.calls = rec.calls;
  return r;
}

const double kSqrt5 = std::sqrt(5.0);
// The QR stop rule watches only the diagonal, which converges quadratically in the eigenvector
// angle: the vectors come out accurate to roughly 1e-4, the eigenvalues to float precision.
const double kVectorTol = 1.0e-4;

TEST(EIG_LANZOS, OrderOneCallsTheOperatorOnceWithOne) {
  Result r = Solve(1, {2.5f});
  ASSERT_EQ(r.calls.size(), 1u);
  EXPECT_EQ(r.calls[0], (std::vector<float>{1.0f}));
  EXPECT_EQ(r.q, (std::vector<float>{1.0f}));
  EXPECT_EQ(r.eig, (std::vector<float>{2.5f}));
}

TEST(EIG_LANZOS, TwoByTwoPositiveCoupling) {
  Result r = Solve(2, {2.0f, 1.0f, 1.0f, 1.0f});
  ASSERT_EQ(r.calls.size(), 2u);
  EXPECT_EQ(r.calls[0], (std::vector<float>{1.0f, 0.0f}));
  EXPECT_EQ(r.calls[1], (std::vector<float>{0.0f, 1.0f}));
  EXPECT_NEAR(r.eig[0], (3.0 + kSqrt5) / 2.0, 2.0e-6);
  EXPECT_NEAR(r.eig[1], (3.0 - kSqrt5) / 2.0, 2.0e-6);
  ExpectColumnAlong(r.q, 2, 1, {2.0, kSqrt5 - 1.0}, kVectorTol);
  ExpectColumnAlong(r.q, 2, 2, {1.0 - kSqrt5, 2.0}, kVectorTol);
}

TEST(EIG_LANZOS, NegativeCouplingFlipsTheLastVectorAfterTheCall) {
  // The example's second Lanczos vector (0, -1) is the vector after the sign step; the operator
  // is called with (0, 1) before it, as the algorithm's steps say.
  Result r = Solve(2, {1.0f, -0.5f, -0.5f, 3.0f});
  ASSERT_EQ(r.calls.size(), 2u);
  EXPECT_EQ(r.calls[0], (std::vector<float>{1.0f, 0.0f}));
  EXPECT_EQ(r.calls[1], (std::vector<float>{0.0f, 1.0f}));
  // Larger first although a22 > a11.
  EXPECT_NEAR(r.eig[0], 2.0 + kSqrt5 / 2.0, 2.0e-6);
  EXPECT_NEAR(r.eig[1], 2.0 - kSqrt5 / 2.0, 2.0e-6);
  ExpectColumnAlong(r.q, 2, 1, {1.0, -(2.0 + kSqrt5)}, kVectorTol);
  ExpectColumnAlong(r.q, 2, 2, {-(2.0 + kSqrt5), -1.0}, kVectorTol);
}

TEST(EIG_LANZOS, ThreeByThreeWithReorthogonalisation) {
  const std::vector<float> a = {4.0f, 1.0f, 0.5f, 1.0f, 3.0f, 0.2f, 0.5f, 0.2f, 1.0f};
  Result r = Solve(3, a);
  ASSERT_EQ(r.calls.size(), 3u);
  EXPECT_EQ(r.calls[0], (std::vector<float>{1.0f, 0.0f, 0.0f}));
  // Lanczos vectors 2 and 3: the residual (0, 1, 0.5) normalised, then its complement in e(1)'s
  // orthogonal plane, (0, 1, -2) / sqrt 5 up to the reflector's sign.
  ASSERT_EQ(r.calls[1].size(), 3u);
  EXPECT_EQ(r.calls[1][0], 0.0f);
  EXPECT_NEAR(r.calls[1][1], 2.0 / kSqrt5, 1.0e-6);
  EXPECT_NEAR(r.calls[1][2], 1.0 / kSqrt5, 1.0e-6);
  EXPECT_EQ(r.calls[2][0], 0.0f);
  EXPECT_NEAR(r.calls[2][1], 1.0 / kSqrt5, 1.0e-6);
  EXPECT_NEAR(r.calls[2][2], -2.0 / kSqrt5, 1.0e-6);
  // Eigenvalues of A (independent reference), the largest first.
  EXPECT_NEAR(r.eig[0], 4.6942825, 5.0e-6);
  EXPECT_NEAR(r.eig[1], 2.3876469, 5.0e-6);
  EXPECT_NEAR(r.eig[2], 0.91807052, 5.0e-6);
  ExpectOrthonormalColumns(r.q, 3, 2.0e-6);
  ExpectEigenpairs(a, 3, r.q, r.eig, 5.0e-4);
}

TEST(EIG_LANZOS, TinyCouplingKeepsTheSmallerFirst) {
  Result r = Solve(2, {1.0f, 1.0e-5f, 1.0e-5f, 2.0f});
  EXPECT_FLOAT_EQ(r.eig[0], 1.0f);
  EXPECT_FLOAT_EQ(r.eig[1], 2.0f);
  EXPECT_NEAR(r.q[0], 1.0f, 1.0e-7f);
  EXPECT_NEAR(r.q[1], 3.0e-5f, 1.0e-7f);
}

TEST(EIG_LANZOS, ZeroCouplingKeepsTheUnitVectors) {
  // The last residual entry is exactly 0.0: the sign step treats it as +1.
  Result r = Solve(2, {1.0f, 0.0f, 0.0f, 2.0f});
  EXPECT_EQ(r.q, (std::vector<float>{1.0f, 0.0f, 0.0f, 1.0f}));
  EXPECT_EQ(r.eig, (std::vector<float>{1.0f, 2.0f}));
  // A block-diagonal 3 x 3: the first reflector degenerates too; the vectors stay unit vectors.
  const std::vector<float> a = {1.0f, 2.0f, 0.0f, 2.0f, 3.0f, 0.0f, 0.0f, 0.0f, 5.0f};
  Result b = Solve(3, a);
  ASSERT_EQ(b.calls.size(), 3u);
  EXPECT_EQ(b.calls[1], (std::vector<float>{0.0f, 1.0f, 0.0f}));
  EXPECT_EQ(b.calls[2], (std::vector<float>{0.0f, 0.0f, 1.0f}));
  ExpectOrthonormalColumns(b.q, 3, 2.0e-6);
  ExpectEigenpairs(a, 3, b.q, b.eig, 1.0e-5);
}

TEST(EIG_LANZOS, EveryCallGetsAUnitVectorAndExactlyNCalls) {
  // Order 10 also takes the heap-backed work storage.
  const int n = 10;
  std::vector<float> a(static_cast<std::size_t>(n * n), 0.0f);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const float v =
          i == j ? 1.0f + 2.0f * static_cast<float>(i) : 0.3f / (1.0f + static_cast<float>(i + j));
      a[static_cast<std::size_t>(j * n + i)] = v;
    }
  Result r = Solve(n, a);
  ASSERT_EQ(r.calls.size(), static_cast<std::size_t>(n));
  std::vector<float> e1(static_cast<std::size_t>(n), 0.0f);
  e1[0] = 1.0f;
  EXPECT_EQ(r.calls[0], e1);
  for (const auto& x : r.calls) {
    double len = 0.0;
    for (float v : x) len += double(v) * double(v);
    EXPECT_NEAR(len, 1.0, 2.0e-6);
  }
  ExpectOrthonormalColumns(r.q, n, 1.0e-5);
  ExpectEigenpairs(a, n, r.q, r.eig, 5.0e-3);  // entries up to 19
  for (int k = 0; k + 1 < n; ++k)
    EXPECT_GT(r.eig[static_cast<std::size_t>(k)], r.eig[static_cast<std::size_t>(k + 1)]);
}

TEST(EIG_LANZOS, NotANumberFromTheOperatorEndsTheRun) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (int n = 1; n <= 3; ++n) {
    std::vector<float> a(static_cast<std::size_t>(n * n), 1.0f);
    a[0] = nan;
    Result r = Solve(n, a);
    EXPECT_EQ(r.calls.size(), static_cast<std::size_t>(n));
    EXPECT_TRUE(std::isnan(r.eig[0]));
  }
  Result r = Solve(2, {1.0f, nan, nan, 1.0f});
  EXPECT_EQ(r.calls.size(), 2u);
}

}  // namespace
}  // namespace rainobj
