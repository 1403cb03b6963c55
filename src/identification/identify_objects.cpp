// The typed entry over OBJE_STA_COM. The method works on a staging table in place; here the
// table is built from the stations with row id = the station's index, so that each output row
// names its input station exactly, whatever the values (duplicate rows included).
#include "identification/identify_objects.h"

#include <algorithm>

#include "identification/object_identification.h"

namespace rainobj {

StationTable object_table(const ObjectSet& set, int capacity) {
  StationTable table(std::max(static_cast<int>(set.stations.size()), capacity));
  fill_object_table(set, table);
  return table;
}

void fill_object_table(const ObjectSet& set, StationTable& table) {
  table.ensure_rows(static_cast<int>(set.stations.size()));
  for (int k = 1; k <= set.count(); ++k) {
    const float number = static_cast<float>(k);
    for (int r = set.offsets[static_cast<std::size_t>(k - 1)] + 1;
         r <= set.offsets[static_cast<std::size_t>(k)]; ++r) {
      const CoreStation& s = set.stations[static_cast<std::size_t>(r - 1)];
      table.station_id(r) = s.station_id;
      table.lon(r) = s.lon;
      table.lat(r) = s.lat;
      table.object_no(r) = number;
      table.value(r) = s.precip;
      table.row_id(r) = s.row;
    }
  }
}

ObjectSet object_set(const StationTable& table, int nrow, int nobj,
                     std::span<const CoreStation> stations) {
  ObjectSet set;
  set.stations.reserve(static_cast<std::size_t>(nrow));
  // Rows are grouped by object in ascending number, so the last row's number is the largest.
  const int largest = nrow > 0 ? static_cast<int>(table.object_no(nrow)) : 0;
  set.offsets.assign(static_cast<std::size_t>(std::max(nobj, largest)) + 1, 0);
  for (int r = 1; r <= nrow; ++r) {
    if (stations.empty()) {
      set.stations.push_back(CoreStation{table.row_id(r), table.station_id(r), table.lon(r),
                                         table.lat(r), table.value(r)});
    } else {
      set.stations.push_back(stations[static_cast<std::size_t>(table.row_id(r))]);
    }
    // Rows are grouped by object in number order: object k ends where k + 1 starts.
    const int k = static_cast<int>(table.object_no(r));
    set.offsets[static_cast<std::size_t>(k)] = r;
  }
  // A number no row carries (single-stage matching leaves some) is an empty object.
  for (std::size_t k = 1; k < set.offsets.size(); ++k) {
    set.offsets[k] = std::max(set.offsets[k], set.offsets[k - 1]);
  }
  return set;
}

ObjectSet identify_objects(std::span<const CoreStation> stations,
                           const IdentificationSettings& settings) {
  const int nsta = static_cast<int>(stations.size());
  if (nsta == 0) return ObjectSet{};
  StationTable table(nsta);
  for (int r = 1; r <= nsta; ++r) {
    const CoreStation& s = stations[static_cast<std::size_t>(r - 1)];
    table.station_id(r) = s.station_id;
    table.lon(r) = s.lon;
    table.lat(r) = s.lat;
    table.value(r) = s.precip;
    table.row_id(r) = r - 1;  // the index: maps each output row back to its station
  }
  int nobj = 0;
  identify_in_parts(settings.merge_rate, settings.radius, nobj, nsta, table, settings.parts);
  return object_set(table, nsta, nobj, stations);
}

}  // namespace rainobj
