// The objects that can have a positive rate with a given object, through the stations' grid.
//
// Invariant: a hit of x's ellipse lies within x's reach, a hit of a round object's ellipse
// within the round reach, so every object with a positive rate with x has a station within
// max(reach of x, round reach) of a station of x, or is of longer reach with a reach-widened
// box that meets x's box, or is searched exhaustively; candidates_of returns all of those, each
// once, and the cells' occupancy lists only ever lead to live objects once visited.
#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

#include "identification/identification_state.h"

namespace rainobj::identification {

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

// Adds object id to out unless this candidate search has added it already.
void Identification::add_candidate(int id, std::vector<int>& out) {
  int& m = object_mark_[static_cast<std::size_t>(id)];
  if (m == stamp_) return;
  m = stamp_;
  out.push_back(id);
}

// Adds the live objects with a station in cell c.
void Identification::add_occupants(int c, std::vector<int>& out) {
  if (!occupied(c)) return;
  for (const OccupancyEntry& e : occupants(c)) add_candidate(e.object, out);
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
  if (ox.wild || all_pairs_) {
    for (std::size_t id = 0; id < objects_.size(); ++id)
      if (objects_[id].alive) add_candidate(static_cast<int>(id), out);
    return;
  }
  const int k = grid_.cells_within(std::max(ox.reach, round_reach_));
  const int unique_cells = mark_cells_of(ox);
  if (!add_cells_of_box(ox, k, unique_cells, out)) add_cells_near_border(ox, k, out);
  add_long_meeting(x, out);
  add_wild(out);
}

// Marks the cells of x's stations with the search's stamp; returns how many there are.
int Identification::mark_cells_of(const Object& ox) {
  int unique_cells = 0;
  for (const KeyedStation& ks : cells_of(ox)) {
    int& m = cell_mark_[static_cast<std::size_t>(ks.key)];
    if (m != stamp_) ++unique_cells;
    m = stamp_;
  }
  return unique_cells;
}

// Every cell within k of a cell of x lies within k of the box of x's cells: when that box,
// widened by k, has no more cells than widening each of x's cells would visit, its occupants
// are added and the result is true; false when the box was left alone.
bool Identification::add_cells_of_box(const Object& ox, int k, int unique_cells,
                                      std::vector<int>& out) {
  if (ox.indexed == 0) return false;
  const int nx = grid_.nx(), ny = grid_.ny();
  const int c_lo = grid_.cell_of(static_cast<float>(ox.min_x), static_cast<float>(ox.min_y));
  const int c_hi = grid_.cell_of(static_cast<float>(ox.max_x), static_cast<float>(ox.max_y));
  const int bx0 = std::max(c_lo % nx - k, 0), bx1 = std::min(c_hi % nx + k, nx - 1);
  const int by0 = std::max(c_lo / nx - k, 0), by1 = std::min(c_hi / nx + k, ny - 1);
  const double box = static_cast<double>(bx1 - bx0 + 1) * static_cast<double>(by1 - by0 + 1);
  const double widened = static_cast<double>(unique_cells) * (2.0 * k + 1.0) * (2.0 * k + 1.0);
  if (box > widened) return false;
  for (int ey = by0; ey <= by1; ++ey)
    for (int ex = bx0; ex <= bx1; ++ex) add_occupants(grid_.key(ex, ey), out);
  return true;
}

// The cells within k of a set of cells are the set itself plus the cells within k of its
// border cells (those with a neighbour outside the set), so only the border is widened. Needs
// x's cells marked (mark_cells_of).
void Identification::add_cells_near_border(const Object& ox, int k, std::vector<int>& out) {
  const int nx = grid_.nx();
  int last = -1;
  for (const KeyedStation& ks : cells_of(ox)) {
    if (ks.key == last) continue;
    last = ks.key;
    add_occupants(ks.key, out);
    const int cx = ks.key % nx, cy = ks.key / nx;
    if (!on_border(cx, cy)) continue;
    const CellRange cr = grid_.around_cell(cx, cy, k);
    for (int ey = cr.y0; ey <= cr.y1; ++ey) {
      for (int ex = cr.x0; ex <= cr.x1; ++ex) {
        const std::size_t c = static_cast<std::size_t>(grid_.key(ex, ey));
        if (!occupied(static_cast<int>(c)) || cell_mark_[c] == stamp_ || cell_seen_[c] == stamp_)
          continue;
        cell_seen_[c] = stamp_;
        add_occupants(static_cast<int>(c), out);
      }
    }
  }
}

// Whether the marked cell (cx, cy) has a neighbour in the grid that is not marked (x's cells
// all hold a station, so an empty neighbour is not one of them).
bool Identification::on_border(int cx, int cy) const {
  const int nx = grid_.nx(), ny = grid_.ny();
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      const int ex = cx + dx, ey = cy + dy;
      if (ex < 0 || ey < 0 || ex >= nx || ey >= ny) continue;
      const int e = grid_.key(ex, ey);
      if (!occupied(e) || cell_mark_[static_cast<std::size_t>(e)] != stamp_) return true;
    }
  }
  return false;
}

// The objects of longer reach whose reach-widened box meets the box of x's indexed stations.
void Identification::add_long_meeting(int x, std::vector<int>& out) {
  const Object& ox = objects_[static_cast<std::size_t>(x)];
  if (ox.indexed == 0) return;
  long_.each_meeting(ox.min_x, ox.max_x, ox.min_y, ox.max_y, [&](const LongReach& o) {
    if (o.id == x) return;
    const double gx = std::max({0.0, o.min_x - ox.max_x, ox.min_x - o.max_x});
    const double gy = std::max({0.0, o.min_y - ox.max_y, ox.min_y - o.max_y});
    if (gx <= o.r && gy <= o.r && gx * gx + gy * gy <= o.rr) add_candidate(o.id, out);
  });
}

// Every object searched exhaustively; the list drops those merged away or no longer wild.
void Identification::add_wild(std::vector<int>& out) {
  std::size_t keep = 0;
  for (std::size_t t = 0; t < wild_ids_.size(); ++t) {
    const int id = wild_ids_[t];
    Object& o = objects_[static_cast<std::size_t>(id)];
    if (!o.alive || !o.wild) {
      o.in_wild_list = false;
      continue;
    }
    wild_ids_[keep++] = id;
    add_candidate(id, out);
  }
  wild_ids_.resize(keep);
}

}  // namespace rainobj::identification
