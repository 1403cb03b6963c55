// What the matchers keep about one object for a whole call, and the coverage rate computed
// from it. An object that is still a candidate never changes its stations or their order
// (moves and merges of other objects carry its rows along in order), so its shape and its rate
// with any other candidate stay what they were at entry.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <span>
#include <vector>

#include "common/one_based.h"
#include "common/part_runner.h"
#include "common/station_table.h"
#include "geometry/coverage.h"
#include "geometry/margins.h"
#include "matching/station_tree.h"

namespace rainobj::matching {

// Margins and thresholds of the fast paths. None changes a rate: each only decides how the
// stations are looked up.
// A search distance is widened by geometry's box-gap margin (widened_for_box_gap) before it is
// made into cells, so that no pair is lost to the rounding of the box gaps and cell numbers.
// Coordinates (in cells or degrees) beyond this are too far out for cell numbers: such an
// object is scanned instead.
inline constexpr double kCellCoordinateLimit = 1.0e12;
// Cells of a quarter of the reach: a point's search visits about 9 x 9 of them, few stations
// beyond the reach.
inline constexpr double kCellsPerReach = 0.25;
// Hit counts added in any order or at once equal the sums of adding 1.0f one by one while they
// stay whole numbers below 2^24.
inline constexpr int kExactCountLimit = 1 << 24;
// A group choice puts the fixed object's stations in cells when it has more members than
// kIndexedMembers or more stations than kIndexedFixed, and more than kIndexedMembers stations:
// below that the plain scans cost less than making the cells.
inline constexpr std::size_t kIndexedMembers = 16;
inline constexpr int kIndexedFixed = 256;

// Bounding box of a set of stations; `finite` is false when a coordinate is not finite.
struct Box {
  double min_lon = 0.0, max_lon = 0.0, min_lat = 0.0, max_lat = 0.0;
  bool finite = true;
};

struct ObjectGeometry {
  int n = 0;
  std::vector<float> points;  // 2 x n: lon, lat of each row, in row order
  ObjectEllipse ellipse;      // CH_OB of the points with min_axis = radius
  double reach = 0.0;         // ellipse_reach of the ellipse
  Box box;
};

ObjectGeometry make_geometry(const float& radius, StationRows rows);

// The geometry of every object of a grouped table: entry k for object k. With `parts`, the
// objects are shaped in parts, each on its own (the same values on any thread).
OneBasedVector<ObjectGeometry> side_geometry(const float& radius, int nobj,
                                             const StationTable& table,
                                             const ObjectOffsets& offsets,
                                             PartRunner* parts = nullptr);

// RATE_COVER of the observed object `a` with the forecast object `b`, bit for bit, from their
// kept shapes.
float pair_cover(float r2, const ObjectGeometry& a, const ObjectGeometry& b);

// Calls f(i, j) for every observed object i and forecast object j (1-based) whose coverage rate
// can be positive, each pair once, i ascending and j ascending within each i: the others are
// further apart than both reaches, and pair_cover gives them 0.0 without looking at a station.
// Found through a grid of cells over the forecast objects' reach-widened boxes. With a finite
// r2, an object whose every station has a non-finite coordinate touches nothing: each
// displacement from such a station has a non-finite component, so the ellipse test's sum is
// NaN or infinite and never at most r2.
void each_touching_pair(const OneBasedVector<ObjectGeometry>& ob,
                        const OneBasedVector<ObjectGeometry>& ec, float r2,
                        const std::function<void(int, int)>& f);

// The stations of the fixed object of group_rates by cell, for finding the ones within a
// reach of a point: every station that can hit lies within the reach, so the counts are those
// of the plain scans. Stations with a non-finite coordinate never hit and are left out; those
// too far out for cell numbers are always looked at.
class PointCells {
 public:
  PointCells(std::span<const float> points, const Box& box, double cell) : h_(cell) {
    const std::size_t n = points.size() / 2;
    x0_ = box.min_lon;
    y0_ = box.min_lat;
    // A cell per station at most; a larger cell for an object spread far beyond its reach.
    while (((box.max_lon - box.min_lon) / h_ + 1.0) * ((box.max_lat - box.min_lat) / h_ + 1.0) >
           static_cast<double>(n) + 64.0)
      h_ *= 2.0;
    nx_ = static_cast<int>((box.max_lon - box.min_lon) / h_) + 1;
    ny_ = static_cast<int>((box.max_lat - box.min_lat) / h_) + 1;
    start_.assign(static_cast<std::size_t>(nx_) * static_cast<std::size_t>(ny_) + 1, 0);
    std::vector<int> cell_of(n, -1);
    for (std::size_t k = 0; k < n; ++k) {
      const double x = points[2 * k], y = points[2 * k + 1];
      if (!std::isfinite(x) || !std::isfinite(y)) continue;
      cell_of[k] = column(x) + nx_ * row(y);
      ++start_[static_cast<std::size_t>(cell_of[k]) + 1];
    }
    for (std::size_t c = 1; c < start_.size(); ++c) start_[c] += start_[c - 1];
    members_.resize(static_cast<std::size_t>(start_.back()));
    std::vector<int> next(start_.begin(), start_.end() - 1);
    for (std::size_t k = 0; k < n; ++k)
      if (cell_of[k] >= 0)
        members_[static_cast<std::size_t>(next[static_cast<std::size_t>(cell_of[k])]++)] =
            static_cast<int>(k);
  }
  // Calls f(index) for the stations that can lie within `reach` of (x, y), the point's own
  // cell first, until f is true; returns whether it was.
  template <class F>
  bool any_near(double x, double y, double reach, F&& f) const {
    if (!std::isfinite(x) || !std::isfinite(y)) return false;  // never hits
    const double by = widened_for_box_gap(reach, h_);
    const int cx = column(x), cy = row(y);
    const auto visit = [&](int c) {
      for (int t = start_[static_cast<std::size_t>(c)]; t < start_[static_cast<std::size_t>(c) + 1];
           ++t)
        if (f(members_[static_cast<std::size_t>(t)])) return true;
      return false;
    };
    const int own = cx + nx_ * cy;
    if (visit(own)) return true;
    for (int ey = row(y - by); ey <= row(y + by); ++ey)
      for (int ex = column(x - by); ex <= column(x + by); ++ex)
        if (ex + nx_ * ey != own && visit(ex + nx_ * ey)) return true;
    return false;
  }

