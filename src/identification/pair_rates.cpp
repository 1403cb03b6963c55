// Proximity rates of pairs of objects (RATE_NEAR) from the objects' cached shapes.
//
// Invariant: every count here is the number of stations of one object with a station of the
// other inside its ellipse, exactly the literal double loop's count: the grid searches skip only
// stations that certainly have no hit (farther than the reach or an extent from the other's box,
// with the float margin), and a station counts once whichever hit is found. The counts are
// whole numbers below 2^24, so the quotients are the literal floats.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <span>
#include <vector>

#include "identification/identification_state.h"

namespace rainobj::identification {

namespace {

// Objects of at most this many stations are searched by a plain loop instead of the grid.
constexpr int kPlainSearch = 40;
// Counts of stations below this are whole floats, so a count divides to 1.0 only when it equals
// the size.
constexpr int kExactFloatCount = 1 << 24;
// A count over at least this many stations goes in parts of at least the second number.
constexpr std::ptrdiff_t kStationsInParts = 4096;
constexpr std::ptrdiff_t kStationsPerPart = 1024;
// A part of a count adds its misses to the others' after this many.
constexpr long kMissesAddedAtOnce = 64;

// How far from another object's box a station of `own` can have a hit: own's reach and its
// extents along x and y, widened for the float displacement (which rounding can shorten by a
// relative 2^-24 at most).
struct HitReach {
  double far, far_x, far_y;
  explicit HitReach(const Object& own)
      : far(widened_for_float_distance(own.reach)),
        far_x(widened_for_float_distance(own.extent.x)),
        far_y(widened_for_float_distance(own.extent.y)) {}
  // True when a station at (px, py) has no hit in `other`, whose hitting stations all lie in
  // its box.
  bool beyond_box(const Object& other, double px, double py) const {
    const double gx = std::max({0.0, other.min_x - px, px - other.max_x});
    const double gy = std::max({0.0, other.min_y - py, py - other.max_y});
    return gx > far_x || gy > far_y || gx * gx + gy * gy > far * far;
  }
};

// Four stations tested at once in vector registers: each lane takes the float steps of
// inside_ellipse in the same order, rounded as the scalar steps are, and testing a few stations
// past the first hit changes nothing.
using Lanes = float __attribute__((vector_size(16)));
using LaneMask = int __attribute__((vector_size(16)));

[[gnu::always_inline]] inline bool any_inside_four(const ObjectEllipse& e, float r2, float px,
                                                   float py, const KeyedStation* it) {
  const Lanes dx = Lanes{px, px, px, px} - Lanes{it[0].lon, it[1].lon, it[2].lon, it[3].lon};
  const Lanes dy = Lanes{py, py, py, py} - Lanes{it[0].lat, it[1].lat, it[2].lat, it[3].lat};
  const Lanes p = dx * e.u1 + dy * e.u2;
  const Lanes q = dx * e.w1 + dy * e.w2;
  const Lanes sp = e.s * p;
  const Lanes v = sp * sp + q * q;
  const LaneMask inside = v <= r2;
  return (inside[0] | inside[1] | inside[2] | inside[3]) != 0;
}

// Whether a station from `it` on, up to cell `last_key`, lies inside `ellipse` around (px, py).
// Inlined into its callers: called once per station searched, mostly for a few stations.
[[gnu::always_inline]] inline bool hit_up_to(const ObjectEllipse& ellipse, float r2, float px,
                                             float py, const KeyedStation* it,
                                             const KeyedStation* end, int last_key) {
  // The first station alone: often the hit (in the same cell, or in the row of cells nearest).
  if (it == end || it->key > last_key) return false;
  if (inside_ellipse(ellipse, r2, px - it->lon, py - it->lat)) return true;
  for (++it; end - it >= 4 && it[3].key <= last_key; it += 4)
    if (any_inside_four(ellipse, r2, px, py, it)) return true;
  for (; it != end && it->key <= last_key; ++it)
    if (inside_ellipse(ellipse, r2, px - it->lon, py - it->lat)) return true;
  return false;
}

// The stations of `own` looking for a hit among those of `other` (by cell, [begin, end)).
// Invariant: a station is reported without a hit only when no station of other lies inside
// own's ellipse around it.
struct HitSearch {
  const CellGrid& grid;
  const Object& own;
  const Object& other;
  float r2;
  const KeyedStation* begin;
  const KeyedStation* end;
  HitReach reach;

