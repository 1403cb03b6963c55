// The objects at the start, the merge rounds and each merge.
//
// Invariant: at the start every row is an object of its own, shaped as a single station; each
// round merges the pair the literal scan would choose (the highest rate above the threshold,
// then the smallest centre distance, then scan order), so the objects and their rows in merge
// order are the literal ones after every round. A merge moves no rows: object b's rows follow
// a's, and a's running sums continue over b's stations as the scan's sums over a's rows then b's.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "identification/identification_state.h"

namespace rainobj::identification {

namespace {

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

}  // namespace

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
                               const StationTable& sta, PartRunner* parts)
    : parts_(parts),
      in_parts_(parts != nullptr && parts->threads() > 1),
      merge_rate_(merge_rate),
      radius_(radius),
      r2_(radius * radius),
      all_pairs_(merge_rate < 0.0f),
      nsta_(nsta) {
  read_coordinates(sta);
  ObjectEllipse circle;
  circle.s = 1.0f;
  circle.u1 = 0.0f;
  circle.u2 = 1.0f;
  circle.w1 = 1.0f;
  circle.w2 = 0.0f;
  round_reach_ = ellipse_reach(circle, r2_);
  build_station_grid();
  place_single_stations();
  prepare_searches();
  build_centres();
}

// lon_ and lat_: the coordinates of rows 1..nsta.
void Identification::read_coordinates(const StationTable& sta) {
  const std::size_t n = static_cast<std::size_t>(nsta_);
  lon_.resize(n);
  lat_.resize(n);
  for (int r = 0; r < nsta_; ++r) {
    lon_[static_cast<std::size_t>(r)] = sta.lon(r + 1);
    lat_[static_cast<std::size_t>(r)] = sta.lat(r + 1);
  }
}

// The stations' grid over the indexable stations, and room in each cell's occupancy for the
// stations it holds (cell_occupancy_[c].start; counts still 0).
void Identification::build_station_grid() {
  const std::size_t n = static_cast<std::size_t>(nsta_);
  std::vector<float> xs, ys;
  for (std::size_t r = 0; r < n; ++r) {
    if (!CellGrid::indexable(lon_[r], lat_[r])) continue;
    xs.push_back(lon_[r]);
    ys.push_back(lat_[r]);
  }
  const double cell = std::isfinite(round_reach_)
                          ? kStationCellOfReach * round_reach_ * (1.0 + kStationCellMargin)
                          : 1.0;
  const double max_cells = kStationCellsPerStation * static_cast<double>(n) + kStationCellsExtra;
  grid_box(std::move(xs), std::move(ys), cell, max_cells, box_);
  grid_ = CellGrid(box_[0], box_[1], box_[2], box_[3], cell, max_cells);
  const std::size_t cells = static_cast<std::size_t>(grid_.cells());
  cell_occupancy_.assign(cells + 1, {});
  occupied_.assign(cells / 64 + 1, 0);
  for (std::size_t r = 0; r < n; ++r) {
    const float x = lon_[r];
    const float y = lat_[r];
    if (CellGrid::indexable(x, y))
      ++cell_occupancy_[static_cast<std::size_t>(grid_.cell_of(x, y)) + 1].start;
  }
  for (std::size_t c = 0; c < cells; ++c) cell_occupancy_[c + 1].start += cell_occupancy_[c].start;
  occupancy_.resize(static_cast<std::size_t>(cell_occupancy_[cells].start));
}

// Every row an object of its own: a station with a non-finite coordinate inert (when that
// cannot change a merge), every other one shaped as a single station and, when indexable, in
// the grid.
void Identification::place_single_stations() {
  const std::size_t n = static_cast<std::size_t>(nsta_);
  xy_.resize(2 * n);
  ids_.resize(n);
  single_cells_.resize(n);
  // Every single station with finite coordinates has the same shape: its covariance is exactly
  // zero wherever it lies.
  const float origin[2] = {0.0f, 0.0f};
  SingleShape single;
  single.ellipse = near_ellipse(radius_, 1, origin);
  single.reach = ellipse_reach(single.ellipse, r2_);
  single.extent = ellipse_extent(single.ellipse, r2_);
  sweep_wild_ = !std::isfinite(single.reach);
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
  for (int r = 0; r < nsta_; ++r) place_single_station(r, single, inert_allowed);
}

