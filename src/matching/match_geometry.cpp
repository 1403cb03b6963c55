#include "matching/match_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace rainobj::matching {
namespace {

// Loops of at least this many points are worth parts.
constexpr std::size_t kPartedPoints = 256;
// Parts per thread, so that uneven parts still keep every thread busy.
constexpr int kPartsPerThread = 4;

bool worth_parts(PartRunner* parts, std::size_t points, std::size_t most_count) {
  return parts != nullptr && parts->threads() > 1 && points >= kPartedPoints &&
         most_count < static_cast<std::size_t>(kExactCountLimit);
}

Box box_of(std::span<const float> points) {
  Box b;
  if (points.empty()) return b;
  b.min_lon = b.max_lon = points[0];
  b.min_lat = b.max_lat = points[1];
  for (std::size_t k = 0; k + 1 < points.size(); k += 2) {
    const double lon = points[k];
    const double lat = points[k + 1];
    if (!std::isfinite(lon) || !std::isfinite(lat)) b.finite = false;
    b.min_lon = std::min(b.min_lon, lon);
    b.max_lon = std::max(b.max_lon, lon);
    b.min_lat = std::min(b.min_lat, lat);
    b.max_lat = std::max(b.max_lat, lat);
  }
  return b;
}

double gap(double lo_a, double hi_a, double lo_b, double hi_b) {
  return std::max({0.0, lo_a - hi_b, lo_b - hi_a});
}

// Least distance between any station of one box and any of the other; 0 when unknown.
double box_distance(const Box& a, const Box& b) {
  if (!a.finite || !b.finite) return 0.0;
  const double gx = gap(a.min_lon, a.max_lon, b.min_lon, b.max_lon);
  const double gy = gap(a.min_lat, a.max_lat, b.min_lat, b.max_lat);
  return std::sqrt(gx * gx + gy * gy);
}

double point_box_distance(float lon, float lat, const Box& b) {
  if (!b.finite || !std::isfinite(lon) || !std::isfinite(lat)) return 0.0;
  const double gx = gap(lon, lon, b.min_lon, b.max_lon);
  const double gy = gap(lat, lat, b.min_lat, b.max_lat);
  return std::sqrt(gx * gx + gy * gy);
}

// Displacement of a station of A minus a station of B, whichever side `own` is.
inline bool covers_pair(const ObjectEllipse& e, float r2, bool own_is_a, float own_lon,
                        float own_lat, float other_lon, float other_lat) {
  const float dx = own_is_a ? own_lon - other_lon : other_lon - own_lon;
  const float dy = own_is_a ? own_lat - other_lat : other_lat - own_lat;
  return inside_ellipse(e, r2, dx, dy);
}

// Whether station (lon, lat) of `own` has a station of `other` inside own's ellipse.
bool station_hit(const ObjectEllipse& e, float r2, double reach, bool own_is_a, float lon,
                 float lat, std::span<const float> other, const Box& other_box) {
  if (point_box_distance(lon, lat, other_box) > reach) return false;
  for (std::size_t t = 0; t + 1 < other.size(); t += 2) {
    if (covers_pair(e, r2, own_is_a, lon, lat, other[t], other[t + 1])) return true;
  }
  return false;
}

// Stations of `own` with a station of `other` inside own's ellipse, as a float count.
float hit_count(const ObjectEllipse& e, float r2, double reach, bool own_is_a,
                std::span<const float> own, std::span<const float> other, const Box& other_box) {
  float count = 0.0f;
  for (std::size_t k = 0; k + 1 < own.size(); k += 2) {
    if (station_hit(e, r2, reach, own_is_a, own[k], own[k + 1], other, other_box)) {
      count = count + 1.0f;
    }
  }
  return count;
}

// A box widened by `by` on every side, as whole cells of size h; false when it is not finite,
// too far out for cell numbers or more than `max_cells` cells.
bool box_cells(const Box& b, double by, double h, std::int64_t max_cells, std::int64_t cells[4]) {
  const double limit = kCellCoordinateLimit;
  by = widened_for_box_gap(by, h);
  const double lo_x = (b.min_lon - by) / h, hi_x = (b.max_lon + by) / h;
  const double lo_y = (b.min_lat - by) / h, hi_y = (b.max_lat + by) / h;
  if (!b.finite || !std::isfinite(by)) return false;
  for (double v : {lo_x, hi_x, lo_y, hi_y})
    if (!(std::fabs(v) < limit)) return false;
  cells[0] = static_cast<std::int64_t>(std::floor(lo_x));
  cells[1] = static_cast<std::int64_t>(std::floor(hi_x));
  cells[2] = static_cast<std::int64_t>(std::floor(lo_y));
  cells[3] = static_cast<std::int64_t>(std::floor(hi_y));
  return (cells[1] - cells[0] + 1) * (cells[3] - cells[2] + 1) <= max_cells;
}

// Objects by cell, each cell's list in the order added, in a few flat arrays: cells numbered
// over the area the objects cover when that is not much larger than the lists, else the
// occupied cells numbered through an open-addressing table.
class CellLists {
 public:
  void add(const std::int64_t c[4], int id) {
    for (std::int64_t y = c[2]; y <= c[3]; ++y)
      for (std::int64_t x = c[0]; x <= c[1]; ++x) entries_.push_back({x, y, id});
    lo_x_ = std::min(lo_x_, c[0]);
    hi_x_ = std::max(hi_x_, c[1]);
    lo_y_ = std::min(lo_y_, c[2]);
    hi_y_ = std::max(hi_y_, c[3]);
  }
  void finish() {
    const double area = (static_cast<double>(hi_x_) - static_cast<double>(lo_x_) + 1.0) *
                        (static_cast<double>(hi_y_) - static_cast<double>(lo_y_) + 1.0);
    dense_ = !entries_.empty() && area <= 4.0 * static_cast<double>(entries_.size()) + 4096.0;
    std::vector<int> cell_of(entries_.size()), count;
    if (dense_) {
      count.assign(static_cast<std::size_t>(area), 0);
      for (std::size_t k = 0; k < entries_.size(); ++k) {
        cell_of[k] = static_cast<int>(dense_cell(entries_[k].x, entries_[k].y));
        ++count[static_cast<std::size_t>(cell_of[k])];
      }
    } else {
      std::size_t size = 16;
      while (size < 2 * entries_.size()) size *= 2;
      mask_ = size - 1;
      slots_.assign(size, -1);
      for (std::size_t k = 0; k < entries_.size(); ++k) {
        const std::size_t slot = find(entries_[k].x, entries_[k].y);
        if (slots_[slot] < 0) {
          slots_[slot] = static_cast<int>(keys_.size());
          keys_.push_back({entries_[k].x, entries_[k].y});
          count.push_back(0);
        }
        cell_of[k] = slots_[slot];
        ++count[static_cast<std::size_t>(cell_of[k])];
      }
    }
    start_.assign(count.size() + 1, 0);
    for (std::size_t c = 0; c < count.size(); ++c) start_[c + 1] = start_[c] + count[c];
    ids_.resize(entries_.size());
    std::vector<int> next(start_.begin(), start_.end() - 1);
    for (std::size_t k = 0; k < entries_.size(); ++k)
      ids_[static_cast<std::size_t>(next[static_cast<std::size_t>(cell_of[k])]++)] = entries_[k].id;
    entries_ = {};
  }
  std::span<const int> at(std::int64_t x, std::int64_t y) const {
    std::size_t c;
    if (dense_) {
      if (x < lo_x_ || x > hi_x_ || y < lo_y_ || y > hi_y_) return {};
      c = dense_cell(x, y);
    } else {
      if (slots_.empty()) return {};
      const int found = slots_[find(x, y)];
      if (found < 0) return {};
      c = static_cast<std::size_t>(found);
    }
    const std::size_t begin = static_cast<std::size_t>(start_[c]);
    return std::span<const int>(ids_).subspan(begin,
                                              static_cast<std::size_t>(start_[c + 1]) - begin);
  }

