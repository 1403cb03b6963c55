#include "eigen/tridiagonal_qr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "checks.h"
#include "literal_qr.h"

namespace rainobj {
namespace {

using testing::ExpectColumnAlong;
using testing::ExpectOrthonormalColumns;

std::vector<float> Identity(int n) {
  std::vector<float> q(static_cast<std::size_t>(n * n), 0.0f);
  for (int i = 0; i < n; ++i) q[static_cast<std::size_t>(i * n + i)] = 1.0f;
  return q;
}

struct QrRun {
  std::vector<float> q;
  std::vector<float> eig;
  int sweeps = -1;
};

QrRun RunQR(std::vector<float> diag, std::vector<float> offdiag, std::vector<float> q) {
  const int n = static_cast<int>(diag.size());
  QrRun r{std::move(q), std::vector<float>(diag.size(), 77.0f), -1};
  QR(n, diag, offdiag, r.q, r.eig, &r.sweeps);
  return r;
}

const double kSqrt5 = std::sqrt(5.0);
// The stop rule watches only the diagonal, which converges quadratically in the eigenvector
// angle: when it stops, the vectors are accurate to roughly 1e-4, not to float precision.
const double kVectorTol = 1.0e-4;

TEST(QR, OrderOneTakesTwoSweeps) {
  // The first sweep moves t(1,1) by 5 against the cleared record, the second by 0.
  QrRun r = RunQR({5.0f}, {0.0f}, {1.0f});
  EXPECT_EQ(r.sweeps, 2);
  EXPECT_EQ(r.eig, (std::vector<float>{5.0f}));
  EXPECT_EQ(r.q, (std::vector<float>{1.0f}));
}

TEST(QR, TwoByTwoConvergesLargerFirst) {
  QrRun r = RunQR({2.0f, 1.0f}, {1.0f, 0.0f}, Identity(2));
  EXPECT_GE(r.sweeps, 3);  // a handful
  EXPECT_LE(r.sweeps, 10);
  EXPECT_NEAR(r.eig[0], (3.0 + kSqrt5) / 2.0, 2.0e-6);
  EXPECT_NEAR(r.eig[1], (3.0 - kSqrt5) / 2.0, 2.0e-6);
  ExpectColumnAlong(r.q, 2, 1, {2.0, kSqrt5 - 1.0}, kVectorTol);
  ExpectColumnAlong(r.q, 2, 2, {1.0 - kSqrt5, 2.0}, kVectorTol);
}

TEST(QR, OrderTurnsWhenLargerDiagonalStartsSecond) {
  // The tridiagonal form of [[1, -0.5], [-0.5, 3]] with its Lanczos vectors (1, 0), (0, -1).
  QrRun r = RunQR({1.0f, 3.0f}, {0.5f, 0.0f}, {1.0f, 0.0f, 0.0f, -1.0f});
  EXPECT_GE(r.sweeps, 5);  // about ten
  EXPECT_LE(r.sweeps, 15);
  EXPECT_NEAR(r.eig[0], 2.0 + kSqrt5 / 2.0, 2.0e-6);
  EXPECT_NEAR(r.eig[1], 2.0 - kSqrt5 / 2.0, 2.0e-6);
  ExpectColumnAlong(r.q, 2, 1, {1.0, -(2.0 + kSqrt5)}, kVectorTol);
  ExpectColumnAlong(r.q, 2, 2, {-(2.0 + kSqrt5), -1.0}, kVectorTol);
}

TEST(QR, ClosePairStopsByTheRuleBeforeFullAccuracy) {
  // Exact eigenvalues 1 +- 0.001. The pair separates by a factor of about 1.002 per sweep, so
  // the movement stays above 1e-7 for over a thousand sweeps, and the absolute rule ends the run
  // while the eigenvectors are still far from (1, 1) and (1, -1). (The rotations' c^2 + s^2 is
  // not exactly 1 in single precision, so the trace drifts slightly over so many sweeps.)
  QrRun r = RunQR({1.0f, 1.0f}, {0.001f, 0.0f}, Identity(2));
  EXPECT_GT(r.sweeps, 1000);
  EXPECT_LT(r.sweeps, 5000);
  EXPECT_GT(r.eig[0], r.eig[1]);
  const float gap = r.eig[0] - r.eig[1];
  EXPECT_LT(gap, 0.00199f);  // visibly short of the full separation 0.002
  EXPECT_GT(gap, 0.0015f);
  // The same drift stretches q by a few 1e-5.
  ExpectOrthonormalColumns(r.q, 2, 2.0e-4);
  EXPECT_GT(std::fabs(r.q[0] - r.q[1]), 0.05f);  // column 1 not yet along (1, 1)
}

TEST(QR, TinyCouplingStopsBeforeTheOrderTurns) {
  QrRun r = RunQR({1.0f, 2.0f}, {1.0e-5f, 0.0f}, Identity(2));
  EXPECT_EQ(r.sweeps, 2);
  EXPECT_FLOAT_EQ(r.eig[0], 1.0f);  // smaller first
  EXPECT_FLOAT_EQ(r.eig[1], 2.0f);
  // The identity turned by about 3e-5.
  EXPECT_NEAR(r.q[0], 1.0f, 1.0e-7f);
  EXPECT_NEAR(r.q[1], 3.0e-5f, 1.0e-7f);
  EXPECT_NEAR(r.q[2], -3.0e-5f, 1.0e-7f);
  EXPECT_NEAR(r.q[3], 1.0f, 1.0e-7f);
}

TEST(QR, SmallCouplingTurnsTheOrder) {
  QrRun r = RunQR({1.0f, 2.0f}, {0.001f, 0.0f}, Identity(2));
  EXPECT_GE(r.sweeps, 15);  // about two dozen
  EXPECT_LE(r.sweeps, 35);
  EXPECT_NEAR(r.eig[0], 2.0f, 2.0e-6f);
  EXPECT_NEAR(r.eig[1], 1.0f, 2.0e-6f);
  EXPECT_NEAR(r.q[0], 0.0f, 2.0e-3f);
  EXPECT_NEAR(r.q[1], 1.0f, 1.0e-5f);
  ExpectOrthonormalColumns(r.q, 2, 1.0e-6);
}

TEST(QR, IndefiniteZeroDiagonalStopsAfterOneSweep) {
  // Eigenvalues +-1, but the first sweep leaves the diagonal at zero: the stop rule decides.
  QrRun r = RunQR({0.0f, 0.0f}, {1.0f, 0.0f}, Identity(2));
  EXPECT_EQ(r.sweeps, 1);
  EXPECT_EQ(r.eig[0], 0.0f);
  EXPECT_EQ(r.eig[1], 0.0f);
  EXPECT_TRUE(std::signbit(r.eig[1]));  // -0
}

TEST(QR, DiagonalInputIsLeftAlone) {
  QrRun r = RunQR({3.0f, -2.0f, 0.5f}, {0.0f, 0.0f, 0.0f}, Identity(3));
  EXPECT_EQ(r.sweeps, 2);
  EXPECT_EQ(r.eig, (std::vector<float>{3.0f, -2.0f, 0.5f}));
  EXPECT_EQ(r.q, Identity(3));
}

TEST(QR, DiagonalInputBelowTheRuleStopsAfterOneSweep) {
  QrRun r = RunQR({5.0e-8f, -5.0e-8f}, {0.0f, 0.0f}, Identity(2));
  EXPECT_EQ(r.sweeps, 1);
  EXPECT_EQ(r.eig, (std::vector<float>{5.0e-8f, -5.0e-8f}));
}

TEST(QR, OffdiagonalEntryNIsNeverRead) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  QrRun r = RunQR({2.0f, 1.0f}, {1.0f, nan}, Identity(2));
  EXPECT_FALSE(std::isnan(r.eig[0]));
  EXPECT_NEAR(r.eig[0], (3.0 + kSqrt5) / 2.0, 2.0e-6);
}

TEST(QR, NonFiniteInputEndsTheLoop) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<std::vector<float>> diags = {
      {nan, 1.0f}, {1.0f, nan}, {inf, 1.0f}, {1.0f, -inf}, {1.0f, 2.0f, nan}};
  for (const auto& d : diags) {
    std::vector<float> off(d.size(), 1.0f);
    QrRun r = RunQR(d, off, Identity(static_cast<int>(d.size())));
    EXPECT_GE(r.sweeps, 1);
    EXPECT_LE(r.sweeps, 3);
  }
  QrRun r = RunQR({1.0f, 2.0f}, {nan, 0.0f}, Identity(2));
  EXPECT_LE(r.sweeps, 3);
  EXPECT_TRUE(std::isnan(r.eig[0]));
}

