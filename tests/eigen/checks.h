// Checks shared by the eigen and SVD tests: columns of column-major n x n matrices.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <vector>

namespace rainobj::testing {

inline float entry(std::span<const float> m, int rows, int i, int j) {
  return m[static_cast<std::size_t>((j - 1) * rows + (i - 1))];
}

// Column j of m equals the unit vector along `dir`, sign included, within tol per entry.
inline void ExpectColumnAlong(std::span<const float> m, int rows, int j, std::vector<double> dir,
                              double tol) {
  double len = 0.0;
  for (double d : dir) len += d * d;
  len = std::sqrt(len);
  for (int i = 1; i <= rows; ++i)
    EXPECT_NEAR(entry(m, rows, i, j), dir[static_cast<std::size_t>(i - 1)] / len, tol)
        << "column " << j << " row " << i;
}

// Columns of the n x n matrix m are orthonormal within tol.
inline void ExpectOrthonormalColumns(std::span<const float> m, int n, double tol) {
  for (int a = 1; a <= n; ++a)
    for (int b = a; b <= n; ++b) {
      double dot = 0.0;
      for (int i = 1; i <= n; ++i) dot += double(entry(m, n, i, a)) * double(entry(m, n, i, b));
      EXPECT_NEAR(dot, a == b ? 1.0 : 0.0, tol) << "columns " << a << ", " << b;
    }
}

// A q(:,j) = eig(j) q(:,j) within tol for every j; a is the n x n column-major matrix.
inline void ExpectEigenpairs(std::span<const float> a, int n, std::span<const float> q,
                             std::span<const float> eig, double tol) {
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) {
      double aq = 0.0;
      for (int k = 1; k <= n; ++k) aq += double(entry(a, n, i, k)) * double(entry(q, n, k, j));
      EXPECT_NEAR(aq, double(eig[static_cast<std::size_t>(j - 1)]) * double(entry(q, n, i, j)), tol)
          << "pair " << j << " row " << i;
    }
}

}  // namespace rainobj::testing
