// Entry checks and offsets shared by the two matchers.
#pragma once

#include "common/station_table.h"

namespace rainobj::matching {

// True when rows 1..nrow exist and are grouped by object, objects numbered 1..nobj in row order
// with at least one row each: the form identification leaves. Anything else would make object
// numbers unusable as indices.
bool grouped_and_numbered(int nobj, int nrow, const StationTable& table);

// Whether a matcher can work on the two tables: both sides have objects and both are grouped
// and numbered. A matcher returns at once, changing nothing, when they are not.
inline bool tables_can_be_matched(int nobj_ob, int nrow_ob, const StationTable& sta_ob, int nobj_ec,
                                  int nrow_ec, const StationTable& sta_ec) {
  return nobj_ob > 0 && nobj_ec > 0 && grouped_and_numbered(nobj_ob, nrow_ob, sta_ob) &&
         grouped_and_numbered(nobj_ec, nrow_ec, sta_ec);
}

// offsets(k) = first row of object k, offsets(nobj + 1) = nrow + 1, by scanning the rows from the
// last to the first. The table must be grouped and numbered.
ObjectOffsets object_offsets(int nobj, int nrow, const StationTable& table);

}  // namespace rainobj::matching
