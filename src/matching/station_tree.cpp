#include "matching/station_tree.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace rainobj::matching {
namespace {

constexpr int kLeaf = 8;
// Marking in parts: the subtrees up to five levels down (32 parts; about two per thread), for
// at least this many points and stations (below, the parts' overhead outweighs the work).
constexpr int kPartLevels = 5;
constexpr std::size_t kPartedPoints = 256;
constexpr std::size_t kPartedStations = 4096;
// Making the tree in parts: subtrees of a few levels down, about four per thread, for this many
// stations at least.
constexpr std::size_t kPartedBuild = 32768;
constexpr int kPartsPerThread = 4;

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

StationTree::StationTree(std::span<const float> points, PartRunner* parts) {
  std::vector<int> index;
  for (std::size_t k = 0; k + 1 < points.size(); k += 2)
    if (std::isfinite(points[k]) && std::isfinite(points[k + 1]))
      index.push_back(static_cast<int>(k / 2));
  const int n = static_cast<int>(index.size());
  lon_.resize(static_cast<std::size_t>(n));
  lat_.resize(static_cast<std::size_t>(n));
  index_ = std::move(index);
  for (int k = 0; k < n; ++k) {
    lon_[static_cast<std::size_t>(k)] =
        points[2 * static_cast<std::size_t>(index_[static_cast<std::size_t>(k)])];
    lat_[static_cast<std::size_t>(k)] =
        points[2 * static_cast<std::size_t>(index_[static_cast<std::size_t>(k)]) + 1];
  }
  if (n > 0) build(n, parts);
  hits_.assign(nodes_.size(), 0);
  marked_.assign(static_cast<std::size_t>(n), 0);
}

// Node 0 is the root; the stations are put in tree order below it. A subtree's nodes take a
// block of their own, so that subtrees below the first levels can be made apart: the tree is
// the same whoever makes which.
void StationTree::build(int n, PartRunner* parts) {
  struct Task {
    int node, begin, end;
    int free;  // the first node of the block of its descendants
  };
  std::map<int, int> nodes_of;  // nodes of a subtree of that many stations
  const auto subtree_nodes = [&nodes_of](int m) {
    std::vector<int> sizes = {m};
    while (!sizes.empty()) {
      const int k = sizes.back();
      if (k <= kLeaf) {
        nodes_of[k] = 1;
        sizes.pop_back();
        continue;
      }
      const auto left = nodes_of.find(k / 2), right = nodes_of.find(k - k / 2);
      if (left != nodes_of.end() && right != nodes_of.end()) {
        nodes_of[k] = 1 + left->second + right->second;
        sizes.pop_back();
      } else {
        if (left == nodes_of.end()) sizes.push_back(k / 2);
        if (right == nodes_of.end()) sizes.push_back(k - k / 2);
      }
    }
    return nodes_of[m];
  };
  // Every size below is known from here on: the parts only read them.
  nodes_.assign(static_cast<std::size_t>(subtree_nodes(n)), {});
  std::vector<int> order(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) order[static_cast<std::size_t>(k)] = k;
  const auto by_lon = [this](int a, int b) {
    return lon_[static_cast<std::size_t>(a)] < lon_[static_cast<std::size_t>(b)];
  };
  const auto by_lat = [this](int a, int b) {
    return lat_[static_cast<std::size_t>(a)] < lat_[static_cast<std::size_t>(b)];
  };
  // Makes the node of t and returns the tasks of its children (none for a leaf).
  const auto make = [&](const Task& t, std::vector<Task>& todo) {
    const auto first = order.begin() + t.begin, last = order.begin() + t.end;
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
      const auto middle = order.begin() + mid;
      if (nd.hi_x - nd.lo_x >= nd.hi_y - nd.lo_y) {
        std::nth_element(first, middle, last, by_lon);
      } else {
        std::nth_element(first, middle, last, by_lat);
      }
      nd.left = t.free;
      const int left_block = t.free + 2;
      const int right_block = left_block + nodes_of.at(mid - t.begin) - 1;
      todo.push_back({nd.left, t.begin, mid, left_block});
      todo.push_back({nd.left + 1, mid, t.end, right_block});
    }
    nodes_[static_cast<std::size_t>(t.node)] = nd;
  };
  const auto make_all = [&](std::vector<Task> todo) {
    while (!todo.empty()) {
      const Task t = todo.back();
      todo.pop_back();
      make(t, todo);
    }
  };
  std::vector<Task> level = {{0, 0, n, 1}};
  if (parts != nullptr && parts->threads() > 1 && n >= static_cast<int>(kPartedBuild)) {
    // The first levels here, then each subtree below them a part.
    while (static_cast<int>(level.size()) < kPartsPerThread * parts->threads()) {
      std::vector<Task> next;
      for (const Task& t : level) {
        if (t.end - t.begin > kLeaf) {
          make(t, next);
        } else {
          next.push_back(t);
        }
      }
      if (next.size() == level.size()) break;  // leaves only
      level = std::move(next);
    }
    parts->run(static_cast<int>(level.size()),
               [&](int p) { make_all({level[static_cast<std::size_t>(p)]}); });
  } else {
    make_all(level);
  }
  std::vector<float> lon(order.size()), lat(order.size());
  std::vector<int> index(order.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    lon[k] = lon_[static_cast<std::size_t>(order[k])];
    lat[k] = lat_[static_cast<std::size_t>(order[k])];
    index[k] = index_[static_cast<std::size_t>(order[k])];
  }
  lon_ = std::move(lon);
  lat_ = std::move(lat);
  index_ = std::move(index);
}