 private:
  struct Entry {
    std::int64_t x, y;
    int id;
  };
  std::size_t dense_cell(std::int64_t x, std::int64_t y) const {
    return static_cast<std::size_t>((y - lo_y_) * (hi_x_ - lo_x_ + 1) + (x - lo_x_));
  }
  // The slot of cell (x, y), or the empty slot where it would go (the table is never full).
  std::size_t find(std::int64_t x, std::int64_t y) const {
    const std::uint64_t h = static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ull ^
                            static_cast<std::uint64_t>(y) * 0xC2B2AE3D27D4EB4Full;
    for (std::size_t slot = static_cast<std::size_t>(h >> 20) & mask_;; slot = (slot + 1) & mask_) {
      const int c = slots_[slot];
      if (c < 0) return slot;
      const auto& key = keys_[static_cast<std::size_t>(c)];
      if (key.first == x && key.second == y) return slot;
    }
  }
  std::vector<Entry> entries_;
  std::vector<std::pair<std::int64_t, std::int64_t>> keys_;
  std::vector<int> slots_, start_, ids_;
  std::size_t mask_ = 0;
  std::int64_t lo_x_ = std::numeric_limits<std::int64_t>::max(),
               hi_x_ = std::numeric_limits<std::int64_t>::min();
  std::int64_t lo_y_ = std::numeric_limits<std::int64_t>::max(),
               hi_y_ = std::numeric_limits<std::int64_t>::min();
  bool dense_ = false;
};

}  // namespace