// Deterministic generator, so the cases do not depend on the standard library's distributions.
float NextValue(std::uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return static_cast<float>(state >> 8) / 16777216.0f * 4.0f - 2.0f;
}

TEST(QR, BandedStoreMatchesFullMatrixBitForBit) {
  std::uint32_t state = 12345u;
  for (int n = 1; n <= 20; n += (n < 6 ? 1 : 7)) {
    for (int rep = 0; rep < 4; ++rep) {
      SCOPED_TRACE("n=" + std::to_string(n) + " rep=" + std::to_string(rep));
      std::vector<float> d(static_cast<std::size_t>(n)), e(static_cast<std::size_t>(n), 0.0f);
      for (int k = 0; k < n; ++k) d[static_cast<std::size_t>(k)] = NextValue(state) + 3.0f * k;
      for (int k = 0; k + 1 < n; ++k) e[static_cast<std::size_t>(k)] = NextValue(state);
      if (rep == 3 && n >= 3) e[1] = 0.0f;  // a split in the middle
      std::vector<float> q0(static_cast<std::size_t>(n * n));
      for (float& v : q0) v = NextValue(state);

      QrRun fast = RunQR(d, e, q0);
      std::vector<float> q = q0, eig(static_cast<std::size_t>(n));
      int sweeps = 0;
      literal::QR(n, d, e, q, eig, sweeps);
      EXPECT_EQ(fast.sweeps, sweeps);
      EXPECT_EQ(fast.eig, eig);
      EXPECT_EQ(fast.q, q);
    }
  }
}

}  // namespace
}  // namespace rainobj
