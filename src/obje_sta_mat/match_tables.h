// Entry checks and offsets shared by the two matchers.
#pragma once

#include "common/station_table.h"

namespace rainobj::matching {

// True when rows 1..nrow exist and are grouped by object, objects numbered 1..nobj in row order
// with at least one row each: the form identification leaves. Anything else would make object
// numbers unusable as indices.
bool grouped_and_numbered(int nobj, int nrow, const StationTable& table);

// offsets(k) = first row of object k, offsets(nobj + 1) = nrow + 1, by scanning the rows from the
// last to the first. The table must be grouped and numbered.
ObjectOffsets object_offsets(int nobj, int nrow, const StationTable& table);

}  // namespace rainobj::matching