void each_touching_pair(const OneBasedVector<ObjectGeometry>& ob,
                        const OneBasedVector<ObjectGeometry>& ec, float r2,
                        const std::function<void(int, int)>& f) {
  const int n_ob = ob.size(), n_ec = ec.size();
  const auto touches_nothing = [&](const ObjectGeometry& g) {
    if (!std::isfinite(r2)) return false;
    for (std::size_t t = 0; t + 1 < g.points.size(); t += 2)
      if (std::isfinite(g.points[t]) && std::isfinite(g.points[t + 1])) return false;
    return true;
  };
  // Cells about as large as a typical reach (the median), so that a small object meets a few.
  std::vector<double> reaches;
  for (int j = 1; j <= n_ec; ++j)
    if (std::isfinite(ec(j).reach)) reaches.push_back(ec(j).reach);
  double h = 1.0;
  if (!reaches.empty()) {
    std::nth_element(reaches.begin(),
                     reaches.begin() + static_cast<std::ptrdiff_t>(reaches.size() / 2),
                     reaches.end());
    h = reaches[reaches.size() / 2];
  }
  if (!(h > 1.0e-6) || !std::isfinite(h)) h = 1.0;
  const std::int64_t max_cells = 4096;
  // Each forecast object in the cells of its box widened by its reach; those too large or not
  // finite are met by every observed object.
  CellLists grid;
  std::vector<int> everywhere;
  for (int j = 1; j <= n_ec; ++j) {
    std::int64_t c[4];
    if (!box_cells(ec(j).box, ec(j).reach, h, max_cells, c)) {
      if (!touches_nothing(ec(j))) everywhere.push_back(j);
      continue;
    }
    grid.add(c, j);
  }
  grid.finish();
  // A pair with either box within the other's reach shares a cell of the observed box widened
  // by its reach with the forecast box widened by its reach.
  std::vector<int> seen(static_cast<std::size_t>(n_ec) + 1, 0), found;
  for (int i = 1; i <= n_ob; ++i) {
    found.clear();
    std::int64_t c[4];
    if (!box_cells(ob(i).box, ob(i).reach, h, max_cells, c)) {
      if (touches_nothing(ob(i))) continue;
      for (int j = 1; j <= n_ec; ++j) f(i, j);
      continue;
    }
    const auto take = [&](int j) {
      if (seen[static_cast<std::size_t>(j)] == i) return;
      seen[static_cast<std::size_t>(j)] = i;
      found.push_back(j);
    };
    for (int j : everywhere) take(j);
    for (std::int64_t y = c[2]; y <= c[3]; ++y)
      for (std::int64_t x = c[0]; x <= c[1]; ++x)
        for (int j : grid.at(x, y)) take(j);
    std::sort(found.begin(), found.end());
    for (int j : found) f(i, j);
  }
}

ObjectGeometry make_geometry(const float& radius, StationRows rows) {
  ObjectGeometry g;
  g.n = rows.count();
  g.points.resize(static_cast<std::size_t>(2 * g.n));
  for (int k = 1; k <= g.n; ++k) {
    g.points[static_cast<std::size_t>(2 * k - 2)] = rows.lon(k);
    g.points[static_cast<std::size_t>(2 * k - 1)] = rows.lat(k);
  }
  g.ellipse = cover_ellipse(radius, g.n, g.points);
  g.reach = ellipse_reach(g.ellipse, radius * radius);
  g.box = box_of(g.points);
  return g;
}

OneBasedVector<ObjectGeometry> side_geometry(const float& radius, int nobj,
                                             const StationTable& table,
                                             const ObjectOffsets& offsets, PartRunner* parts) {
  OneBasedVector<ObjectGeometry> side(nobj);
  const auto shape = [&](int k) {
    side(k) = make_geometry(radius, table.rows(offsets(k), offsets(k + 1) - offsets(k)));
  };
  const std::size_t rows = nobj > 0 ? static_cast<std::size_t>(offsets(nobj + 1) - offsets(1)) : 0;
  if (!worth_parts(parts, rows, 0)) {
    for (int k = 1; k <= nobj; ++k) shape(k);
    return side;
  }
  // Objects come largest first: part p takes every `count`-th from object p + 1, so that the
  // large ones spread over the parts.
  const int count = std::min(nobj, kPartsPerThread * parts->threads());
  parts->run(count, [&](int p) {
    for (int k = p + 1; k <= nobj; k += count) shape(k);
  });
  return side;
}

