// The ten attributes of every matched object of one side: mean position, widths, principal
// axes and tilt, covered area and precipitation. One scan of the table per pair collects the
// object's stations; tables are small, so nothing more is done for speed.
#include "attributes/attributes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <span>
#include <vector>

#include "attributes/pair_diagnostics.h"
#include "eigen/lanczos.h"

namespace rainobj {

namespace {

struct Member {
  float lon;
  float lat;
  float value;
};

// Square root of a variance or an eigenvalue of a covariance. These are never negative in exact
// arithmetic; a rounding-level negative value gives 0.0 rather than NaN. -0.0 is not below 0.0
// and keeps its sign.
float root(float v) { return v < 0.0f ? 0.0f : std::sqrt(v); }

// Share of the list stations of each cell that belong to the object, summed over the cells:
// a cell holding only object stations adds one square degree. Object stations in cells without
// list stations, or outside the grid, add nothing.
float list_area(const std::vector<Member>& members, const CellCounts& list_count) {
  CellCounts object_count(kGridColumns, kGridRows, 0.0f);
  for (const Member& m : members) {
    const std::optional<GridCell> cell = grid_cell(m.lon, m.lat);
    if (!cell) continue;
    float& count = object_count(cell->column, cell->row);
    count = count + 1.0f;
  }
  float area = 0.0f;
  for (int c = 1; c <= kGridColumns; ++c) {
    for (int r = 1; r <= kGridRows; ++r) {
      if (list_count(c, r) != 0.0f) area = area + object_count(c, r) / list_count(c, r);
    }
  }
  return area;
}

}  // namespace

void OBJE_STA_VER(PairAttributeTable& attributes, const int& nrows, const int& npair,
                  const StationTable& table, const int& grid_code, LazyStationList& station_list) {
  attributes.ensure(npair);
  for (int p = 1; p <= npair; ++p) attributes(p) = PairAttributes{};

  // Rows beyond the table hold no stations.
  const int rows = std::min(nrows, table.capacity());
  // The rows of every pair in one pass instead of a scan of the table per pair.
  const std::vector<std::vector<int>> rows_of = rows_by_object(table, rows, npair);
  std::vector<Member> members;
  for (int p = 1; p <= npair; ++p) {
    PairAttributes& a = attributes(p);

    members.clear();
    for (int r : rows_of[static_cast<std::size_t>(p - 1)]) {
      members.push_back({table.lon(r), table.lat(r), table.value(r)});
    }
    const int cnt = static_cast<int>(members.size());
    if (cnt == 0) continue;
    const float n = static_cast<float>(cnt);

    float sum_lon = 0.0f;
    float sum_lat = 0.0f;
    for (const Member& m : members) {
      sum_lon = sum_lon + m.lon;
      sum_lat = sum_lat + m.lat;
    }
    const std::array<float, 2> centre = {sum_lon / n, sum_lat / n};
    a.mean_lon = centre[0];
    a.mean_lat = centre[1];
    // Too few stations for a spread: only the position.
    if (cnt <= 4) continue;

    // Population covariance (divided by cnt), column-major.
    std::array<float, 4> cov = {0.0f, 0.0f, 0.0f, 0.0f};
    for (const Member& m : members) {
      const float dx = m.lon - centre[0];
      const float dy = m.lat - centre[1];
      cov[0] = cov[0] + dx * dx;
      cov[3] = cov[3] + dy * dy;
      cov[2] = cov[2] + dx * dy;
    }
    cov[1] = cov[2];
    for (float& c : cov) c = c / n;
    const float c11 = cov[0];
    const float c12 = cov[2];
    const float c22 = cov[3];

    // Columns of `axes` are the unit axes (row 1 longitude, row 2 latitude); eig[0] is taken as
    // the major axis as it comes, even when the solver leaves the smaller eigenvalue first.
    std::array<float, 4> axes = {0.0f, 0.0f, 0.0f, 0.0f};
    std::array<float, 2> eig = {0.0f, 0.0f};
    if (c11 == 0.0f) {
      eig = {c22, 0.0f};
      axes[1] = 1.0f;  // (2,1)
      axes[2] = 1.0f;  // (1,2)
    } else if (c22 == 0.0f) {
      eig = {c11, 0.0f};
      axes[0] = 1.0f;  // (1,1)
      axes[3] = 1.0f;  // (2,2)
    } else if (c12 == 0.0f) {
      if (c11 > c22) {
        eig = {c11, c22};
        axes[0] = 1.0f;
        axes[3] = 1.0f;
      } else {
        // Equal spreads fall here: the north-south axis is the major one.
        eig = {c22, c11};
        axes[1] = 1.0f;
        axes[2] = 1.0f;
      }
    } else {
      // AX: y = cov x, accumulated row by row in increasing column order.
      const LanczosOperator AX = [&cov](int dim, std::span<const float> x, std::span<float> y) {
        for (int i = 0; i < dim; ++i) y[static_cast<std::size_t>(i)] = 0.0f;
        for (int i = 0; i < dim; ++i) {
          for (int j = 0; j < dim; ++j) {
            const std::size_t ij = static_cast<std::size_t>(j * dim + i);
            y[static_cast<std::size_t>(i)] =
                y[static_cast<std::size_t>(i)] + cov[ij] * x[static_cast<std::size_t>(j)];
          }
        }
      };
      const int order = 2;
      EIG_LANZOS(AX, order, axes, eig);
    }

    a.ew_width = 2.0f * root(c11);
    a.ns_width = 2.0f * root(c22);
    a.major_axis = 2.0f * root(eig[0]);
    a.minor_axis = 2.0f * root(eig[1]);

    // 3.14 rather than pi: the magnitude can exceed 90 by the factor pi / 3.14.
    if (axes[0] == 0.0f) {
      a.tilt = 90.0f;
    } else {
      const float slope = axes[1] / axes[0];
      a.tilt = std::atan(slope) * 180.0f / 3.14f;
    }

    switch (grid_code) {
      case 0: a.area = list_area(members, station_list.list_count()); break;
      case 1: a.area = n * 0.25f; break;
      case 2: a.area = n * 1.125f * 1.125f; break;
      case 3: a.area = n * 1.25f * 1.25f; break;
      default: break;  // no area for other codes
    }

    float sum_precip = 0.0f;
    float max_precip = 0.0f;
    for (const Member& m : members) {
      sum_precip = sum_precip + m.value;
      if (max_precip < m.value) max_precip = m.value;
    }
    a.mean_precip = sum_precip / n;
    a.max_precip = max_precip;
  }
}

}  // namespace rainobj