// Row r as an object of its own.
void Identification::place_single_station(int r, const SingleShape& single, bool inert_allowed) {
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
    return;
  }
  if (CellGrid::indexable(x, y)) {
    index_single_station(o, x, y);
  } else if (finite) {
    o.unindexed = 1;
  }
  if (finite) {
    o.ellipse = single.ellipse;
    o.reach = single.reach;
    o.extent = single.extent;
    note_reach(o);
  } else {
    set_shape(o);
  }
}

// Single station o at (x, y) in the grid: its cell, its box and its cell's occupancy.
void Identification::index_single_station(Object& o, float x, float y) {
  const int key = grid_.cell_of(x, y);
  single_cells_[static_cast<std::size_t>(o.id)] = {key, o.id, x, y};
  o.indexed = 1;
  o.min_x = o.max_x = x;
  o.min_y = o.max_y = y;
  CellOccupancy& cell = cell_occupancy_[static_cast<std::size_t>(key)];
  occupancy_[static_cast<std::size_t>(cell.start + cell.count++)] = {o.id};
  occupied_[static_cast<std::size_t>(key) >> 6] |= std::uint64_t{1}
                                                   << (static_cast<unsigned>(key) & 63u);
}

// Every object its own live object, a place for the kept pairs of every object that searches,
// and the marks of the searches.
void Identification::prepare_searches() {
  const std::size_t n = static_cast<std::size_t>(nsta_);
  merged_into_.resize(n);
  for (std::size_t k = 0; k < n; ++k) merged_into_[k] = static_cast<int>(k);
  std::size_t searching = 0;
  live_ids_.clear();
  for (Object& o : objects_) {
    if (o.inert) continue;
    o.kept = static_cast<int>(searching++);
    live_ids_.push_back(o.id);
  }
  kept_.resize(searching * kKept);
  kept_state_.assign(searching, {});
  if (n > 0) {
    round_scratch_.offered = &slots_[0].offered;
    round_scratch_.offered_stride = sizeof(SearchSlot) / sizeof(int);
  }
  object_mark_.assign(n, 0);
  occupant_mark_.assign(n, 0);
  cell_mark_.assign(static_cast<std::size_t>(grid_.cells()), 0);
  cell_seen_.assign(static_cast<std::size_t>(grid_.cells()), 0);
}

// Halvings of the centre cells below the size of one object per cell of the stations' box.
constexpr int kFinerCentreCells = 20;
// Degrees; keeps the cell numbers of indexable coordinates far inside 64 bits.
constexpr double kFinestCentreCell = 1.0e-9;
// Below one live object per this many cells of the stations' grid, they are sorted by cell
// rather than counted.
constexpr std::size_t kCellsPerSortedCentre = 16;

// Cells of about one live object each, rebuilt whenever the live objects have halved, so that
// the rings of a search stay short.
void Identification::build_centres() {
  // The live objects are found among those of the last build: the rebuilds together read each
  // object about twice, not once per rebuild.
  std::erase_if(live_ids_, [this](int id) { return state_[static_cast<std::size_t>(id)] < 0; });
  const int count = static_cast<int>(live_ids_.size());
  const double w = box_[1] - box_[0], t = box_[3] - box_[2];
  const double per = static_cast<double>(std::max(count, 1));
  double h = w * t > 0.0 ? std::sqrt(w * t / per) : std::max(w, t) / per;
  if (!(h > 0.0) || !std::isfinite(h)) h = 1.0;
  h = std::max(h, kFinestCentreCell);
  // Finer cells while that still spreads the centres over more cells: a network along a line
  // fills few cells of the area's size.
  // Placed by cell of the stations' grid, so that neighbours' sites lie near each other in
  // memory (the sites' order decides nothing: members are kept in identity order).
  const std::vector<LiveCentre> order = live_centres_by_cell();
  int occupied_before = 0;
  for (int finer = 0;; ++finer) {
    // The box's cells in the array while they are about as many as the objects.
    const double columns = std::floor(w / h) + 1.0, rows = std::floor(t / h) + 1.0;
    const bool array = columns * rows <= 2.0 * per + 16.0;
    centres_.reset(box_[0], box_[2], h, objects_.size(), array ? static_cast<int>(columns) : 0,
                   array ? static_cast<int>(rows) : 0);
    for (const LiveCentre& c : order) centres_.insert(c.id, c.lon, c.lat);
    const int occupied = centres_.occupied_cells();
    if (finer == kFinerCentreCells || 2 * occupied >= count || h < 2.0 * kFinestCentreCell ||
        (finer > 0 && 2 * occupied < 3 * occupied_before))
      break;
    occupied_before = occupied;
    h *= 0.5;
  }
  centres_built_with_ = centres_.placed();
}

