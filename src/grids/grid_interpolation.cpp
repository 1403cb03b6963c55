// Grid values at stations. Everything is computed in double from the coordinate values and
// rounded to float once, at the end, and always on the axes in increasing order, so a field
// stored north to south or south to north, as steps or as arrays, gives the same bits.
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "rainobj/rainobj.h"

namespace rainobj {
namespace {

constexpr float kNoValue = std::numeric_limits<float>::quiet_NaN();

// One axis in increasing order; index(k) is the grid's own index of coordinate x[k].
struct Axis {
  std::vector<double> x;
  bool reversed = false;
  std::size_t index(std::size_t k) const { return reversed ? x.size() - 1 - k : k; }
};

Axis increasing_axis(const std::vector<double>& coordinates, const char* what) {
  if (coordinates.empty()) throw std::invalid_argument(std::string("grid has no ") + what);
  for (double c : coordinates) {
    if (!std::isfinite(c)) throw std::invalid_argument(std::string("grid ") + what + " not finite");
  }
  Axis axis{coordinates, coordinates.size() > 1 && coordinates[1] < coordinates[0]};
  if (axis.reversed) std::reverse(axis.x.begin(), axis.x.end());
  for (std::size_t k = 1; k < axis.x.size(); ++k) {
    if (!(axis.x[k] > axis.x[k - 1])) {
      throw std::invalid_argument(std::string("grid ") + what + " not strictly monotonic");
    }
  }
  return axis;
}

// The cell of `v` on the axis: lower coordinate k, upper k + 1 (k + 1 == size for a single
// coordinate). False when v lies outside [first, last].
bool locate(const std::vector<double>& x, double v, std::size_t& k) {
  if (!(v >= x.front() && v <= x.back())) return false;
  if (x.size() == 1) {
    k = 0;
    return true;
  }
  const auto above = std::upper_bound(x.begin(), x.end(), v);
  k = static_cast<std::size_t>(above - x.begin()) - 1;
  if (k + 1 >= x.size()) k = x.size() - 2;  // v on the last coordinate
  return true;
}

struct Interpolator {
  const Grid& grid;
  Axis lon;
  Axis lat;
  bool wraps = false;  // the longitudes go round the globe: a cell joins the last to the first

  Interpolator(const Grid& g, Interpolation)
      : grid(g),
        lon(increasing_axis(g.lon, "longitudes")),
        lat(increasing_axis(g.lat, "latitudes")) {
    if (g.values.size() != g.lon.size() * g.lat.size()) {
      throw std::invalid_argument("grid values do not number longitudes x latitudes");
    }
    const std::vector<double>& x = lon.x;
    if (x.size() >= 2) {
      double widest = 0.0;
      for (std::size_t k = 1; k < x.size(); ++k) widest = std::max(widest, x[k] - x[k - 1]);
      const double gap = x.front() + 360.0 - x.back();
      wraps = gap > 0.0 && gap <= widest * (1.0 + 1e-9);
    }
  }

  float at(std::size_t i, std::size_t j) const {
    return grid.values[lat.index(j) * grid.lon.size() + lon.index(i)];
  }

  float value(double station_lon, double station_lat, Interpolation how) const {
    if (!std::isfinite(station_lon) || !std::isfinite(station_lat)) return kNoValue;
    const std::vector<double>& x = lon.x;
    // The station's longitude moved by whole turns into [first, first + 360).
    double v = station_lon;
    if (v < x.front() || v >= x.front() + 360.0) v -= 360.0 * std::floor((v - x.front()) / 360.0);
    std::size_t j = 0;
    if (!locate(lat.x, station_lat, j)) return kNoValue;
    std::size_t i = 0;
    std::size_t i1 = 0;
    double x0 = 0.0;
    double x1 = 0.0;
    if (locate(x, v, i)) {
      i1 = std::min(i + 1, x.size() - 1);
      x0 = x[i];
      x1 = x[i1];
    } else if (wraps && v > x.back()) {
      i = x.size() - 1;  // the seam: from the last longitude to the first one turn on
      i1 = 0;
      x0 = x.back();
      x1 = x.front() + 360.0;
    } else {
      return kNoValue;
    }
    const std::size_t j1 = std::min(j + 1, lat.x.size() - 1);
    const double y0 = lat.x[j];
    const double y1 = lat.x[j1];
    const double wx = x1 > x0 ? (v - x0) / (x1 - x0) : 0.0;
    const double wy = y1 > y0 ? (station_lat - y0) / (y1 - y0) : 0.0;

    if (how == Interpolation::kNearest) {
      // A station halfway between takes the smaller coordinate.
      const float nearest = at(wx <= 0.5 ? i : i1, wy <= 0.5 ? j : j1);
      return std::isnan(nearest) ? kNoValue : nearest;
    }
    // Corners of zero weight are not needed: a station on a grid line or point uses only
    // the points on it, so a missing point beside it does not matter.
    const std::size_t ci[4] = {i, i1, i, i1};
    const std::size_t cj[4] = {j, j, j1, j1};
    const double w[4] = {(1.0 - wx) * (1.0 - wy), wx * (1.0 - wy), (1.0 - wx) * wy, wx * wy};
    double sum = 0.0;
    for (int c = 0; c < 4; ++c) {
      if (w[c] == 0.0) continue;
      const float p = at(ci[c], cj[c]);
      if (std::isnan(p)) return kNoValue;
      sum += w[c] * static_cast<double>(p);
    }
    return static_cast<float>(sum);
  }
};

}  // namespace

std::vector<float> interpolate_grid(const Grid& grid, const std::vector<double>& lon,
                                    const std::vector<double>& lat, Interpolation interpolation) {
  if (lon.size() != lat.size())
    throw std::invalid_argument("as many latitudes as longitudes needed");
  const Interpolator interpolator(grid, interpolation);
  std::vector<float> out(lon.size());
  for (std::size_t k = 0; k < lon.size(); ++k) {
    out[k] = interpolator.value(lon[k], lat[k], interpolation);
  }
  return out;
}

}  // namespace rainobj
