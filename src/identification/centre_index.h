// Identification's index of the live objects by centre, for visiting them nearest first.
//
// Invariant: every placed object sits in exactly one site, the site of its centre's exact
// coordinates, and a site's members are in identity order (a removed member, kept as ~id until
// they outnumber the others, keeps that order). Objects with the same centre share one site, so
// members of a site are visited in identity order: the scan's order among equal distances. A
// centre in a cell beyond ring k lies farther than ring_bound(k) from any point of the centre
// cell of ring 0, so visiting rings 0, 1, ... and evaluating the candidates nearer than the
// bound visits them nearest first.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "identification/site_members.h"

namespace rainobj {

// The square cells are unbounded: those of a given rectangle sit in an array, any other one that
// is occupied in a hash table, so that cells of about one object each fit networks along a line
// or a coast as well as networks spread over an area.
class CentreIndex {
 public:
  // Members in identity order, a removed one left in its place as ~id (negative) until they
  // outnumber the others, so that an object put back where it was (merged at the same centre)
  // takes its old place. ~ keeps the order of the identities, so the list stays sorted by
  // identity() either way.
  struct Site {
    float lon = 0.0f, lat = 0.0f;
    int cell = 0;
    int next = -1;  // the next site of the cell, -1 after the last
    int live = 0;
    SiteMembers members;
    static int identity(int m) { return m < 0 ? ~m : m; }
    // The first place whose identity is above `id`.
    int after(int id) const {
      return static_cast<int>(std::partition_point(members.begin(), members.end(),
                                                   [id](int m) { return identity(m) <= id; }) -
                              members.begin());
    }
    // The first place whose identity is at least `id`.
    int at_or_after(int id) const {
      return static_cast<int>(std::partition_point(members.begin(), members.end(),
                                                   [id](int m) { return identity(m) < id; }) -
                              members.begin());
    }
  };

  // Cells of side h from the origin (x0, y0), those of columns 0 .. columns - 1 and rows
  // 0 .. rows - 1 in the array; room for identities 0 .. objects - 1.
  void reset(double x0, double y0, double h, std::size_t objects, int columns, int rows);
  double cell_size() const { return h_; }
  // Cell column and row of an indexable coordinate.
  std::int64_t column_of(double x) const {
    return static_cast<std::int64_t>(std::floor((x - x0_) / h_));
  }
  std::int64_t row_of(double y) const {
    return static_cast<std::int64_t>(std::floor((y - y0_) / h_));
  }
  // Every site lies in a cell of these columns and rows.
  std::int64_t min_column() const { return min_cx_; }
  std::int64_t max_column() const { return max_cx_; }
  std::int64_t min_row() const { return min_cy_; }
  std::int64_t max_row() const { return max_cy_; }
  int occupied_cells() const;
  int placed() const { return placed_; }
  // The first site of a cell (the others follow through Site::next); -1 when none.
  int first_site(std::int64_t cx, std::int64_t cy) const {
    const int cell = find(cx, cy);
    return cell < 0 ? -1 : heads_[static_cast<std::size_t>(cell)];
  }
  const Site& site(int s) const { return sites_[static_cast<std::size_t>(s)]; }

  // Places object `id` at its centre; a centre that is not indexable is left out.
  void insert(int id, float lon, float lat);
  // Takes object `id` out, if placed.
  void remove(int id);

  // The last ring around cell (cx, cy) that holds a cell of some site: every site lies within
  // it. (cx, cy) is the cell of a placed centre.
  std::int64_t last_ring(std::int64_t cx, std::int64_t cy) const;
  // Appends the sites of the cells of ring k around (cx, cy): those exactly k columns or k rows
  // away, clipped to the occupied columns and rows.
  void append_ring_sites(std::int64_t cx, std::int64_t cy, std::int64_t k,
                         std::vector<int>& out) const;
  // Every centre in a cell beyond ring k lies farther than this from a centre in ring 0's cell,
  // as a float distance: the margins cover the cell assignment's rounding and the float
  // distance's.
  double ring_bound(std::int64_t k) const;

  void prefetch_site(int s) const { __builtin_prefetch(&sites_[static_cast<std::size_t>(s)]); }
  void prefetch_members(int s) const {
    __builtin_prefetch(sites_[static_cast<std::size_t>(s)].members.begin());
  }
  // Drops the removed members of site s. Only between searches: a search holds places.
  void compact(int s) { sites_[static_cast<std::size_t>(s)].members.drop_negative(); }

 private:
  struct CellSlot {
    std::int64_t cx, cy;
    int cell;  // place in heads_; -1: empty slot
  };
  std::size_t slot_of(std::int64_t cx, std::int64_t cy) const {
    std::uint64_t k =
        static_cast<std::uint64_t>(cx) * 0x9E3779B97F4A7C15ull ^
        (static_cast<std::uint64_t>(cy) + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
    k ^= k >> 29;
    return static_cast<std::size_t>(k) & (slots_.size() - 1);
  }
  int find(std::int64_t cx, std::int64_t cy) const {
    if (cx >= 0 && cy >= 0 && cx < array_columns_ && cy < array_rows_)
      return static_cast<int>(cx + array_columns_ * cy);
    if (hashed_ == 0) return -1;
    for (std::size_t i = slot_of(cx, cy);; i = (i + 1) & (slots_.size() - 1)) {
      const CellSlot& slot = slots_[i];
      if (slot.cell < 0) return -1;
      if (slot.cx == cx && slot.cy == cy) return slot.cell;
    }
  }
  int find_or_add(std::int64_t cx, std::int64_t cy);
  void place(const CellSlot& slot);

  double x0_ = 0.0, y0_ = 0.0, h_ = 1.0;
  int array_columns_ = 0, array_rows_ = 0;
  std::vector<CellSlot> slots_;  // open addressing, a power of two long
  std::size_t hashed_ = 0;       // cells in the hash table
  std::vector<int> heads_;       // first site of each cell: the array's cells, then the others
  std::int64_t min_cx_ = 0, max_cx_ = -1, min_cy_ = 0, max_cy_ = -1;
  std::vector<Site> sites_;
  std::vector<int> free_;
  std::vector<int> site_of_;
  int placed_ = 0;
};

}  // namespace rainobj
