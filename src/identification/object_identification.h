// Rain object identification by repeated merging of the nearest pair of objects.
#pragma once

#include "common/part_runner.h"
#include "common/station_table.h"

namespace rainobj {

// Groups rows 1..nsta of sta into nobj objects: the pair with the highest proximity rate merges
// while that rate exceeds merge_rate; objects are then numbered by size, largest first, and
// the rows regrouped by object. nsta is not changed.
void OBJE_STA_COM(const float& merge_rate, const float& radius, int& nobj, const int& nsta,
                  StationTable& sta);
// The same, the hit counts of large objects in parts on `parts` (null: one thread); the same
// table bit for bit.
void identify_in_parts(const float& merge_rate, const float& radius, int& nobj, const int& nsta,
                       StationTable& sta, PartRunner* parts);

}  // namespace rainobj