namespace {

// A fixed station is hit when a member station lies in its ellipse: the member stations look
// for the not yet hit fixed stations around them in `cells` (the fixed object's PointCells),
// adding 1.0 to `count` for each newly hit one, as the scan of all fixed stations would.
// The points (lon, lat pairs) for which hit(lon, lat) holds, counted as adding 1.0f for each
// from 0. In parts, ranges of the points are counted apart and their whole numbers added: below
// 2^24 the sum is the same. With `found`, the indices of those points are appended to it in
// their order.
template <class Hit>
float count_points(std::span<const float> points, PartRunner* parts, const Hit& hit,
                   std::vector<int>* found = nullptr) {
  const std::size_t n = points.size() / 2;
  if (!worth_parts(parts, n, n)) {
    float count = 0.0f;
    for (std::size_t t = 0; t < n; ++t)
      if (hit(points[2 * t], points[2 * t + 1])) {
        count = count + 1.0f;
        if (found != nullptr) found->push_back(static_cast<int>(t));
      }
    return count;
  }
  std::vector<char> flags;
  if (found != nullptr) flags.assign(n, 0);
  const int ranges = kPartsPerThread * parts->threads();
  std::vector<long> counts(static_cast<std::size_t>(ranges), 0);
  parts->run(ranges, [&](int p) {
    const std::size_t begin = n * static_cast<std::size_t>(p) / static_cast<std::size_t>(ranges);
    const std::size_t end = n * static_cast<std::size_t>(p + 1) / static_cast<std::size_t>(ranges);
    long& count = counts[static_cast<std::size_t>(p)];
    for (std::size_t t = begin; t < end; ++t)
      if (hit(points[2 * t], points[2 * t + 1])) {
        ++count;
        if (found != nullptr) flags[t] = 1;
      }
  });
  long total = 0;
  for (const long c : counts) total += c;
  if (found != nullptr)
    for (std::size_t t = 0; t < n; ++t)
      if (flags[t]) found->push_back(static_cast<int>(t));
  return static_cast<float>(total);
}

// The stations of `cells` (of `target`'s points) not yet marked in `marks` that some point of
// `points` meets, as take(k, lon, lat) judges it, marked; returns how many. In parts, each takes
// a band of rows of the cells and every point: a station lies in one band, so the parts mark
// disjoint stations and the count is the same. Only where worth_parts holds.
template <class Take>
long mark_through_cells(const PointCells& cells, double reach, std::span<const float> points,
                        PartRunner* parts, std::vector<char>& marks, const Take& take) {
  const std::size_t n = points.size() / 2;
  const auto mark = [&](int k, float lon, float lat) {
    char& m = marks[static_cast<std::size_t>(k)];
    if (m || !take(k, lon, lat)) return false;
    m = 1;
    return true;
  };
  const std::vector<int> bands = cells.row_bands(kPartsPerThread * parts->threads());
  std::vector<long> counts(bands.size() - 1, 0);
  parts->run(static_cast<int>(counts.size()), [&](int p) {
    long& count = counts[static_cast<std::size_t>(p)];
    const int lo = bands[static_cast<std::size_t>(p)], hi = bands[static_cast<std::size_t>(p) + 1];
    for (std::size_t t = 0; t < n; ++t) {
      const float lon = points[2 * t], lat = points[2 * t + 1];
      cells.each_near_in_rows(lon, lat, reach, lo, hi, [&](int k) {
        if (mark(k, lon, lat)) ++count;
      });
    }
  });
  long total = 0;
  for (const long c : counts) total += c;
  return total;
}

// A fixed station is hit when a member station lies in its ellipse: the member stations look
// for the not yet hit fixed stations around them in `cells` (the fixed object's PointCells),
// adding 1.0 to `count` for each newly hit one, as the scan of all fixed stations would (the
// counts are whole numbers below 2^24 where they are taken in parts).
void mark_hits_through_cells(const ObjectGeometry& fixed, const PointCells& cells, float r2,
                             bool fixed_is_a, const ObjectGeometry& member, GroupScratch& scratch,
                             float& count, PartRunner* parts) {
  const std::size_t n = static_cast<std::size_t>(fixed.n);
  if (worth_parts(parts, member.points.size() / 2, n)) {
    count = count + static_cast<float>(mark_through_cells(
                        cells, fixed.reach, member.points, parts, scratch.hit,
                        [&](int k, float lon, float lat) {
                          return covers_pair(fixed.ellipse, r2, fixed_is_a,
                                             fixed.points[static_cast<std::size_t>(2 * k)],
                                             fixed.points[static_cast<std::size_t>(2 * k + 1)], lon,
                                             lat);
                        }));
    return;
  }
  for (std::size_t t = 0; t + 1 < member.points.size(); t += 2) {
    const float lon = member.points[t], lat = member.points[t + 1];
    cells.any_near(lon, lat, fixed.reach, [&](int k) {
      char& hit = scratch.hit[static_cast<std::size_t>(k)];
      if (!hit &&
          covers_pair(fixed.ellipse, r2, fixed_is_a, fixed.points[static_cast<std::size_t>(2 * k)],
                      fixed.points[static_cast<std::size_t>(2 * k + 1)], lon, lat)) {
        hit = 1;
        count = count + 1.0f;
      }
      return false;
    });
  }
}

}  // namespace

float pair_cover(float r2, const ObjectGeometry& a, const ObjectGeometry& b) {
  float count_a = 0.0f;
  float count_b = 0.0f;
  // Stations further apart than both reaches cannot hit either way: both counts stay 0.
  if (box_distance(a.box, b.box) <= std::max(a.reach, b.reach)) {
    count_a = hit_count(a.ellipse, r2, a.reach, true, a.points, b.points, b.box);
    count_b = hit_count(b.ellipse, r2, b.reach, false, b.points, a.points, a.box);
  }
  return cover_quotient(count_a, count_b, a.n, b.n);
}

void each_in_parts(std::size_t count, PartRunner* parts,
                   const std::function<void(std::size_t)>& f) {
  if (parts == nullptr || parts->threads() < 2 || count < 2) {
    for (std::size_t k = 0; k < count; ++k) f(k);
    return;
  }
  // Each takes every `stride`-th k from its own number on: costs growing with k spread out.
  const std::size_t stride =
      std::min(count, static_cast<std::size_t>(kPartsPerThread * parts->threads()));
  parts->run(static_cast<int>(stride), [&](int p) {
    for (std::size_t k = static_cast<std::size_t>(p); k < count; k += stride) f(k);
  });
}

