// Eigenvalues and eigenvectors of a real symmetric tridiagonal matrix by unshifted QR sweeps.
#pragma once

#include <span>

namespace rainobj {

// Unshifted QR iteration with Givens rotations on the tridiagonal matrix with diagonal
// diag(1..n) and off-diagonal offdiag(1..n-1) (offdiag(n) is never read); n >= 1.
// q (n x n, column-major) is an orthogonal matrix on entry and is multiplied on the right by
// every rotation, so column k ends as the unit eigenvector of eig(k). eig's content on entry is
// not used. Sweeps repeat until no diagonal entry moves by 1.0e-7 or more in a sweep (absolute,
// the off-diagonal is not looked at); eigenvalues are left in the order the sweeps leave them,
// normally decreasing for a positive semi-definite matrix, but not sorted. A movement that is
// not a number (non-finite input) also ends the loop. If `sweeps` is given it receives the
// number of sweeps run.
void QR(const int& n, std::span<const float> diag, std::span<const float> offdiag,
        std::span<float> q, std::span<float> eig, int* sweeps = nullptr);

}  // namespace rainobj
