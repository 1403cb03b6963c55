// Coverage counts between the objects of two times, through a cell index: a link or an event
// overlap compares objects of thousands of stations, where the plain double scan is quadratic.
#include "events/event_geometry.h"

#include <algorithm>
#include <cmath>

namespace rainobj {

namespace {

// A margin on the search window for the float rounding of a displacement: the window is only
// a filter, the ellipse test decides.
constexpr double kWindowSlack = 1e-5;

std::int64_t cell_key(std::int64_t cx, std::int64_t cy) { return cx * 4000037 + cy; }

}  // namespace

PlacedStations place_stations(std::vector<float> points, float radius) {
  PlacedStations p;
  p.points = std::move(points);
  const int n = p.count();
  p.ellipse = cover_ellipse(radius, n, p.points);
  const float r2 = radius * radius;
  p.extent = ellipse_extent(p.ellipse, r2);
  p.bounded = std::isfinite(p.extent.x) && std::isfinite(p.extent.y);
  for (int k = 0; k < n; ++k) {
    const double lon = p.points[2 * k], lat = p.points[2 * k + 1];
    if (!std::isfinite(lon) || !std::isfinite(lat)) continue;
    if (!p.any_finite) {
      p.box[0] = p.box[1] = lon;
      p.box[2] = p.box[3] = lat;
      p.any_finite = true;
    }
    p.box[0] = std::min(p.box[0], lon);
    p.box[1] = std::max(p.box[1], lon);
    p.box[2] = std::min(p.box[2], lat);
    p.box[3] = std::max(p.box[3], lat);
  }
  // Cells of the plain radius: a longer ellipse looks at more of them. Degrees of a real
  // network keep the cell numbers far inside the key's range.
  p.cell = std::max(static_cast<double>(radius), 0.05);
  if (!std::isfinite(p.cell) || !p.any_finite || p.box[1] - p.box[0] > 1e6 * p.cell ||
      p.box[3] - p.box[2] > 1e6 * p.cell) {
    p.cell = 0.0;  // no index: plain scans
    return p;
  }
  std::vector<std::pair<std::int64_t, int>> keyed;
  for (int k = 0; k < n; ++k) {
    const double lon = p.points[2 * k], lat = p.points[2 * k + 1];
    if (!std::isfinite(lon) || !std::isfinite(lat)) continue;
    const auto cx = static_cast<std::int64_t>(std::floor((lon - p.box[0]) / p.cell));
    const auto cy = static_cast<std::int64_t>(std::floor((lat - p.box[2]) / p.cell));
    keyed.emplace_back(cell_key(cx, cy), k);
  }
  std::sort(keyed.begin(), keyed.end());
  for (const auto& [key, k] : keyed) {
    p.keys.push_back(key);
    p.order.push_back(k);
  }
  return p;
}

int covered_stations(const PlacedStations& own, const PlacedStations& other, float radius) {
  const float r2 = radius * radius;
  const ObjectEllipse& e = own.ellipse;
  const int n_own = own.count(), n_other = other.count();
  int count = 0;
  const auto hit = [&](int p, int q) {
    const float dx = own.points[2 * p] - other.points[2 * q];
    const float dy = own.points[2 * p + 1] - other.points[2 * q + 1];
    return inside_ellipse(e, r2, dx, dy);
  };
  if (!own.bounded || other.cell == 0.0 || !std::isfinite(r2)) {
    for (int p = 0; p < n_own; ++p) {
      for (int q = 0; q < n_other; ++q) {
        if (hit(p, q)) {
          ++count;
          break;
        }
      }
    }
    return count;
  }
  // With finite bounds a hit needs finite displacements, so only the indexed (finite) stations
  // of the other side can be hit, and a station of own that is not finite hits none.
  const double wx = own.extent.x * (1.0 + kWindowSlack) + kWindowSlack;
  const double wy = own.extent.y * (1.0 + kWindowSlack) + kWindowSlack;
  for (int p = 0; p < n_own; ++p) {
    const double lon = own.points[2 * p], lat = own.points[2 * p + 1];
    if (!std::isfinite(lon) || !std::isfinite(lat)) continue;
    if (lon + wx < other.box[0] || lon - wx > other.box[1] || lat + wy < other.box[2] ||
        lat - wy > other.box[3]) {
      continue;
    }
    const auto x0 = static_cast<std::int64_t>(
        std::floor((std::max(lon - wx, other.box[0]) - other.box[0]) / other.cell));
    const auto x1 = static_cast<std::int64_t>(
        std::floor((std::min(lon + wx, other.box[1]) - other.box[0]) / other.cell));
    const auto y0 = static_cast<std::int64_t>(
        std::floor((std::max(lat - wy, other.box[2]) - other.box[2]) / other.cell));
    const auto y1 = static_cast<std::int64_t>(
        std::floor((std::min(lat + wy, other.box[3]) - other.box[2]) / other.cell));
    // The station's own cell first, then rings of cells around it: a covered station mostly
    // finds its neighbour at once.
    const auto own_x = std::clamp(
        static_cast<std::int64_t>(std::floor((lon - other.box[0]) / other.cell)), x0, x1);
    const auto own_y = std::clamp(
        static_cast<std::int64_t>(std::floor((lat - other.box[2]) / other.cell)), y0, y1);
    const std::int64_t rings = std::max({own_x - x0, x1 - own_x, own_y - y0, y1 - own_y});
    const auto search_cell = [&](std::int64_t cx, std::int64_t cy) {
      const std::int64_t key = cell_key(cx, cy);
      const auto first = std::lower_bound(other.keys.begin(), other.keys.end(), key);
      for (auto it = first; it != other.keys.end() && *it == key; ++it) {
        if (hit(p, other.order[static_cast<std::size_t>(it - other.keys.begin())])) return true;
      }
      return false;
    };
    bool found = false;
    for (std::int64_t ring = 0; ring <= rings && !found; ++ring) {
      for (std::int64_t cx = std::max(x0, own_x - ring); cx <= std::min(x1, own_x + ring) && !found;
           ++cx) {
        const bool edge_column = cx == own_x - ring || cx == own_x + ring;
        for (std::int64_t cy = std::max(y0, own_y - ring); cy <= std::min(y1, own_y + ring); ++cy) {
          // Inside the ring only its border cells are new.
          if (!edge_column && cy != own_y - ring && cy != own_y + ring) continue;
          if (search_cell(cx, cy)) {
            found = true;
            break;
          }
        }
      }
    }
    if (found) ++count;
  }
  return count;
}

bool out_of_reach(const PlacedStations& a, const PlacedStations& b) {
  if (!a.any_finite || !b.any_finite) return a.bounded && b.bounded;
  if (!a.bounded || !b.bounded) return false;
  const double wx = std::max(a.extent.x, b.extent.x) * (1.0 + kWindowSlack) + kWindowSlack;
  const double wy = std::max(a.extent.y, b.extent.y) * (1.0 + kWindowSlack) + kWindowSlack;
  return a.box[0] - wx > b.box[1] || b.box[0] - wx > a.box[1] || a.box[2] - wy > b.box[3] ||
         b.box[2] - wy > a.box[3];
}

float coverage_of(const PlacedStations& a, const PlacedStations& b, float radius) {
  const auto count_a = static_cast<float>(covered_stations(a, b, radius));
  const auto count_b = static_cast<float>(covered_stations(b, a, radius));
  return cover_quotient(count_a, count_b, a.count(), b.count());
}

}  // namespace rainobj
