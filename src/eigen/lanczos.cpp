// Lanczos tridiagonalisation from e(1) with complete reorthogonalisation by Householder
// reflectors, then unshifted QR on the tridiagonal matrix:
//   q(:,j) = P(1) P(2) ... P(j-1) e(j),   q^T A q = tridiag(offdiag, diag, offdiag),
// and QR turns the Lanczos vectors into eigenvectors of A. Every Lanczos vector is a product of
// reflectors applied to a unit vector, so the vectors stay orthonormal to working precision
// without any Gram-Schmidt step, and a zero sub-diagonal needs no special case.
#include "eigen/lanczos.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "eigen/tridiagonal_qr.h"
#include "eigen/vector_kernels.h"

namespace rainobj {
namespace {

// The shape callers run n = 2 very many times: small orders keep their work storage on the
// stack. Work per call: y, w, diag, offdiag, house_beta (n each) and house_vec (n x n).
constexpr int kSmallOrder = 8;
constexpr std::size_t work_size(int n) {
  return static_cast<std::size_t>(n) * static_cast<std::size_t>(n + 5);
}

void lanczos(const LanczosOperator& ax, const int n, std::span<float> q, std::span<float> eig,
             std::span<float> work) {
  const std::size_t un = static_cast<std::size_t>(n);
  std::span<float> y = work.subspan(0, un);
  std::span<float> w = work.subspan(un, un);
  std::span<float> diag = work.subspan(2 * un, un);
  std::span<float> offdiag = work.subspan(3 * un, un);
  std::span<float> house_beta = work.subspan(4 * un, un);
  // Reflector k is kept as a contiguous column (entries k+1..n, the first one 1.0; zeros in
  // 1..k), so that HX can use it as a full-length vector.
  std::span<float> house_vec = work.subspan(5 * un, un * un);

  auto col = [&](std::span<float> m, int j) {
    return m.subspan((static_cast<std::size_t>(j) - 1) * un, un);
  };
  auto at = [](std::span<float> v, int i) -> float& { return v[static_cast<std::size_t>(i - 1)]; };

  for (float& v : q.first(un * un)) v = 0.0f;
  at(q, 1) = 1.0f;
  std::span<float> q1 = col(q, 1);
  for (int i = 1; i <= n; ++i) at(w, i) = at(q1, i);  // used only when n = 1, by the sign step
  ax(n, q1, y);
  at(diag, 1) = XY(n, q1, y);
  for (float& v : house_vec) v = 0.0f;
  for (float& v : house_beta) v = 0.0f;
  for (float& v : offdiag) v = 0.0f;

  for (int k = 1; k <= n - 1; ++k) {
    std::span<float> qk = col(q, k);
    const float dk = at(diag, k);
    // No term for the previous vector is subtracted: the reflectors remove all earlier directions.
    for (int i = 1; i <= n; ++i) at(w, i) = at(y, i) - dk * at(qk, i);
    for (int m = 1; m <= k - 1; ++m) HX(n, w, col(house_vec, m), at(house_beta, m));
    // Entries k..n: w(k) is zero up to rounding, so this is the length of the part of the
    // residual that leaves the current Krylov space.
    const int tail = n - k + 1;
    std::span<const float> wk = w.subspan(static_cast<std::size_t>(k - 1));
    at(offdiag, k) = std::sqrt(XY(tail, wk, wk));
    const int len = n - k;
    HOUSE_HOULDER(len, w.subspan(static_cast<std::size_t>(k)),
                  col(house_vec, k).subspan(static_cast<std::size_t>(k)), at(house_beta, k));
    std::span<float> qn = col(q, k + 1);
    at(qn, k + 1) = 1.0f;
    for (int m = k; m >= 1; --m) HX(n, qn, col(house_vec, m), at(house_beta, m));
    ax(n, qn, y);
    at(diag, k + 1) = XY(n, qn, y);
  }

  // The length-1 reflector of the last step cannot give the last coupling its sign; flipping the
  // last vector makes it +|w(n)|, matching offdiag(n-1). A vanishing w(n) keeps the vector.
  const float s = at(w, n);
  if (s != 0.0f) {
    const float abs_s = std::fabs(s);
    std::span<float> qlast = col(q, n);
    for (int j = 1; j <= n; ++j) at(qlast, j) = at(qlast, j) * s / abs_s;
  }

  QR(n, diag, offdiag, q, eig);
}

}  // namespace

void EIG_LANZOS(const LanczosOperator& ax, const int& n, std::span<float> q, std::span<float> eig) {
  if (n <= 0) return;
  if (n <= kSmallOrder) {
    std::array<float, work_size(kSmallOrder)> work;
    lanczos(ax, n, q, eig, std::span<float>(work).first(work_size(n)));
    return;
  }
  std::vector<float> work(work_size(n));
  lanczos(ax, n, q, eig, work);
}

}  // namespace rainobj
