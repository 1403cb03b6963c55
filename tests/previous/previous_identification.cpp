// Object identification: repeated merging of the pair of objects with the highest proximity
// rate, then numbering by size.
//
// Written as a scan, every round would recompute RATE_NEAR for every pair of objects (about
// N^3 / 6 rate computations for N stations). This version gives the same table bit for bit,
// tuned for a national network (hundreds to tens of thousands of kept stations):
// - a pair that a merge did not touch keeps its rate, its centre distance and both shapes (both
//   objects' rows are unchanged), so pairs are cached and only the merged object's are redone;
// - only pairs that can have a positive rate are cached (with a non-negative threshold a rate-0
//   pair never merges), found through a grid of cells; the station-pair searches inside a rate
//   go through the same grid;
// - the best pair comes from heaps ordered exactly like the scan's running best, and a rate is
//   only evaluated when its pair could be the best;
// - rows are not moved while merging: each object keeps the list of its rows in merge order,
//   and the final numbering is simulated on the sizes and applied once.
// A negative threshold makes rate-0 pairs count: then every pair is cached.
#include "previous/previous_identification.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "geometry/proximity.h"
#include "previous/previous_station_grid.h"

namespace rainobj::previous {

namespace {

// Objects of at most this many stations are searched by a plain loop instead of the grid.
constexpr int kPlainSearch = 40;

// One cached pair: i < j are object identities (0-based row of the object's first station),
// which sort exactly like the object numbers of the scan since merging keeps the objects'
// relative order. vi, vj are the objects' versions when the entry was made. An entry that is
// not exact carries the bound 1.0 for its rate (its distance is exact); since no rate exceeds
// 1.0 it sorts at or before its exact form, and it is evaluated only when it reaches the front.
// Rates are 0.0 to 1.0 and distances are not negative (a sum of squares under the root), so
// their bit patterns order like their values once a -0.0 is made +0.0: rate and distance
// together form one integer key, the rate's bits above, the complemented distance's below.
struct PairEntry {
  std::uint64_t order;  // larger: higher rate, then smaller distance (not used for NaN ones)
  int i, j;
  int vi, vj;
  int owner;  // object whose heap holds the entry
  bool exact;
  static PairEntry make(float rate, float dist, int i, int j, int vi, int vj, int owner,
                        bool exact) {
    PairEntry e{0, i, j, vi, vj, owner, exact};
    e.set(rate, dist);
    return e;
  }
  float rate() const { return std::bit_cast<float>(static_cast<std::uint32_t>(order >> 32)); }
  float dist() const { return std::bit_cast<float>(~static_cast<std::uint32_t>(order)); }
  void set(float rate, float dist) {
    order = (static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(rate + 0.0f)) << 32) |
            ~std::bit_cast<std::uint32_t>(dist + 0.0f);
  }
};

// Heap order of finite-or-infinite distances: the scan keeps the first pair of the highest rate
// and replaces it only by a strictly smaller distance, so among equal rates the smallest
// distance wins, and among equal distances the first pair in scan order.
struct WorseByDist {
  bool operator()(const PairEntry& a, const PairEntry& b) const {
    if (a.order != b.order) return a.order < b.order;
    if (a.i != b.i) return a.i > b.i;
    return a.j > b.j;
  }
};

// Heap order of NaN distances: no comparison with NaN succeeds, so such a pair is only chosen
// when it is the first pair of the highest rate in scan order.
struct WorseByOrder {
  bool operator()(const PairEntry& a, const PairEntry& b) const {
    if (a.rate() != b.rate()) return a.rate() < b.rate();
    if (a.i != b.i) return a.i > b.i;
    return a.j > b.j;
  }
};

struct KeyedStation {
  int key;      // grid cell
  int station;  // 0-based row
  float lon, lat;
  bool operator<(const KeyedStation& o) const {
    return key != o.key ? key < o.key : station < o.station;
  }
};

// The first entry from `from` on whose cell is at least `key` (entries sorted by cell). The
// searches below ask for increasing cells, so each one starts where the last one ended.
const KeyedStation* seek(const KeyedStation* from, const KeyedStation* end, int key) {
  if (from == end || from->key >= key) return from;
  const KeyedStation* lo = from;  // lo->key < key
  const KeyedStation* hi = end;
  for (std::ptrdiff_t step = 1; end - lo > step; step *= 2) {
    if (lo[step].key >= key) {
      hi = lo + step;
      break;
    }
    lo += step;
  }
  return std::partition_point(lo + 1, hi, [key](const KeyedStation& s) { return s.key < key; });
}

struct Object {
  // Read for every candidate pair: kept together at the front.
  bool alive = true;
  bool wild = false;  // searched exhaustively: reach not finite, or an unindexed station
  bool long_reach = false;
  bool in_wild_list = false;
  int version = 0;
  int count = 1;
  int indexed = 0;  // stations in the grid
  float centre_lon = 0.0f, centre_lat = 0.0f;
  ObjectEllipse ellipse;
  double reach = 0.0;
  double min_x = 0.0, max_x = -1.0, min_y = 0.0, max_y = -1.0;  // of the indexed stations
  float sum_lon = 0.0f, sum_lat = 0.0f;
  int unindexed = 0;  // stations with finite coordinates beyond the index
  int id = 0;
  // Filled once the object holds two stations; a single station is read from the station
  // arrays instead (see Identification::rows_of and friends).
  std::vector<int> rows;            // 0-based rows of the input, in merge order
  std::vector<float> points;        // lon, lat of those rows, in the same order
  std::vector<KeyedStation> cells;  // indexed stations, sorted by cell
  int size() const { return count; }
};

// A heap of cached pairs: a run of the shared block of the starting pairs, or, once its object
// has merged, the object's own storage.
struct PairHeap {
  int begin = 0;
  int size = 0;
  bool shared = false;
};

// An object whose ellipse reaches beyond the round reach, as candidates_of tests it: the box of
// its indexed stations and the reach, widened against rounding.
struct LongReach {
  double min_x, max_x, min_y, max_y;
  double r, rr;
  int id;
};

struct OccupancyEntry {
  int object;
  int count;
};

class Identification {
 public:
  Identification(const float& merge_rate, const float& radius, int nsta, const StationTable& sta);
  // Runs the merge rounds; returns the live objects in scan order.
  std::vector<int> merge_all();
  const Object& object(int id) const { return objects_[static_cast<std::size_t>(id)]; }
  std::span<const int> rows_of(const Object& o) const {
    if (o.count > 1) return o.rows;
    return {ids_.data() + o.id, 1};
  }

