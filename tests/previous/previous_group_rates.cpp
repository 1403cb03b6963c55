// The group rates as one pass over the members: the fixed object's hits only grow as members
// are added (its own ellipse does not change), so they are counted once per member; the union's
// shape changes with every member, so its hits are counted afresh for each prefix. Long partner
// lists and large fixed objects look the fixed stations up by cell instead of scanning them all.
#include "previous/previous_group_rates.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "geometry/coverage.h"
#include "geometry/margins.h"

namespace rainobj::previous {
namespace {

using matching::Box;
using matching::ObjectGeometry;

// When the fixed object's stations go into cells: more members than kIndexedMembers or more
// stations than kIndexedFixed, and more than kIndexedMembers stations. Neither changes a rate.
constexpr std::size_t kIndexedMembers = 16;
constexpr int kIndexedFixed = 256;
// Cells of a quarter of the reach: a point's search visits about 9 x 9 of them.
constexpr double kCellsPerReach = 0.25;
// Coordinates beyond this are too far out for cell numbers: such an object is scanned.
constexpr double kCellCoordinateLimit = 1.0e12;

double gap(double lo_a, double hi_a, double lo_b, double hi_b) {
  return std::max({0.0, lo_a - hi_b, lo_b - hi_a});
}

// Least distance between any station of one box and any of the other; 0 when unknown.
double box_distance(const Box& a, const Box& b) {
  if (!a.finite || !b.finite) return 0.0;
  const double gx = gap(a.min_lon, a.max_lon, b.min_lon, b.max_lon);
  const double gy = gap(a.min_lat, a.max_lat, b.min_lat, b.max_lat);
  return std::sqrt(gx * gx + gy * gy);
}

double point_box_distance(float lon, float lat, const Box& b) {
  if (!b.finite || !std::isfinite(lon) || !std::isfinite(lat)) return 0.0;
  const double gx = gap(lon, lon, b.min_lon, b.max_lon);
  const double gy = gap(lat, lat, b.min_lat, b.max_lat);
  return std::sqrt(gx * gx + gy * gy);
}

// Displacement of a station of A minus a station of B, whichever side `own` is.
bool covers_pair(const ObjectEllipse& e, float r2, bool own_is_a, float own_lon, float own_lat,
                 float other_lon, float other_lat) {
  const float dx = own_is_a ? own_lon - other_lon : other_lon - own_lon;
  const float dy = own_is_a ? own_lat - other_lat : other_lat - own_lat;
  return inside_ellipse(e, r2, dx, dy);
}

// Whether station (lon, lat) of `own` has a station of `other` inside own's ellipse.
bool station_hit(const ObjectEllipse& e, float r2, double reach, bool own_is_a, float lon,
                 float lat, std::span<const float> other, const Box& other_box) {
  if (point_box_distance(lon, lat, other_box) > reach) return false;
  for (std::size_t t = 0; t + 1 < other.size(); t += 2) {
    if (covers_pair(e, r2, own_is_a, lon, lat, other[t], other[t + 1])) return true;
  }
  return false;
}

// Stations of `own` with a station of `other` inside own's ellipse, as a float count.
float hit_count(const ObjectEllipse& e, float r2, double reach, bool own_is_a,
                std::span<const float> own, std::span<const float> other, const Box& other_box) {
  float count = 0.0f;
  for (std::size_t k = 0; k + 1 < own.size(); k += 2) {
    if (station_hit(e, r2, reach, own_is_a, own[k], own[k + 1], other, other_box)) {
      count = count + 1.0f;
    }
  }
  return count;
}

// Finite, moderate positions and a finite positive reach: the stations can go into cells.
bool fits_in_cells(const ObjectGeometry& g) {
  return g.box.finite && std::isfinite(g.reach) && g.reach > 0.0 &&
         std::fabs(g.box.min_lon) < kCellCoordinateLimit &&
         std::fabs(g.box.max_lon) < kCellCoordinateLimit &&
         std::fabs(g.box.min_lat) < kCellCoordinateLimit &&
         std::fabs(g.box.max_lat) < kCellCoordinateLimit;
}

// The fixed object's stations by cell, for finding the ones within a reach of a point: every
// station that can hit lies within the reach, so the counts are those of the plain scans.
// Stations with a non-finite coordinate never hit and are left out.
class PointCells {
 public:
  PointCells(std::span<const float> points, const Box& box, double cell) : h_(cell) {
    const std::size_t n = points.size() / 2;
    x0_ = box.min_lon;
    y0_ = box.min_lat;
    // A cell per station at most; a larger cell for an object spread far beyond its reach.
    while (((box.max_lon - box.min_lon) / h_ + 1.0) * ((box.max_lat - box.min_lat) / h_ + 1.0) >
           static_cast<double>(n) + 64.0)
      h_ *= 2.0;
    nx_ = static_cast<int>((box.max_lon - box.min_lon) / h_) + 1;
    ny_ = static_cast<int>((box.max_lat - box.min_lat) / h_) + 1;
    start_.assign(static_cast<std::size_t>(nx_) * static_cast<std::size_t>(ny_) + 1, 0);
    std::vector<int> cell_of(n, -1);
    for (std::size_t k = 0; k < n; ++k) {
      const double x = points[2 * k], y = points[2 * k + 1];
      if (!std::isfinite(x) || !std::isfinite(y)) continue;
      cell_of[k] = column(x) + nx_ * row(y);
      ++start_[static_cast<std::size_t>(cell_of[k]) + 1];
    }
    for (std::size_t c = 1; c < start_.size(); ++c) start_[c] += start_[c - 1];
    members_.resize(static_cast<std::size_t>(start_.back()));
    std::vector<int> next(start_.begin(), start_.end() - 1);
    for (std::size_t k = 0; k < n; ++k)
      if (cell_of[k] >= 0)
        members_[static_cast<std::size_t>(next[static_cast<std::size_t>(cell_of[k])]++)] =
            static_cast<int>(k);
  }