void group_rates(const float& radius, const ObjectGeometry& fixed, bool fixed_is_a,
                 std::span<const ObjectGeometry* const> members, std::size_t first,
                 std::span<float> rates, GroupScratch& scratch, PartRunner* parts) {
  const float r2 = radius * radius;
  scratch.hit.assign(static_cast<std::size_t>(fixed.n), 0);
  scratch.points.clear();
  // Long partner lists: the fixed object's stations by cell instead of scans of all of them.
  // (A box that is not finite holds stations that the grid could not place.)
  const bool indexed = (members.size() > kIndexedMembers || fixed.n > kIndexedFixed) &&
                       fixed.n > static_cast<int>(kIndexedMembers) && cells_usable(fixed);
  std::optional<PointCells> cells;
  if (indexed) cells.emplace(fixed.points, fixed.box, kCellsPerReach * fixed.reach);
  const auto fixed_lon = [&](int k) { return fixed.points[static_cast<std::size_t>(2 * k)]; };
  const auto fixed_lat = [&](int k) { return fixed.points[static_cast<std::size_t>(2 * k + 1)]; };
  // The fixed object's hits of each prefix, one member after the other, and the union's points.
  std::vector<float> count_fixed(members.size());
  std::vector<int> stations(members.size());
  float count = 0.0f;
  int m = 0;
  for (std::size_t idx = 0; idx < members.size(); ++idx) {
    const ObjectGeometry& member = *members[idx];
    if (box_distance(fixed.box, member.box) <= fixed.reach) {
      if (cells) {
        mark_hits_through_cells(fixed, *cells, r2, fixed_is_a, member, scratch, count, nullptr);
      } else {
        for (int k = 0; k < fixed.n; ++k) {
          if (scratch.hit[static_cast<std::size_t>(k)]) continue;
          if (station_hit(fixed.ellipse, r2, fixed.reach, fixed_is_a, fixed_lon(k), fixed_lat(k),
                          member.points, member.box)) {
            scratch.hit[static_cast<std::size_t>(k)] = 1;
            count = count + 1.0f;
          }
        }
      }
    }
    scratch.points.insert(scratch.points.end(), member.points.begin(), member.points.end());
    m += member.n;
    count_fixed[idx] = count;
    stations[idx] = m;
  }
  // The union of each prefix from `first` on, each on its own.
  const std::span<const float> all_points = scratch.points;
  const std::size_t counted = members.size() > first ? members.size() - first : 0;
  each_in_parts(counted, parts, [&](std::size_t t) {
    const std::size_t idx = first + t;
    const int size = stations[idx];
    const std::span<const float> points = all_points.first(2 * static_cast<std::size_t>(size));
    const ObjectEllipse ellipse = cover_ellipse(radius, size, points);
    const double reach = ellipse_reach(ellipse, radius * radius);
    float count_union = 0.0f;
    if (cells && std::isfinite(reach)) {
      for (std::size_t p = 0; p + 1 < points.size(); p += 2) {
        const float lon = points[p], lat = points[p + 1];
        if (cells->any_near(lon, lat, reach, [&](int k) {
              return covers_pair(ellipse, r2, !fixed_is_a, lon, lat, fixed_lon(k), fixed_lat(k));
            })) {
          count_union = count_union + 1.0f;
        }
      }
    } else {
      count_union = hit_count(ellipse, r2, reach, !fixed_is_a, points, fixed.points, fixed.box);
    }
    rates[idx] = fixed_is_a ? cover_quotient(count_fixed[idx], count_union, fixed.n, size)
                            : cover_quotient(count_union, count_fixed[idx], size, fixed.n);
  });
}

bool cells_usable(const ObjectGeometry& g) {
  return g.box.finite && std::isfinite(g.reach) && g.reach > 0.0 &&
         std::fabs(g.box.min_lon) < kCellCoordinateLimit &&
         std::fabs(g.box.max_lon) < kCellCoordinateLimit &&
         std::fabs(g.box.min_lat) < kCellCoordinateLimit &&
         std::fabs(g.box.max_lat) < kCellCoordinateLimit;
}

bool tree_usable(const ObjectGeometry& g) { return cells_usable(g) && g.n < kExactCountLimit; }