StationTree::Query StationTree::query(const ObjectEllipse& e, float r2, double reach, float x,
                                      float y) {
  Query q{x, y, r2, reach * reach, &e, e.s, e.u1, e.u2, e.w1, e.w2, 0.0, 0.0, 0.0, false};
  q.a = q.s * q.s * q.u1 * q.u1 + q.w1 * q.w1;
  q.b = q.s * q.s * q.u1 * q.u2 + q.w1 * q.w2;
  q.c = q.s * q.s * q.u2 * q.u2 + q.w2 * q.w2;
  q.decides = std::isfinite(q.a) && std::isfinite(q.b) && std::isfinite(q.c) &&
              std::isfinite(static_cast<double>(r2)) && r2 >= 0.0f;
  return q;
}

int StationTree::mark_covered(const ObjectEllipse& e, float r2, double reach, float x, float y) {
  if (nodes_.empty() || !std::isfinite(x) || !std::isfinite(y)) return 0;  // never hits
  return visit(0, query(e, r2, reach, x, y), trace_);
}

long StationTree::mark_covered_by_all(const ObjectEllipse& e, float r2, double reach,
                                      std::span<const float> points, PartRunner* parts) {
  long marked = 0;
  const std::size_t n = points.size() / 2;
  if (parts == nullptr || parts->threads() < 2 || n < kPartedPoints ||
      lon_.size() < kPartedStations) {
    for (std::size_t t = 0; t < n; ++t)
      marked += mark_covered(e, r2, reach, points[2 * t], points[2 * t + 1]);
    return marked;
  }
  // The nodes above the parts' roots, level by level, and the roots; a root below a node whose
  // stations are all marked is left out (nothing in it can be marked anew).
  std::vector<int> above, roots = {0};
  for (int level = 0; level < kPartLevels && static_cast<int>(roots.size()) < 2 * parts->threads();
       ++level) {
    std::vector<int> next;
    for (const int k : roots) {
      const Node& nd = nodes_[static_cast<std::size_t>(k)];
      if (nd.left < 0 || hits_[static_cast<std::size_t>(k)] == nd.end - nd.begin) {
        next.push_back(k);
        continue;
      }
      above.push_back(k);
      next.push_back(nd.left);
      next.push_back(nd.left + 1);
    }
    roots = std::move(next);
  }
  std::vector<Trace> traces(roots.size());
  std::vector<long> counts(roots.size(), 0);
  parts->run(static_cast<int>(roots.size()), [&](int part) {
    const std::size_t p = static_cast<std::size_t>(part);
    const Node& root = nodes_[static_cast<std::size_t>(roots[p])];
    const double reach2 = reach * reach;
    for (std::size_t t = 0; t < n; ++t) {
      const float x = points[2 * t], y = points[2 * t + 1];
      if (!std::isfinite(x) || !std::isfinite(y)) continue;  // never hits
      // Points beyond the reach of the part's box meet none of its stations (as visit finds).
      const double gx =
          std::max({0.0, static_cast<double>(root.lo_x) - x, static_cast<double>(x) - root.hi_x});
      const double gy =
          std::max({0.0, static_cast<double>(root.lo_y) - y, static_cast<double>(y) - root.hi_y});
      if (gx * gx + gy * gy > reach2) continue;
      counts[p] += visit(roots[p], query(e, r2, reach, x, y), traces[p]);
    }
  });
  for (std::size_t p = 0; p < roots.size(); ++p) {
    marked += counts[p];
    trace_.nodes.insert(trace_.nodes.end(), traces[p].nodes.begin(), traces[p].nodes.end());
    trace_.stations.insert(trace_.stations.end(), traces[p].stations.begin(),
                           traces[p].stations.end());
    trace_.work += traces[p].work;
  }
  // The nodes above take their children's counts, lowest first, as the visits would have.
  for (auto it = above.rbegin(); it != above.rend(); ++it) {
    const Node& nd = nodes_[static_cast<std::size_t>(*it)];
    int& hits = hits_[static_cast<std::size_t>(*it)];
    const int sum =
        hits_[static_cast<std::size_t>(nd.left)] + hits_[static_cast<std::size_t>(nd.left) + 1];
    if (hits == 0 && sum > 0) trace_.nodes.push_back(*it);
    hits = sum;
  }
  return marked;
}

