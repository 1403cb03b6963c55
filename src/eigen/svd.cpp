/*
 * Wraps explicit matrices as operators for EIG_LANZOS and builds the decompositions on top of it.
 * SVD_XY sums the cross-product of its two fields and hands it to SVD_S, which forms two Gram
 * matrices and solves each as its own eigenproblem. The resulting vectors then give the
 * coefficients, and the coefficients give the rebuilt fields, so these steps must stay in that
 * order. Nothing is kept between calls: results go to the caller's spans, and the intermediate
 * matrices are local.
 */
#include "eigen/svd.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "eigen/lanczos.h"

namespace rainobj {
namespace {

// Element (i, j) of a column-major matrix with `rows` rows, indices from 1.
template <class Span>
auto& at(Span m, int rows, int i, int j) {
  // With rows = 3, element (2, 3) is at index 2 * 3 + 1 = 7.
  return m[static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(rows) +
           static_cast<std::size_t>(i - 1)];
}

// y = G x for the k x k matrix g, cleared first and accumulated column by column.
void apply(std::span<const float> g, int k, std::span<const float> x, std::span<float> y) {
  // The Lanczos loop passes the same y on every call, and for small orders it starts
  // uninitialised, so the sums below need this clearing.
  for (int i = 0; i < k; ++i) y[static_cast<std::size_t>(i)] = 0.0f;
  for (int j = 1; j <= k; ++j) {
    const float xj = x[static_cast<std::size_t>(j - 1)];
    for (int i = 1; i <= k; ++i)
      y[static_cast<std::size_t>(i - 1)] = y[static_cast<std::size_t>(i - 1)] + at(g, k, i, j) * xj;
  }
}

// Square root of a Gram eigenvalue; the matrix is positive semi-definite, so a negative value
// is rounding and counts as 0.0.
float singular_value(float eigenvalue) { return eigenvalue < 0.0f ? 0.0f : std::sqrt(eigenvalue); }

}  // namespace

void EIG_A(std::span<const float> amat, const int& n, std::span<float> q, std::span<float> eig) {
  // The captured span still refers to the caller's matrix, which is read on every operator call.
  // EIG_LANZOS zeroes q before the first of them, so q must not overlap amat.
  const LanczosOperator AX = [amat](int k, std::span<const float> x, std::span<float> y) {
    apply(amat, k, x, y);
  };
  EIG_LANZOS(AX, n, q, eig);
}

void SVD_S(const int& m, const int& n, std::span<const float> smat, std::span<float> lvec,
           std::span<float> rvec, std::span<float> sv) {
  const std::size_t um = static_cast<std::size_t>(m);
  const std::size_t un = static_cast<std::size_t>(n);

  // Entry (j, i) is the dot product of columns j and i of smat. For the 1 x 2 matrix (3, 4) this
  // gives rows (9, 12) and (12, 16), while gram_l is the single value 25, so sv(1) = 5.
  std::vector<float> gram_r(un * un, 0.0f);
  std::span<float> gr(gram_r);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i)
      for (int k = 1; k <= m; ++k)
        at(gr, n, j, i) = at(gr, n, j, i) + at(smat, m, k, j) * at(smat, m, k, i);
  std::vector<float> eig_r(un);
  const LanczosOperator STSX = [&gram_r](int k, std::span<const float> x, std::span<float> y) {
    apply(gram_r, k, x, y);
  };
  EIG_LANZOS(STSX, n, rvec, eig_r);

  // smat is read again here, after rvec has been written, so the two must not overlap.
  std::vector<float> gram_l(um * um, 0.0f);
  std::span<float> gl(gram_l);
  for (int j = 1; j <= m; ++j)
    for (int i = 1; i <= m; ++i)
      for (int k = 1; k <= n; ++k)
        at(gl, m, j, i) = at(gl, m, j, i) + at(smat, m, j, k) * at(smat, m, i, k);
  std::vector<float> eig_l(um);
  const LanczosOperator SSTX = [&gram_l](int k, std::span<const float> x, std::span<float> y) {
    apply(gram_l, k, x, y);
  };
  EIG_LANZOS(SSTX, m, lvec, eig_l);

