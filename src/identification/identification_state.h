// The state of one identification, shared by the files that carry out its jobs: merging (the
// objects at the start, the merge rounds, each merge), pair_rates (RATE_NEAR on cached shapes),
// candidates (the objects that can have a positive rate with one object) and object_search (the
// best pair each object owns, kept and queued).
//
// Invariant: an object's rows, points, cells, sums, centre and box are those of its current
// stations at every moment; its ellipse, reach, extent, wild and long_reach are those of its
// current stations whenever `shaped` holds (a merged object is unshaped until a rate or a search
// needs its shape). state_ holds each object's version while it lives and -1 after, so an entry
// that records both versions is current exactly while neither object has changed. merged_into_
// leads from every object to the live object that holds its stations.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "common/part_runner.h"
#include "common/station_table.h"
#include "geometry/margins.h"
#include "geometry/proximity.h"
#include "identification/centre_index.h"
#include "identification/long_index.h"
#include "identification/object_stations.h"
#include "identification/pair_queue.h"
#include "identification/station_cells.h"
#include "identification/station_grid.h"

namespace rainobj::identification {

// Set on a thread while it runs searches at once with others: their counts do not go in parts
// of their own (the pool is busy with the searches).
inline thread_local bool searching_at_once = false;

struct Object {
  // Read for every candidate pair: kept together at the front.
  bool alive = true;
  bool wild = false;   // searched exhaustively: reach not finite, or an unindexed station
  bool inert = false;  // a non-finite coordinate: never in a pair of positive rate
  bool shaped = true;  // ellipse, reach, wild and long_reach are those of the current stations
  bool long_reach = false;
  bool in_wild_list = false;
  bool rings_failed = false;    // its last search took every candidate: no rate 1.0 in the rings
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
  // Started once the object holds two stations; a single station is read from the station
  // arrays instead (see Identification::rows_of and friends), and a pointer costs a single
  // station far less than the lists themselves.
  ObjectStations stations;
  int size() const { return count; }
};

struct OccupancyEntry {
  int object;
};

// What one search works with beside the shared state: the one of the merge rounds, or one of each
// thread while the first searches run at once.
struct SearchScratch {
  std::vector<Pending> pending;        // candidates waiting
  std::vector<int> crowded_sites;      // sites whose removed members the search walked over
  std::vector<int> ring_sites;         // sites of the ring being visited
  std::vector<PairEntry> found;        // evaluated pairs
  std::vector<PairEntry> below_whole;  // pairs known to be below 1.0, rates not counted
  std::vector<int> candidates;
  // The objects the search offered: in the merge rounds the stamp of the last search that offered
  // each object, beside its changed_at (one load brings both); in a search at once with others a
  // small table of its own, so that a thread's marks do not take an array of every object.
  int* offered = nullptr;
  std::size_t offered_stride = 0;
  int stamp = 0;
  bool was_offered(int y) const {
    if (offered != nullptr) return offered[static_cast<std::size_t>(y) * offered_stride] == stamp;
    if (offered_table.empty()) return false;
    for (std::size_t k = offered_slot(y);; k = (k + 1) & (kOfferedSlots - 1)) {
      if (offered_table[k].stamp != stamp) return false;
      if (offered_table[k].object == y) return true;
    }
  }
  // False when the table is full (the search then gives up).
  bool mark_offered(int y) {
    if (offered != nullptr) {
      offered[static_cast<std::size_t>(y) * offered_stride] = stamp;
      return true;
    }
    if (offered_table.empty()) offered_table.assign(kOfferedSlots, {});
    std::size_t k = offered_slot(y);
    for (; offered_table[k].stamp == stamp; k = (k + 1) & (kOfferedSlots - 1))
      if (offered_table[k].object == y) return true;
    if (2 * ++offered_count > kOfferedSlots) return false;
    offered_table[k] = {y, stamp};
    return true;
  }
  void start_offers() {
    ++stamp;
    offered_count = 0;
  }
  struct OfferedSlot {
    int object = 0;
    int stamp = 0;
  };
  static constexpr std::size_t kOfferedSlots = 4096;
  static std::size_t offered_slot(int y) {
    return (static_cast<std::size_t>(static_cast<unsigned>(y)) * 0x9E3779B1u >> 7) &
           (kOfferedSlots - 1);
  }
  std::vector<OfferedSlot> offered_table;
  std::size_t offered_count = 0;
  // A search that runs at once with others leaves the queues alone (its entries wait here) and
  // gives up (`gave_up`) where it would change what the others read: taking every candidate marks
  // cells and objects, and shaping an object lists it.
  bool at_once = false;
  bool gave_up = false;
  PairEntry* queued = nullptr;  // room for one entry per search
  std::size_t queued_count = 0;
  std::vector<PairEntry>* nan_queued = nullptr;
};

class Identification {
 public:
  Identification(const float& merge_rate, const float& radius, int nsta, const StationTable& sta,
                 PartRunner* parts = nullptr);
  // Runs the merge rounds; returns the live objects in scan order.
  std::vector<int> merge_all();
  const Object& object(int id) const { return objects_[static_cast<std::size_t>(id)]; }
  std::span<const int> rows_of(const Object& o) const {
    if (o.count > 1) return o.stations.rows();
    return {ids_.data() + o.id, 1};
  }

