// Small kernels the eigen solver rests on: dot product, Householder reflector, its application
// to a vector, and the Givens rotation. Vectors are spans of n floats, element 1 = span[0].
// None of them allocates, keeps state or reports errors.
#pragma once

#include <span>

namespace rainobj {

// Dot product of x(1..n) and y(1..n), summed in increasing index order from 0.0 with the sum
// rounded to float after each addition. n <= 0 gives 0.0 and reads nothing. XY(n, x, x) is the
// sum of squares.
float XY(const int& n, std::span<const float> x, std::span<const float> y);

// x = (I - beta u u^T) x. The whole dot product u^T x is taken before any element of x changes.
// n <= 0 leaves x alone; beta = 0.0 leaves it unchanged up to subtracting zero.
void HX(const int& n, std::span<float> x, std::span<const float> u, const float& beta);

// Reflector P = I - beta v v^T with v(1) = 1.0 mapping x(1..n) onto (|x|, 0, ..., 0). When
// x(2..n) are all exactly 0.0, beta = 0.0 and P is the identity: a negative x(1) stays negative.
// x is only read; v must not overlap x.
void HOUSE_HOULDER(const int& n, std::span<const float> x, std::span<float> v, float& beta);

// Rotation (c, s) whose transpose annihilates b: c*a - s*b = r, s*a + c*b = 0. The sign of r is
// not normalised (GIVENS(4, 3) gives r = 5, GIVENS(3, 4) gives r = -5). b exactly 0.0 gives
// c = 1, s = 0; a tie |b| = |a| is computed from b / a.
void GIVENS(const float& a, const float& b, float& c, float& s);

}  // namespace rainobj