float pair_cover_indexed(float r2, const ObjectGeometry& a, const ObjectGeometry& b,
                         bool large_is_a, const PointCells& cells, std::vector<char>& hit,
                         StationTree* tree, PartRunner* parts, PairHits* hits) {
  const ObjectGeometry& large = large_is_a ? a : b;
  const ObjectGeometry& small = large_is_a ? b : a;
  float count_large = 0.0f;
  float count_small = 0.0f;
  std::vector<int>* hits_large = nullptr;
  std::vector<int>* hits_small = nullptr;
  if (hits != nullptr) {
    const std::size_t room = hits->room;
    *hits = {};
    hits->room = room;
    hits_large = large_is_a ? &hits->a : &hits->b;
    hits_small = large_is_a ? &hits->b : &hits->a;
    // Further apart than both reaches, nothing is hit; else each count below finds its own.
    hits->a_known = hits->b_known = true;
  }
  if (box_distance(a.box, b.box) <= std::max(a.reach, b.reach)) {
    // Counts are whole numbers below 2^24 here, so the order of counting does not matter. A
    // station with a non-finite coordinate never hits with a finite r2 (which a finite reach
    // implies): the cells leave it out.
    const auto lon = [&](int k) { return large.points[static_cast<std::size_t>(2 * k)]; };
    const auto lat = [&](int k) { return large.points[static_cast<std::size_t>(2 * k + 1)]; };
    if (tree != nullptr) {
      // At most large.n < 2^24 (tree_usable): the whole number adds up exactly.
      count_large = static_cast<float>(
          tree->mark_covered_by_all(large.ellipse, r2, large.reach, small.points, parts));
      if (hits_large != nullptr && count_large <= static_cast<float>(hits->room))
        tree->append_marked(*hits_large);
      tree->clear();
    } else if (worth_parts(parts, small.points.size() / 2, static_cast<std::size_t>(large.n))) {
      hit.assign(static_cast<std::size_t>(large.n), 0);
      count_large = static_cast<float>(mark_through_cells(
          cells, large.reach, small.points, parts, hit, [&](int k, float x, float y) {
            return covers_pair(large.ellipse, r2, large_is_a, lon(k), lat(k), x, y);
          }));
      if (hits_large != nullptr && count_large <= static_cast<float>(hits->room))
        for (int k = 0; k < large.n; ++k)
          if (hit[static_cast<std::size_t>(k)]) hits_large->push_back(k);
    } else {
      hit.assign(static_cast<std::size_t>(large.n), 0);
      for (std::size_t t = 0; t + 1 < small.points.size(); t += 2) {
        const float x = small.points[t], y = small.points[t + 1];
        cells.any_near(x, y, large.reach, [&](int k) {
          char& h = hit[static_cast<std::size_t>(k)];
          if (!h && covers_pair(large.ellipse, r2, large_is_a, lon(k), lat(k), x, y)) {
            h = 1;
            count_large = count_large + 1.0f;
            if (hits_large != nullptr) hits_large->push_back(k);
          }
          return false;
        });
      }
    }
    if (std::isfinite(small.reach)) {
      count_small = count_points(
          small.points, parts,
          [&](float x, float y) {
            // Beyond the reach of the large box no station of it can be hit.
            return point_box_distance(x, y, large.box) <= small.reach &&
                   cells.any_near(x, y, small.reach, [&](int k) {
                     return covers_pair(small.ellipse, r2, !large_is_a, x, y, lon(k), lat(k));
                   });
          },
          hits_small);
    } else {
      if (hits != nullptr) (large_is_a ? hits->b_known : hits->a_known) = false;
      count_small = hit_count(small.ellipse, r2, small.reach, !large_is_a, small.points,
                              large.points, large.box);
    }
  }
  if (hits != nullptr) {
    // A list left empty for want of room, or longer than the room, is not known.
    for (const bool side_a : {true, false}) {
      std::vector<int>& list = side_a ? hits->a : hits->b;
      const float count = side_a == large_is_a ? count_large : count_small;
      if (count > static_cast<float>(hits->room) || list.size() > hits->room) {
        list.clear();
        (side_a ? hits->a_known : hits->b_known) = false;
      }
    }
  }
  return large_is_a ? cover_quotient(count_large, count_small, a.n, b.n)
                    : cover_quotient(count_small, count_large, a.n, b.n);
}

namespace {

// One call of group_best: the fixed object against the prefixes of its member list. The
// fixed object's hits only grow as members are added (its ellipse does not change), so they
// are counted once per member; the union's shape changes with every member, so the union's
// hits are counted afresh, and only for the groups whose bound can still win.
class GroupChoice {
 public:
  GroupChoice(const float& radius, const ObjectGeometry& fixed, bool fixed_is_a,
              std::span<const ObjectGeometry* const> members, GroupScratch& scratch,
              const UnionHelp* help)
      : radius_(radius),
        r2_(radius * radius),
        fixed_(fixed),
        fixed_is_a_(fixed_is_a),
        members_(members),
        n_(members.size()),
        scratch_(scratch),
        help_(help),
        parts_(help != nullptr ? help->parts : nullptr) {
    scratch_.hit.assign(static_cast<std::size_t>(fixed_.n), 0);
    scratch_.points.clear();
    const bool indexed = (n_ > kIndexedMembers || fixed_.n > kIndexedFixed) &&
                         fixed_.n > static_cast<int>(kIndexedMembers) && cells_usable(fixed_);
    if (indexed && help_ != nullptr && help_->fixed_cells != nullptr) {
      cells_ = help_->fixed_cells;
    } else if (indexed) {
      cells_ = &own_cells_.emplace(fixed_.points, fixed_.box, kCellsPerReach * fixed_.reach);
    }
    recorded_ = help_ != nullptr && help_->fixed_hits.size() == n_ &&
                std::all_of(help_->fixed_hits.begin(), help_->fixed_hits.end(),
                            [](const std::vector<int>* h) { return h != nullptr; });
    // Cells of the members for a fixed object that has none (any hit lies within the reach of
    // the ellipse that judges it, which a finite reach bounds with r2 finite, so stations with
    // a non-finite coordinate, left out of the cells, never hit).
    member_cells_ = !cells_ && help_ != nullptr && std::isfinite(fixed_.reach);
    cells_of_.assign(n_, nullptr);
    if (member_cells_)
      for (std::size_t k = 0; k < n_; ++k) cells_of_[k] = help_->cells(help_->ids[k]);
    fixed_tree_ = cells_ && help_ != nullptr ? help_->fixed_tree : nullptr;
  }