  // The smaller problem supplies the values; the larger one has |m - n| extra near-zero ones.
  const std::vector<float>& source = m > n ? eig_r : eig_l;
  const int count = std::min(m, n);
  // Values keep the solver's order, unsorted, so sv(i) stays with column i of the vectors from the
  // same Gram matrix.
  for (int i = 0; i < count; ++i)
    sv[static_cast<std::size_t>(i)] = singular_value(source[static_cast<std::size_t>(i)]);
}

void SVD_XY(const int& nt, const int& nx, const int& ny, std::span<const float> xf,
            std::span<const float> yf, std::span<float> lvec, std::span<float> rvec,
            std::span<float> xcoef, std::span<float> ycoef, const int& nmode, std::span<float> xrec,
            std::span<float> yrec, std::span<float> sv, float& frac) {
  std::vector<float> cross(static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny), 0.0f);
  std::span<float> cr(cross);
  for (int i = 1; i <= nx; ++i)
    for (int j = 1; j <= ny; ++j)
      for (int t = 1; t <= nt; ++t)
        at(cr, nx, i, j) = at(cr, nx, i, j) + at(xf, nx, i, t) * at(yf, ny, j, t);

  // The cross-product has x along its rows and y along its columns, so lvec belongs to x and rvec
  // to y.
  SVD_S(nx, ny, cross, lvec, rvec, sv);

  std::fill(xcoef.begin(), xcoef.begin() + nx * nt, 0.0f);
  // Row i of xcoef is the projection of each sample of xf on column i of lvec.
  for (int i = 1; i <= nx; ++i)
    for (int t = 1; t <= nt; ++t)
      for (int k = 1; k <= nx; ++k)
        at(xcoef, nx, i, t) = at(xcoef, nx, i, t) + at(xf, nx, k, t) * at(lvec, nx, k, i);

  std::fill(xrec.begin(), xrec.begin() + nx * nt, 0.0f);
  // A flipped sign in a column of lvec cancels here, because it enters both the coefficient and
  // the vector. With nmode = 0 the field stays zero.
  for (int t = 1; t <= nt; ++t)
    for (int p = 1; p <= nmode; ++p)
      for (int i = 1; i <= nx; ++i)
        at(xrec, nx, i, t) = at(xrec, nx, i, t) + at(xcoef, nx, p, t) * at(lvec, nx, i, p);

  std::fill(ycoef.begin(), ycoef.begin() + ny * nt, 0.0f);
  for (int j = 1; j <= ny; ++j)
    for (int t = 1; t <= nt; ++t)
      for (int k = 1; k <= ny; ++k)
        at(ycoef, ny, j, t) = at(ycoef, ny, j, t) + at(yf, ny, k, t) * at(rvec, ny, k, j);

  std::fill(yrec.begin(), yrec.begin() + ny * nt, 0.0f);
  for (int t = 1; t <= nt; ++t)
    for (int p = 1; p <= nmode; ++p)
      for (int j = 1; j <= ny; ++j)
        at(yrec, ny, j, t) = at(yrec, ny, j, t) + at(ycoef, ny, p, t) * at(rvec, ny, j, p);

  const int count = std::min(nx, ny);
  float total = 0.0f;
  // The total runs over all the singular values, the part below over the leading nmode: values 3
  // and 1 with nmode = 1 give 9 / 10 = 0.9.
  for (int p = 0; p < count; ++p) {
    const float v = sv[static_cast<std::size_t>(p)];
    total = total + v * v;
  }
  float part = 0.0f;
  for (int p = 0; p < nmode; ++p) {
    const float v = sv[static_cast<std::size_t>(p)];
    part = part + v * v;
  }
  // Identically zero fields carry no variance at all: report no share rather than 0 / 0.
  frac = total == 0.0f ? 0.0f : part / total;
}

}  // namespace rainobj