 private:
  std::span<const float> points_of(const Object& o) const {
    if (o.count > 1) return o.points;
    return {xy_.data() + 2 * static_cast<std::size_t>(o.id), 2};
  }
  std::span<const KeyedStation> cells_of(const Object& o) const {
    if (o.count > 1) return o.cells;
    return {single_cells_.data() + o.id, static_cast<std::size_t>(o.indexed)};
  }
  PairEntry* heap_data(int x) {
    const PairHeap& h = heaps_[static_cast<std::size_t>(x)];
    return h.shared ? shared_.data() + h.begin : local_[static_cast<std::size_t>(x)].data();
  }
  void heap_pop(int x) {
    PairEntry* d = heap_data(x);
    int& n = heaps_[static_cast<std::size_t>(x)].size;
    std::pop_heap(d, d + n, WorseByDist{});
    --n;
  }
  // Only after a pop: the storage has room.
  void heap_push(int x, const PairEntry& e) {
    PairEntry* d = heap_data(x);
    int& n = heaps_[static_cast<std::size_t>(x)].size;
    d[n++] = e;
    std::push_heap(d, d + n, WorseByDist{});
  }
  template <class F>
  void each_starting_pair(F&& f);
  bool pair_entry(int a, int b, int owner, PairEntry& e);
  void set_shape(Object& o);
  void note_reach(Object& o);
  void drop_long(int id) {
    int& at = long_at_[static_cast<std::size_t>(id)];
    if (at < 0) return;
    long_[static_cast<std::size_t>(at)] = long_.back();
    long_at_[static_cast<std::size_t>(long_.back().id)] = at;
    long_.pop_back();
    at = -1;
  }
  void push_pairs_of(int x);
  void initial_pairs();
  void candidates_of(int x, std::vector<int>& out);
  float pair_rate(int a, int b);
  float near_plain(const Object& own, const Object& other) const;
  float near_first_hit(const Object& own, const Object& other);
  float near_marked(const Object& own, const Object& other);
  bool valid(const PairEntry& e) const {
    return state_[static_cast<std::size_t>(e.i)] == e.vi &&
           state_[static_cast<std::size_t>(e.j)] == e.vj;
  }
  void clean_tops();
  void purge_if_large();
  void refresh(int x);
  void settle(int x);
  void merge(int a, int b);

