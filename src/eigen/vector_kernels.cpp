// Every intermediate below is a named float so that each stored value is rounded where the
// algorithm stores it; the build forbids contraction into fused multiply-adds.
#include "eigen/vector_kernels.h"

#include <cmath>
#include <cstddef>

namespace rainobj {

float XY(const int& n, std::span<const float> x, std::span<const float> y) {
  float sum = 0.0f;
  for (int i = 0; i < n; ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    sum = sum + x[k] * y[k];
  }
  return sum;
}

void HX(const int& n, std::span<float> x, std::span<const float> u, const float& beta) {
  if (n <= 0) return;
  const float t = beta * XY(n, x, u);
  for (int i = 0; i < n; ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    x[k] = x[k] - t * u[k];
  }
}

void HOUSE_HOULDER(const int& n, std::span<const float> x, std::span<float> v, float& beta) {
  if (n <= 0) {
    beta = 0.0f;
    return;
  }
  const int tail = n - 1;
  const float sigma = XY(tail, x.subspan(1), x.subspan(1));
  v[0] = 1.0f;
  for (int i = 1; i < n; ++i) v[static_cast<std::size_t>(i)] = x[static_cast<std::size_t>(i)];
  if (sigma == 0.0f) {
    beta = 0.0f;
    return;
  }
  const float x1 = x[0];
  const float mu = std::sqrt(x1 * x1 + sigma);
  // For x(1) > 0 the direct x(1) - mu would cancel; -sigma / (x(1) + mu) is the same value.
  const float v1 = x1 <= 0.0f ? x1 - mu : -sigma / (x1 + mu);
  v[0] = v1;
  beta = 2.0f * (v1 * v1) / (sigma + v1 * v1);
  // Scaling by the stored v(1) makes the first entry exactly 1.0.
  for (int i = 0; i < n; ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    v[k] = v[k] / v1;
  }
}

void GIVENS(const float& a, const float& b, float& c, float& s) {
  // Locals first, so that outputs aliasing the inputs cannot change the result.
  float cv = 1.0f;
  float sv = 0.0f;
  if (b == 0.0f) {
    // Nothing to annihilate: the identity.
  } else if (std::fabs(b) > std::fabs(a)) {
    const float tau = -(a / b);
    sv = 1.0f / std::sqrt(1.0f + tau * tau);
    cv = tau * sv;
  } else {
    const float tau = -(b / a);
    cv = 1.0f / std::sqrt(1.0f + tau * tau);
    sv = tau * cv;
  }
  c = cv;
  s = sv;
}

}  // namespace rainobj
