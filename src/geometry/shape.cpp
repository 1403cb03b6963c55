// Principal-axis shape of one rain object. The proximity and coverage rates call this for every
// object they compare, so it stays allocation-light: the covariance lives in a local 2 x 2 array
// that the operator handed to the eigen solver reads by reference.
#include "geometry/shape.h"

#include <cmath>
#include <limits>
#include <vector>

#include "eigen/lanczos.h"

namespace rainobj {

namespace {

// Column-major 2 x 2 accessors, rows and columns numbered from 1.
inline float& at2(std::span<float> m, int i, int j) {
  return m[static_cast<std::size_t>((j - 1) * 2 + (i - 1))];
}
inline float at2(const float (&m)[4], int i, int j) { return m[(j - 1) * 2 + (i - 1)]; }

// 2.0 * sqrt(e + 0.01), floored to min_axis. The 0.01 keeps a degenerate direction at about
// 0.2 degrees before the floor, so the ratio never divides by zero.
inline float axis_length(float e, float min_axis) {
  float len = 2.0f * std::sqrt(e + 0.01f);
  if (len < min_axis) len = min_axis;
  return len;
}

}  // namespace

void CH_OB(const float& min_axis, const int& n, std::span<const float> points, float& axis_ratio,
           std::span<float> axes) {
  const float count = static_cast<float>(n);
  auto lon = [&](int k) { return points[static_cast<std::size_t>(2 * (k - 1))]; };
  auto lat = [&](int k) { return points[static_cast<std::size_t>(2 * (k - 1) + 1)]; };

  float centre[2] = {0.0f, 0.0f};
  for (int k = 1; k <= n; ++k) {
    centre[0] = centre[0] + lon(k);
    centre[1] = centre[1] + lat(k);
  }
  centre[0] = centre[0] / count;
  centre[1] = centre[1] / count;

  // Population covariance, column-major; each running sum is a float store.
  float cov[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  for (int k = 1; k <= n; ++k) {
    const float dx = lon(k) - centre[0];
    const float dy = lat(k) - centre[1];
    cov[0] = cov[0] + dx * dx;
    cov[3] = cov[3] + dy * dy;
    cov[2] = cov[2] + dx * dy;
  }
  cov[1] = cov[2];
  for (float& c : cov) c = c / count;

  for (int k = 0; k < 4; ++k) axes[static_cast<std::size_t>(k)] = 0.0f;
  float eig[2] = {0.0f, 0.0f};

  // Axis-aligned cases first, tested in this order with exact zeros; only a genuinely coupled
  // covariance goes to the solver, whose eigenvalue order is taken as it comes (not sorted).
  if (at2(cov, 1, 1) == 0.0f) {
    eig[0] = at2(cov, 2, 2);
    at2(axes, 2, 1) = 1.0f;
    at2(axes, 1, 2) = 1.0f;
  } else if (at2(cov, 2, 2) == 0.0f) {
    eig[0] = at2(cov, 1, 1);
    at2(axes, 1, 1) = 1.0f;
    at2(axes, 2, 2) = 1.0f;
  } else if (at2(cov, 1, 2) == 0.0f) {
    if (at2(cov, 1, 1) > at2(cov, 2, 2)) {
      eig[0] = at2(cov, 1, 1);
      eig[1] = at2(cov, 2, 2);
      at2(axes, 1, 1) = 1.0f;
      at2(axes, 2, 2) = 1.0f;
    } else {
      eig[0] = at2(cov, 2, 2);
      eig[1] = at2(cov, 1, 1);
      at2(axes, 2, 1) = 1.0f;
      at2(axes, 1, 2) = 1.0f;
    }
  } else {
    // AX: y = cov x, accumulated in index order with a float store after each step.
    const LanczosOperator ax = [&cov](int m, std::span<const float> x, std::span<float> y) {
      for (int i = 1; i <= m; ++i) {
        float yi = 0.0f;
        for (int j = 1; j <= m; ++j) yi = yi + at2(cov, i, j) * x[static_cast<std::size_t>(j - 1)];
        y[static_cast<std::size_t>(i - 1)] = yi;
      }
    };
    const int two = 2;
    EIG_LANZOS(ax, two, axes.first(4), std::span<float>(eig, 2));
  }

  const float major_len = axis_length(eig[0], min_axis);
  const float minor_len = axis_length(eig[1], min_axis);
  axis_ratio = minor_len / major_len;
}

std::vector<float> station_points(StationRows rows) {
  const int n = rows.count();
  std::vector<float> points(static_cast<std::size_t>(2 * (n > 0 ? n : 0)));
  for (int k = 1; k <= n; ++k) {
    points[static_cast<std::size_t>(2 * (k - 1))] = rows.lon(k);
    points[static_cast<std::size_t>(2 * (k - 1) + 1)] = rows.lat(k);
  }
  return points;
}

ObjectEllipse object_ellipse(const float& radius, int n, std::span<const float> points,
                             float ratio_floor) {
  float ratio = 0.0f;
  float axes[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  CH_OB(radius, n, points, ratio, axes);
  ObjectEllipse e;
  e.s = ratio < ratio_floor ? ratio_floor : ratio;
  e.u1 = axes[0];
  e.u2 = axes[1];
  e.w1 = axes[2];
  e.w2 = axes[3];
  return e;
}

float stations_inside(const ObjectEllipse& e, float r2, StationRows own, StationRows other) {
  float count = 0.0f;
  for (int p = 1; p <= own.count(); ++p) {
    for (int q = 1; q <= other.count(); ++q) {
      const float dx = own.lon(p) - other.lon(q);
      const float dy = own.lat(p) - other.lat(q);
      if (inside_ellipse(e, r2, dx, dy)) {
        count = count + 1.0f;
        break;
      }
    }
  }
  return count;
}

double ellipse_reach(const ObjectEllipse& e, float r2) {
  // inside_ellipse evaluates d' Q d with Q = s^2 u u' + w w' (u, w as CH_OB gave them, not
  // necessarily unit or orthogonal). Rounding lowers the computed value by at most a few ulps
  // of s^2 |u|^2 |d|^2 + |w|^2 |d|^2, so a hit implies (lambda_min(Q) - err) |d|^2 <= r2.
  const double s = e.s, u1 = e.u1, u2 = e.u2, w1 = e.w1, w2 = e.w2;
  const double q11 = s * s * u1 * u1 + w1 * w1;
  const double q22 = s * s * u2 * u2 + w2 * w2;
  const double q12 = s * s * u1 * u2 + w1 * w2;
  const double half_trace = 0.5 * (q11 + q22);
  const double half_diff = 0.5 * (q11 - q22);
  const double lambda_min = half_trace - std::sqrt(half_diff * half_diff + q12 * q12);
  const double err = 1.0e-5 * (q11 + q22);
  const double lambda = lambda_min - err;
  const double inf = std::numeric_limits<double>::infinity();
  if (!(lambda >= 1.0e-3) || !std::isfinite(lambda)) return inf;
  const double r2d = r2;
  if (!(r2d >= 0.0) || !std::isfinite(r2d)) return inf;
  // Relative margin for the rounding of the differences, absolute margin for underflow.
  return std::sqrt(r2d / lambda) * (1.0 + 1.0e-4) + 1.0e-12;
}

EllipseExtent ellipse_extent(const ObjectEllipse& e, float r2) {
  const double reach = ellipse_reach(e, r2);
  EllipseExtent extent{reach, reach};
  if (!std::isfinite(reach)) return extent;
  // As in ellipse_reach, an accepted d has d' (Q - err I) d <= r2, and that ellipse reaches
  // sqrt(r2 (Q - err I)^-1_11) along x and sqrt(r2 (Q - err I)^-1_22) along y.
  const double s = e.s, u1 = e.u1, u2 = e.u2, w1 = e.w1, w2 = e.w2;
  const double q11 = s * s * u1 * u1 + w1 * w1;
  const double q22 = s * s * u2 * u2 + w2 * w2;
  const double q12 = s * s * u1 * u2 + w1 * w2;
  const double err = 1.0e-5 * (q11 + q22);
  const double a = q11 - err, b = q22 - err;
  const double det = a * b - q12 * q12;
  if (!(a > 0.0) || !(b > 0.0) || !(det > 0.0) || !std::isfinite(det)) return extent;
  const double r2d = r2;
  extent.x = std::min(reach, std::sqrt(r2d * b / det) * (1.0 + 1.0e-4) + 1.0e-12);
  extent.y = std::min(reach, std::sqrt(r2d * a / det) * (1.0 + 1.0e-4) + 1.0e-12);
  return extent;
}

}  // namespace rainobj
