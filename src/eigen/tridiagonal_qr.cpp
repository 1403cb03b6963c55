// One sweep is t <- G^T t G with G = G(1) G(2) ... G(n-1): a row pass that reduces t to a
// banded upper-triangular factor R (t = G R), then a column pass forming R G. Only the four
// bands t(i+1,i), t(i,i), t(i,i+1), t(i,i+2) are ever touched, each kept in its own array; the
// sub- and super-diagonal are computed independently and are not forced to be equal.
#include "eigen/tridiagonal_qr.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "eigen/vector_kernels.h"

namespace rainobj {
namespace {

// n = 2 is the common case (called for every object shape): keep its work storage off the heap.
constexpr int kSmallOrder = 16;
constexpr int kBands = 6;

// Work arrays of one call, numbered from 1 like the algorithm.
struct Bands {
  float* base;
  int n;
  float& dg(int i) { return at(0, i); }    // t(i,i)
  float& sub(int i) { return at(1, i); }   // t(i+1,i)
  float& sup(int i) { return at(2, i); }   // t(i,i+1)
  float& sup2(int i) { return at(3, i); }  // t(i,i+2)
  float& cs(int i) { return at(4, i); }
  float& sn(int i) { return at(5, i); }
  float& at(int band, int i) {
    return base[static_cast<std::size_t>(band) * static_cast<std::size_t>(n) +
                static_cast<std::size_t>(i - 1)];
  }
};

void run_sweeps(const int n, std::span<const float> diag, std::span<const float> offdiag,
                std::span<float> q, std::span<float> eig, int* sweeps, Bands t) {
  auto d = [&](int i) { return diag[static_cast<std::size_t>(i - 1)]; };
  auto e = [&](int i) { return offdiag[static_cast<std::size_t>(i - 1)]; };
  auto ev = [&](int i) -> float& { return eig[static_cast<std::size_t>(i - 1)]; };
  auto qq = [&](int r, int c) -> float& {
    return q[static_cast<std::size_t>(c - 1) * static_cast<std::size_t>(n) +
             static_cast<std::size_t>(r - 1)];
  };

  for (int band = 0; band < kBands; ++band)
    for (int i = 1; i <= n; ++i) t.at(band, i) = 0.0f;
  t.dg(n) = d(n);
  for (int k = 1; k <= n - 1; ++k) {
    t.dg(k) = d(k);
    t.sub(k) = e(k);
    t.sup(k) = e(k);
  }
  // The first sweep's movement is measured against zero.
  for (int k = 1; k <= n; ++k) ev(k) = 0.0f;

  int count = 0;
  for (;;) {
    ++count;
    // Row pass: t <- G(i)^T t, annihilating t(i+1,i).
    for (int i = 1; i <= n - 1; ++i) {
      GIVENS(t.dg(i), t.sub(i), t.cs(i), t.sn(i));
      const float c = t.cs(i);
      const float s = t.sn(i);
      for (int r = 1; r <= n; ++r) {
        const float old = qq(r, i);
        qq(r, i) = c * old - s * qq(r, i + 1);
        qq(r, i + 1) = s * old + c * qq(r, i + 1);
      }
      const float tii = t.dg(i);
      const float tij = t.sup(i);
      const float tjj = t.dg(i + 1);
      t.dg(i) = c * tii - s * t.sub(i);
      t.sup(i) = c * tij - s * tjj;
      t.dg(i + 1) = s * tij + c * tjj;
      t.sub(i) = 0.0f;
      if (i <= n - 2) {
        // Row i of column i+2 is zero before this rotation.
        t.sup2(i) = -(s * t.sup(i + 1));
        t.sup(i + 1) = c * t.sup(i + 1);
      }
    }
    // Column pass: t <- t G(i). t(i-1,i+1) is left stale; the next row pass rewrites it first.
    for (int i = 1; i <= n - 1; ++i) {
      const float c = t.cs(i);
      const float s = t.sn(i);
      const float old = t.dg(i);
      t.dg(i) = c * old - s * t.sup(i);
      t.sub(i) = -(s * t.dg(i + 1));
      t.sup(i) = s * old + c * t.sup(i);
      t.dg(i + 1) = c * t.dg(i + 1);
      if (i >= 2) t.sup(i - 1) = c * t.sup(i - 1) - s * t.sup2(i - 1);
    }
    float change = std::fabs(t.dg(1) - ev(1));
    for (int k = 1; k <= n; ++k) {
      const float moved = std::fabs(t.dg(k) - ev(k));
      if (moved > change) change = moved;
      ev(k) = t.dg(k);
    }
    // Absolute rule on the diagonal movement only: a close pair may stop before it has
    // separated fully, and a tiny coupling stops before the order turns. A movement that is not
    // a number can never pass the test, so it ends the loop by itself.
    if (change < 1.0e-7f || std::isnan(change)) break;
  }
  if (sweeps != nullptr) *sweeps = count;
}

}  // namespace

void QR(const int& n, std::span<const float> diag, std::span<const float> offdiag,
        std::span<float> q, std::span<float> eig, int* sweeps) {
  if (n <= 0) {
    if (sweeps != nullptr) *sweeps = 0;
    return;
  }
  if (n <= kSmallOrder) {
    std::array<float, static_cast<std::size_t>(kBands * kSmallOrder)> work;
    run_sweeps(n, diag, offdiag, q, eig, sweeps, Bands{work.data(), n});
    return;
  }
  std::vector<float> work(static_cast<std::size_t>(kBands) * static_cast<std::size_t>(n));
  run_sweeps(n, diag, offdiag, q, eig, sweeps, Bands{work.data(), n});
}

}  // namespace rainobj