  float merge_rate_;
  float radius_;
  float r2_;
  bool all_pairs_;  // a negative threshold makes rate-0 pairs matter: every pair is cached
  int nsta_;
  std::vector<float> lon_, lat_;
  std::vector<float> xy_;                   // lon, lat of every row
  std::vector<int> ids_;                    // 0, 1, 2, ...: the rows of each single station
  std::vector<KeyedStation> single_cells_;  // cell of every indexed row
  CellGrid grid_;
  double round_reach_ = 0.0;  // reach of a circle of `radius`
  bool sweep_wild_ = false;   // the shape of a single station is searched exhaustively
  // Objects present in each cell: cell c owns entries occupancy_start_[c] .. +
  // occupancy_count_[c] - 1, with room for as many objects as it has stations.
  std::vector<int> occupancy_start_, occupancy_count_;
  std::vector<OccupancyEntry> occupancy_;
  std::span<OccupancyEntry> occupants(int c) {
    return {occupancy_.data() + occupancy_start_[static_cast<std::size_t>(c)],
            static_cast<std::size_t>(occupancy_count_[static_cast<std::size_t>(c)])};
  }
  std::vector<Object> objects_;
  // Version of each object, -1 once merged away: what every heap entry is checked against,
  // kept apart from the objects so that the checks stay in cache.
  std::vector<int> state_;
  std::vector<LongReach> long_;  // every live object of long reach with an indexed station
  std::vector<int> long_at_;     // position of each object in long_, -1 when not there
  std::vector<int> wild_ids_;
  // Finite-or-infinite-distance pairs live in the heap (WorseByDist) of the object whose change
  // made them: the merged object, or the earlier one at the start. The global heap holds each
  // object's best at the time it became best. Every valid global entry is
  // a real pair and each object's current best is among them, so the first valid global entry
  // is the best of all pairs; entries made stale by a merge are dropped when they surface.
  std::vector<PairHeap> heaps_;
  std::vector<PairEntry> shared_;              // the starting pairs, heap after heap
  std::vector<std::vector<PairEntry>> local_;  // heaps rebuilt after a merge
  std::vector<PairEntry> pushed_;              // last best of each object sent to the global heap
  std::vector<PairEntry> by_dist_;             // global heap, WorseByDist
  std::vector<PairEntry> nan_dist_;            // heap, WorseByOrder
  std::size_t purge_at_ = 1u << 16;
  // Stamps for de-duplication without clearing.
  std::vector<int> station_mark_, object_mark_, cell_mark_, cell_seen_;
  int stamp_ = 0;
  std::vector<int> scratch_;
};

Identification::Identification(const float& merge_rate, const float& radius, int nsta,
                               const StationTable& sta)
    : merge_rate_(merge_rate),
      radius_(radius),
      r2_(radius * radius),
      all_pairs_(merge_rate < 0.0f),
      nsta_(nsta) {
  const std::size_t n = static_cast<std::size_t>(nsta);
  lon_.resize(n);
  lat_.resize(n);
  double min_x = 0.0, max_x = 0.0, min_y = 0.0, max_y = 0.0;
  bool any = false;
  for (int r = 0; r < nsta; ++r) {
    lon_[static_cast<std::size_t>(r)] = sta.lon(r + 1);
    lat_[static_cast<std::size_t>(r)] = sta.lat(r + 1);
    const float x = lon_[static_cast<std::size_t>(r)];
    const float y = lat_[static_cast<std::size_t>(r)];
    if (!CellGrid::indexable(x, y)) continue;
    if (!any) {
      min_x = max_x = x;
      min_y = max_y = y;
      any = true;
    }
    min_x = std::min(min_x, static_cast<double>(x));
    max_x = std::max(max_x, static_cast<double>(x));
    min_y = std::min(min_y, static_cast<double>(y));
    max_y = std::max(max_y, static_cast<double>(y));
  }
  ObjectEllipse circle;
  circle.s = 1.0f;
  circle.u1 = 0.0f;
  circle.u2 = 1.0f;
  circle.w1 = 1.0f;
  circle.w2 = 0.0f;
  round_reach_ = ellipse_reach(circle, r2_);
  // Half the round reach, a little more, so that a round object's neighbours lie within two
  // cells.
  const double cell = std::isfinite(round_reach_) ? 0.5 * round_reach_ * (1.0 + 1.0e-3) : 1.0;
  grid_ = CellGrid(min_x, max_x, min_y, max_y, cell);
  const std::size_t cells = static_cast<std::size_t>(grid_.cells());
  occupancy_start_.assign(cells + 1, 0);
  occupancy_count_.assign(cells, 0);
  for (int r = 0; r < nsta; ++r) {
    const float x = lon_[static_cast<std::size_t>(r)];
    const float y = lat_[static_cast<std::size_t>(r)];
    if (CellGrid::indexable(x, y))
      ++occupancy_start_[static_cast<std::size_t>(grid_.cell_of(x, y)) + 1];
  }
  for (std::size_t c = 0; c < cells; ++c) occupancy_start_[c + 1] += occupancy_start_[c];
  occupancy_.resize(static_cast<std::size_t>(occupancy_start_[cells]));

  xy_.resize(2 * n);
  ids_.resize(n);
  single_cells_.resize(n);
  // Every single station with finite coordinates has the same shape: its covariance is exactly
  // zero wherever it lies.
  const float origin[2] = {0.0f, 0.0f};
  const ObjectEllipse single = near_ellipse(radius_, 1, origin);
  const double single_reach = ellipse_reach(single, r2_);
  sweep_wild_ = !std::isfinite(single_reach);
  long_at_.assign(n, -1);
  state_.assign(n, 0);
  objects_.resize(n);
  for (int r = 0; r < nsta; ++r) {
    Object& o = objects_[static_cast<std::size_t>(r)];
    const float x = lon_[static_cast<std::size_t>(r)];
    const float y = lat_[static_cast<std::size_t>(r)];
    o.id = r;
    ids_[static_cast<std::size_t>(r)] = r;
    xy_[2 * static_cast<std::size_t>(r)] = x;
    xy_[2 * static_cast<std::size_t>(r) + 1] = y;
    o.sum_lon = 0.0f + x;
    o.sum_lat = 0.0f + y;
    o.centre_lon = o.sum_lon / 1.0f;
    o.centre_lat = o.sum_lat / 1.0f;
    if (CellGrid::indexable(x, y)) {
      const int key = grid_.cell_of(x, y);
      single_cells_[static_cast<std::size_t>(r)] = {key, r, x, y};
      o.indexed = 1;
      o.min_x = o.max_x = x;
      o.min_y = o.max_y = y;
      occupancy_[static_cast<std::size_t>(occupancy_start_[static_cast<std::size_t>(key)] +
                                          occupancy_count_[static_cast<std::size_t>(key)]++)] = {r,
                                                                                                 1};
    } else if (std::isfinite(x) && std::isfinite(y)) {
      o.unindexed = 1;
    }
    if (std::isfinite(x) && std::isfinite(y)) {
      o.ellipse = single;
      o.reach = single_reach;
      note_reach(o);
    } else {
      set_shape(o);
    }
  }
  heaps_.resize(n);
  local_.resize(n);
  pushed_.assign(n, PairEntry::make(0.0f, 0.0f, -1, -1, -1, -1, -1, false));
  station_mark_.assign(n, 0);
  object_mark_.assign(n, 0);
  cell_mark_.assign(static_cast<std::size_t>(grid_.cells()), 0);
  cell_seen_.assign(static_cast<std::size_t>(grid_.cells()), 0);
}

void Identification::set_shape(Object& o) {
  o.ellipse = near_ellipse(radius_, o.size(), points_of(o));
  o.reach = ellipse_reach(o.ellipse, r2_);
  note_reach(o);
}

void Identification::note_reach(Object& o) {
  o.wild = o.unindexed > 0 || !std::isfinite(o.reach);
  o.long_reach = !o.wild && o.reach > round_reach_;
  const int id = o.id;
  if (o.wild && !o.in_wild_list) {
    o.in_wild_list = true;
    wild_ids_.push_back(id);
  }
  int& at = long_at_[static_cast<std::size_t>(id)];
  if (o.long_reach && o.indexed > 0) {
    const double r = o.reach * (1.0 + 1.0e-9) + grid_.cell_size() * 1.0e-9;
    const LongReach entry{o.min_x, o.max_x, o.min_y, o.max_y, r, r * r * (1.0 + 1.0e-9), id};
    if (at < 0) {
      at = static_cast<int>(long_.size());
      long_.push_back(entry);
    } else {
      long_[static_cast<std::size_t>(at)] = entry;
    }
  } else if (at >= 0) {
    drop_long(id);
  }
}

// Plain double loop, exactly the scan of RATE_NEAR: stations of `own` with a station of `other`
// inside own's ellipse.
float Identification::near_plain(const Object& own, const Object& other) const {
  float count = 0.0f;
  const std::span<const float> pa = points_of(own), pb = points_of(other);
  const std::size_t n_own = pa.size(), n_other = pb.size();
  for (std::size_t p = 0; p < n_own; p += 2) {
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

// Same count as near_plain: each station of `own` searches `other` through the grid, within
// own's reach. Any hit lies within the reach, and a station counts once whichever hit is found.
// Stations outside the index have non-finite coordinates here (finite ones would make the
// object wild) and never hit.
float Identification::near_first_hit(const Object& own, const Object& other) {
  float count = 0.0f;
  const std::span<const KeyedStation> oc = cells_of(other);
  const KeyedStation* const end = oc.data() + oc.size();
  for (const KeyedStation& ks : cells_of(own)) {
    const float px = ks.lon;
    const float py = ks.lat;
    const CellRange cr = grid_.around(px, py, own.reach);
    bool hit = false;
    const KeyedStation* it = oc.data();
    for (int cy = cr.y0; cy <= cr.y1 && !hit; ++cy) {
      const int lo = grid_.key(cr.x0, cy), hi = grid_.key(cr.x1, cy);
      it = seek(it, end, lo);
      for (; it != end && it->key <= hi; ++it) {
        const float dx = px - it->lon;
        const float dy = py - it->lat;
        if (inside_ellipse(own.ellipse, r2_, dx, dy)) {
          hit = true;
          break;
        }
      }
    }
    if (hit) count = count + 1.0f;
  }
  return count;
}

// Same count as near_plain, searched from the other side: each station q of `other` marks the
// stations p of `own` whose ellipse holds q. The test is symmetric in the sign of the
// displacement, so p is near exactly when some q marks it.
float Identification::near_marked(const Object& own, const Object& other) {
  ++stamp_;
  float count = 0.0f;
  const std::span<const KeyedStation> oc = cells_of(own);
  const KeyedStation* const end = oc.data() + oc.size();
  for (const KeyedStation& ks : cells_of(other)) {
    const float qx = ks.lon;
    const float qy = ks.lat;
    const CellRange cr = grid_.around(qx, qy, own.reach);
    const KeyedStation* it = oc.data();
    for (int cy = cr.y0; cy <= cr.y1; ++cy) {
      const int lo = grid_.key(cr.x0, cy), hi = grid_.key(cr.x1, cy);
      it = seek(it, end, lo);
      for (; it != end && it->key <= hi; ++it) {
        int& mark = station_mark_[static_cast<std::size_t>(it->station)];
        if (mark == stamp_) continue;
        const float dx = it->lon - qx;
        const float dy = it->lat - qy;
        if (inside_ellipse(own.ellipse, r2_, dx, dy)) {
          mark = stamp_;
          count = count + 1.0f;
        }
      }
    }
  }
  return count;
}

// RATE_NEAR(radius, size a, size b, rows of a, rows of b) for objects a < b, from the cached
// shapes: the counts are the same sets of stations, so the quotient is the same float. A
// fraction of exactly 1.0 decides the rate, since the larger fraction counts.
float Identification::pair_rate(int a, int b) {
  const Object& oa = objects_[static_cast<std::size_t>(a)];
  const Object& ob = objects_[static_cast<std::size_t>(b)];
  float near_a = 0.0f, near_b = 0.0f;
  if (oa.size() == 1 && ob.size() == 1 && !oa.wild && !ob.wild) {
    // The plain loops below on one station each.
    const float xa = xy_[2 * static_cast<std::size_t>(a)],
                ya = xy_[2 * static_cast<std::size_t>(a) + 1];
    const float xb = xy_[2 * static_cast<std::size_t>(b)],
                yb = xy_[2 * static_cast<std::size_t>(b) + 1];
    if (inside_ellipse(oa.ellipse, r2_, xa - xb, ya - yb)) return 1.0f;
    near_b = inside_ellipse(ob.ellipse, r2_, xb - xa, yb - ya) ? 1.0f : 0.0f;
    return near_quotient(near_a, near_b, 1, 1);
  }
  if (oa.wild || ob.wild) {
    near_a = near_plain(oa, ob);
    if (near_a == static_cast<float>(oa.size())) return 1.0f;
    near_b = near_plain(ob, oa);
    return near_quotient(near_a, near_b, oa.size(), ob.size());
  }
  const bool a_small = oa.size() <= ob.size();
  const Object& small = a_small ? oa : ob;
  const Object& large = a_small ? ob : oa;
  float near_small, near_large;
  if (large.size() <= kPlainSearch) {
    near_small = near_plain(small, large);
    if (near_small == static_cast<float>(small.size())) return 1.0f;
    near_large = near_plain(large, small);
  } else {
    near_small = near_first_hit(small, large);
    if (near_small == static_cast<float>(small.size())) return 1.0f;
    near_large = near_marked(large, small);
  }
  near_a = a_small ? near_small : near_large;
  near_b = a_small ? near_large : near_small;
  return near_quotient(near_a, near_b, oa.size(), ob.size());
}

// Every object that can have a positive rate with x: a hit of x's ellipse lies within x's
// reach, a hit of a round object's ellipse within the round reach, so any object with a
// station within max(reach of x, round reach) of a station of x; plus the objects of longer
// reach whose reach-widened box meets x's box; plus every exhaustively searched object.
void Identification::candidates_of(int x, std::vector<int>& out) {
  out.clear();
  const Object& ox = objects_[static_cast<std::size_t>(x)];
  ++stamp_;
  object_mark_[static_cast<std::size_t>(x)] = stamp_;
  // Occupancy lists and the long and wild lists (filtered below) hold live objects only.
  auto add = [&](int id) {
    int& m = object_mark_[static_cast<std::size_t>(id)];
    if (m == stamp_) return;
    m = stamp_;
    out.push_back(id);
  };
  if (ox.wild || all_pairs_) {
    for (std::size_t id = 0; id < objects_.size(); ++id)
      if (objects_[id].alive) add(static_cast<int>(id));
    return;
  }
  const double reach = std::max(ox.reach, round_reach_);
  const int k = grid_.cells_within(reach);
  // Mark the cells of x.
  int unique_cells = 0;
  const std::span<const KeyedStation> x_cells = cells_of(ox);
  for (const KeyedStation& ks : x_cells) {
    int& m = cell_mark_[static_cast<std::size_t>(ks.key)];
    if (m != stamp_) ++unique_cells;
    m = stamp_;
  }
  auto add_cell = [&](int c) {
    for (const OccupancyEntry& e : occupants(c)) add(e.object);
  };
  const int nx = grid_.nx(), ny = grid_.ny();
  // Every cell within k of a cell of x lies within k of the box of x's cells: when that box,
  // widened by k, has fewer cells than the widening below would visit, scan it instead.
  bool scanned_box = false;
  if (ox.indexed > 0) {
    const int c_lo = grid_.cell_of(static_cast<float>(ox.min_x), static_cast<float>(ox.min_y));
    const int c_hi = grid_.cell_of(static_cast<float>(ox.max_x), static_cast<float>(ox.max_y));
    const int bx0 = std::max(c_lo % nx - k, 0), bx1 = std::min(c_hi % nx + k, nx - 1);
    const int by0 = std::max(c_lo / nx - k, 0), by1 = std::min(c_hi / nx + k, ny - 1);
    const double box = static_cast<double>(bx1 - bx0 + 1) * static_cast<double>(by1 - by0 + 1);
    const double widened = static_cast<double>(unique_cells) * (2.0 * k + 1.0) * (2.0 * k + 1.0);
    if (box <= widened) {
      for (int ey = by0; ey <= by1; ++ey)
        for (int ex = bx0; ex <= bx1; ++ex) add_cell(grid_.key(ex, ey));
      scanned_box = true;
    }
  }
  if (!scanned_box) {
    // The cells within k of a set of cells are the set itself plus the cells within k of its
    // border cells (those with a neighbour outside the set), so only the border is widened.
    int last = -1;
    for (const KeyedStation& ks : x_cells) {
      if (ks.key == last) continue;
      last = ks.key;
      add_cell(ks.key);
      const int cx = ks.key % nx, cy = ks.key / nx;
      bool border = false;
      for (int dy = -1; dy <= 1 && !border; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const int ex = cx + dx, ey = cy + dy;
          if (ex < 0 || ey < 0 || ex >= nx || ey >= ny) continue;
          if (cell_mark_[static_cast<std::size_t>(grid_.key(ex, ey))] != stamp_) {
            border = true;
            break;
          }
        }
      }
      if (!border) continue;
      const CellRange cr = grid_.around_cell(cx, cy, k);
      for (int ey = cr.y0; ey <= cr.y1; ++ey) {
        for (int ex = cr.x0; ex <= cr.x1; ++ex) {
          const std::size_t c = static_cast<std::size_t>(grid_.key(ex, ey));
          if (cell_mark_[c] == stamp_ || cell_seen_[c] == stamp_) continue;
          cell_seen_[c] = stamp_;
          add_cell(static_cast<int>(c));
        }
      }
    }
  }
  // Longer reaches, checked on the boxes of the indexed stations.
  if (ox.indexed > 0) {
    for (const LongReach& o : long_) {
      if (o.id == x) continue;
      const double gx = std::max({0.0, o.min_x - ox.max_x, ox.min_x - o.max_x});
      const double gy = std::max({0.0, o.min_y - ox.max_y, ox.min_y - o.max_y});
      if (gx <= o.r && gy <= o.r && gx * gx + gy * gy <= o.rr) add(o.id);
    }
  }
  std::size_t keep = 0;
  for (std::size_t t = 0; t < wild_ids_.size(); ++t) {
    const int id = wild_ids_[t];
    Object& o = objects_[static_cast<std::size_t>(id)];
    if (!o.alive || !o.wild) {
      o.in_wild_list = false;
      continue;
    }
    wild_ids_[keep++] = id;
    add(id);
  }
  wild_ids_.resize(keep);
}

// True when no station of one object lies within either object's reach of a station of the
// other: every station that can hit is inside its object's box, so the rate is 0.0.
static bool far_apart(const Object& a, const Object& b) {
  if (a.wild || b.wild) return false;
  if (a.indexed == 0 || b.indexed == 0) return true;  // no station that can hit
  const double r = std::max(a.reach, b.reach);
  const double gx = std::max({0.0, a.min_x - b.max_x, b.min_x - a.max_x});
  const double gy = std::max({0.0, a.min_y - b.max_y, b.min_y - a.max_y});
  return gx > r || gy > r || gx * gx + gy * gy > r * r * (1.0 + 1.0e-9);
}

// The entry of pair a < b for heap `owner`; false when its rate is certainly 0.0 or when the
// pair went to the NaN-distance heap instead.
bool Identification::pair_entry(int a, int b, int owner, PairEntry& e) {
  const Object& oa = objects_[static_cast<std::size_t>(a)];
  const Object& ob = objects_[static_cast<std::size_t>(b)];
  if (!all_pairs_ && far_apart(oa, ob)) return false;
  const float dlon = oa.centre_lon - ob.centre_lon;
  const float dlat = oa.centre_lat - ob.centre_lat;
  const float dist = std::sqrt(dlon * dlon + dlat * dlat);
  if (std::isnan(dist)) {
    // Rare (non-finite coordinates): evaluated at once. A NaN distance never beats the scan's
    // starting 1000.0, so only a positive rate can make such a pair the merged one.
    const float rate = pair_rate(a, b);
    if (!(rate > 0.0f)) return false;
    nan_dist_.push_back(PairEntry::make(rate, dist, a, b, oa.version, ob.version, owner, true));
    std::push_heap(nan_dist_.begin(), nan_dist_.end(), WorseByOrder{});
    return false;
  }
  e = PairEntry::make(1.0f, dist, a, b, oa.version, ob.version, owner, false);
  return true;
}

// Calls f(a, b, swept) for every pair a < b of the starting single-station objects that can
// have a positive rate, each once (swept: both indexed and not wild): the same set that caching
// each x's pairs with later objects would give, found by one sweep over pairs of cells. A single
// indexed station has the round reach, so its pairs lie within that many cells.
template <class F>
void Identification::each_starting_pair(F&& f) {
  if (all_pairs_) {
    for (int a = 0; a < nsta_; ++a)
      for (int b = a + 1; b < nsta_; ++b) f(a, b, false);
    return;
  }
  for (int w : wild_ids_) {
    for (int y = 0; y < nsta_; ++y) {
      if (y == w || (objects_[static_cast<std::size_t>(y)].wild && y < w)) continue;
      f(std::min(w, y), std::max(w, y), false);
    }
  }
  // The swept stations are indexed single stations: one shape, so either all of them are wild
  // (and paired above) or none is.
  if (sweep_wild_) return;
  double reach = round_reach_;
  for (const Object& o : objects_)
    if (!o.wild) reach = std::max(reach, o.reach);
  const int k = grid_.cells_within(reach);
  const int nx = grid_.nx();
  for (int c = 0; c < grid_.cells(); ++c) {
    const std::span<const OccupancyEntry> here = occupants(c);
    if (here.empty()) continue;
    const CellRange cr = grid_.around_cell(c % nx, c / nx, k);
    for (int ey = cr.y0; ey <= cr.y1; ++ey) {
      for (int ex = cr.x0; ex <= cr.x1; ++ex) {
        const int e = grid_.key(ex, ey);
        if (e < c) continue;
        for (const OccupancyEntry& p : here) {
          for (const OccupancyEntry& q : occupants(e)) {
            if (e == c && q.object <= p.object) continue;
            f(std::min(p.object, q.object), std::max(p.object, q.object), true);
          }
        }
      }
    }
  }
}

// The starting pairs go to the heap of their earlier object, all heaps in one block: counted
// in a first sweep, so the block is sized once. The rate of two single stations costs no more
// than the bound, so swept pairs are evaluated at once and those of rate 0.0 left out (they
// never merge with a non-negative threshold).
void Identification::initial_pairs() {
  std::vector<int>& room = scratch_;
  room.assign(static_cast<std::size_t>(nsta_), 0);
  each_starting_pair([&](int a, int, bool) { ++room[static_cast<std::size_t>(a)]; });
  std::size_t total = 0;
  for (int x = 0; x < nsta_; ++x) {
    PairHeap& h = heaps_[static_cast<std::size_t>(x)];
    h.begin = static_cast<int>(total);
    h.shared = true;
    total += static_cast<std::size_t>(room[static_cast<std::size_t>(x)]);
  }
  shared_.resize(total);
  each_starting_pair([&](int a, int b, bool swept) {
    PairEntry e;
    if (swept) {
      const float rate = pair_rate(a, b);
      if (!(rate > 0.0f)) return;
      const Object& oa = objects_[static_cast<std::size_t>(a)];
      const Object& ob = objects_[static_cast<std::size_t>(b)];
      const float dlon = oa.centre_lon - ob.centre_lon;
      const float dlat = oa.centre_lat - ob.centre_lat;
      e = PairEntry::make(rate, std::sqrt(dlon * dlon + dlat * dlat), a, b, 0, 0, a, true);
    } else if (!pair_entry(a, b, a, e)) {
      return;
    }
    PairHeap& h = heaps_[static_cast<std::size_t>(a)];
    shared_[static_cast<std::size_t>(h.begin + h.size++)] = e;
  });
  for (int x = 0; x < nsta_; ++x) {
    PairEntry* d = heap_data(x);
    std::make_heap(d, d + heaps_[static_cast<std::size_t>(x)].size, WorseByDist{});
    refresh(x);
  }
}

// Caches the pairs of x in its own storage. The centre distance is the scan's: centre of the
// earlier object minus centre of the later one.
void Identification::push_pairs_of(int x) {
  std::vector<int>& cand = scratch_;
  candidates_of(x, cand);
  std::vector<PairEntry>& h = local_[static_cast<std::size_t>(x)];
  h.clear();
  if (h.capacity() < cand.size()) h.reserve(std::max(cand.size(), 2 * h.capacity()));
  PairEntry e;
  for (int y : cand)
    if (pair_entry(std::min(x, y), std::max(x, y), x, e)) h.push_back(e);
  std::make_heap(h.begin(), h.end(), WorseByDist{});
  heaps_[static_cast<std::size_t>(x)] = {0, static_cast<int>(h.size()), false};
  refresh(x);
}

// Sends the best pair of object x's heap to the global heap unless it is already there.
void Identification::refresh(int x) {
  if (!objects_[static_cast<std::size_t>(x)].alive) return;
  const int& n = heaps_[static_cast<std::size_t>(x)].size;
  while (n > 0 && !valid(heap_data(x)[0])) heap_pop(x);
  if (n == 0) return;
  const PairEntry& top = heap_data(x)[0];
  PairEntry& last = pushed_[static_cast<std::size_t>(x)];
  if (last.i == top.i && last.j == top.j && last.vi == top.vi && last.vj == top.vj &&
      last.exact == top.exact && valid(last))
    return;
  last = top;
  by_dist_.push_back(top);
  std::push_heap(by_dist_.begin(), by_dist_.end(), WorseByDist{});
}

// Evaluates object x's pairs from the front of its heap until the front is exact, then sends
// it on. With a non-negative threshold a rate-0 pair can never be the merged one and is dropped.
void Identification::settle(int x) {
  const int& n = heaps_[static_cast<std::size_t>(x)].size;
  for (;;) {
    while (n > 0 && !valid(heap_data(x)[0])) heap_pop(x);
    if (n == 0 || heap_data(x)[0].exact) break;
    PairEntry e = heap_data(x)[0];
    heap_pop(x);
    const float rate = pair_rate(e.i, e.j);
    e.set(rate, e.dist());
    e.exact = true;
    if (!(rate > 0.0f) && !(all_pairs_ && e.dist() < 1000.0f)) continue;
    heap_push(x, e);
  }
  refresh(x);
}

// Afterwards the global front, if any, is a valid exact entry: the best finite-distance pair.
void Identification::clean_tops() {
  while (!by_dist_.empty()) {
    const PairEntry front = by_dist_.front();
    if (valid(front) && front.exact) break;
    std::pop_heap(by_dist_.begin(), by_dist_.end(), WorseByDist{});
    by_dist_.pop_back();
    if (!valid(front))
      refresh(front.owner);
    else
      settle(front.owner);
  }
  while (!nan_dist_.empty() && !valid(nan_dist_.front())) {
    std::pop_heap(nan_dist_.begin(), nan_dist_.end(), WorseByOrder{});
    nan_dist_.pop_back();
  }
}

void Identification::purge_if_large() {
  if (by_dist_.size() + nan_dist_.size() < purge_at_) return;
  auto stale = [this](const PairEntry& e) { return !valid(e); };
  // A dropped entry may have been its object's best: send that object's best again.
  std::vector<int> owners;
  for (const PairEntry& e : by_dist_)
    if (stale(e)) owners.push_back(e.owner);
  by_dist_.erase(std::remove_if(by_dist_.begin(), by_dist_.end(), stale), by_dist_.end());
  std::make_heap(by_dist_.begin(), by_dist_.end(), WorseByDist{});
  for (int x : owners) refresh(x);
  nan_dist_.erase(std::remove_if(nan_dist_.begin(), nan_dist_.end(), stale), nan_dist_.end());
  std::make_heap(nan_dist_.begin(), nan_dist_.end(), WorseByOrder{});
  purge_at_ = std::max<std::size_t>(2 * (by_dist_.size() + nan_dist_.size()), 1u << 16);
}

// Object b joins object a (a < b): its rows follow a's in their order, so a's running sums
// simply continue over b's stations, exactly as the scan's sums over a's rows then b's.
void Identification::merge(int a, int b) {
  Object& oa = objects_[static_cast<std::size_t>(a)];
  Object& ob = objects_[static_cast<std::size_t>(b)];
  const std::span<const int> b_rows = rows_of(ob);
  const std::span<const float> b_points = points_of(ob);
  const std::span<const KeyedStation> b_cells = cells_of(ob);
  for (std::size_t k = 0; k < b_rows.size(); ++k) {
    const float x = b_points[2 * k], y = b_points[2 * k + 1];
    oa.sum_lon = oa.sum_lon + x;
    oa.sum_lat = oa.sum_lat + y;
  }
  const std::size_t n_rows = static_cast<std::size_t>(oa.count) + b_rows.size();
  const std::size_t n_cells = static_cast<std::size_t>(oa.indexed) + b_cells.size();
  if (oa.count == 1) {
    // From now on a keeps its stations itself.
    oa.rows.reserve(2 * n_rows);
    oa.points.reserve(4 * n_rows);
    oa.cells.reserve(2 * n_cells);
    oa.rows.assign(1, a);
    oa.points.assign(xy_.begin() + 2 * a, xy_.begin() + 2 * a + 2);
    if (oa.indexed > 0) oa.cells.assign(1, single_cells_[static_cast<std::size_t>(a)]);
  }
  oa.rows.insert(oa.rows.end(), b_rows.begin(), b_rows.end());
  oa.count = static_cast<int>(oa.rows.size());
  oa.points.insert(oa.points.end(), b_points.begin(), b_points.end());
  const float count = static_cast<float>(oa.size());
  oa.centre_lon = oa.sum_lon / count;
  oa.centre_lat = oa.sum_lat / count;
  oa.unindexed += ob.unindexed;
  // Occupancy: b's stations now count for a, cell by cell.
  for (std::size_t t = 0; t < b_cells.size();) {
    const int key = b_cells[t].key;
    int n = 0;
    while (t < b_cells.size() && b_cells[t].key == key) {
      ++n;
      ++t;
    }
    OccupancyEntry* occ = occupants(key).data();
    int& n_occ = occupancy_count_[static_cast<std::size_t>(key)];
    bool found_a = false;
    for (int e = 0; e < n_occ;) {
      if (occ[e].object == b) {
        occ[e] = occ[n_occ - 1];
        --n_occ;
        continue;
      }
      if (occ[e].object == a) {
        occ[e].count += n;
        found_a = true;
      }
      ++e;
    }
    if (!found_a) occ[n_occ++] = {a, n};  // b's entry made room
  }
  // b's cells into a's, from the back: a's entries move up in place.
  std::size_t ia = oa.cells.size(), ib = b_cells.size();
  oa.cells.resize(n_cells);
  for (std::size_t out = n_cells; ib > 0;) {
    if (ia > 0 && b_cells[ib - 1] < oa.cells[ia - 1])
      oa.cells[--out] = oa.cells[--ia];
    else
      oa.cells[--out] = b_cells[--ib];
  }
  oa.indexed = static_cast<int>(oa.cells.size());
  if (!b_cells.empty()) {
    if (oa.max_x < oa.min_x) {
      oa.min_x = ob.min_x;
      oa.max_x = ob.max_x;
      oa.min_y = ob.min_y;
      oa.max_y = ob.max_y;
    } else {
      oa.min_x = std::min(oa.min_x, ob.min_x);
      oa.max_x = std::max(oa.max_x, ob.max_x);
      oa.min_y = std::min(oa.min_y, ob.min_y);
      oa.max_y = std::max(oa.max_y, ob.max_y);
    }
  }
  ob.alive = false;
  state_[static_cast<std::size_t>(b)] = -1;
  drop_long(b);
  heaps_[static_cast<std::size_t>(a)].size = 0;
  heaps_[static_cast<std::size_t>(b)].size = 0;
  local_[static_cast<std::size_t>(b)] = {};
  ob.rows = {};
  ob.points = {};
  ob.cells = {};
  ++oa.version;
  state_[static_cast<std::size_t>(a)] = oa.version;
  set_shape(oa);
}

std::vector<int> Identification::merge_all() {
  initial_pairs();
  for (;;) {
    clean_tops();
    const float lowest = -std::numeric_limits<float>::infinity();
    const float r1 = by_dist_.empty() ? lowest : by_dist_.front().rate();
    const float rn = nan_dist_.empty() ? lowest : nan_dist_.front().rate();
    if (by_dist_.empty() && nan_dist_.empty()) break;  // no pair chosen: nothing to merge
    const float best = std::max(r1, rn);
    const PairEntry* win = nullptr;
    if (best == 0.0f) {
      // Only cached with a negative threshold: the scan starts from distance 1000.0, which
      // every cached rate-0 pair beats (and a NaN distance never does).
      if (r1 == 0.0f) win = &by_dist_.front();
    } else if (rn < best) {
      win = &by_dist_.front();
    } else if (r1 < best) {
      win = &nan_dist_.front();
    } else {
      // Both kinds hold the best rate: the NaN pair wins only if no finite-distance pair of
      // that rate comes before it in scan order (only reachable with non-finite coordinates).
      const PairEntry& n = nan_dist_.front();
      bool earlier = false;
      for (int x = 0; x < nsta_ && !earlier; ++x) {
        const PairEntry* d = heap_data(x);
        for (const PairEntry& e :
             std::span<const PairEntry>(d, heaps_[static_cast<std::size_t>(x)].size)) {
          if (!(e.i < n.i || (e.i == n.i && e.j < n.j)) || !valid(e)) continue;
          const float rate = e.exact ? e.rate() : pair_rate(e.i, e.j);
          if (rate == best) {
            earlier = true;
            break;
          }
        }
      }
      win = earlier ? &by_dist_.front() : &n;
    }
    if (win == nullptr || !(best > merge_rate_)) break;
    const int a = win->i, b = win->j;
    merge(a, b);
    push_pairs_of(a);
    purge_if_large();
  }
  std::vector<int> live;
  for (std::size_t id = 0; id < objects_.size(); ++id)
    if (objects_[id].alive) live.push_back(static_cast<int>(id));
  return live;
}

}  // namespace

void OBJE_STA_COM(const float& merge_rate, const float& radius, int& nobj, const int& nsta,
                  StationTable& sta) {
  if (nsta <= 0) {
    nobj = 0;
    return;
  }
  Identification ident(merge_rate, radius, nsta, sta);
  const std::vector<int> live = ident.merge_all();
  nobj = static_cast<int>(live.size());

  // Numbering by size: the selection (first of the largest, replaced only by a strictly larger
  // one, then an exchange) run on the sizes alone; holder(k) is the object that ends up with
  // number k. Same numbers as exchanging them in the table, since each object's rows all carry
  // one number.
  OneBasedVector<int> sizes(nobj), holder(nobj);
  for (int k = 1; k <= nobj; ++k) {
    holder(k) = live[static_cast<std::size_t>(k - 1)];
    sizes(k) = ident.object(holder(k)).size();
  }
  for (int k = 1; k <= nobj; ++k) {
    int m = k;
    for (int l = k + 1; l <= nobj; ++l)
      if (sizes(l) > sizes(m)) m = l;
    std::swap(sizes(k), sizes(m));
    std::swap(holder(k), holder(m));
  }

  // Regrouping: object k's rows in merge order, objects in number order.
  StationTable work(nsta);
  for (int r = 1; r <= nsta; ++r) work.copy_row(r, sta, r);
  int row = 0;
  for (int k = 1; k <= nobj; ++k) {
    for (int r0 : ident.rows_of(ident.object(holder(k)))) {
      ++row;
      sta.copy_row(row, work, r0 + 1);
      sta.object_no(row) = static_cast<float>(k);
    }
  }
}

}  // namespace rainobj::previous