  // Bands of whole rows of cells holding about equal numbers of stations: band p is rows
  // [bounds[p], bounds[p + 1]). A station lies in one cell, so in one band.
  std::vector<int> row_bands(int bands) const {
    std::vector<int> bounds = {0};
    const long total = start_.back();
    long before = 0;
    for (int y = 0; y < ny_ && static_cast<int>(bounds.size()) < bands; ++y) {
      before += start_[static_cast<std::size_t>(nx_) * static_cast<std::size_t>(y + 1)] -
                start_[static_cast<std::size_t>(nx_) * static_cast<std::size_t>(y)];
      if (before * bands >= total * static_cast<long>(bounds.size())) bounds.push_back(y + 1);
    }
    if (bounds.back() != ny_) bounds.push_back(ny_);
    return bounds;
  }

  // Calls f(index) for every station of rows [row_lo, row_hi) that any_near would look at.
  template <class F>
  void each_near_in_rows(double x, double y, double reach, int row_lo, int row_hi, F&& f) const {
    if (!std::isfinite(x) || !std::isfinite(y)) return;  // never hits
    const double by = widened_for_box_gap(reach, h_);
    const int y0 = std::max(row(y - by), row_lo), y1 = std::min(row(y + by), row_hi - 1);
    if (y0 > y1) return;
    const int x0 = column(x - by), x1 = column(x + by);
    for (int ey = y0; ey <= y1; ++ey)
      for (int t = start_[static_cast<std::size_t>(x0 + nx_ * ey)];
           t < start_[static_cast<std::size_t>(x1 + nx_ * ey) + 1]; ++t)
        f(members_[static_cast<std::size_t>(t)]);
  }

  // How many stations any_near looks at, at most, for a point that hits none.
  std::size_t count_near(double x, double y, double reach) const {
    if (!std::isfinite(x) || !std::isfinite(y)) return 0;
    const double by = widened_for_box_gap(reach, h_);
    const int x0 = column(x - by), x1 = column(x + by);
    std::size_t count = 0;
    for (int ey = row(y - by); ey <= row(y + by); ++ey)
      count += static_cast<std::size_t>(start_[static_cast<std::size_t>(x1 + nx_ * ey) + 1] -
                                        start_[static_cast<std::size_t>(x0 + nx_ * ey)]);
    return count;
  }

