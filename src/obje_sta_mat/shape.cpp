// Principal-axis shape of one rain object. The proximity and coverage rates call this for every
// object they compare, so it stays allocation-light: the covariance lives in a local 2 x 2 array
// that the operator handed to the eigen solver reads by reference.
#include "obje_sta_mat/shape.h"

#include <cmath>
#include <vector>

#include "svd_lanzos/lanczos.h"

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

ObjectShape object_shape(const float& min_axis, StationRows rows) {
  const int n = rows.count();
  std::vector<float> points(static_cast<std::size_t>(2 * (n > 0 ? n : 0)));
  for (int k = 1; k <= n; ++k) {
    points[static_cast<std::size_t>(2 * (k - 1))] = rows.lon(k);
    points[static_cast<std::size_t>(2 * (k - 1) + 1)] = rows.lat(k);
  }
  ObjectShape shape;
  CH_OB(min_axis, n, points, shape.axis_ratio, shape.axes);
  return shape;
}

}  // namespace rainobj