  // Step 1. The fixed object's hits of every prefix, as group_rates counts them, and from them
  // a bound of each group rate: the union's count is at most its station count, and float
  // addition and division by a positive number never decrease when an operand grows.
  void count_fixed_hits() {
    count_fixed_.resize(n_);
    stations_.resize(n_);
    bound_.resize(n_);
    float count = 0.0f;
    int m = 0;
    for (std::size_t idx = 0; idx < n_; ++idx) {
      const ObjectGeometry& member = *members_[idx];
      if (box_distance(fixed_.box, member.box) <= fixed_.reach) add_fixed_hits(idx, count);
      m += member.n;
      count_fixed_[idx] = count;
      stations_[idx] = m;
      const float most = static_cast<float>(m);
      bound_[idx] = fixed_is_a_ ? cover_quotient(count, most, fixed_.n, m)
                                : cover_quotient(most, count, m, fixed_.n);
    }
    if (fixed_tree_ != nullptr) fixed_tree_->clear();
  }

  // Step 2. The groups by decreasing bound, earlier first among equal bounds: once a bound
  // falls below the best rate found (or equals it past the best's place), no later group can
  // be the first of the largest, so only the groups that might be are counted.
  GroupBest choose(std::vector<float>& rates) {
    std::vector<int> order(n_);
    for (std::size_t k = 0; k < n_; ++k) order[k] = static_cast<int>(k);
    std::sort(order.begin(), order.end(), [&](int x, int y) {
      const float bx = bound_[static_cast<std::size_t>(x)],
                  by = bound_[static_cast<std::size_t>(y)];
      return bx != by ? bx > by : x < y;
    });
    GroupBest best;
    for (const int k : order) {
      const float b = bound_[static_cast<std::size_t>(k)];
      if (!(b > best.rate || (b == best.rate && best.last >= 0 && k < best.last))) break;
      float& rate = rates[static_cast<std::size_t>(k)];
      if (std::isnan(rate)) rate = group_rate(static_cast<std::size_t>(k));
      if (rate > best.rate || (rate == best.rate && best.last >= 0 && k < best.last))
        best = {rate, k};
    }
    return best;
  }

 private:
  float fixed_lon(int k) const { return fixed_.points[static_cast<std::size_t>(2 * k)]; }
  float fixed_lat(int k) const { return fixed_.points[static_cast<std::size_t>(2 * k + 1)]; }

  // The fixed stations that member idx hits for the first time, added to count: through the
  // fixed object's tree or cells, the member's cells, or a scan.
  void add_fixed_hits(std::size_t idx, float& count) {
    const ObjectGeometry& member = *members_[idx];
    if (recorded_) {
      // Each newly hit station adds 1.0f, in whatever order they come: the same sums.
      for (const int k : *help_->fixed_hits[idx]) {
        char& hit = scratch_.hit[static_cast<std::size_t>(k)];
        if (hit) continue;
        hit = 1;
        count = count + 1.0f;
      }
      return;
    }
    if (fixed_tree_ != nullptr) {
      // Whole numbers below 2^24 (tree_usable): adding each station's new hits at once gives
      // the sums of adding 1.0f per hit.
      count = count + static_cast<float>(fixed_tree_->mark_covered_by_all(
                          fixed_.ellipse, r2_, fixed_.reach, member.points, parts_));
      return;
    }
    if (cells_) {
      mark_hits_through_cells(fixed_, *cells_, r2_, fixed_is_a_, member, scratch_, count, parts_);
      return;
    }
    for (int k = 0; k < fixed_.n; ++k) {
      if (scratch_.hit[static_cast<std::size_t>(k)]) continue;
      const float lon = fixed_lon(k), lat = fixed_lat(k);
      const bool hit =
          cells_of_[idx] != nullptr
              ? cells_of_[idx]->any_near(lon, lat, fixed_.reach,
                                         [&](int t) {
                                           return covers_pair(
                                               fixed_.ellipse, r2_, fixed_is_a_, lon, lat,
                                               member.points[2 * static_cast<std::size_t>(t)],
                                               member.points[2 * static_cast<std::size_t>(t) + 1]);
                                         })
              : station_hit(fixed_.ellipse, r2_, fixed_.reach, fixed_is_a_, lon, lat, member.points,
                            member.box);
      if (hit) {
        scratch_.hit[static_cast<std::size_t>(k)] = 1;
        count = count + 1.0f;
      }
    }
  }

  // The union's points, the members' in order, joined as far as they are needed.
  std::span<const float> union_points(std::size_t k) {
    for (; joined_ <= k; ++joined_)
      scratch_.points.insert(scratch_.points.end(), members_[joined_]->points.begin(),
                             members_[joined_]->points.end());
    return std::span<const float>(scratch_.points.data(),
                                  2 * static_cast<std::size_t>(stations_[k]));
  }

  // The shape of the first k + 1 members, kept by their identities for short unions.
  ObjectEllipse union_shape(std::size_t k) {
    const int size = stations_[k];
    if (help_ == nullptr || help_->shapes == nullptr || k >= kKeptUnion)
      return cover_ellipse(radius_, size, union_points(k));
    const std::vector<int> key(help_->ids.begin(),
                               help_->ids.begin() + static_cast<std::ptrdiff_t>(k + 1));
    const auto found = help_->shapes->find(key);
    if (found != help_->shapes->end()) return found->second;
    const ObjectEllipse ellipse = cover_ellipse(radius_, size, union_points(k));
    help_->shapes->emplace(key, ellipse);
    return ellipse;
  }

