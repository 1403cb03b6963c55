#include "eigen/svd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "checks.h"
#include "eigen/lanczos.h"

namespace rainobj {
namespace {

using testing::entry;
using testing::ExpectColumnAlong;
using testing::ExpectOrthonormalColumns;

const double kSqrt5 = std::sqrt(5.0);
// Singular vectors inherit the eigenvector accuracy of the QR stop rule (about 1e-4).
const double kVectorTol = 2.0e-4;

struct Svd {
  std::vector<float> lvec, rvec, sv;
};

Svd Decompose(int m, int n, const std::vector<float>& smat) {
  Svd r{std::vector<float>(static_cast<std::size_t>(m * m), 9.0f),
        std::vector<float>(static_cast<std::size_t>(n * n), 9.0f),
        std::vector<float>(static_cast<std::size_t>(std::min(m, n)), 9.0f)};
  SVD_S(m, n, smat, r.lvec, r.rvec, r.sv);
  return r;
}

// smat rvec(:,i) = sign * sv(i) lvec(:,i), for an expected sign.
void ExpectPairing(int m, int n, const std::vector<float>& smat, const Svd& r, int i, double sign,
                   double tol) {
  for (int row = 1; row <= m; ++row) {
    double sr = 0.0;
    for (int k = 1; k <= n; ++k)
      sr += double(entry(smat, m, row, k)) * double(entry(r.rvec, n, k, i));
    EXPECT_NEAR(
        sr, sign * double(r.sv[static_cast<std::size_t>(i - 1)]) * double(entry(r.lvec, m, row, i)),
        tol)
        << "pair " << i << " row " << row;
  }
}

TEST(SVD_S, SquareMatrixTakesValuesFromTheLeftGram) {
  // Rows (3, 0), (4, 5): gram_r = [[25, 20], [20, 25]], gram_l = [[9, 12], [12, 41]].
  const std::vector<float> smat = {3.0f, 4.0f, 0.0f, 5.0f};
  Svd r = Decompose(2, 2, smat);
  EXPECT_NEAR(r.sv[0], 3.0 * kSqrt5, 1.0e-5);
  EXPECT_NEAR(r.sv[1], kSqrt5, 1.0e-5);
  // Eigenvectors of gram_r are along (1, 1) and (1, -1); of gram_l along (1, 3) and (3, -1).
  for (int j = 1; j <= 2; ++j) {
    const double s = entry(r.rvec, 2, 1, j) > 0.0f ? 1.0 : -1.0;
    ExpectColumnAlong(r.rvec, 2, j, {s, j == 1 ? s : -s}, kVectorTol);
    const double t = entry(r.lvec, 2, 1, j) > 0.0f ? 1.0 : -1.0;
    ExpectColumnAlong(r.lvec, 2, j,
                      j == 1 ? std::vector<double>{t, 3.0 * t} : std::vector<double>{3.0 * t, -t},
                      kVectorTol);
  }
  // The two solvers' signs happen to disagree for both pairs here.
  ExpectPairing(2, 2, smat, r, 1, -1.0, 2.0e-3);
  ExpectPairing(2, 2, smat, r, 2, -1.0, 2.0e-3);
}

TEST(SVD_S, TallMatrixTakesValuesFromTheRightGram) {
  // Rows (1, 2), (3, 4), (5, 6).
  const std::vector<float> smat = {1.0f, 3.0f, 5.0f, 2.0f, 4.0f, 6.0f};
  Svd r = Decompose(3, 2, smat);
  ASSERT_EQ(r.sv.size(), 2u);
  EXPECT_NEAR(r.sv[0], 9.5255181, 2.0e-5);
  EXPECT_NEAR(r.sv[1], 0.51430058, 1.0e-4);
  ExpectOrthonormalColumns(r.lvec, 3, 1.0e-5);
  ExpectOrthonormalColumns(r.rvec, 2, 1.0e-5);
  // Whatever sign each solver produced, the pairing holds with one of them.
  for (int i = 1; i <= 2; ++i) {
    double sr = 0.0;
    for (int k = 1; k <= 2; ++k)
      sr += double(entry(smat, 3, 1, k)) * double(entry(r.rvec, 2, k, i));
    const double sign = sr * double(entry(r.lvec, 3, 1, i)) >= 0.0 ? 1.0 : -1.0;
    ExpectPairing(3, 2, smat, r, i, sign, 5.0e-3);
  }
}

TEST(SVD_S, RankDeficientMatrixGivesZeroNotAnUndefinedRoot) {
  // Rows (1, 1), (2/7, 2/7): rank one. The second eigenvalue of smat smat^T comes out about
  // -1.4e-8 by rounding; its root is taken as 0.0.
  const float r = 2.0f / 7.0f;
  const std::vector<float> smat = {1.0f, r, 1.0f, r};
  Svd d = Decompose(2, 2, smat);
  EXPECT_NEAR(d.sv[0], std::sqrt(2.0 * (1.0 + 4.0 / 49.0)), 1.0e-5);
  EXPECT_EQ(d.sv[1], 0.0f);
}

TEST(EIG_A, SameResultAsTheSolverWithAnyOperatorForTheMatrix) {
  const std::vector<float> a = {2.0f, 1.0f, 1.0f, 1.0f};
  std::vector<float> q(4, 3.0f), eig(2, 3.0f);
  EIG_A(a, 2, q, eig);
  std::vector<float> q2(4), eig2(2);
  EIG_LANZOS(
      [](int, std::span<const float> x, std::span<float> y) {
        y[0] = 2.0f * x[0] + x[1];
        y[1] = x[0] + x[1];
      },
      2, q2, eig2);
  EXPECT_EQ(q, q2);
  EXPECT_EQ(eig, eig2);
  EXPECT_NEAR(eig[0], (3.0 + kSqrt5) / 2.0, 2.0e-6);
}

struct Fields {
  int nt, nx, ny;
  std::vector<float> xf, yf;
};

struct XyResult {
  std::vector<float> lvec, rvec, xcoef, ycoef, xrec, yrec, sv;
  float frac = 7.0f;
};

XyResult Analyse(const Fields& f, int nmode) {
  auto sz = [](int a, int b) { return static_cast<std::size_t>(a * b); };
  XyResult r{std::vector<float>(sz(f.nx, f.nx), 5.0f),
             std::vector<float>(sz(f.ny, f.ny), 5.0f),
             std::vector<float>(sz(f.nx, f.nt), 5.0f),
             std::vector<float>(sz(f.ny, f.nt), 5.0f),
             std::vector<float>(sz(f.nx, f.nt), 5.0f),
             std::vector<float>(sz(f.ny, f.nt), 5.0f),
             std::vector<float>(static_cast<std::size_t>(std::min(f.nx, f.ny)), 5.0f),
             7.0f};
  SVD_XY(f.nt, f.nx, f.ny, f.xf, f.yf, r.lvec, r.rvec, r.xcoef, r.ycoef, nmode, r.xrec, r.yrec,
         r.sv, r.frac);
  return r;
}

TEST(SVD_XY, CrossProductIsRawAndCoefficientsProjectOnTheVectors) {
  // One point per field: cross = 1 + 2 + 3 = 6. Removing the means would give 0.
  Fields f{3, 1, 1, {1.0f, 2.0f, 3.0f}, {1.0f, 1.0f, 1.0f}};
  XyResult r = Analyse(f, 1);
  EXPECT_EQ(r.sv, (std::vector<float>{6.0f}));
  EXPECT_EQ(r.lvec, (std::vector<float>{1.0f}));
  EXPECT_EQ(r.xcoef, f.xf);
  EXPECT_EQ(r.ycoef, f.yf);
  EXPECT_EQ(r.xrec, f.xf);
  EXPECT_EQ(r.frac, 1.0f);
}

// Two fields of 2 and 3 points at 4 samples.
const Fields kTwoFields{
    4,
    2,
    3,
    {1.0f, 0.5f, -2.0f, 1.0f, 0.0f, 3.0f, 1.5f, -1.0f},
    {2.0f, 0.0f, 1.0f, -1.0f, 1.0f, 0.5f, 0.0f, 2.0f, -1.0f, 1.0f, -1.0f, 0.0f}};

TEST(SVD_XY, NoModesRebuildNothing) {
  XyResult r = Analyse(kTwoFields, 0);
  EXPECT_EQ(r.xrec, std::vector<float>(8, 0.0f));
  EXPECT_EQ(r.yrec, std::vector<float>(12, 0.0f));
  EXPECT_EQ(r.frac, 0.0f);
  // The coefficients are still those of all vectors: xcoef = lvec^T xf.
  for (int i = 1; i <= 2; ++i)
    for (int t = 1; t <= 4; ++t) {
      double c = 0.0;
      for (int k = 1; k <= 2; ++k)
        c += double(entry(kTwoFields.xf, 2, k, t)) * double(entry(r.lvec, 2, k, i));
      EXPECT_NEAR(entry(r.xcoef, 2, i, t), c, 1.0e-5);
    }
}

TEST(SVD_XY, AllModesCarryTheWholeShare) {
  XyResult r = Analyse(kTwoFields, 2);
  EXPECT_NEAR(r.frac, 1.0f, 1.0e-6f);
  EXPECT_GE(r.sv[0], r.sv[1]);
  // With nmode = nx the first field is rebuilt from its full orthonormal basis.
  for (std::size_t k = 0; k < r.xrec.size(); ++k) EXPECT_NEAR(r.xrec[k], kTwoFields.xf[k], 1.0e-4f);
  // The second field keeps only 2 of its 3 directions: its rebuild is a projection, not a copy.
  double lost = 0.0;
  for (std::size_t k = 0; k < r.yrec.size(); ++k)
    lost += std::fabs(double(r.yrec[k]) - double(kTwoFields.yf[k]));
  EXPECT_GT(lost, 0.1);
  XyResult one = Analyse(kTwoFields, 1);
  EXPECT_NEAR(one.frac, r.sv[0] * r.sv[0] / (r.sv[0] * r.sv[0] + r.sv[1] * r.sv[1]), 1.0e-6f);
}

TEST(SVD_XY, ZeroFieldGivesZeroShare) {
  Fields f = kTwoFields;
  f.xf.assign(f.xf.size(), 0.0f);
  XyResult r = Analyse(f, 1);
  EXPECT_EQ(r.sv, (std::vector<float>{0.0f, 0.0f}));
  EXPECT_EQ(r.frac, 0.0f);
}

}  // namespace
}  // namespace rainobj