void Identification::set_shape(Object& o) {
  o.shaped = true;
  o.ellipse = near_ellipse(radius_, o.size(), points_of(o));
  o.reach = ellipse_reach(o.ellipse, r2_);
  o.extent = ellipse_extent(o.ellipse, r2_);
  note_reach(o);
}

// long_ holds an object only while its long_reach is set: the others need no look there.
void Identification::note_reach(Object& o) {
  const bool was_long = o.long_reach;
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
  } else if (was_long) {
    drop_long(id);
  }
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
  take_stations(oa, ob);
  retire(a, b);
  mark_changed(oa);
  move_centre(a, b);
}

// oa's sums, rows, points, centre, cells and box become those of its stations followed by ob's.
void Identification::take_stations(Object& oa, const Object& ob) {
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
  if (oa.count == 1) own_stations(oa, n_rows, n_cells);
  oa.stations.append(b_rows, b_points, b_cells);
  oa.count = static_cast<int>(n_rows);
  const float count = static_cast<float>(oa.size());
  oa.centre_lon = oa.sum_lon / count;
  oa.centre_lat = oa.sum_lat / count;
  oa.unindexed += ob.unindexed;
  oa.indexed = static_cast<int>(n_cells);
  if (!b_cells.empty()) widen_box(oa, ob);
}

// From its first merge on, a single station o keeps its stations itself, with room for the
// merged ones.
void Identification::own_stations(Object& o, std::size_t n_rows, std::size_t n_cells) {
  const std::size_t a = static_cast<std::size_t>(o.id);
  o.stations.start(o.id, xy_[2 * a], xy_[2 * a + 1], o.indexed > 0 ? &single_cells_[a] : nullptr,
                   2 * n_rows, 2 * n_cells);
}