 private:
  // Clamped to the grid: the stations all lie in the box, and a point beyond it meets its edge.
  static int clamp(double v, int n) {
    if (!(v > 0.0)) return 0;
    if (!(v < static_cast<double>(n))) return n - 1;
    return static_cast<int>(v);
  }
  int column(double x) const { return clamp(std::floor((x - x0_) / h_), nx_); }
  int row(double y) const { return clamp(std::floor((y - y0_) / h_), ny_); }
  double h_, x0_ = 0.0, y0_ = 0.0;
  int nx_ = 1, ny_ = 1;
  std::vector<int> start_, members_;
};

struct GroupScratch {
  std::vector<char> hit;
  std::vector<float> points;
  std::vector<char> marks;  // all zero between uses
  std::vector<int> marked;
};

// rates[k - 1] = RATE_COVER of `fixed` with the union of members[0..k - 1] (their rows
// concatenated in this order, one shape for all of them), for k = first + 1..members.size();
// fixed is object_a when fixed_is_a, else object_b. rates must have members.size() entries;
// those before `first` are left as they are.
// The fixed object's hits only grow as members are added (its own ellipse does not change),
// so they are counted once per member; the union's shape changes with every member, so its
// hits are counted afresh for each prefix: with `parts`, the prefixes are parts of their own.
void group_rates(const float& radius, const ObjectGeometry& fixed, bool fixed_is_a,
                 std::span<const ObjectGeometry* const> members, std::size_t first,
                 std::span<float> rates, GroupScratch& scratch, PartRunner* parts = nullptr);

// Calls f(k) for k = 0..count - 1: with `parts` of several threads, in parts of their own
// (f must write only what belongs to its k).
void each_in_parts(std::size_t count, PartRunner* parts, const std::function<void(std::size_t)>& f);

// Whether an object's stations can be put in PointCells and searched within its reach: finite,
// moderate positions and a finite positive reach.
bool cells_usable(const ObjectGeometry& g);

// The stations of each object of a pair that a station of the other lies in the ellipse of
// (indices into its points, in no particular order): a_known / b_known where they were found.
struct PairHits {
  std::vector<int> a, b;
  bool a_known = false, b_known = false;
  // Lists longer than this are not kept (known stays false): the caller's budget left, so that
  // hits beyond it are not listed only to be dropped.
  std::size_t room = static_cast<std::size_t>(-1);
};

// pair_cover(r2, a, b) bit for bit, the stations of the larger object `large` (a when
// large_is_a) looked up in `cells` (PointCells of its points, cells_usable(large)) around the
// stations of the other: each hit lies within the reach of the ellipse that judges it.
// `hit` is scratch. With `tree` (a StationTree of the large object's points, no marks), the
// large object's hits are counted in it instead.
// With `parts` of several threads the counts of large objects are taken in parts. With
// `hits`, the stations counted are kept there as well.
float pair_cover_indexed(float r2, const ObjectGeometry& a, const ObjectGeometry& b,
                         bool large_is_a, const PointCells& cells, std::vector<char>& hit,
                         StationTree* tree = nullptr, PartRunner* parts = nullptr,
                         PairHits* hits = nullptr);

// Whether a StationTree of an object counts exactly: cells_usable, and fewer stations than
// 2^24 (counts added as whole numbers give the sums of adding 1.0f one by one).
bool tree_usable(const ObjectGeometry& g);

// The first of the largest positive group rates that group_rates would give, as
// {rate, index of the group's last member}, {0, -1} when none is positive. rates (one entry per
// member) holds the rates known so far: entries before `first` are kept, NaN for one not
// counted; the others are reset and counted only as far as the choice needs them. first_rate
// is the pairwise rate of fixed with members[0]: the union of one member is that member.
// With `help`, a small fixed object finds its hits in the cells of large members, and the
// shapes of unions of up to kKeptUnion members are kept by their members' identities.
struct GroupBest {
  float rate = 0.0f;
  int last = -1;
};
inline constexpr std::size_t kKeptUnion = 4;
// The trees (no marks, left without marks) stand for the cells where both are given.
struct UnionHelp {
  std::span<const int> ids;                        // identity of each member
  std::function<const PointCells*(int id)> cells;  // null when a member has none
  std::map<std::vector<int>, ObjectEllipse>* shapes = nullptr;
  std::function<StationTree*(int id)> trees;  // of members; null: none
  StationTree* fixed_tree = nullptr;          // of the fixed object
  PartRunner* parts = nullptr;                // threads for the counts; null: one
  // Per member, the fixed stations it hits (PairHits of the pair), null where not known: when
  // every member's are known, the fixed object's hits are their union, and nothing is counted.
  std::span<const std::vector<int>* const> fixed_hits;
  // PointCells of the fixed object as group_best would make them, or null.
  const PointCells* fixed_cells = nullptr;
};
GroupBest group_best(const float& radius, const ObjectGeometry& fixed, bool fixed_is_a,
                     std::span<const ObjectGeometry* const> members, float first_rate,
                     std::size_t first, std::vector<float>& rates, GroupScratch& scratch,
                     const UnionHelp* help = nullptr);

}  // namespace rainobj::matching
