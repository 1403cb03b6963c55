// The ten attributes of every matched object of one side.
#pragma once

#include "attributes/station_list.h"
#include "common/pair_attributes.h"
#include "common/station_table.h"

namespace rainobj {

// Entries 1..npair of `attributes` (grown when needed) receive the attributes of the objects
// numbered 1..npair in rows 1..nrows of `table`. grid_code 0 takes the area from the station
// list, read through `station_list` only when an object of five or more stations needs it.
void OBJE_STA_VER(PairAttributeTable& attributes, const int& nrows, const int& npair,
                  const StationTable& table, const int& grid_code, LazyStationList& station_list);

}  // namespace rainobj
