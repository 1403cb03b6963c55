// Object identification: repeated merging of the pair of objects with the highest proximity
// rate, then numbering by size.
//
// Written as a scan, every round would recompute RATE_NEAR for every pair of objects (about
// N^3 / 6 rate computations for N stations). This version gives the same table bit for bit in
// memory linear in the stations and near N log N time for the layouts of real networks, dense
// clusters and coincident stations included:
// - a pair that a merge did not touch keeps its rate, its centre distance and both shapes (both
//   objects' rows are unchanged). Each pair belongs to the one of its objects that changed last
//   (the earlier one while neither has), and each object keeps only the best pair it owns, in
//   one queue. The pairs an object owns only ever leave it (a partner that changes takes the
//   pair over), so a kept best whose partner changed bounds the object's best from above and is
//   searched again only when it reaches the front (the generic algorithm of agglomerative
//   clustering with lazily refreshed nearest candidates);
// - a search visits the candidates by increasing centre distance, through a grid of the
//   objects' centres, and stops at the first of rate 1.0, the largest a rate can be; otherwise
//   it takes every object that can have a positive rate, found through a grid of the stations
//   (with a non-negative threshold a rate-0 pair never merges);
// - a station with a non-finite coordinate never hits and is never hit (every displacement from
//   it has a non-finite component, so the test's sum is NaN or infinite), so with a
//   non-negative threshold it stays an object of its own and is left out of every search;
// - rows are not moved while merging: each object keeps the list of its rows in merge order,
//   and the final numbering is simulated on the sizes and applied once.
// A negative threshold makes rate-0 pairs count: then every live object is a candidate.
#include "identification/object_identification.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "geometry/margins.h"
#include "geometry/proximity.h"
#include "identification/centre_index.h"
#include "identification/long_index.h"
#include "identification/pair_queue.h"
#include "identification/site_members.h"
#include "identification/size_selection.h"
#include "identification/station_cells.h"
#include "identification/station_grid.h"

namespace rainobj {
namespace identification {
namespace {

// Objects of at most this many stations are searched by a plain loop instead of the grid.
constexpr int kPlainSearch = 40;
// Counts of stations below this are whole floats, so a count divides to 1.0 only when it equals
// the size.
constexpr int kExactFloatCount = 1 << 24;
// objects_near counts the occupants of at most this many cells, within this many cells of the
// object's box (a round object's neighbours lie within two): beyond, not cheaply known.
constexpr int kNearCellsWithin = 4;
constexpr long kNearCellsCounted = 81;

// The stations' grid: cells of half the round reach, a little more, so that a round object's
// neighbours lie within two cells; at most about this many cells per station, plus a fixed
// allowance for small networks, so that the grid stays linear in memory.
constexpr double kStationCellOfReach = 0.5;
constexpr double kStationCellMargin = 1.0e-3;
constexpr double kStationCellsPerStation = 8.0;
constexpr double kStationCellsExtra = 65536.0;
// Cells of the index of long objects: 16 round reaches hold the box of an object of a few
// reaches widened by its reach. Without a finite positive reach, one cell holds them all.
constexpr double kLongCellReaches = 16.0;
constexpr double kUnboundedCell = 1.0e30;

struct Object {
  // Read for every candidate pair: kept together at the front.
  bool alive = true;
  bool wild = false;  // searched exhaustively: reach not finite, or an unindexed station
  bool inert = false;  // a non-finite coordinate: never in a pair of positive rate
  bool shaped = true;  // ellipse, reach, wild and long_reach are those of the current stations
  bool long_reach = false;
  bool in_wild_list = false;
  bool rings_failed = false;  // its last search took every candidate: no rate 1.0 in the rings
  bool few_candidates = false;  // its last search took every candidate, and they were few
  int version = 0;
  int count = 1;
  int indexed = 0;  // stations in the grid
  float centre_lon = 0.0f, centre_lat = 0.0f;
  ObjectEllipse ellipse;
  double reach = 0.0;
  EllipseExtent extent;  // of the ellipse's hits along x and along y, each at most reach
  double min_x = 0.0, max_x = -1.0, min_y = 0.0, max_y = -1.0;  // of the indexed stations
  float sum_lon = 0.0f, sum_lat = 0.0f;
  int unindexed = 0;  // stations with finite coordinates beyond the index
  int id = 0;
  int kept = -1;  // place of its kept pairs (see Identification::kept_); -1 when inert
  // Made once the object holds two stations; a single station is read from the station arrays
  // instead (see Identification::rows_of and friends), and a pointer costs a single station far
  // less than the lists themselves.
  struct Stations {
    std::vector<int> rows;      // 0-based rows of the input, in merge order
    std::vector<float> points;  // lon, lat of those rows, in the same order
    std::vector<KeyedStation> cells;  // indexed stations, sorted by cell
  };
  std::unique_ptr<Stations> stations;
  int size() const { return count; }
};

struct OccupancyEntry {
  int object;
};


class Identification {
 public:
  Identification(const float& merge_rate, const float& radius, int nsta, const StationTable& sta);
  // Runs the merge rounds; returns the live objects in scan order.
  std::vector<int> merge_all();
  const Object& object(int id) const { return objects_[static_cast<std::size_t>(id)]; }
  std::span<const int> rows_of(const Object& o) const {
    if (o.count > 1) return o.stations->rows;
    return {ids_.data() + o.id, 1};
  }