  // Calls f(index) for the stations that can lie within `reach` of (x, y), the point's own
  // cell first (where a hit is likeliest), until f is true; returns whether it was.
  template <class F>
  bool any_near(double x, double y, double reach, F&& f) const {
    if (!std::isfinite(x) || !std::isfinite(y)) return false;  // never hits
    const double by = widened_for_box_gap(reach, h_);
    const auto visit = [&](int c) {
      for (int t = start_[static_cast<std::size_t>(c)]; t < start_[static_cast<std::size_t>(c) + 1];
           ++t)
        if (f(members_[static_cast<std::size_t>(t)])) return true;
      return false;
    };
    const int own = column(x) + nx_ * row(y);
    if (visit(own)) return true;
    for (int ey = row(y - by); ey <= row(y + by); ++ey)
      for (int ex = column(x - by); ex <= column(x + by); ++ex)
        if (ex + nx_ * ey != own && visit(ex + nx_ * ey)) return true;
    return false;
  }

 private:
  // Clamped to the grid: the stations all lie in the box, and a point beyond it meets its edge.
  static int clamp(double v, int n) {
    if (!(v > 0.0)) return 0;
    if (!(v < static_cast<double>(n))) return n - 1;
    return static_cast<int>(v);
  }
  int column(double x) const { return clamp(std::floor((x - x0_) / h_), nx_); }
  int row(double y) const { return clamp(std::floor((y - y0_) / h_), ny_); }
  double h_, x0_ = 0.0, y0_ = 0.0;
  int nx_ = 1, ny_ = 1;
  std::vector<int> start_, members_;
};

}  // namespace

float pair_cover(float r2, const ObjectGeometry& a, const ObjectGeometry& b) {
  float count_a = 0.0f;
  float count_b = 0.0f;
  // Stations further apart than both reaches cannot hit either way: both counts stay 0.
  if (box_distance(a.box, b.box) <= std::max(a.reach, b.reach)) {
    count_a = hit_count(a.ellipse, r2, a.reach, true, a.points, b.points, b.box);
    count_b = hit_count(b.ellipse, r2, b.reach, false, b.points, a.points, a.box);
  }
  return cover_quotient(count_a, count_b, a.n, b.n);
}

void group_rates(const float& radius, const ObjectGeometry& fixed, bool fixed_is_a,
                 std::span<const ObjectGeometry* const> members, std::size_t first,
                 std::span<float> rates, GroupScratch& scratch) {
  const float r2 = radius * radius;
  scratch.hit.assign(static_cast<std::size_t>(fixed.n), 0);
  scratch.points.clear();
  float count_fixed = 0.0f;
  int m = 0;
  // (A box that is not finite holds stations that the cells could not place.)
  const bool indexed = (members.size() > kIndexedMembers || fixed.n > kIndexedFixed) &&
                       fixed.n > static_cast<int>(kIndexedMembers) && fits_in_cells(fixed);
  std::optional<PointCells> cells;
  if (indexed) cells.emplace(fixed.points, fixed.box, kCellsPerReach * fixed.reach);
  const auto fixed_lon = [&](int k) { return fixed.points[static_cast<std::size_t>(2 * k)]; };
  const auto fixed_lat = [&](int k) { return fixed.points[static_cast<std::size_t>(2 * k + 1)]; };
  for (std::size_t idx = 0; idx < members.size(); ++idx) {
    const ObjectGeometry& member = *members[idx];
    if (box_distance(fixed.box, member.box) <= fixed.reach) {
      if (cells) {
        // The member's stations look for the fixed stations not yet hit around them.
        for (std::size_t t = 0; t + 1 < member.points.size(); t += 2) {
          const float lon = member.points[t], lat = member.points[t + 1];
          cells->any_near(lon, lat, fixed.reach, [&](int k) {
            char& hit = scratch.hit[static_cast<std::size_t>(k)];
            if (!hit &&
                covers_pair(fixed.ellipse, r2, fixed_is_a, fixed_lon(k), fixed_lat(k), lon, lat)) {
              hit = 1;
              count_fixed = count_fixed + 1.0f;
            }
            return false;
          });
        }
      } else {
        for (int k = 0; k < fixed.n; ++k) {
          if (scratch.hit[static_cast<std::size_t>(k)]) continue;
          if (station_hit(fixed.ellipse, r2, fixed.reach, fixed_is_a, fixed_lon(k), fixed_lat(k),
                          member.points, member.box)) {
            scratch.hit[static_cast<std::size_t>(k)] = 1;
            count_fixed = count_fixed + 1.0f;
          }
        }
      }
    }
    scratch.points.insert(scratch.points.end(), member.points.begin(), member.points.end());
    m += member.n;
    if (idx < first) continue;

    const ObjectEllipse ellipse = cover_ellipse(radius, m, scratch.points);
    const double reach = ellipse_reach(ellipse, r2);
    float count_union = 0.0f;
    if (cells && std::isfinite(reach)) {
      for (std::size_t t = 0; t + 1 < scratch.points.size(); t += 2) {
        const float lon = scratch.points[t], lat = scratch.points[t + 1];
        if (cells->any_near(lon, lat, reach, [&](int k) {
              return covers_pair(ellipse, r2, !fixed_is_a, lon, lat, fixed_lon(k), fixed_lat(k));
            })) {
          count_union = count_union + 1.0f;
        }
      }
    } else {
      count_union =
          hit_count(ellipse, r2, reach, !fixed_is_a, scratch.points, fixed.points, fixed.box);
    }
    rates[idx] = fixed_is_a ? cover_quotient(count_fixed, count_union, fixed.n, m)
                            : cover_quotient(count_union, count_fixed, m, fixed.n);
  }
}

}  // namespace rainobj::previous