// oa's box of indexed stations widened by ob's (ob has indexed stations; oa may have none).
void Identification::widen_box(Object& oa, const Object& ob) {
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

// b, merged into a, is gone: its occupancy entries lead to a, its entries are stale, and it
// owns and is owned by nothing.
void Identification::retire(int a, int b) {
  Object& ob = objects_[static_cast<std::size_t>(b)];
  merged_into_[static_cast<std::size_t>(b)] = a;
  ob.alive = false;
  state_[static_cast<std::size_t>(b)] = -1;
  if (ob.long_reach) drop_long(b);
  ob.stations.clear();
  slots_[static_cast<std::size_t>(b)].changed_at = kNever;
}

// a changed: its entries are stale, it owns its pairs with every object that changed before,
// and its shape is computed when a rate or a candidate search first needs it (an object that
// keeps absorbing stations its stations already cover never needs it).
void Identification::mark_changed(Object& oa) {
  const int a = oa.id;
  ++oa.version;
  state_[static_cast<std::size_t>(a)] = oa.version;
  slots_[static_cast<std::size_t>(a)].changed_at = ++clock_;
  oa.shaped = false;
  oa.wild = oa.unindexed > 0;
  if (oa.wild && !oa.in_wild_list) {
    oa.in_wild_list = true;
    wild_ids_.push_back(a);
  }
  if (oa.long_reach) drop_long(a);
  oa.long_reach = false;
  unshaped_.push_back(a);
}

// a's centre moved and b's is gone; the centre index is rebuilt once the live objects have
// halved since it was built.
void Identification::move_centre(int a, int b) {
  const Object& oa = objects_[static_cast<std::size_t>(a)];
  centres_.remove(a);
  centres_.remove(b);
  centres_.insert(a, oa.centre_lon, oa.centre_lat);
  if (centres_built_with_ > 64 && 2 * centres_.placed() < centres_built_with_) build_centres();
}

// The live objects that are not inert, by the cell of their centre in the stations' grid (the
// centres outside the index last), in identity order within a cell.
std::vector<int> Identification::live_by_cell() const {
  const std::vector<LiveCentre> centres = live_centres_by_cell();
  std::vector<int> order(centres.size());
  for (std::size_t k = 0; k < centres.size(); ++k) order[k] = centres[k].id;
  return order;
}

// live_by_cell with the centres, read once in identity order.
std::vector<Identification::LiveCentre> Identification::live_centres_by_cell() const {
  const int cells = grid_.cells();
  std::vector<LiveCentre> live;
  live.reserve(live_ids_.size());
  for (int id : live_ids_) {
    if (state_[static_cast<std::size_t>(id)] < 0) continue;
    const Object& o = objects_[static_cast<std::size_t>(id)];
    const int cell = CellGrid::indexable(o.centre_lon, o.centre_lat)
                         ? grid_.cell_of(o.centre_lon, o.centre_lat)
                         : cells;
    live.push_back({id, cell, o.centre_lon, o.centre_lat});
  }
  const auto before = [](const LiveCentre& a, const LiveCentre& b) {
    return a.cell != b.cell ? a.cell < b.cell : a.id < b.id;
  };
  // Few objects over many cells: a sort costs less than counting over every cell.
  if (live.size() * kCellsPerSortedCentre < static_cast<std::size_t>(cells)) {
    std::sort(live.begin(), live.end(), before);
    return live;
  }
  // A counting sort on the cells: identities come in increasing order, so they stay so within
  // a cell.
  std::vector<int> start(static_cast<std::size_t>(cells) + 2, 0);
  for (const LiveCentre& c : live) ++start[static_cast<std::size_t>(c.cell) + 1];
  for (int c = 0; c <= cells; ++c)
    start[static_cast<std::size_t>(c) + 1] += start[static_cast<std::size_t>(c)];
  std::vector<LiveCentre> order(live.size());
  for (const LiveCentre& c : live)
    order[static_cast<std::size_t>(start[static_cast<std::size_t>(c.cell)]++)] = c;
  return order;
}

namespace {

// Below this many objects the first searches go one after the other.
constexpr std::size_t kFirstSearchesAtOnce = 4096;
// Objects of one part of the first searches, neighbours in cell order.
constexpr std::size_t kFirstSearchesPerPart = 1024;

}  // namespace

// Before any merge no search changes what another finds (each only queues the best pair its
// object owns, and every object is shaped), so they go by cell, neighbours after one another for
// the memory's sake, and with threads in parts at once. The parts' queue entries join the queues
// afterwards, and an object whose search gave up (it would take every candidate) then searches
// alone: the queues hold the same entries however the searches were shared out.
void Identification::first_searches() {
  const std::vector<int> order = live_by_cell();
  if (!in_parts_ || order.size() < kFirstSearchesAtOnce) {
    for (int x : order) search(x, true);
    return;
  }
  struct PartResult {
    std::size_t queued = 0;  // entries at the part's first place in queue_
    std::vector<PairEntry> nan_queued;
    std::vector<int> gave_up;
  };
  const std::size_t parts = (order.size() + kFirstSearchesPerPart - 1) / kFirstSearchesPerPart;
  std::vector<PartResult> results(parts);
  // Each search queues one entry at most: the parts put theirs in queue_ at their objects' places,
  // closed up afterwards.
  PairEntry* const room = queue_.room(order.size());
  // A scratch for each part running, handed on to the next part: about one for each thread.
  std::vector<std::unique_ptr<SearchScratch>> scratch;
  std::vector<SearchScratch*> free_scratch;
  std::mutex free_lock;
  parts_->run(static_cast<int>(parts), [&](int k) {
    SearchScratch* w = nullptr;
    {
      const std::lock_guard<std::mutex> hold(free_lock);
      if (free_scratch.empty()) {
        scratch.push_back(std::make_unique<SearchScratch>());
        free_scratch.push_back(scratch.back().get());
      }
      w = free_scratch.back();
      free_scratch.pop_back();
    }
    struct AtOnce {
      std::mutex& lock;
      std::vector<SearchScratch*>& free;
      SearchScratch* w;
      AtOnce(std::mutex& l, std::vector<SearchScratch*>& f, SearchScratch* s)
          : lock(l), free(f), w(s) {
        searching_at_once = true;
      }
      ~AtOnce() {
        searching_at_once = false;
        const std::lock_guard<std::mutex> hold(lock);
        free.push_back(w);
      }
    } at_once(free_lock, free_scratch, w);
    w->at_once = true;
    PartResult& r = results[static_cast<std::size_t>(k)];
    const std::size_t first = static_cast<std::size_t>(k) * kFirstSearchesPerPart;
    const std::size_t last = std::min(order.size(), first + kFirstSearchesPerPart);
    w->queued = room + first;
    w->queued_count = 0;
    w->nan_queued = &r.nan_queued;
    for (std::size_t i = first; i < last; ++i) {
      search_with(order[i], true, *w);
      if (w->gave_up) r.gave_up.push_back(order[i]);
    }
    r.queued = w->queued_count;
  });
  for (const std::unique_ptr<SearchScratch>& w : scratch)
    for (int site : w->crowded_sites) centres_.compact(site);
  std::size_t queued = 0;
  for (std::size_t k = 0; k < parts; ++k) {
    PartResult& r = results[k];
    const PairEntry* const from = room + k * kFirstSearchesPerPart;
    std::copy(from, from + r.queued, room + queued);
    queued += r.queued;
    nan_dist_.insert(nan_dist_.end(), r.nan_queued.begin(), r.nan_queued.end());
  }
  queue_.heapify(queued);
  std::make_heap(nan_dist_.begin(), nan_dist_.end(), WorseByOrder{});
  for (const PartResult& r : results)
    for (int x : r.gave_up) search(x, true);
}

std::vector<int> Identification::merge_all() {
  first_searches();
  for (;;) {
    drop_stale_fronts();
    const PairEntry* win = pair_to_merge();
    if (win == nullptr) break;
    const int a = win->i, b = win->j;
    merge(a, b);
    search(a, true);
  }
  std::vector<int> live;
  for (std::size_t id = 0; id < objects_.size(); ++id)
    if (objects_[id].alive) live.push_back(static_cast<int>(id));
  return live;
}

// Pops the queues' fronts until each front is current (or the queue is empty); an owner whose
// queued best lost its partner is renewed.
void Identification::drop_stale_fronts() {
  // The front entry: its owner unchanged (else the owner queued a newer one) and its partner
  // unchanged (else the owner's best is searched again, now among fewer pairs).
  while (!queue_.empty()) {
    const PairEntry front = queue_.front();
    if (valid(front)) break;
    // The owner is one of the pair, so its state_ is read anyway: no load of the object.
    const int owner_version = front.owner == front.i ? front.vi : front.vj;
    const bool owner_current = state_[static_cast<std::size_t>(front.owner)] == owner_version;
    queue_.pop();
    if (owner_current) renew(front.owner);
  }
  while (!nan_dist_.empty() && !valid(nan_dist_.front())) {
    std::pop_heap(nan_dist_.begin(), nan_dist_.end(), WorseByOrder{});
    nan_dist_.pop_back();
  }
}

// The pair the scan merges next, from the queues' current fronts: the highest rate, ties as the
// scan breaks them; nullptr when there is none above the threshold.
const PairEntry* Identification::pair_to_merge() {
  if (queue_.empty() && nan_dist_.empty()) return nullptr;  // nothing to merge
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
  if (win == nullptr || !(best > merge_rate_)) return nullptr;
  return win;
}

}  // namespace rainobj::identification
