// Explicit-matrix eigen solver, singular value decomposition and a two-field analysis, all
// through EIG_LANZOS. Library entries: the verification run does not call them. Matrices are
// column-major spans, leading dimension = row count.
#pragma once

#include <span>

namespace rainobj {

// Eigenpairs of the symmetric n x n matrix amat (n >= 1), through EIG_LANZOS with an operator
// over amat. q (n x n) receives unit eigenvectors as columns, eig the eigenvalues in the order
// the QR sweeps leave them (normally decreasing; not sorted).
void EIG_A(std::span<const float> amat, const int& n, std::span<float> q, std::span<float> eig);

// Singular value decomposition of the m x n matrix smat (m, n >= 1) from the eigenpairs of
// smat^T smat (rvec, n x n) and of smat smat^T (lvec, m x m), computed independently: column i
// of lvec pairs with column i of rvec only because both come out in decreasing order, and
// smat rvec(:,i) = +-sv(i) lvec(:,i) with a sign nothing controls. sv (min(m, n) entries) is
// taken from the smaller Gram matrix; a rounding-level negative eigenvalue gives 0.0.
void SVD_S(const int& m, const int& n, std::span<const float> smat, std::span<float> lvec,
           std::span<float> rvec, std::span<float> sv);

// Decomposes the raw cross-product xf yf^T (no means removed, no division by nt) of two fields
// sampled at nt samples (xf nx x nt, yf ny x nt); xcoef = lvec^T xf and ycoef = rvec^T yf on all
// vectors; xrec, yrec rebuild the fields from the leading nmode modes (0 <= nmode <=
// min(nx, ny), not checked); frac is the share of the squared singular values those modes carry,
// 0.0 when all singular values are zero.
void SVD_XY(const int& nt, const int& nx, const int& ny, std::span<const float> xf,
            std::span<const float> yf, std::span<float> lvec, std::span<float> rvec,
            std::span<float> xcoef, std::span<float> ycoef, const int& nmode, std::span<float> xrec,
            std::span<float> yrec, std::span<float> sv, float& frac);

}  // namespace rainobj
