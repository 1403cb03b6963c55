#include "matching/station_tree.h"

#include <algorithm>
#include <cmath>

namespace rainobj::matching {
namespace {

constexpr int kLeaf = 8;

}  // namespace

// The ellipse's quadratic form and the point, in double, for deciding boxes whole.
struct StationTree::Query {
  float x, y, r2;
  double reach2;  // square of the reach
  const ObjectEllipse* e;
  double s, u1, u2, w1, w2;
  double a, b, c;  // form a dx^2 + 2 b dx dy + c dy^2
  bool decides;    // false when the ellipse is not finite: every station is tested
};

StationTree::StationTree(std::span<const float> points) {
  std::vector<int> index;
  for (std::size_t k = 0; k + 1 < points.size(); k += 2)
    if (std::isfinite(points[k]) && std::isfinite(points[k + 1]))
      index.push_back(static_cast<int>(k / 2));
  const int n = static_cast<int>(index.size());
  lon_.resize(static_cast<std::size_t>(n));
  lat_.resize(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) {
    lon_[static_cast<std::size_t>(k)] =
        points[2 * static_cast<std::size_t>(index[static_cast<std::size_t>(k)])];
    lat_[static_cast<std::size_t>(k)] =
        points[2 * static_cast<std::size_t>(index[static_cast<std::size_t>(k)]) + 1];
  }
  if (n > 0) {
    nodes_.reserve(static_cast<std::size_t>(2 * (n / kLeaf) + 2));
    nodes_.push_back({});
    build(0, n);
  }
  hits_.assign(nodes_.size(), 0);
  marked_.assign(static_cast<std::size_t>(n), 0);
}

// Node 0 is the root; the stations of [begin, end) are put in tree order below it.
void StationTree::build(int begin, int end) {
  struct Task {
    int node, begin, end;
  };
  std::vector<int> order(static_cast<std::size_t>(end - begin));
  for (int k = begin; k < end; ++k) order[static_cast<std::size_t>(k - begin)] = k;
  const auto by_lon = [this](int a, int b) {
    return lon_[static_cast<std::size_t>(a)] < lon_[static_cast<std::size_t>(b)];
  };
  const auto by_lat = [this](int a, int b) {
    return lat_[static_cast<std::size_t>(a)] < lat_[static_cast<std::size_t>(b)];
  };
  std::vector<Task> todo = {{0, begin, end}};
  while (!todo.empty()) {
    const Task t = todo.back();
    todo.pop_back();
    const auto first = order.begin() + (t.begin - begin), last = order.begin() + (t.end - begin);
    Node nd{lon_[static_cast<std::size_t>(*first)],
            lon_[static_cast<std::size_t>(*first)],
            lat_[static_cast<std::size_t>(*first)],
            lat_[static_cast<std::size_t>(*first)],
            t.begin,
            t.end,
            -1};
    for (auto it = first; it != last; ++it) {
      const float x = lon_[static_cast<std::size_t>(*it)], y = lat_[static_cast<std::size_t>(*it)];
      nd.lo_x = std::min(nd.lo_x, x);
      nd.hi_x = std::max(nd.hi_x, x);
      nd.lo_y = std::min(nd.lo_y, y);
      nd.hi_y = std::max(nd.hi_y, y);
    }
    if (t.end - t.begin > kLeaf) {
      const int mid = t.begin + (t.end - t.begin) / 2;
      const auto middle = order.begin() + (mid - begin);
      if (nd.hi_x - nd.lo_x >= nd.hi_y - nd.lo_y) {
        std::nth_element(first, middle, last, by_lon);
      } else {
        std::nth_element(first, middle, last, by_lat);
      }
      nd.left = static_cast<int>(nodes_.size());
      nodes_.push_back({});
      nodes_.push_back({});
      todo.push_back({nd.left, t.begin, mid});
      todo.push_back({nd.left + 1, mid, t.end});
    }
    nodes_[static_cast<std::size_t>(t.node)] = nd;
  }
  std::vector<float> lon(order.size()), lat(order.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    lon[k] = lon_[static_cast<std::size_t>(order[k])];
    lat[k] = lat_[static_cast<std::size_t>(order[k])];
  }
  std::copy(lon.begin(), lon.end(), lon_.begin() + begin);
  std::copy(lat.begin(), lat.end(), lat_.begin() + begin);
}

int StationTree::mark_covered(const ObjectEllipse& e, float r2, double reach, float x, float y) {
  if (nodes_.empty() || !std::isfinite(x) || !std::isfinite(y)) return 0;  // never hits
  Query q{x, y, r2, reach * reach, &e, e.s, e.u1, e.u2, e.w1, e.w2, 0.0, 0.0, 0.0, false};
  q.a = q.s * q.s * q.u1 * q.u1 + q.w1 * q.w1;
  q.b = q.s * q.s * q.u1 * q.u2 + q.w1 * q.w2;
  q.c = q.s * q.s * q.u2 * q.u2 + q.w2 * q.w2;
  q.decides = std::isfinite(q.a) && std::isfinite(q.b) && std::isfinite(q.c) &&
              std::isfinite(static_cast<double>(r2)) && r2 >= 0.0f;
  return visit(0, q);
}

int StationTree::visit(int index, const Query& q) {
  const Node& nd = nodes_[static_cast<std::size_t>(index)];
  int& hits = hits_[static_cast<std::size_t>(index)];
  work_ += 4;
  const int size = nd.end - nd.begin;
  if (hits == size) return 0;
  const double x0 = static_cast<double>(nd.lo_x) - q.x, x1 = static_cast<double>(nd.hi_x) - q.x;
  const double y0 = static_cast<double>(nd.lo_y) - q.y, y1 = static_cast<double>(nd.hi_y) - q.y;
  const double gx = std::max({0.0, x0, -x1}), gy = std::max({0.0, y0, -y1});
  if (gx * gx + gy * gy > q.reach2) return 0;  // every hit lies within the reach
  int newly = 0;
  bool whole = false;
  if (q.decides) {
    // The float test of a displacement d is off its exact value by under 11 units of 2^-24 of
    // s^2 (|dx u1| + |dy u2|)^2 + (|dx w1| + |dy w2|)^2, which `margin` exceeds over the whole
    // box; the exact form is convex, largest at a corner and least on the edges (or 0 inside).
    const double ax = std::max(std::fabs(x0), std::fabs(x1)),
                 ay = std::max(std::fabs(y0), std::fabs(y1));
    const double pa = ax * std::fabs(q.u1) + ay * std::fabs(q.u2);
    const double qa = ax * std::fabs(q.w1) + ay * std::fabs(q.w2);
    const double margin = 1.0e-5 * (q.s * q.s * pa * pa + qa * qa) + 1.0e-30;
    const auto form = [&q](double dx, double dy) {
      const double p = q.s * (dx * q.u1 + dy * q.u2), w = dx * q.w1 + dy * q.w2;
      return p * p + w * w;
    };
    const double r2 = q.r2;
    const double most = std::max({form(x0, y0), form(x0, y1), form(x1, y0), form(x1, y1)});
    if (most + margin <= r2) {
      whole = true;
    } else if (!(x0 <= 0.0 && 0.0 <= x1 && y0 <= 0.0 && 0.0 <= y1)) {
      // Least on the edges: each a convex parabola, its minimum clamped to the edge.
      const auto along_y = [&](double dx) {
        const double t = q.c > 0.0 ? std::clamp(-q.b * dx / q.c, y0, y1) : y0;
        return form(dx, t);
      };
      const auto along_x = [&](double dy) {
        const double t = q.a > 0.0 ? std::clamp(-q.b * dy / q.a, x0, x1) : x0;
        return form(t, dy);
      };
      const double least = std::min({along_y(x0), along_y(x1), along_x(y0), along_x(y1)});
      if (least - margin > r2) return 0;
    }
  }
  if (whole) {
    newly = size - hits;
  } else if (nd.left < 0) {
    work_ += static_cast<std::size_t>(size);
    for (int k = nd.begin; k < nd.end; ++k) {
      char& mark = marked_[static_cast<std::size_t>(k)];
      if (mark) continue;
      const float dx = lon_[static_cast<std::size_t>(k)] - q.x;
      const float dy = lat_[static_cast<std::size_t>(k)] - q.y;
      if (inside_ellipse(*q.e, q.r2, dx, dy)) {
        mark = 1;
        touched_stations_.push_back(k);
        ++newly;
      }
    }
  } else {
    const int left = nd.left;
    newly = visit(left, q) + visit(left + 1, q);
  }
  if (newly > 0) {
    if (hits == 0) touched_nodes_.push_back(index);
    hits += newly;
  }
  return newly;
}

void StationTree::clear() {
  for (int k : touched_nodes_) hits_[static_cast<std::size_t>(k)] = 0;
  for (int k : touched_stations_) marked_[static_cast<std::size_t>(k)] = 0;
  touched_nodes_.clear();
  touched_stations_.clear();
}

}  // namespace rainobj::matching