 private:
  // A member declared inline here is defined in the one file that calls it, so that the
  // compiler can fold the steps of a hot loop into their caller; the others are called across
  // the files.
  std::span<const float> points_of(const Object& o) const {
    if (o.count > 1) return o.stations.points();
    return {xy_.data() + 2 * static_cast<std::size_t>(o.id), 2};
  }
  std::span<const KeyedStation> cells_of(const Object& o) const {
    if (o.count > 1) return o.stations.cells();
    return {single_cells_.data() + o.id, static_cast<std::size_t>(o.indexed)};
  }
  void set_shape(Object& o);
  inline void note_reach(Object& o);
  void drop_long(int id) { long_.drop(id); }
  void candidates_of(int x, std::vector<int>& out);
  // The steps of candidates_of: each adds objects to `out` once per candidate search (stamp_).
  inline void add_candidate(int id, std::vector<int>& out);
  inline void add_occupants(int c, std::vector<int>& out);
  inline int mark_cells_of(const Object& ox);
  inline bool add_cells_of_box(const Object& ox, int k, int unique_cells, std::vector<int>& out);
  inline void add_cells_near_border(const Object& ox, int k, std::vector<int>& out);
  inline bool on_border(int cx, int cy) const;
  inline void add_long_meeting(int x, std::vector<int>& out);
  inline void add_wild(std::vector<int>& out);
  float pair_rate(int a, int b);
  inline float near_plain(const Object& own, const Object& other) const;
  inline float near_first_hit(const Object& own, const Object& other, bool stop_at_miss = false,
                              long miss_budget = std::numeric_limits<long>::max());
  float near_above(const Object& own, const Object& other, float floor);
  float pair_rate_above(int a, int b, float floor);
  float near_in_parts(const Object& own, const Object& other,
                      long miss_budget = std::numeric_limits<long>::max());
  inline int stations_examined(const Object& own, const Object& other) const;
  int pair_whole(int a, int b);
  // A PairEntry or a KeptPair whose objects still have the versions it records.
  template <class Entry>
  bool valid(const Entry& e) const {
    return state_[static_cast<std::size_t>(e.i)] == e.vi &&
           state_[static_cast<std::size_t>(e.j)] == e.vj;
  }
  void build_centres();
  std::vector<int> live_by_cell() const;
  struct LiveCentre {
    int id;
    int cell;  // of the stations' grid; grid_.cells() when the centre is outside the index
    float lon, lat;
  };
  std::vector<LiveCentre> live_centres_by_cell() const;
  void search(int x, bool after_change) { search_with(x, after_change, round_scratch_); }
  void search_with(int x, bool after_change, SearchScratch& w);
  void first_searches();
  // The steps of a search (see search) and what they share.
  struct Search {
    SearchScratch& w;
    int x;
    int changed_at;         // merge round that last changed x (0: none has)
    bool after_change;      // right after x changed: its pairs of NaN distance are queued too
    int found_whole = 0;    // pairs of rate 1.0 found
    int wanted = 1;         // of them, before the search stops
    int queued = 0;         // candidates queued so far
    int too_far = 0;        // candidates left out as certainly of rate 0.0
    bool done = false;      // the wanted pairs of rate 1.0 were found
    bool complete = false;  // the rings held every centre
  };
  static constexpr double kEverything = std::numeric_limits<double>::infinity();
  inline bool fresh(const Search& s, int y) const;
  inline bool offer(Search& s, int y, int site, int member);
  inline void offer_site_from(Search& s, int site, int k);
  inline void offer_site(Search& s, int site);
  inline void evaluate_below(Search& s, double bound);
  inline void offer_wild(Search& s);
  inline bool shape_if_sparse(int x);
  inline int rings_to_visit(const Object& ox, int near) const;
  inline int offer_ring(Search& s, std::int64_t cx, std::int64_t cy, int k);
  inline void walk_rings(Search& s, int near);
  inline void offer_every_candidate(Search& s, int near);
  inline void keep_found(Search& s);
  // Whether an evaluated pair is kept: a positive rate, or with a negative threshold any pair
  // nearer than the scan's starting distance.
  bool counts(const PairEntry& e) const {
    return e.rate() > 0.0f || (all_pairs_ && e.dist() < kScanStartDistance);
  }
  inline void queue_next_kept(int x, SearchScratch* at_once = nullptr);
  inline int objects_near(int x);
  void renew(int x);
  bool finite_pair_before(const PairEntry& n, float rate);
  // The steps of a merge round (see merge_all).
  inline void drop_stale_fronts();
  inline const PairEntry* pair_to_merge();
  void merge(int a, int b);
  // The steps of merge.
  inline void take_stations(Object& oa, const Object& ob);
  inline void own_stations(Object& o, std::size_t n_rows, std::size_t n_cells);
  static inline void widen_box(Object& oa, const Object& ob);
  inline void retire(int a, int b);
  inline void mark_changed(Object& oa);
  inline void move_centre(int a, int b);
  // The steps of the constructor.
  void read_coordinates(const StationTable& sta);
  void build_station_grid();
  void place_single_stations();
  // The shape every single station with finite coordinates has.
  struct SingleShape {
    ObjectEllipse ellipse;
    double reach = 0.0;
    EllipseExtent extent;
  };
  inline void place_single_station(int r, const SingleShape& single, bool inert_allowed);
  inline void index_single_station(Object& o, float x, float y);
  void prepare_searches();