 private:
  std::span<const float> points_of(const Object& o) const {
    if (o.count > 1) return o.stations->points;
    return {xy_.data() + 2 * static_cast<std::size_t>(o.id), 2};
  }
  std::span<const KeyedStation> cells_of(const Object& o) const {
    if (o.count > 1) return o.stations->cells;
    return {single_cells_.data() + o.id, static_cast<std::size_t>(o.indexed)};
  }
  void set_shape(Object& o);
  void note_reach(Object& o);
  void drop_long(int id) { long_.drop(id); }
  void candidates_of(int x, std::vector<int>& out);
  float pair_rate(int a, int b);
  float near_plain(const Object& own, const Object& other) const;
  float near_first_hit(const Object& own, const Object& other, bool stop_at_miss = false);
  int stations_examined(const Object& own, const Object& other) const;
  int pair_whole(int a, int b);
  bool valid(const PairEntry& e) const {
    return state_[static_cast<std::size_t>(e.i)] == e.vi &&
           state_[static_cast<std::size_t>(e.j)] == e.vj;
  }
  void build_centres();
  std::vector<int> live_by_cell() const;
  void search(int x, bool after_change);
  // The steps of a search (see search) and what they share.
  struct Search {
    int x;
    int changed_at;     // merge round that last changed x (0: none has)
    bool after_change;  // right after x changed: its pairs of NaN distance are queued too
    int found_whole = 0;  // pairs of rate 1.0 found
    int wanted = 1;       // of them, before the search stops
    int queued = 0;       // candidates queued so far
    int too_far = 0;      // candidates left out as certainly of rate 0.0
    bool done = false;      // the wanted pairs of rate 1.0 were found
    bool complete = false;  // the rings held every centre
  };
  static constexpr double kEverything = std::numeric_limits<double>::infinity();
  bool fresh(const Search& s, int y) const;
  bool offer(Search& s, int y, int site, int member);
  void offer_site_from(Search& s, int site, int k);
  void offer_site(Search& s, int site);
  void evaluate_below(Search& s, double bound);
  void offer_wild(Search& s);
  bool shape_if_sparse(int x);
  int rings_to_visit(const Object& ox, int near) const;
  int offer_ring(Search& s, std::int64_t cx, std::int64_t cy, int k);
  void walk_rings(Search& s, int near);
  void offer_every_candidate(Search& s, int near);
  void keep_found(Search& s);
  // Whether an evaluated pair is kept: a positive rate, or with a negative threshold any pair
  // nearer than the scan's starting distance.
  bool counts(const PairEntry& e) const {
    return e.rate() > 0.0f || (all_pairs_ && e.dist() < kScanStartDistance);
  }
  void queue_next_kept(int x);
  int objects_near(int x);
  void renew(int x);
  bool finite_pair_before(const PairEntry& n, float rate);
  void merge(int a, int b);

