// Proximity rates of pairs of objects (RATE_NEAR) from the objects' cached shapes.
//
// Invariant: every count here is the number of stations of one object with a station of the
// other inside its ellipse, exactly the literal double loop's count: the grid searches skip only
// stations that certainly have no hit (farther than the reach or an extent from the other's box,
// with the float margin), and a station counts once whichever hit is found. The counts are
// whole numbers below 2^24, so the quotients are the literal floats.
#include "identification/identification_state.h"

#include <algorithm>
#include <cstddef>
#include <span>

namespace rainobj::identification {

namespace {

// Objects of at most this many stations are searched by a plain loop instead of the grid.
constexpr int kPlainSearch = 40;
// Counts of stations below this are whole floats, so a count divides to 1.0 only when it equals
// the size.
constexpr int kExactFloatCount = 1 << 24;

}  // namespace

// Plain double loop, exactly the scan of RATE_NEAR: stations of `own` with a station of `other`
// inside own's ellipse.
float Identification::near_plain(const Object& own, const Object& other) const {
  float count = 0.0f;
  const std::span<const float> pa = points_of(own), pb = points_of(other);
  const std::size_t n_own = pa.size(), n_other = pb.size();
  // A station of own farther than own's reach, or than its extent along x or y, from other's
  // box has no hit: every hit lies within them (of the float displacement, which rounding can
  // shorten by a relative 2^-24 at most, hence the margin), and other's stations all lie in its
  // box when all are indexed.
  const bool boxed = !own.wild && std::isfinite(own.reach) && other.indexed > 0 &&
                     other.indexed == other.size();
  const double r = widened_for_float_distance(own.reach);
  const double r_x = widened_for_float_distance(own.extent.x);
  const double r_y = widened_for_float_distance(own.extent.y);
  for (std::size_t p = 0; p < n_own; p += 2) {
    if (boxed) {
      const double px = pa[p], py = pa[p + 1];
      const double gx = std::max({0.0, other.min_x - px, px - other.max_x});
      const double gy = std::max({0.0, other.min_y - py, py - other.max_y});
      if (gx > r_x || gy > r_y || gx * gx + gy * gy > r * r) continue;
    }
    for (std::size_t q = 0; q < n_other; q += 2) {
      const float dx = pa[p] - pb[q];
      const float dy = pa[p + 1] - pb[q + 1];
      if (inside_ellipse(own.ellipse, r2_, dx, dy)) {
        count = count + 1.0f;
        break;
      }
    }
  }
  return count;
}

// Same count as near_plain: each station of `own` that can have a hit searches `other` through
// the grid, within own's reach and its extents along x and y. Any hit lies within them, so only
// own's stations in the cells around other's box, widened by them, can have one, and a station
// counts once whichever hit is found; the count is a whole number below 2^24, the same in any
// order.
// Stations outside the index have non-finite coordinates here (finite ones would make the
// object wild) and never hit. With `stop_at_miss` the count stops below own's size at the first
// station found without a hit: it only tells whether every station has one.
float Identification::near_first_hit(const Object& own, const Object& other, bool stop_at_miss) {
  float count = 0.0f;
  if (other.indexed == 0) return count;
  const std::span<const KeyedStation> oc = cells_of(other);
  const KeyedStation* const end = oc.data() + oc.size();
  // Cell ranges grow with the point, so the cells around any station of other lie between those
  // around the corners of its box.
  const CellRange lo = grid_.around(other.min_x, other.min_y, own.extent.x, own.extent.y);
  const CellRange hi = grid_.around(other.max_x, other.max_y, own.extent.x, own.extent.y);
  if (stop_at_miss &&
      (own.indexed < own.size() || grid_.column_of(own.min_x) < lo.x0 ||
       grid_.column_of(own.max_x) > hi.x1 || grid_.row_of(own.min_y) < lo.y0 ||
       grid_.row_of(own.max_y) > hi.y1))
    return count;  // a station outside those cells
  const std::span<const KeyedStation> own_cells = cells_of(own);
  const KeyedStation* const own_end = own_cells.data() + own_cells.size();
  const KeyedStation* next = own_cells.data();
  // own's stations come by increasing cell: the stations of other in the same cell, the likeliest
  // hits, are found by a pointer that only moves forward.
  const KeyedStation* same_cell = oc.data();
  const double far = widened_for_float_distance(own.reach);
  const double far_x = widened_for_float_distance(own.extent.x);
  const double far_y = widened_for_float_distance(own.extent.y);
  for (int row = lo.y0; row <= hi.y1 && next != own_end; ++row) {
    const int first_key = grid_.key(lo.x0, row), last_key = grid_.key(hi.x1, row);
    next = seek(next, own_end, first_key);
    for (; next != own_end && next->key <= last_key; ++next) {
      const KeyedStation& ks = *next;
      const float px = ks.lon;
      const float py = ks.lat;
      bool hit = false;
      same_cell = seek(same_cell, end, ks.key);
      for (const KeyedStation* it = same_cell; it != end && it->key == ks.key; ++it) {
        if (inside_ellipse(own.ellipse, r2_, px - it->lon, py - it->lat)) {
          hit = true;
          break;
        }
      }
      if (hit) {
        count = count + 1.0f;
        continue;
      }
      // Farther than the reach from other's box (indexed stations only here): no hit, as in
      // near_plain.
      const double gx = std::max({0.0, other.min_x - px, px - other.max_x});
      const double gy = std::max({0.0, other.min_y - py, py - other.max_y});
      if (gx > far_x || gy > far_y || gx * gx + gy * gy > far * far) {
        if (stop_at_miss) return count;
        continue;
      }
      // The rows around the station, its own row first and then outwards: hits lie mostly
      // near it, and which hit is found does not matter.
      const CellRange cr = grid_.around(px, py, own.extent.x, own.extent.y);
      const int own_row = ks.key / grid_.nx();
      const int rows_out = std::max(own_row - cr.y0, cr.y1 - own_row);
      // Where the last row below and above began among other's stations: each row's start lies
      // near its neighbour's.
      const KeyedStation* row_below = same_cell;
      const KeyedStation* row_above = same_cell;
      for (int d = 0; d <= rows_out && !hit; ++d) {
        for (int side = 0; side < (d == 0 ? 1 : 2) && !hit; ++side) {
          const int cy = side == 0 ? own_row - d : own_row + d;
          if (cy < cr.y0 || cy > cr.y1) continue;
          const int k0 = grid_.key(cr.x0, cy), k1 = grid_.key(cr.x1, cy);
          const KeyedStation*& from = side == 0 ? row_below : row_above;
          const KeyedStation* it = seek_near(from, oc.data(), end, k0);
          from = it;
          if (d == 0) row_above = it;
          for (; it != end && it->key <= k1; ++it) {
            const float dx = px - it->lon;
            const float dy = py - it->lat;
            if (inside_ellipse(own.ellipse, r2_, dx, dy)) {
              hit = true;
              break;
            }
          }
        }
      }
      if (hit) count = count + 1.0f;
      else if (stop_at_miss) return count;
    }
  }
  return count;
}

// The stations of `own` that near_first_hit(own, other) examines, at least its count: those in
// the cells around other's box.
int Identification::stations_examined(const Object& own, const Object& other) const {
  if (other.indexed == 0) return 0;
  const CellRange lo = grid_.around(other.min_x, other.min_y, own.extent.x, own.extent.y);
  const CellRange hi = grid_.around(other.max_x, other.max_y, own.extent.x, own.extent.y);
  const std::span<const KeyedStation> own_cells = cells_of(own);
  const KeyedStation* const end = own_cells.data() + own_cells.size();
  const KeyedStation* next = own_cells.data();
  long examined = 0;
  for (int row = lo.y0; row <= hi.y1 && next != end; ++row) {
    const KeyedStation* first = seek(next, end, grid_.key(lo.x0, row));
    next = seek(first, end, grid_.key(hi.x1, row) + 1);
    examined += next - first;
  }
  return static_cast<int>(examined);
}

// For objects searched through the grid: 1 when pair_rate(a, b) is 1.0, 0 when it is below,
// found without the full counts; -1 when not known this way. The rate is 1.0 exactly when one
// object has all its stations near the other: a count below a size under 2^24 divides to less.
int Identification::pair_whole(int a, int b) {
  Object& oa = objects_[static_cast<std::size_t>(a)];
  Object& ob = objects_[static_cast<std::size_t>(b)];
  Object& small = oa.size() <= ob.size() ? oa : ob;
  Object& large = oa.size() <= ob.size() ? ob : oa;
  if (large.size() <= kPlainSearch || nsta_ >= kExactFloatCount) return -1;
  // As in pair_rate, the large object's shape only when the small one does not decide.
  ensure_shape(small);
  if (small.wild || large.unindexed > 0) return -1;
  if (near_first_hit(small, large, true) == static_cast<float>(small.size())) return 1;
  ensure_shape(large);
  if (large.wild) return -1;
  if (near_first_hit(large, small, true) == static_cast<float>(large.size())) return 1;
  return 0;
}

// RATE_NEAR(radius, size a, size b, rows of a, rows of b) for objects a < b, from the cached
// shapes: the counts are the same sets of stations, so the quotient is the same float. A
// fraction of exactly 1.0 decides the rate, since the larger fraction counts.
float Identification::pair_rate(int a, int b) {
  Object& oa = objects_[static_cast<std::size_t>(a)];
  Object& ob = objects_[static_cast<std::size_t>(b)];
  if (oa.size() == 1 && ob.size() == 1 && !oa.wild && !ob.wild) {
    // The plain loops below on one station each.
    const float xa = xy_[2 * static_cast<std::size_t>(a)], ya = xy_[2 * static_cast<std::size_t>(a) + 1];
    const float xb = xy_[2 * static_cast<std::size_t>(b)], yb = xy_[2 * static_cast<std::size_t>(b) + 1];
    if (inside_ellipse(oa.ellipse, r2_, xa - xb, ya - yb)) return 1.0f;
    const float near_b = inside_ellipse(ob.ellipse, r2_, xb - xa, yb - ya) ? 1.0f : 0.0f;
    return near_quotient(0.0f, near_b, 1, 1);
  }
  // The smaller object's count first: it needs only that object's shape, and when every one of
  // its stations is near, the rate is 1.0 whatever the other count.
  const bool a_small = oa.size() <= ob.size();
  Object& small = a_small ? oa : ob;
  Object& large = a_small ? ob : oa;
  ensure_shape(small);
  // The grid searches need the searching object's reach and the searched object's stations in
  // the grid; the plain loops count the same stations.
  const float near_small = small.wild || large.unindexed > 0 || large.size() <= kPlainSearch
                               ? near_plain(small, large)
                               : near_first_hit(small, large);
  if (near_small == static_cast<float>(small.size())) return 1.0f;
  ensure_shape(large);
  const bool plain = small.wild || large.wild || large.size() <= kPlainSearch;
  if (!plain) {
    // The large count can only decide the rate if it can reach the small fraction: the float
    // quotients grow with the count, and an equal fraction gives the same rate.
    const float small_fraction = near_small / static_cast<float>(small.size());
    if (static_cast<float>(stations_examined(large, small)) / static_cast<float>(large.size()) <=
        small_fraction)
      return small_fraction;
  }
  const float near_large = plain ? near_plain(large, small) : near_first_hit(large, small);
  const float near_a = a_small ? near_small : near_large;
  const float near_b = a_small ? near_large : near_small;
  return near_quotient(near_a, near_b, oa.size(), ob.size());
}

}  // namespace rainobj::identification
