/*
 * Diagonalises a symmetric tridiagonal matrix by unshifted QR sweeps on full storage. Each sweep
 * rotates the subdiagonal away from the left, then applies the same rotations from the right,
 * which restores the tridiagonal form, while q gathers the rotations. Sweeps repeat until the
 * largest change on the diagonal is below 1e-7.
 */
#include "literal_qr.h"

#include <cmath>
#include <vector>

#include "common/one_based.h"
#include "eigen/vector_kernels.h"

namespace rainobj::literal {

void QR(int n, std::span<const float> diag, std::span<const float> offdiag, std::span<float> q_out,
        std::span<float> eig_out, int& sweeps) {
  OneBasedMatrix<float> t(n, n, 0.0f);
  OneBasedMatrix<float> q(n, n);
  // q_out is input as well: the rotations multiply onto the basis it holds on entry.
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) q(i, j) = q_out[static_cast<std::size_t>((j - 1) * n + i - 1)];
  OneBasedVector<float> d(n), e(n), eig(n), cs(n), sn(n), scratch(n);
  for (int k = 1; k <= n; ++k) {
    d(k) = diag[static_cast<std::size_t>(k - 1)];
    if (k < n) e(k) = offdiag[static_cast<std::size_t>(k - 1)];
  }
  t(n, n) = d(n);
  for (int k = 1; k <= n - 1; ++k) {
    t(k, k) = d(k);
    t(k + 1, k) = e(k);
    t(k, k + 1) = e(k);
  }
  for (int k = 1; k <= n; ++k) eig(k) = 0.0f;
  sweeps = 0;
  for (;;) {
    ++sweeps;
    for (int i = 1; i <= n - 1; ++i) {
      GIVENS(t(i, i), t(i + 1, i), cs(i), sn(i));
      const float c = cs(i);
      const float s = sn(i);
      for (int r = 1; r <= n; ++r) scratch(r) = q(r, i);
      for (int r = 1; r <= n; ++r) q(r, i) = c * q(r, i) - s * q(r, i + 1);
      for (int r = 1; r <= n; ++r) q(r, i + 1) = s * scratch(r) + c * q(r, i + 1);
      const float tii = t(i, i), tij = t(i, i + 1), tji = t(i + 1, i), tjj = t(i + 1, i + 1);
      t(i, i) = c * tii - s * tji;
      t(i, i + 1) = c * tij - s * tjj;
      t(i + 1, i + 1) = s * tij + c * tjj;
      t(i + 1, i) = 0.0f;
      if (i <= n - 2) {
        // Fill-in two places right of the diagonal: row i held zero there, so only the s term
        // remains.
        t(i, i + 2) = -(s * t(i + 1, i + 2));
        t(i + 1, i + 2) = c * t(i + 1, i + 2);
      }
    }
    for (int i = 1; i <= n - 1; ++i) {
      const float c = cs(i);
      const float s = sn(i);
      const float old = t(i, i);
      t(i, i) = c * old - s * t(i, i + 1);
      t(i + 1, i) = -(s * t(i + 1, i + 1));
      t(i, i + 1) = s * old + c * t(i, i + 1);
      t(i + 1, i + 1) = c * t(i + 1, i + 1);
      // Row i - 1 also has entries in both rotated columns. Its fill-in at i + 1 is left stale, as
      // the next sweep overwrites it before reading it.
      if (i >= 2) t(i - 1, i) = c * t(i - 1, i) - s * t(i - 1, i + 1);
    }
    // The first sweep compares with zeros, so order one with diagonal 2.5 takes two sweeps: change
    // is 2.5, then 0.
    float change = std::fabs(t(1, 1) - eig(1));
    for (int k = 1; k <= n; ++k) {
      if (std::fabs(t(k, k) - eig(k)) > change) change = std::fabs(t(k, k) - eig(k));
      eig(k) = t(k, k);
    }
    // A NaN is never less than the limit, so without the isnan test a NaN in t(1, 1) would loop
    // forever.
    if (change < 1.0e-7f || std::isnan(change)) break;
  }
  for (int k = 1; k <= n; ++k) eig_out[static_cast<std::size_t>(k - 1)] = eig(k);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) q_out[static_cast<std::size_t>((j - 1) * n + i - 1)] = q(i, j);
}

}  // namespace rainobj::literal
