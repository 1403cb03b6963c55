// The objects that can have a positive rate with a given object, through the stations' grid.
//
// Invariant: a hit of x's ellipse lies within x's reach, a hit of a round object's ellipse
// within the round reach, so every object with a positive rate with x has a station within
// max(reach of x, round reach) of a station of x, or is of longer reach with a reach-widened
// box that meets x's box, or is searched exhaustively; candidates_of returns all of those, each
// once, and the cells' occupancy lists only ever lead to live objects once visited.
#include "identification/identification_state.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <span>
#include <vector>

namespace rainobj::identification {

namespace {

// objects_near counts the occupants of at most this many cells, within this many cells of the
// object's box (a round object's neighbours lie within two): beyond, not cheaply known.
constexpr int kNearCellsWithin = 4;
constexpr long kNearCellsCounted = 81;

}  // namespace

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

}  // namespace rainobj::identification
