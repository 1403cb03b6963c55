// Time per EIG_LANZOS call at n = 2, the order the shape callers use very many times.
// Prints its figures; asserts nothing.
#include <chrono>
#include <cstdio>
#include <span>

#include "eigen/lanczos.h"

int main() {
  using rainobj::EIG_LANZOS;
  using rainobj::LanczosOperator;
  float a11 = 1.0f, a12 = 0.3f, a22 = 2.0f;
  const LanczosOperator op = [&](int, std::span<const float> x, std::span<float> y) {
    y[0] = a11 * x[0] + a12 * x[1];
    y[1] = a12 * x[0] + a22 * x[1];
  };
  float q[4];
  float eig[2];
  float sink = 0.0f;
  const int calls = 200000;
  const auto start = std::chrono::steady_clock::now();
  for (int k = 0; k < calls; ++k) {
    // Vary the matrix so that the calls cannot be folded together.
    a12 = 0.1f + static_cast<float>(k % 97) * 0.01f;
    EIG_LANZOS(op, 2, q, eig);
    sink = sink + eig[0];
  }
  const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
  std::printf("EIG_LANZOS n=2: %d calls, %.1f ns per call (checksum %g)\n", calls,
              elapsed.count() / calls, static_cast<double>(sink));
  return 0;
}