  // True when a station of own lies outside the cells around other's box (lo and hi: the
  // cells around its corners), where near_first_hit does not look: then it has no hit found.
  bool station_outside(const CellRange& lo, const CellRange& hi) const {
    return own.indexed < own.size() || grid.column_of(own.min_x) < lo.x0 ||
           grid.column_of(own.max_x) > hi.x1 || grid.row_of(own.min_y) < lo.y0 ||
           grid.row_of(own.max_y) > hi.y1;
  }

  // Whether station ks of own has a hit; same_cell is where other's stations of ks's cell (the
  // likeliest hits) begin.
  [[gnu::always_inline]] bool hits(const KeyedStation& ks, const KeyedStation* same_cell) const {
    if (hit_up_to(own.ellipse, r2, ks.lon, ks.lat, same_cell, end, ks.key)) return true;
    // Farther than the reach from other's box (indexed stations only here): no hit.
    if (reach.beyond_box(other, ks.lon, ks.lat)) return false;
    return hit_in_rows_around(ks, same_cell);
  }

  // The rows of cells around ks, its own row first and then outwards: hits lie mostly near it,
  // and which hit is found does not matter.
  [[gnu::always_inline]] bool hit_in_rows_around(const KeyedStation& ks,
                                                 const KeyedStation* same_cell) const {
    const float px = ks.lon;
    const float py = ks.lat;
    const CellRange cr = grid.around(px, py, own.extent.x, own.extent.y);
    const int own_row = ks.key / grid.nx();
    const int rows_out = std::max(own_row - cr.y0, cr.y1 - own_row);
    // Where the last row below and above began among other's stations: each row's start lies
    // near its neighbour's.
    const KeyedStation* row_below = same_cell;
    const KeyedStation* row_above = same_cell;
    for (int d = 0; d <= rows_out; ++d) {
      for (int side = 0; side < (d == 0 ? 1 : 2); ++side) {
        const int cy = side == 0 ? own_row - d : own_row + d;
        if (cy < cr.y0 || cy > cr.y1) continue;
        const int k0 = grid.key(cr.x0, cy), k1 = grid.key(cr.x1, cy);
        const KeyedStation*& from = side == 0 ? row_below : row_above;
        const KeyedStation* it = seek_near(from, begin, end, k0);
        from = it;
        if (d == 0) row_above = it;
        if (hit_up_to(own.ellipse, r2, px, py, it, end, k1)) return true;
      }
    }
    return false;
  }
};

}  // namespace

// Plain double loop, exactly the scan of RATE_NEAR: stations of `own` with a station of `other`
// inside own's ellipse.
float Identification::near_plain(const Object& own, const Object& other) const {
  float count = 0.0f;
  const std::span<const float> pa = points_of(own), pb = points_of(other);
  const std::size_t n_own = pa.size(), n_other = pb.size();
  // A station of own beyond other's box has no hit when other's stations all lie in its box,
  // as they do when all are indexed.
  const bool boxed =
      !own.wild && std::isfinite(own.reach) && other.indexed > 0 && other.indexed == other.size();
  const HitReach reach(own);
  for (std::size_t p = 0; p < n_own; p += 2) {
    if (boxed && reach.beyond_box(other, pa[p], pa[p + 1])) continue;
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
// station found without a hit: it only tells whether every station has one. Past `miss_budget`
// stations examined without a hit it stops as well: the count is then below the examined stations
// less the budget.
float Identification::near_first_hit(const Object& own, const Object& other, bool stop_at_miss,
                                     long miss_budget) {
  float count = 0.0f;
  long misses = 0;
  if (other.indexed == 0) return count;
  const std::span<const KeyedStation> oc = cells_of(other);
  const HitSearch search{grid_, own, other, r2_, oc.data(), oc.data() + oc.size(), HitReach(own)};
  // Cell ranges grow with the point, so the cells around any station of other lie between those
  // around the corners of its box.
  const CellRange lo = grid_.around(other.min_x, other.min_y, own.extent.x, own.extent.y);
  const CellRange hi = grid_.around(other.max_x, other.max_y, own.extent.x, own.extent.y);
  if (stop_at_miss && search.station_outside(lo, hi)) return count;
  const std::span<const KeyedStation> own_cells = cells_of(own);
  const KeyedStation* const own_end = own_cells.data() + own_cells.size();
  const KeyedStation* next = own_cells.data();
  // own's stations come by increasing cell: the stations of other in the same cell are found by
  // a pointer that only moves forward.
  const KeyedStation* same_cell = oc.data();
  for (int row = lo.y0; row <= hi.y1 && next != own_end; ++row) {
    const int first_key = grid_.key(lo.x0, row), last_key = grid_.key(hi.x1, row);
    next = seek(next, own_end, first_key);
    for (; next != own_end && next->key <= last_key; ++next) {
      same_cell = seek(same_cell, search.end, next->key);
      if (search.hits(*next, same_cell))
        count = count + 1.0f;
      else if (stop_at_miss || ++misses > miss_budget)
        return count;
    }
  }
  return count;
}
// near_first_hit(own, other, false, miss_budget) in parts on other threads, for large objects:
// each station of own in the cells around other's box counts on its own, so parts of those
// stations (in cell order) count apart, and their sum, a whole number below 2^24, is the float
// count. The parts add up their misses as they go and all stop once they pass the budget: the
// hits found are then below the stations examined less the budget, as the sequential count's.
float Identification::near_in_parts(const Object& own, const Object& other, long miss_budget) {
  const std::span<const KeyedStation> own_cells = cells_of(own);
  if (other.indexed == 0 || nsta_ >= kExactFloatCount ||
      static_cast<std::ptrdiff_t>(own_cells.size()) < kStationsInParts)
    return near_first_hit(own, other, false, miss_budget);
  const std::span<const KeyedStation> oc = cells_of(other);
  const HitSearch search{grid_, own, other, r2_, oc.data(), oc.data() + oc.size(), HitReach(own)};
  const CellRange lo = grid_.around(other.min_x, other.min_y, own.extent.x, own.extent.y);
  const CellRange hi = grid_.around(other.max_x, other.max_y, own.extent.x, own.extent.y);
  const KeyedStation* const own_end = own_cells.data() + own_cells.size();
  const KeyedStation* const first = seek(own_cells.data(), own_end, grid_.key(lo.x0, lo.y0));
  const KeyedStation* const last = seek(first, own_end, grid_.key(hi.x1, hi.y1) + 1);
  const std::ptrdiff_t n = last - first;
  if (n < kStationsInParts) return near_first_hit(own, other, false, miss_budget);
  const int parts = static_cast<int>(std::min<std::ptrdiff_t>(
      4 * static_cast<std::ptrdiff_t>(parts_->threads()), n / kStationsPerPart));
  std::vector<int> counts(static_cast<std::size_t>(parts), 0);
  std::atomic<long> misses{0};
  const int nx = grid_.nx();
  parts_->run(parts, [&](int k) {
    const KeyedStation* it = first + n * k / parts;
    const KeyedStation* const stop = first + n * (k + 1) / parts;
    const KeyedStation* same_cell = search.begin;
    int count = 0;
    long own_misses = 0;  // not yet added to misses
    for (; it != stop; ++it) {
      // The stations that near_first_hit visits: in the rows and columns around other's box.
      const int row = it->key / nx, column = it->key % nx;
      if (row < lo.y0 || row > hi.y1 || column < lo.x0 || column > hi.x1) continue;
      same_cell = seek(same_cell, search.end, it->key);
      if (search.hits(*it, same_cell)) {
        ++count;
      } else if (++own_misses == kMissesAddedAtOnce) {
        const long all = misses.fetch_add(own_misses, std::memory_order_relaxed) + own_misses;
        own_misses = 0;
        if (all > miss_budget) break;
      } else if (misses.load(std::memory_order_relaxed) > miss_budget) {
        break;
      }
    }
    misses.fetch_add(own_misses, std::memory_order_relaxed);
    counts[static_cast<std::size_t>(k)] = count;
  });
  int total = 0;
  for (const int c : counts) total += c;
  return static_cast<float>(total);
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
    const float xa = xy_[2 * static_cast<std::size_t>(a)],
                ya = xy_[2 * static_cast<std::size_t>(a) + 1];
    const float xb = xy_[2 * static_cast<std::size_t>(b)],
                yb = xy_[2 * static_cast<std::size_t>(b) + 1];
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
                           : counts_in_parts() ? near_in_parts(small, large)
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
  const float near_large = plain               ? near_plain(large, small)
                           : counts_in_parts() ? near_in_parts(large, small)
                                               : near_first_hit(large, small);
  const float near_a = a_small ? near_small : near_large;
  const float near_b = a_small ? near_large : near_small;
  return near_quotient(near_a, near_b, oa.size(), ob.size());
}

// near_first_hit(own, other) when its fraction of own's stations exceeds `floor` (at least 0.0);
// otherwise a count whose fraction does not. The quotient grows with the count, so the fewest
// hits whose fraction exceeds floor leave room for a number of misses among the stations
// examined; past it the count stops, as no station left can lift it above floor.
float Identification::near_above(const Object& own, const Object& other, float floor) {
  const float size = static_cast<float>(own.size());
  const int examined = stations_examined(own, other);
  if (!(static_cast<float>(examined) / size > floor)) return static_cast<float>(examined);
  // examined / size exceeds floor, so floor is below 1.0 and the fewest lie in 0 .. examined.
  int fewest = std::clamp(static_cast<int>(floor * size), 0, examined);
  while (fewest > 0 && static_cast<float>(fewest - 1) / size > floor) --fewest;
  while (!(static_cast<float>(fewest) / size > floor)) ++fewest;
  const long miss_budget = static_cast<long>(examined - fewest);
  if (counts_in_parts()) return near_in_parts(own, other, miss_budget);
  return near_first_hit(own, other, false, miss_budget);
}

// pair_rate(a, b) when it exceeds `floor` (at least 0.0); otherwise a value that does not. The
// larger fraction exceeds floor exactly when one of the two does, so each count only needs to be
// exact above floor, and the second one only above the first fraction when that is exact.
float Identification::pair_rate_above(int a, int b, float floor) {
  Object& oa = objects_[static_cast<std::size_t>(a)];
  Object& ob = objects_[static_cast<std::size_t>(b)];
  const bool a_small = oa.size() <= ob.size();
  Object& small = a_small ? oa : ob;
  Object& large = a_small ? ob : oa;
  if (large.size() <= kPlainSearch) return pair_rate(a, b);
  ensure_shape(small);
  if (small.wild || large.unindexed > 0) return pair_rate(a, b);
  const float small_size = static_cast<float>(small.size());
  const float near_small = near_above(small, large, floor);
  const float small_fraction = near_small / small_size;
  const bool small_exact = small_fraction > floor;
  if (small_exact && near_small == small_size) return 1.0f;
  ensure_shape(large);
  const float large_floor = small_exact ? small_fraction : floor;
  const float near_large =
      large.wild ? near_plain(large, small) : near_above(large, small, large_floor);
  const float large_fraction = near_large / static_cast<float>(large.size());
  // Above large_floor the large fraction is exact and the larger one; else the small one is the
  // rate when exact, and the rate does not exceed floor when not.
  return large_fraction > large_floor ? large_fraction : small_fraction;
}

}  // namespace rainobj::identification
