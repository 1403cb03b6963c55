/*
 * Keeps objects filed by the exact coordinates of their centres, in sites chained per grid cell,
 * so that a search can walk outwards ring by ring. insert finds or creates the cell, then the
 * site, then the object's place among the members; remove undoes this through site_of_ and
 * recycles emptied sites. reset must come first, since it sets the cell geometry and sizes the
 * tables. A search takes sites from append_ring_sites, stops at last_ring and uses ring_bound to
 * tell which candidates are already settled.
 */
#include "identification/centre_index.h"

#include <algorithm>
#include <limits>

#include "geometry/margins.h"
#include "identification/station_grid.h"

namespace rainobj {

namespace {
// Cells; covers the rounding of a centre's cell column or row.
constexpr double kCellAssignmentMargin = 0.001;
}  // namespace

void CentreIndex::reset(double x0, double y0, double h, std::size_t objects, int columns,
                        int rows) {
  x0_ = x0;
  y0_ = y0;
  h_ = h;
  // The length must stay a power of two, because probing wraps with a mask of size - 1.
  slots_.assign(64, {0, 0, -1});
  hashed_ = 0;
  array_columns_ = columns;
  array_rows_ = rows;
  heads_.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), -1);
  // The extents start inverted, so the first cell added sets all four.
  min_cx_ = min_cy_ = std::numeric_limits<std::int64_t>::max();
  max_cx_ = max_cy_ = std::numeric_limits<std::int64_t>::min();
  sites_.clear();
  free_.clear();
  site_of_.assign(objects, -1);
  placed_ = 0;
}

int CentreIndex::occupied_cells() const {
  return static_cast<int>(
      std::count_if(heads_.begin(), heads_.end(), [](int h) { return h >= 0; }));
}

void CentreIndex::insert(int id, float lon, float lat) {
  if (!CellGrid::indexable(lon, lat)) return;
  const int cell = find_or_add(column_of(lon), row_of(lat));
  // Taken only after find_or_add, which can grow heads_ and would leave an earlier reference
  // dangling.
  int& head = heads_[static_cast<std::size_t>(cell)];
  int s = head;
  while (s >= 0) {
    const Site& site = sites_[static_cast<std::size_t>(s)];
    if (site.lon == lon && site.lat == lat) break;
    s = site.next;
  }
  if (s < 0) {
    if (free_.empty()) {
      s = static_cast<int>(sites_.size());
      sites_.emplace_back();
    } else {
      s = free_.back();
      free_.pop_back();
    }
    Site& site = sites_[static_cast<std::size_t>(s)];
    site.lon = lon;
    site.lat = lat;
    site.cell = cell;
    site.next = head;
    head = s;
  }
  Site& site = sites_[static_cast<std::size_t>(s)];
  const int k = site.at_or_after(id);
  // An object returning to its old centre revives its own entry: with members {2, ~5, 9}, id 5
  // finds place 1 and overwrites it, with nothing shifted.
  if (k < site.members.size() && site.members[static_cast<std::size_t>(k)] == ~id)
    site.members[static_cast<std::size_t>(k)] = id;
  else
    site.members.insert_at(k, id);
  ++site.live;
  site_of_[static_cast<std::size_t>(id)] = s;
  ++placed_;
}

void CentreIndex::remove(int id) {
  int& s = site_of_[static_cast<std::size_t>(id)];
  if (s < 0) return;
  Site& site = sites_[static_cast<std::size_t>(s)];
  site.members[static_cast<std::size_t>(site.at_or_after(id))] = ~id;
  --site.live;
  // With 3 live members the list is compacted once it holds more than 14 entries, so short lists
  // are not rewritten at each removal.
  if (site.members.size() > 2 * site.live + 8) site.members.drop_negative();
  if (site.live == 0) {
    // insert reuses a freed site without clearing its members, so they are emptied here.
    site.members.clear();
    int* link = &heads_[static_cast<std::size_t>(site.cell)];
    while (*link != s) link = &sites_[static_cast<std::size_t>(*link)].next;
    *link = site.next;
    free_.push_back(s);
  }
  // s refers to the entry in site_of_, so it is reset only after its value has gone to free_.
  s = -1;
  --placed_;
}

// Removals do not shrink the extents, so the outer rings may turn out empty.
std::int64_t CentreIndex::last_ring(std::int64_t cx, std::int64_t cy) const {
  return std::max({cx - min_cx_, max_cx_ - cx, cy - min_cy_, max_cy_ - cy});
}

void CentreIndex::append_ring_sites(std::int64_t cx, std::int64_t cy, std::int64_t k,
                                    std::vector<int>& out) const {
  for (std::int64_t ey = std::max(cy - k, min_cy_); ey <= std::min(cy + k, max_cy_); ++ey) {
    const bool edge_row = ey == cy - k || ey == cy + k;
    for (std::int64_t ex = std::max(cx - k, min_cx_); ex <= std::min(cx + k, max_cx_); ++ex) {
      if (!edge_row && ex != cx - k && ex != cx + k) {
        // With cx = 5 and k = 3, column 3 jumps to 7 and the loop's increment then lands on 8, the
        // ring's far side.
        ex = std::max(ex, cx + k - 1);  // the inside of the ring was visited before
        continue;
      }
      for (int s = first_site(ex, ey); s >= 0; s = site(s).next) out.push_back(s);
    }
  }
}

// A centre may lie on its cell's edge, so beyond ring k only k whole cells are certain: for h = 2
// and k = 3, 5.998 before the float margin.
double CentreIndex::ring_bound(std::int64_t k) const {
  // A thousandth of a cell for the rounding of the cell assignment, and the float distance's.
  return k == 0 ? 0.0 : (k - kCellAssignmentMargin) * h_ * (1.0 - kFloatDistanceMargin);
}

int CentreIndex::find_or_add(std::int64_t cx, std::int64_t cy) {
  min_cx_ = std::min(min_cx_, cx);
  max_cx_ = std::max(max_cx_, cx);
  min_cy_ = std::min(min_cy_, cy);
  max_cy_ = std::max(max_cy_, cy);
  const int known = find(cx, cy);
  if (known >= 0) return known;
  // The 32nd hashed cell doubles the 64 slots. Staying at most half full guarantees the empty slot
  // at which find and place stop.
  if (2 * (++hashed_ + 1) > slots_.size()) {
    std::vector<CellSlot> old(2 * slots_.size(), {0, 0, -1});
    old.swap(slots_);
    for (const CellSlot& slot : old)
      if (slot.cell >= 0) place(slot);
  }
  const int cell = static_cast<int>(heads_.size());
  heads_.push_back(-1);
  place({cx, cy, cell});
  return cell;
}

// The cell must not be in the table yet, as no check is made for a duplicate.
void CentreIndex::place(const CellSlot& slot) {
  std::size_t i = slot_of(slot.cx, slot.cy);
  while (slots_[i].cell >= 0) i = (i + 1) & (slots_.size() - 1);
  slots_[i] = slot;
}

}  // namespace rainobj
