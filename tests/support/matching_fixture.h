// Small grouped station tables for the matching tests, built the way identification leaves
// them: objects numbered 1..n in row order, each object's rows together.
#pragma once

#include <cstring>
#include <utility>
#include <vector>

#include "common/station_table.h"

namespace rainobj::testing {

struct Station {
  float lon;
  float lat;
};

struct Grouped {
  StationTable table;
  int nrow = 0;
  int nobj = 0;
};

// Station ids run 1, 2, ... over all rows (plus id_base); value = 60 + row. `spare` extra rows
// beyond the row count are filled with -1 so that a write past the row count shows.
inline Grouped grouped(const std::vector<std::vector<Station>>& objects, float id_base = 0.0f,
                       int spare = 3) {
  Grouped g;
  int rows = 0;
  for (const auto& o : objects) rows += static_cast<int>(o.size());
  g.table = StationTable(rows + spare);
  for (float& v : g.table.values()) v = -1.0f;
  for (std::size_t k = 0; k < objects.size(); ++k) {
    for (const Station& s : objects[k]) {
      ++g.nrow;
      g.table.station_id(g.nrow) = id_base + static_cast<float>(g.nrow);
      g.table.lon(g.nrow) = s.lon;
      g.table.lat(g.nrow) = s.lat;
      g.table.object_no(g.nrow) = static_cast<float>(k + 1);
      g.table.value(g.nrow) = 60.0f + static_cast<float>(g.nrow);
    }
  }
  g.nobj = static_cast<int>(objects.size());
  return g;
}

// (station_id, object_no) of rows 1..nrow.
inline std::vector<std::pair<float, float>> ids_and_numbers(const StationTable& t, int nrow) {
  std::vector<std::pair<float, float>> out;
  for (int r = 1; r <= nrow; ++r) out.emplace_back(t.station_id(r), t.object_no(r));
  return out;
}

// True when both tables hold the same bits in every value, row count or not.
inline bool same_bits(const StationTable& a, const StationTable& b) {
  return a.values().size() == b.values().size() &&
         std::memcmp(a.values().data(), b.values().data(), a.values().size() * sizeof(float)) == 0;
}

// A run of stations on one latitude, one degree apart.
inline std::vector<Station> row_of(float lon_first, float lon_last, float lat) {
  std::vector<Station> s;
  for (float lon = lon_first; lon <= lon_last; lon += 1.0f) s.push_back({lon, lat});
  return s;
}

}  // namespace rainobj::testing
