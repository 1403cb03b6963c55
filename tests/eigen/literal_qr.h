// The tridiagonal QR sweep exactly as written, on a full n x n matrix: the oracle for the banded
// implementation, never used by the tool.
#pragma once

#include <span>

namespace rainobj::literal {

void QR(int n, std::span<const float> diag, std::span<const float> offdiag, std::span<float> q,
        std::span<float> eig, int& sweeps);

}  // namespace rainobj::literal