  // Union stations hit by a fixed station, found around the fixed stations: in each member's
  // tree or cells, or by a scan of a member without either. A station counts once (the count
  // is a whole number below 2^24, the same in any order).
  float union_hits_around_fixed(std::size_t k, const ObjectEllipse& ellipse, double reach) {
    float count_union = 0.0f;
    const int size = stations_[k];
    for (std::size_t idx = 0; idx <= k; ++idx) {
      const ObjectGeometry& member = *members_[idx];
      StationTree* const tree =
          help_->trees && size < kExactCountLimit ? help_->trees(help_->ids[idx]) : nullptr;
      if (tree != nullptr) {
        // Whole numbers below 2^24 (size): the member's count adds up exactly.
        count_union = count_union + static_cast<float>(tree->mark_covered_by_all(
                                        ellipse, r2_, reach, fixed_.points, parts_));
        tree->clear();
        continue;
      }
      if (scratch_.marks.size() < static_cast<std::size_t>(member.n))
        scratch_.marks.resize(static_cast<std::size_t>(member.n), 0);
      scratch_.marked.clear();
      const auto take = [&](int t, float lon, float lat) {
        char& mark = scratch_.marks[static_cast<std::size_t>(t)];
        if (mark ||
            !covers_pair(ellipse, r2_, !fixed_is_a_, member.points[2 * static_cast<std::size_t>(t)],
                         member.points[2 * static_cast<std::size_t>(t) + 1], lon, lat))
          return;
        mark = 1;
        scratch_.marked.push_back(t);
        count_union = count_union + 1.0f;
      };
      for (int j = 0; j < fixed_.n; ++j) {
        const float lon = fixed_lon(j), lat = fixed_lat(j);
        if (cells_of_[idx] != nullptr) {
          cells_of_[idx]->any_near(lon, lat, reach, [&](int t) {
            take(t, lon, lat);
            return false;
          });
        } else {
          for (int t = 0; t < member.n; ++t) take(t, lon, lat);
        }
      }
      for (int t : scratch_.marked) scratch_.marks[static_cast<std::size_t>(t)] = 0;
    }
    return count_union;
  }

  // Union stations with a fixed station inside the union's ellipse, looked up in the fixed
  // object's cells.
  float union_hits_in_fixed_cells(std::size_t k, const ObjectEllipse& ellipse, double reach) {
    return count_points(union_points(k), parts_, [&](float lon, float lat) {
      // Beyond the reach of the fixed box no fixed station can be hit.
      return point_box_distance(lon, lat, fixed_.box) <= reach &&
             cells_->any_near(lon, lat, reach, [&](int j) {
               return covers_pair(ellipse, r2_, !fixed_is_a_, lon, lat, fixed_lon(j), fixed_lat(j));
             });
    });
  }

  // The group rate of the first k + 1 members, exactly as group_rates counts it.
  float group_rate(std::size_t k) {
    const int size = stations_[k];
    const ObjectEllipse ellipse = union_shape(k);
    const double reach = ellipse_reach(ellipse, r2_);
    float count_union;
    if (member_cells_ && std::isfinite(reach)) {
      count_union = union_hits_around_fixed(k, ellipse, reach);
    } else if (cells_ && std::isfinite(reach)) {
      count_union = union_hits_in_fixed_cells(k, ellipse, reach);
    } else {
      count_union =
          hit_count(ellipse, r2_, reach, !fixed_is_a_, union_points(k), fixed_.points, fixed_.box);
    }
    return fixed_is_a_ ? cover_quotient(count_fixed_[k], count_union, fixed_.n, size)
                       : cover_quotient(count_union, count_fixed_[k], size, fixed_.n);
  }

  const float& radius_;
  const float r2_;
  const ObjectGeometry& fixed_;
  const bool fixed_is_a_;
  const std::span<const ObjectGeometry* const> members_;
  const std::size_t n_;
  GroupScratch& scratch_;
  const UnionHelp* const help_;
  PartRunner* const parts_;
  std::optional<PointCells> own_cells_;
  const PointCells* cells_ = nullptr;        // of the fixed object's stations
  bool recorded_ = false;                    // the fixed hits of every member are known
  bool member_cells_ = false;                // the union's hits found in the members' cells
  std::vector<const PointCells*> cells_of_;  // of each member, when member_cells_
  StationTree* fixed_tree_ = nullptr;
  std::vector<float> count_fixed_;  // the fixed object's hits of each prefix
  std::vector<int> stations_;       // stations of each prefix
  std::vector<float> bound_;        // the most each group rate can be
  std::size_t joined_ = 0;          // members whose points are in scratch_.points
};

}  // namespace

GroupBest group_best(const float& radius, const ObjectGeometry& fixed, bool fixed_is_a,
                     std::span<const ObjectGeometry* const> members, float first_rate,
                     std::size_t first, std::vector<float>& rates, GroupScratch& scratch,
                     const UnionHelp* help) {
  const std::size_t n = members.size();
  rates.resize(n);
  for (std::size_t k = first; k < n; ++k) rates[k] = std::numeric_limits<float>::quiet_NaN();
  if (n == 0) return {};
  // The union of one member is that member: its rate is the pairwise one.
  rates[0] = first_rate;
  if (n == 1) return first_rate > 0.0f ? GroupBest{first_rate, 0} : GroupBest{};
  GroupChoice choice(radius, fixed, fixed_is_a, members, scratch, help);
  choice.count_fixed_hits();
  return choice.choose(rates);
}

}  // namespace rainobj::matching