  float merge_rate_;
  float radius_;
  float r2_;
  bool all_pairs_;  // a negative threshold makes rate-0 pairs matter: every object a candidate
  int nsta_;
  std::vector<float> lon_, lat_;
  std::vector<float> xy_;   // lon, lat of every row
  std::vector<int> ids_;    // 0, 1, 2, ...: the rows of each single station
  std::vector<KeyedStation> single_cells_;  // cell of every indexed row
  double box_[4] = {0.0, 0.0, 0.0, 0.0};   // rectangle of both grids: min x, max x, min y, max y
  CellGrid grid_;
  double round_reach_ = 0.0;  // reach of a circle of `radius`
  bool sweep_wild_ = false;   // the shape of a single station is searched exhaustively
  // Objects present in each cell: cell c owns entries cell_occupancy_[c].start .. + count - 1
  // (side by side: a search reads both of every cell around it). An entry names an object that
  // had a station there; merging leaves the entries alone (merged_into_ leads to the live
  // object), and a visit of the cell replaces them by the distinct live objects they lead to.
  struct CellOccupancy {
    int start = 0;
    int count = 0;
  };
  std::vector<CellOccupancy> cell_occupancy_;
  // A bit per cell, set when a station lies there: small enough to stay in cache, so that the
  // empty cells around a search (most of them in sparse networks) cost no load of their own.
  std::vector<std::uint64_t> occupied_;
  bool occupied(int c) const {
    return (occupied_[static_cast<std::size_t>(c) >> 6] >> (static_cast<unsigned>(c) & 63u)) & 1u;
  }
  std::vector<OccupancyEntry> occupancy_;
  std::vector<int> merged_into_;  // the object each object was merged into, itself while alive
  int live_object(int id) {
    while (merged_into_[static_cast<std::size_t>(id)] != id) {
      int& up = merged_into_[static_cast<std::size_t>(id)];
      up = merged_into_[static_cast<std::size_t>(up)];
      id = up;
    }
    return id;
  }
  std::span<const OccupancyEntry> occupants(int c);
  // Objects merged since their shape was last computed; shaped before any search that relies on
  // the shapes of other objects.
  std::vector<int> unshaped_;
  void ensure_shape(Object& o) {
    if (!o.shaped) set_shape(o);
  }
  void shape_all() {
    for (int id : unshaped_) {
      Object& o = objects_[static_cast<std::size_t>(id)];
      if (o.alive) ensure_shape(o);
    }
    unshaped_.clear();
  }
  std::vector<Object> objects_;
  // Version of each object, -1 once merged away: what every entry is checked against, kept
  // apart from the objects so that the checks stay in cache.
  std::vector<int> state_;
  // What a search reads of every candidate, side by side so that one load brings both: the
  // merge round that last changed the object (0: none has), which decides who owns a pair, or
  // kNever once the object is merged away or when it is inert, so that it owns and is owned by
  // nothing; and the stamp of the search that last offered it.
  struct SearchSlot {
    int changed_at = 0;
    int offered = 0;
  };
  static constexpr int kNever = std::numeric_limits<int>::max();
  std::vector<SearchSlot> slots_;
  int clock_ = 0;
  LongIndex long_;  // every live object of long reach with an indexed station
  std::vector<int> wild_ids_;
  CentreIndex centres_;
  int centres_built_with_ = 0;
  // The best finite-or-infinite-distance pair each object owns, at the time it was found:
  // WorseByDist, one entry per search. Every live object's current best is bounded by one of
  // its entries, so the first entry that is still exact is the best of all pairs.
  std::vector<PairEntry> queue_;
  // Pairs of positive rate and NaN distance, WorseByOrder, each pushed once by its owner.
  std::vector<PairEntry> nan_dist_;
  std::vector<Pending> pending_;  // the search in progress
  std::vector<int> crowded_sites_;  // sites whose removed members a search walked over
  std::vector<int> ring_sites_;     // sites of the ring being visited
  std::vector<PairEntry> found_;  // its evaluated pairs
  std::vector<PairEntry> below_whole_;  // its pairs known to be below 1.0, rates not counted
  // The best kKept pairs of each object's last search, best first, object after object.
  // Lists only for the objects that search (not the inert ones): Object::kept is the place.
  std::vector<PairEntry> kept_;
  std::vector<KeptPairs> kept_state_;
  PairEntry* kept_list(int x) {
    return kept_.data() + static_cast<std::size_t>(objects_[static_cast<std::size_t>(x)].kept) * kKept;
  }
  KeptPairs& kept_state(int x) {
    return kept_state_[static_cast<std::size_t>(objects_[static_cast<std::size_t>(x)].kept)];
  }
  int search_stamp_ = 0;
  // Stamps for de-duplication without clearing.
  std::vector<int> object_mark_, cell_mark_, cell_seen_;
  int stamp_ = 0;
  std::vector<int> occupant_mark_;
  int occupant_stamp_ = 0;
  std::vector<int> scratch_;
};

// The rectangle of the grids: the box of the indexable stations, or, when that box would need
// far more cells than there are stations (a few stations far away), the box of all but the
// outermost per mille on each side, widened by two cells; the far stations then sit in the
// edge cells, which every search near an edge visits.
void grid_box(std::vector<float> xs, std::vector<float> ys, double cell, double max_cells,
              double box[4]) {
  box[0] = box[1] = box[2] = box[3] = 0.0;
  if (xs.empty()) return;
  const auto [x_lo, x_hi] = std::minmax_element(xs.begin(), xs.end());
  const auto [y_lo, y_hi] = std::minmax_element(ys.begin(), ys.end());
  box[0] = *x_lo;
  box[1] = *x_hi;
  box[2] = *y_lo;
  box[3] = *y_hi;
  const double w = box[1] - box[0], t = box[3] - box[2];
  if ((w / cell + 1.0) * (t / cell + 1.0) <= max_cells || xs.size() < 8) return;
  const std::size_t k = std::max<std::size_t>(1, xs.size() / 1000);
  const auto quantiles = [&](std::vector<float>& v, double& lo, double& hi) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
    const double q_lo = v[k];
    std::nth_element(v.begin(), v.end() - 1 - static_cast<std::ptrdiff_t>(k), v.end());
    const double q_hi = v[v.size() - 1 - k];
    lo = std::max(lo, q_lo - 2.0 * cell);
    hi = std::min(hi, q_hi + 2.0 * cell);
  };
  quantiles(xs, box[0], box[1]);
  quantiles(ys, box[2], box[3]);
}

Identification::Identification(const float& merge_rate, const float& radius, int nsta,
                               const StationTable& sta)
    : merge_rate_(merge_rate), radius_(radius), r2_(radius * radius),
      all_pairs_(merge_rate < 0.0f), nsta_(nsta) {
  const std::size_t n = static_cast<std::size_t>(nsta);
  lon_.resize(n);
  lat_.resize(n);
  std::vector<float> xs, ys;
  for (int r = 0; r < nsta; ++r) {
    lon_[static_cast<std::size_t>(r)] = sta.lon(r + 1);
    lat_[static_cast<std::size_t>(r)] = sta.lat(r + 1);
    const float x = lon_[static_cast<std::size_t>(r)];
    const float y = lat_[static_cast<std::size_t>(r)];
    if (!CellGrid::indexable(x, y)) continue;
    xs.push_back(x);
    ys.push_back(y);
  }
  ObjectEllipse circle;
  circle.s = 1.0f;
  circle.u1 = 0.0f;
  circle.u2 = 1.0f;
  circle.w1 = 1.0f;
  circle.w2 = 0.0f;
  round_reach_ = ellipse_reach(circle, r2_);
  const double cell =
      std::isfinite(round_reach_) ? kStationCellOfReach * round_reach_ * (1.0 + kStationCellMargin) : 1.0;
  const double max_cells = kStationCellsPerStation * static_cast<double>(n) + kStationCellsExtra;
  grid_box(std::move(xs), std::move(ys), cell, max_cells, box_);
  grid_ = CellGrid(box_[0], box_[1], box_[2], box_[3], cell, max_cells);
  const std::size_t cells = static_cast<std::size_t>(grid_.cells());
  cell_occupancy_.assign(cells + 1, {});
  occupied_.assign(cells / 64 + 1, 0);
  for (int r = 0; r < nsta; ++r) {
    const float x = lon_[static_cast<std::size_t>(r)];
    const float y = lat_[static_cast<std::size_t>(r)];
    if (CellGrid::indexable(x, y)) ++cell_occupancy_[static_cast<std::size_t>(grid_.cell_of(x, y)) + 1].start;
  }
  for (std::size_t c = 0; c < cells; ++c) cell_occupancy_[c + 1].start += cell_occupancy_[c].start;
  occupancy_.resize(static_cast<std::size_t>(cell_occupancy_[cells].start));

  xy_.resize(2 * n);
  ids_.resize(n);
  single_cells_.resize(n);
  // Every single station with finite coordinates has the same shape: its covariance is exactly
  // zero wherever it lies.
  const float origin[2] = {0.0f, 0.0f};
  const ObjectEllipse single = near_ellipse(radius_, 1, origin);
  const double single_reach = ellipse_reach(single, r2_);
  const EllipseExtent single_extent = ellipse_extent(single, r2_);
  sweep_wild_ = !std::isfinite(single_reach);
  // With an infinite r2 an infinite sum would pass the test, and with a negative threshold
  // rate-0 pairs merge: then non-finite stations take part like any other.
  const bool inert_allowed = !all_pairs_ && std::isfinite(r2_);
  long_.reset(box_[0], box_[1], box_[2], box_[3],
              std::isfinite(round_reach_) && round_reach_ > 0.0 ? kLongCellReaches * round_reach_
                                                                : kUnboundedCell,
              n);
  state_.assign(n, 0);
  slots_.assign(n, {});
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
    const bool finite = std::isfinite(x) && std::isfinite(y);
    if (!finite && inert_allowed) {
      o.inert = true;
      slots_[static_cast<std::size_t>(r)].changed_at = kNever;
      continue;
    }
    if (CellGrid::indexable(x, y)) {
      const int key = grid_.cell_of(x, y);
      single_cells_[static_cast<std::size_t>(r)] = {key, r, x, y};
      o.indexed = 1;
      o.min_x = o.max_x = x;
      o.min_y = o.max_y = y;
      CellOccupancy& cell = cell_occupancy_[static_cast<std::size_t>(key)];
      occupancy_[static_cast<std::size_t>(cell.start + cell.count++)] = {r};
      occupied_[static_cast<std::size_t>(key) >> 6] |= std::uint64_t{1} << (static_cast<unsigned>(key) & 63u);
    } else if (finite) {
      o.unindexed = 1;
    }
    if (finite) {
      o.ellipse = single;
      o.reach = single_reach;
      o.extent = single_extent;
      note_reach(o);
    } else {
      set_shape(o);
    }
  }
  merged_into_.resize(n);
  for (std::size_t k = 0; k < n; ++k) merged_into_[k] = static_cast<int>(k);
  std::size_t searching = 0;
  for (Object& o : objects_)
    if (!o.inert) o.kept = static_cast<int>(searching++);
  kept_.resize(searching * kKept);
  kept_state_.assign(searching, {});
  object_mark_.assign(n, 0);
  occupant_mark_.assign(n, 0);
  cell_mark_.assign(static_cast<std::size_t>(grid_.cells()), 0);
  cell_seen_.assign(static_cast<std::size_t>(grid_.cells()), 0);
  build_centres();
}

// Halvings of the centre cells below the size of one object per cell of the stations' box.
constexpr int kFinerCentreCells = 20;
// Degrees; keeps the cell numbers of indexable coordinates far inside 64 bits.
constexpr double kFinestCentreCell = 1.0e-9;

// Cells of about one live object each, rebuilt whenever the live objects have halved, so that
// the rings of a search stay short.
void Identification::build_centres() {
  int count = 0;
  for (const Object& o : objects_) count += o.alive && !o.inert;
  const double w = box_[1] - box_[0], t = box_[3] - box_[2];
  const double per = static_cast<double>(std::max(count, 1));
  double h = w * t > 0.0 ? std::sqrt(w * t / per) : std::max(w, t) / per;
  if (!(h > 0.0) || !std::isfinite(h)) h = 1.0;
  h = std::max(h, kFinestCentreCell);
  // Finer cells while that still spreads the centres over more cells: a network along a line
  // fills few cells of the area's size.
  // Placed by cell of the stations' grid, so that neighbours' sites lie near each other in
  // memory (the sites' order decides nothing: members are kept in identity order).
  const std::vector<int> order = live_by_cell();
  int occupied_before = 0;
  for (int finer = 0;; ++finer) {
    // The box's cells in the array while they are about as many as the objects.
    const double columns = std::floor(w / h) + 1.0, rows = std::floor(t / h) + 1.0;
    const bool array = columns * rows <= 2.0 * per + 16.0;
    centres_.reset(box_[0], box_[2], h, objects_.size(), array ? static_cast<int>(columns) : 0,
                   array ? static_cast<int>(rows) : 0);
    for (int id : order) {
      const Object& o = objects_[static_cast<std::size_t>(id)];
      centres_.insert(o.id, o.centre_lon, o.centre_lat);
    }
    const int occupied = centres_.occupied_cells();
    if (finer == kFinerCentreCells || 2 * occupied >= count || h < 2.0 * kFinestCentreCell ||
        (finer > 0 && 2 * occupied < 3 * occupied_before))
      break;
    occupied_before = occupied;
    h *= 0.5;
  }
  centres_built_with_ = centres_.placed();
}

std::span<const OccupancyEntry> Identification::occupants(int c) {
  CellOccupancy& cell = cell_occupancy_[static_cast<std::size_t>(c)];
  OccupancyEntry* const first = occupancy_.data() + cell.start;
  int& n = cell.count;
  ++occupant_stamp_;
  int kept = 0;
  for (int e = 0; e < n; ++e) {
    const int id = live_object(first[e].object);
    int& mark = occupant_mark_[static_cast<std::size_t>(id)];
    if (mark == occupant_stamp_) continue;
    mark = occupant_stamp_;
    first[kept++] = {id};
  }
  n = kept;
  return {first, static_cast<std::size_t>(n)};
}

void Identification::set_shape(Object& o) {
  o.shaped = true;
  o.ellipse = near_ellipse(radius_, o.size(), points_of(o));
  o.reach = ellipse_reach(o.ellipse, r2_);
  o.extent = ellipse_extent(o.ellipse, r2_);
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
  if (o.long_reach && o.indexed > 0) {
    const double r = widened_for_box_gap(o.reach, grid_.cell_size());
    long_.put({o.min_x, o.max_x, o.min_y, o.max_y, r, r * r * (1.0 + kBoxGapMargin), id});
  } else {
    drop_long(id);
  }
}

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

// Every object that can have a positive rate with x: a hit of x's ellipse lies within x's
// reach, a hit of a round object's ellipse within the round reach, so any object with a
// station within max(reach of x, round reach) of a station of x; plus the objects of longer
// reach whose reach-widened box meets x's box; plus every exhaustively searched object.
void Identification::candidates_of(int x, std::vector<int>& out) {
  out.clear();
  // The long and wild lists and the reaches below are those of the current shapes.
  shape_all();
  Object& ox = objects_[static_cast<std::size_t>(x)];
  ensure_shape(ox);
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
    if (!occupied(c)) return;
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
          const int e = grid_.key(ex, ey);
          // x's cells all hold a station.
          if (!occupied(e) || cell_mark_[static_cast<std::size_t>(e)] != stamp_) {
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
          if (!occupied(static_cast<int>(c)) || cell_mark_[c] == stamp_ || cell_seen_[c] == stamp_)
            continue;
          cell_seen_[c] = stamp_;
          add_cell(static_cast<int>(c));
        }
      }
    }
  }
  // Longer reaches, checked on the boxes of the indexed stations.
  if (ox.indexed > 0) {
    long_.each_meeting(ox.min_x, ox.max_x, ox.min_y, ox.max_y, [&](const LongReach& o) {
      if (o.id == x) return;
      const double gx = std::max({0.0, o.min_x - ox.max_x, ox.min_x - o.max_x});
      const double gy = std::max({0.0, o.min_y - ox.max_y, ox.min_y - o.max_y});
      if (gx <= o.r && gy <= o.r && gx * gx + gy * gy <= o.rr) add(o.id);
    });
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

// True when no station of one object lies within either object's reach, or its extent along x
// or y, of a station of the other: every station that can hit is inside its object's box, so
// the rate is 0.0.
static bool far_apart(const Object& a, const Object& b) {
  if (a.unindexed > 0 || b.unindexed > 0 || !a.shaped || !b.shaped) return false;
  if (a.wild || b.wild) return false;
  if (a.indexed == 0 || b.indexed == 0) return true;  // no station that can hit
  const double gx = std::max({0.0, a.min_x - b.max_x, b.min_x - a.max_x});
  const double gy = std::max({0.0, a.min_y - b.max_y, b.min_y - a.max_y});
  const double g2 = gx * gx + gy * gy;
  const auto beyond = [&](const Object& o) {
    return gx > o.extent.x || gy > o.extent.y || g2 > o.reach * o.reach * (1.0 + kBoxGapMargin);
  };
  return beyond(a) && beyond(b);
}


// Rings of the centre grid a search visits before it takes every possible candidate instead.
constexpr int kRingLimit = 4;
constexpr int kRingCap = 128;
// Below this many objects around, a search takes them all without visiting rings.
constexpr int kFewNear = 32;
// Merged objects of at most this many stations may be shaped before their search.
constexpr int kShapeAtOnce = 64;
// Removed members a search may walk over in one site before the site is compacted.
constexpr int kRemovedWalk = 64;

// Finds the best pair that object x owns and queues it. x owns its pairs with the objects that
// changed before it (at the start: the later objects). Candidates wait in `pending_` ordered as
// the scan orders pairs of rate 1.0 (distance, then scan order), and one is evaluated only when
// no candidate not yet offered can come before it; the first of rate 1.0 is the best, as no
// rate exceeds 1.0. Right after x changed, its pairs of NaN distance go to their own heap.
// The steps: the exhaustively searched objects, then the centres ring by ring nearest first
// while that is cheaper than taking every possible candidate, else every possible candidate;
// then the best pairs found are kept.
void Identification::search(int x, bool after_change) {
  Search s{x, slots_[static_cast<std::size_t>(x)].changed_at, after_change};
  ++search_stamp_;
  slots_[static_cast<std::size_t>(x)].offered = search_stamp_;
  pending_.clear();
  found_.clear();
  below_whole_.clear();
  offer_wild(s);
  const bool skip_rings = shape_if_sparse(x);
  // With few objects around, taking them all costs less than the rings.
  const int near = objects_near(x);
  const Object& ox = objects_[static_cast<std::size_t>(x)];
  if (!all_pairs_ && !skip_rings && near > kFewNear &&
      CellGrid::indexable(ox.centre_lon, ox.centre_lat))
    walk_rings(s, near);
  Object& o = objects_[static_cast<std::size_t>(x)];
  o.rings_failed = !s.done && !s.complete;
  o.few_candidates = false;
  if (!s.done && !s.complete) offer_every_candidate(s, near);
  keep_found(s);
}

// Not yet offered (x counts as offered), live, not inert, and changed before x: x lives and is
// not inert, so its round is below kNever.
bool Identification::fresh(const Search& s, int y) const {
  const SearchSlot& slot = slots_[static_cast<std::size_t>(y)];
  return slot.offered != search_stamp_ &&
         (slot.changed_at < s.changed_at || (slot.changed_at == s.changed_at && y > s.x));
}

// Queues the pair of x with y unless its rate is certainly 0.0; false when not queued. After
// it, y counts as offered.
bool Identification::offer(Search& s, int y, int site, int member) {
  slots_[static_cast<std::size_t>(y)].offered = search_stamp_;
  const int a = std::min(s.x, y), b = std::max(s.x, y);
  const Object& oa = objects_[static_cast<std::size_t>(a)];
  const Object& ob = objects_[static_cast<std::size_t>(b)];
  if (!all_pairs_ && far_apart(oa, ob)) {
    ++s.too_far;
    return false;
  }
  const float dlon = oa.centre_lon - ob.centre_lon;
  const float dlat = oa.centre_lat - ob.centre_lat;
  const float dist = std::sqrt(dlon * dlon + dlat * dlat);
  if (std::isnan(dist)) {
    // Rare (huge coordinates): evaluated at once. A NaN distance never beats the scan's
    // starting distance, so only a positive rate can make such a pair the merged one.
    if (!s.after_change) return false;
    const float rate = pair_rate(a, b);
    if (!(rate > 0.0f)) return false;
    nan_dist_.push_back(PairEntry::make(rate, dist, a, b, oa.version, ob.version, s.x, true));
    std::push_heap(nan_dist_.begin(), nan_dist_.end(), WorseByOrder{});
    return false;
  }
  ++s.queued;
  pending_.push_back(
      {PairEntry::make(1.0f, dist, a, b, oa.version, ob.version, s.x, false), site, member});
  std::push_heap(pending_.begin(), pending_.end(), PendingWorse{});
  return true;
}

// Offers the first fresh member of site `site` from place k on that is queued. Members of a site
// share their distance to x and follow one another in identity order; they do not change during
// a search, so the next one is offered when this one is evaluated.
void Identification::offer_site_from(Search& s, int site, int k) {
  const SiteMembers& members = centres_.site(site).members;
  int removed = 0;
  for (; k < members.size(); ++k) {
    const int y = members[static_cast<std::size_t>(k)];
    if (y < 0) {
      // Removed members piling up before the live ones (merges at one centre) would make
      // every search of the site walk over them: dropped once the search is over.
      if (++removed == kRemovedWalk) crowded_sites_.push_back(site);
      continue;
    }
    if (!fresh(s, y)) continue;
    if (offer(s, y, site, k)) return;
  }
}

void Identification::offer_site(Search& s, int site) {
  // Unchanged x owns only unchanged later objects.
  offer_site_from(s, site, s.changed_at == 0 ? centres_.site(site).after(s.x) : 0);
}

// Evaluates the waiting candidates nearer than `bound`, or all of them (infinite distances
// included) for kEverything, until the wanted pairs of rate 1.0 are found. Popped in key order,
// so the first pairs of rate 1.0 are the best ones.
void Identification::evaluate_below(Search& s, double bound) {
  while (!s.done && !pending_.empty() &&
         (bound == kEverything || static_cast<double>(pending_.front().entry.dist()) < bound)) {
    std::pop_heap(pending_.begin(), pending_.end(), PendingWorse{});
    const Pending p = pending_.back();
    pending_.pop_back();
    PairEntry e = p.entry;
    const int whole = pair_whole(e.i, e.j);
    if (whole == 0) {
      // Below 1.0: its rate matters only if the search ends up taking every pair.
      below_whole_.push_back(e);
    } else {
      const float rate = whole == 1 ? 1.0f : pair_rate(e.i, e.j);
      e.set(rate, e.dist());
      e.exact = true;
      if (counts(e)) found_.push_back(e);
      if (rate == 1.0f && ++s.found_whole >= s.wanted) s.done = true;
    }
    if (p.site >= 0) offer_site_from(s, p.site, p.member + 1);
  }
}

// Objects searched exhaustively are not in the centre grid: offered first, each search.
void Identification::offer_wild(Search& s) {
  for (int w : wild_ids_) {
    const Object& o = objects_[static_cast<std::size_t>(w)];
    if (o.wild && fresh(s, w)) offer(s, w, -1, {});
  }
}

// A merged object whose last search found no pair of rate 1.0 in the rings (sparse
// surroundings) would visit them in vain and offer every object there unfiltered: a small one
// is shaped at once (the full search needs the shape anyway), so that its candidates can be
// told far apart, and when those candidates were few it takes them again without the rings
// (returns true). Elsewhere the shape stays lazy: the rings soon find a pair of rate 1.0 and
// the merges that follow change the shape again.
bool Identification::shape_if_sparse(int x) {
  Object& ox = objects_[static_cast<std::size_t>(x)];
  const bool sparse = ox.rings_failed && ox.count <= kShapeAtOnce;
  if (sparse && !ox.shaped) set_shape(ox);
  return sparse && ox.few_candidates;
}

// No more rings than reach beyond x's stations' reach (farther centres are of rare long objects,
// which the full search finds), more while they hold far fewer cells than the objects a full
// search would offer (when that number is known).
int Identification::rings_to_visit(const Object& ox, int near) const {
  const long rings_cheaper = near == std::numeric_limits<int>::max()
                                 ? 0
                                 : std::min<long>(near, centres_.placed()) / 4;
  const double within_reach = std::max(ox.max_x - ox.min_x, ox.max_y - ox.min_y) +
                              2.0 * std::max(ox.reach, round_reach_);
  const double rings_within_reach = within_reach / centres_.cell_size() + 1.0;
  int ring_limit = kRingLimit;
  if (rings_within_reach < kRingLimit) ring_limit = std::max(static_cast<int>(rings_within_reach), 0);
  while (ring_limit < kRingCap &&
         (2L * ring_limit + 3) * (2L * ring_limit + 3) <= rings_cheaper &&
         ring_limit * centres_.cell_size() <= within_reach)
    ++ring_limit;
  return ring_limit;
}

// Offers the members of the sites in ring k around cell (cx, cy); returns the sites. Offered
// after the whole ring is known (the order of offers does not matter: pending_ orders them), so
// that the sites and their members load side by side, not one by one.
int Identification::offer_ring(Search& s, std::int64_t cx, std::int64_t cy, int k) {
  centres_.append_ring_sites(cx, cy, k, ring_sites_);
  for (int site : ring_sites_) centres_.prefetch_site(site);
  for (int site : ring_sites_) centres_.prefetch_members(site);
  for (int site : ring_sites_) {
    const SiteMembers& members = centres_.site(site).members;
    if (members.empty()) continue;
    const std::size_t y = static_cast<std::size_t>(CentreIndex::Site::identity(members[0]));
    __builtin_prefetch(&slots_[y]);
    __builtin_prefetch(&objects_[y]);
  }
  for (int site : ring_sites_) offer_site(s, site);
  const int sites = static_cast<int>(ring_sites_.size());
  ring_sites_.clear();
  return sites;
}

// The centres ring by ring around x's, each candidate evaluated once no later ring can hold a
// nearer one, until a pair of rate 1.0 is found (done), the rings hold no more centres
// (complete), or the rings stop paying: beyond kRingLimit, a ring that queued nothing and held
// no site or only candidates certainly of rate 0.0. Then the next few pairs of rate 1.0 that
// need no more rings are kept as well.
void Identification::walk_rings(Search& s, int near) {
  const Object& ox = objects_[static_cast<std::size_t>(s.x)];
  const std::int64_t cx = centres_.column_of(ox.centre_lon), cy = centres_.row_of(ox.centre_lat);
  // x is placed, so its cell lies among the occupied ones.
  const std::int64_t last_ring = centres_.last_ring(cx, cy);
  const int ring_limit = rings_to_visit(ox, near);
  double bound = 0.0;
  int queued_before_ring = 0, far_before_ring = 0, sites_in_ring = 0;
  for (int k = 0; k <= ring_limit && !s.done; ++k) {
    if (k > kRingLimit && s.queued == queued_before_ring &&
        (s.too_far > far_before_ring || sites_in_ring == 0))
      break;
    queued_before_ring = s.queued;
    far_before_ring = s.too_far;
    if (k > last_ring) {
      s.complete = true;
      break;
    }
    sites_in_ring = offer_ring(s, cx, cy, k);
    // A centre in a cell beyond ring k lies more than k cells from x's centre.
    bound = centres_.ring_bound(k);
    evaluate_below(s, bound);
  }
  s.wanted = kKept;
  if (s.done) {
    s.done = false;
    evaluate_below(s, bound);
    s.done = true;
  }
  if (s.complete) evaluate_below(s, kEverything);
}

// The rings did not decide: every object that can have a positive rate with x is offered and
// every candidate evaluated.
void Identification::offer_every_candidate(Search& s, int near) {
  const int x = s.x;
  if (s.changed_at == 0 && nsta_ - 1 - x < near) {
    // An unchanged object owns only later objects: when they are fewer than the objects near
    // it, take them all.
    for (int y = x + 1; y < nsta_; ++y) {
      if (fresh(s, y)) offer(s, y, -1, {});
    }
  } else {
    std::vector<int>& cand = scratch_;
    candidates_of(x, cand);
    objects_[static_cast<std::size_t>(x)].few_candidates = cand.size() <= kFewNear;
    for (int y : cand) {
      if (fresh(s, y)) offer(s, y, -1, {});
    }
  }
  evaluate_below(s, kEverything);
}

// Keeps the best kKept pairs found, best first, and queues the first. Stopped at a pair of rate
// 1.0, those of rate 1.0 (found in key order) lead the pairs of x, and the others found may rank
// after pairs not evaluated; otherwise every pair x owns was evaluated, those below 1.0 now.
void Identification::keep_found(Search& s) {
  const int x = s.x;
  if (s.done) {
    found_.erase(std::remove_if(found_.begin(), found_.end(),
                                [](const PairEntry& e) { return e.rate() != 1.0f; }),
                 found_.end());
  } else {
    for (PairEntry e : below_whole_) {
      const float rate = pair_rate(e.i, e.j);
      e.set(rate, e.dist());
      e.exact = true;
      if (counts(e)) found_.push_back(e);
    }
    std::sort(found_.begin(), found_.end(), [](const PairEntry& a, const PairEntry& b) {
      return WorseByDist{}(b, a);
    });
  }
  const std::size_t kept = std::min<std::size_t>(found_.size(), kKept);
  PairEntry* list = kept_list(x);
  for (std::size_t k = 0; k < kept; ++k) {
    list[k] = found_[k];
    list[k].owner = x;
  }
  KeptPairs& state = kept_state(x);
  state.count = static_cast<int>(kept);
  state.next = 0;
  state.complete = !s.done && found_.size() <= kKept;
  queue_next_kept(x);
  for (int site : crowded_sites_) centres_.compact(site);
  crowded_sites_.clear();
}

// Queues the best kept pair of x that is still exact. The pairs x owns only leave it, so the
// first one left is x's best as long as the pairs not kept rank after all the kept ones;
// a list that held every pair of x needs no search when it runs out.
void Identification::queue_next_kept(int x) {
  KeptPairs& state = kept_state(x);
  const PairEntry* list = kept_list(x);
  while (state.next < state.count && !valid(list[state.next])) ++state.next;
  if (state.next < state.count) {
    queue_.push_back(list[state.next]);
    std::push_heap(queue_.begin(), queue_.end(), WorseByDist{});
  }
}

// x's queued best has lost its partner: the next kept pair, or a new search.
void Identification::renew(int x) {
  KeptPairs& state = kept_state(x);
  const PairEntry* list = kept_list(x);
  while (state.next < state.count && !valid(list[state.next])) ++state.next;
  if (state.next < state.count || state.complete) {
    queue_next_kept(x);
    return;
  }
  search(x, false);
}

// About how many objects candidates_of(x) visits, from the occupancy of the cells around x's
// stations (entries of merged objects still count); a large number when not known cheaply.
int Identification::objects_near(int x) {
  const Object& o = objects_[static_cast<std::size_t>(x)];
  const int many = std::numeric_limits<int>::max();
  if (!o.shaped || o.indexed == 0 || o.wild || all_pairs_) return many;
  const int k = grid_.cells_within(std::max(o.reach, round_reach_));
  if (k > kNearCellsWithin) return many;
  const int lo = grid_.cell_of(static_cast<float>(o.min_x), static_cast<float>(o.min_y));
  const int hi = grid_.cell_of(static_cast<float>(o.max_x), static_cast<float>(o.max_y));
  CellRange r = grid_.around_cell(lo % grid_.nx(), lo / grid_.nx(), k);
  const CellRange r_hi = grid_.around_cell(hi % grid_.nx(), hi / grid_.nx(), k);
  r.x1 = r_hi.x1;
  r.y1 = r_hi.y1;
  if (static_cast<long>(r.x1 - r.x0 + 1) * (r.y1 - r.y0 + 1) > kNearCellsCounted) return many;
  long total = 0;
  for (int ey = r.y0; ey <= r.y1; ++ey)
    for (int ex = r.x0; ex <= r.x1; ++ex) {
      const int c = grid_.key(ex, ey);
      if (occupied(c)) total += cell_occupancy_[static_cast<std::size_t>(c)].count;
    }
  return static_cast<int>(std::min<long>(total, many));
}

// Whether a pair of finite-or-infinite distance and rate `rate` comes before n in scan order.
// Only asked when a NaN-distance pair ties the best rate (coordinates near the float limit).
bool Identification::finite_pair_before(const PairEntry& n, float rate) {
  for (int i = 0; i <= n.i; ++i) {
    const Object& oi = objects_[static_cast<std::size_t>(i)];
    if (!oi.alive || oi.inert) continue;
    for (int j = i + 1; j < nsta_; ++j) {
      if (i == n.i && j >= n.j) break;
      const Object& oj = objects_[static_cast<std::size_t>(j)];
      if (!oj.alive || oj.inert || (!all_pairs_ && far_apart(oi, oj))) continue;
      const float dlon = oi.centre_lon - oj.centre_lon;
      const float dlat = oi.centre_lat - oj.centre_lat;
      if (std::isnan(std::sqrt(dlon * dlon + dlat * dlat))) continue;
      if (pair_rate(i, j) == rate) return true;
    }
  }
  return false;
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
    oa.stations = std::make_unique<Object::Stations>();
    Object::Stations& s = *oa.stations;
    s.rows.reserve(2 * n_rows);
    s.points.reserve(4 * n_rows);
    s.cells.reserve(2 * n_cells);
    s.rows.assign(1, a);
    s.points.assign(xy_.begin() + 2 * a, xy_.begin() + 2 * a + 2);
    if (oa.indexed > 0) s.cells.assign(1, single_cells_[static_cast<std::size_t>(a)]);
  }
  std::vector<int>& rows = oa.stations->rows;
  std::vector<float>& points = oa.stations->points;
  std::vector<KeyedStation>& cells = oa.stations->cells;
  rows.insert(rows.end(), b_rows.begin(), b_rows.end());
  oa.count = static_cast<int>(rows.size());
  points.insert(points.end(), b_points.begin(), b_points.end());
  const float count = static_cast<float>(oa.size());
  oa.centre_lon = oa.sum_lon / count;
  oa.centre_lat = oa.sum_lat / count;
  oa.unindexed += ob.unindexed;
  merged_into_[static_cast<std::size_t>(b)] = a;  // b's occupancy entries now lead to a
  // b's cells into a's, from the back: a's entries move up in place.
  std::size_t ia = cells.size(), ib = b_cells.size();
  cells.resize(n_cells);
  for (std::size_t out = n_cells; ib > 0;) {
    if (ia > 0 && b_cells[ib - 1] < cells[ia - 1])
      cells[--out] = cells[--ia];
    else
      cells[--out] = b_cells[--ib];
  }
  oa.indexed = static_cast<int>(cells.size());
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
  centres_.remove(a);
  centres_.remove(b);
  ob.stations.reset();
  ++oa.version;
  state_[static_cast<std::size_t>(a)] = oa.version;
  slots_[static_cast<std::size_t>(a)].changed_at = ++clock_;
  slots_[static_cast<std::size_t>(b)].changed_at = kNever;
  // The shape is computed when a rate or a candidate search first needs it: an object that
  // keeps absorbing stations that its stations already cover never needs it.
  oa.shaped = false;
  oa.wild = oa.unindexed > 0;
  if (oa.wild && !oa.in_wild_list) {
    oa.in_wild_list = true;
    wild_ids_.push_back(a);
  }
  oa.long_reach = false;
  drop_long(a);
  unshaped_.push_back(a);
  centres_.insert(a, oa.centre_lon, oa.centre_lat);
  if (centres_built_with_ > 64 && 2 * centres_.placed() < centres_built_with_) build_centres();
}

