// Lanczos eigen solver for a real symmetric matrix seen only through an operator.
#pragma once

#include <functional>
#include <span>

namespace rainobj {

// op(n, x, y) sets the n entries of y to A x for a fixed real symmetric matrix A held by the
// caller. x is read-only: an operator cannot change the vector it is given.
using LanczosOperator = std::function<void(int n, std::span<const float> x, std::span<float> y)>;

// All eigenpairs of the n x n matrix behind `ax` (n >= 1). q (n x n, column-major) receives the
// unit eigenvectors as columns, eig the eigenvalues in the order the QR sweeps leave them:
// normally the larger first, but not sorted. The operator is called exactly n times, first
// with e(1), then with each new Lanczos vector.
void EIG_LANZOS(const LanczosOperator& ax, const int& n, std::span<float> q, std::span<float> eig);

}  // namespace rainobj