  PartRunner* parts_;  // null: one thread
  bool in_parts_;      // parts_ has threads beyond the caller's
  bool counts_in_parts() const { return in_parts_ && !searching_at_once; }
  float merge_rate_;
  float radius_;
  float r2_;
  bool all_pairs_;  // a negative threshold makes rate-0 pairs matter: every object a candidate
  int nsta_;
  std::vector<float> lon_, lat_;
  std::vector<float> xy_;                   // lon, lat of every row
  std::vector<int> ids_;                    // 0, 1, 2, ...: the rows of each single station
  std::vector<KeyedStation> single_cells_;  // cell of every indexed row
  double box_[4] = {0.0, 0.0, 0.0, 0.0};    // rectangle of both grids: min x, max x, min y, max y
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
  inline std::span<const OccupancyEntry> occupants(int c);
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
  // The objects live and not inert at the last build of centres_, in identity order (some may
  // have been merged away since).
  std::vector<int> live_ids_;
  // The best finite-or-infinite-distance pair each object owns, at the time it was found:
  // WorseByDist, one entry per search. Every live object's current best is bounded by one of
  // its entries, so the first entry that is still exact is the best of all pairs.
  PairHeap queue_;
  // Pairs of positive rate and NaN distance, WorseByOrder, each pushed once by its owner.
  std::vector<PairEntry> nan_dist_;
  SearchScratch round_scratch_;  // of the searches one at a time
  // The best kKept pairs of each object's last search, best first, object after object.
  // Lists only for the objects that search (not the inert ones): Object::kept is the place.
  std::vector<KeptPair> kept_;
  std::vector<KeptPairs> kept_state_;
  KeptPair* kept_list(int x) {
    return kept_.data() +
           static_cast<std::size_t>(objects_[static_cast<std::size_t>(x)].kept) * kKept;
  }
  KeptPairs& kept_state(int x) {
    return kept_state_[static_cast<std::size_t>(objects_[static_cast<std::size_t>(x)].kept)];
  }
  // Stamps for de-duplication without clearing.
  std::vector<int> object_mark_, cell_mark_, cell_seen_;
  int stamp_ = 0;
  std::vector<int> occupant_mark_;
  int occupant_stamp_ = 0;
};

// True when no station of one object lies within either object's reach, or its extent along x
// or y, of a station of the other: every station that can hit is inside its object's box, so
// the rate is 0.0.
inline bool far_apart(const Object& a, const Object& b) {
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

}  // namespace rainobj::identification