// The live objects that are not inert, by the cell of their centre in the stations' grid (the
// centres outside the index last), in identity order within a cell.
std::vector<int> Identification::live_by_cell() const {
  // A counting sort on the cells: identities come in increasing order, so they stay so within
  // a cell.
  const int cells = grid_.cells();
  std::vector<int> key(objects_.size(), -1), start(static_cast<std::size_t>(cells) + 2, 0);
  for (const Object& o : objects_) {
    if (!o.alive || o.inert) continue;
    const int cell = CellGrid::indexable(o.centre_lon, o.centre_lat)
                         ? grid_.cell_of(o.centre_lon, o.centre_lat)
                         : cells;
    key[static_cast<std::size_t>(o.id)] = cell;
    ++start[static_cast<std::size_t>(cell) + 1];
  }
  for (int c = 0; c <= cells; ++c) start[static_cast<std::size_t>(c) + 1] += start[static_cast<std::size_t>(c)];
  std::vector<int> order(static_cast<std::size_t>(start.back()));
  for (std::size_t id = 0; id < key.size(); ++id)
    if (key[id] >= 0) order[static_cast<std::size_t>(start[static_cast<std::size_t>(key[id])]++)] = static_cast<int>(id);
  return order;
}

std::vector<int> Identification::merge_all() {
  // Before any merge no search changes what another finds (each only queues the best pair its
  // object owns), so they go by cell, neighbours after one another, for the memory's sake.
  for (int x : live_by_cell()) search(x, true);
  for (;;) {
    // The front entry: its owner unchanged (else the owner queued a newer one) and its partner
    // unchanged (else the owner's best is searched again, now among fewer pairs).
    while (!queue_.empty()) {
      const PairEntry front = queue_.front();
      const Object& owner = objects_[static_cast<std::size_t>(front.owner)];
      const int owner_version = front.owner == front.i ? front.vi : front.vj;
      const bool owner_current = owner.alive && owner.version == owner_version;
      if (owner_current && valid(front)) break;
      std::pop_heap(queue_.begin(), queue_.end(), WorseByDist{});
      queue_.pop_back();
      if (owner_current) renew(front.owner);
    }
    while (!nan_dist_.empty() && !valid(nan_dist_.front())) {
      std::pop_heap(nan_dist_.begin(), nan_dist_.end(), WorseByOrder{});
      nan_dist_.pop_back();
    }
    if (queue_.empty() && nan_dist_.empty()) break;  // no pair chosen: nothing to merge
    const float lowest = -std::numeric_limits<float>::infinity();
    const float r1 = queue_.empty() ? lowest : queue_.front().rate();
    const float rn = nan_dist_.empty() ? lowest : nan_dist_.front().rate();
    const float best = std::max(r1, rn);
    const PairEntry* win = nullptr;
    if (best == 0.0f) {
      // Only queued with a negative threshold: the scan starts from distance 1000.0, which
      // every queued rate-0 pair beats (and a NaN distance never does).
      if (r1 == 0.0f) win = &queue_.front();
    } else if (rn < best) {
      win = &queue_.front();
    } else if (r1 < best) {
      win = &nan_dist_.front();
    } else {
      // Both kinds hold the best rate: the NaN pair wins only if no finite-distance pair of
      // that rate comes before it in scan order.
      const PairEntry& n = nan_dist_.front();
      win = finite_pair_before(n, best) ? &queue_.front() : &n;
    }
    if (win == nullptr || !(best > merge_rate_)) break;
    const int a = win->i, b = win->j;
    merge(a, b);
    search(a, true);
  }
  std::vector<int> live;
  for (std::size_t id = 0; id < objects_.size(); ++id)
    if (objects_[id].alive) live.push_back(static_cast<int>(id));
  return live;
}

}  // namespace
}  // namespace identification

