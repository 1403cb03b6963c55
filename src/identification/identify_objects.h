// Identification as a value: kept stations in, the objects they form out, every station with
// the input row id it came in with.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/part_runner.h"
#include "common/station_table.h"

namespace rainobj {

// A kept station as the core takes it: its input row id and the four values the method uses.
struct CoreStation {
  std::int64_t row = 0;  // the caller's id of the station's input row; carried, never read
  float station_id = 0.0f;
  float lon = 0.0f;
  float lat = 0.0f;
  float precip = 0.0f;
};

// Objects numbered 1..count(): object k is stations[offsets[k - 1]] .. stations[offsets[k] - 1],
// objects in number order, each station once.
struct ObjectSet {
  std::vector<CoreStation> stations;
  std::vector<int> offsets = {0};

  int count() const { return static_cast<int>(offsets.size()) - 1; }
  std::span<const CoreStation> members(int k) const {
    const auto first = static_cast<std::size_t>(offsets[static_cast<std::size_t>(k - 1)]);
    const auto last = static_cast<std::size_t>(offsets[static_cast<std::size_t>(k)]);
    return std::span<const CoreStation>(stations).subspan(first, last - first);
  }
};

struct IdentificationSettings {
  float merge_rate = 0.0f;      // objects merge while their proximity rate exceeds this
  float radius = 0.0f;          // the stations' reach, degrees
  PartRunner* parts = nullptr;  // threads for parts of the work; null: one thread
};

// OBJE_STA_COM: groups the stations into objects by merging the pair of objects with the
// highest proximity rate while it exceeds merge_rate; objects numbered by size, largest first,
// each object's stations in merge order. No stations give no objects.
ObjectSet identify_objects(std::span<const CoreStation> stations,
                           const IdentificationSettings& settings);

// The method's table of a set: rows 1..stations.size() in set order, object_no the object's
// number, row id the station's. `capacity` rows at least, the rest 0.0.
StationTable object_table(const ObjectSet& set, int capacity = 0);
// The same rows written into `table` in place (grown when needed; rows past the set's are left
// as they are), so that a table written again and again keeps its storage.
void fill_object_table(const ObjectSet& set, StationTable& table);

// The set a grouped and numbered table holds in rows 1..nrow (objects 1..nobj, row ids taken
// as the stations' rows). `stations[id]` gives the station of row id `id` when given, so that a
// table whose row ids index a list maps back to it.
ObjectSet object_set(const StationTable& table, int nrow, int nobj,
                     std::span<const CoreStation> stations = {});

}  // namespace rainobj