int StationTree::visit(int index, const Query& q, Trace& trace) {
  const Node& nd = nodes_[static_cast<std::size_t>(index)];
  int& hits = hits_[static_cast<std::size_t>(index)];
  trace.work += 4;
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
    trace.work += static_cast<std::size_t>(size);
    for (int k = nd.begin; k < nd.end; ++k) {
      char& mark = marked_[static_cast<std::size_t>(k)];
      if (mark) continue;
      const float dx = lon_[static_cast<std::size_t>(k)] - q.x;
      const float dy = lat_[static_cast<std::size_t>(k)] - q.y;
      if (inside_ellipse(*q.e, q.r2, dx, dy)) {
        mark = 1;
        trace.stations.push_back(k);
        ++newly;
      }
    }
  } else {
    const int left = nd.left;
    newly = visit(left, q, trace) + visit(left + 1, q, trace);
  }
  if (newly > 0) {
    if (hits == 0) trace.nodes.push_back(index);
    hits += newly;
  }
  return newly;
}

void StationTree::append_marked(std::vector<int>& out) const {
  if (nodes_.empty()) return;
  // A box decided whole marks none of its stations one by one: its count says it holds only
  // marked ones.
  std::vector<int> todo = {0};
  while (!todo.empty()) {
    const int k = todo.back();
    todo.pop_back();
    const Node& nd = nodes_[static_cast<std::size_t>(k)];
    const int hits = hits_[static_cast<std::size_t>(k)];
    if (hits == 0) continue;
    if (hits == nd.end - nd.begin) {
      out.insert(out.end(), index_.begin() + nd.begin, index_.begin() + nd.end);
    } else if (nd.left < 0) {
      for (int t = nd.begin; t < nd.end; ++t)
        if (marked_[static_cast<std::size_t>(t)])
          out.push_back(index_[static_cast<std::size_t>(t)]);
    } else {
      todo.push_back(nd.left);
      todo.push_back(nd.left + 1);
    }
  }
}

void StationTree::clear() {
  for (int k : trace_.nodes) hits_[static_cast<std::size_t>(k)] = 0;
  for (int k : trace_.stations) marked_[static_cast<std::size_t>(k)] = 0;
  trace_.nodes.clear();
  trace_.stations.clear();
}

}  // namespace rainobj::matching