void OBJE_STA_COM(const float& merge_rate, const float& radius, int& nobj, const int& nsta,
                  StationTable& sta) {
  if (nsta <= 0) {
    nobj = 0;
    return;
  }
  identification::Identification ident(merge_rate, radius, nsta, sta);
  const std::vector<int> live = ident.merge_all();
  nobj = static_cast<int>(live.size());

  // Numbering by size: the selection run on the sizes alone; holder[k - 1] is the object that
  // ends up with number k. Same numbers as exchanging them in the table, since each object's
  // rows all carry one number.
  std::vector<int> sizes(live.size()), holder = live;
  for (std::size_t k = 0; k < live.size(); ++k) sizes[k] = ident.object(live[k]).size();
  select_by_size(sizes, holder);

  // Regrouping: object k's rows in merge order, objects in number order.
  StationTable work(nsta);
  for (int r = 1; r <= nsta; ++r) work.copy_row(r, sta, r);
  int row = 0;
  for (int k = 1; k <= nobj; ++k) {
    for (int r0 : ident.rows_of(ident.object(holder[static_cast<std::size_t>(k - 1)]))) {
      ++row;
      sta.copy_row(row, work, r0 + 1);
      sta.object_no(row) = static_cast<float>(k);
    }
  }
}

}  // namespace rainobj
