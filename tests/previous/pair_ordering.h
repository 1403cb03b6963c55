// Kept for the previous fast matcher (tests/previous) and the tests: the matchers of the tool
// never move whole tables per candidate.
// The last step of pair matching: pairs renumbered by the size of their observed object and
// both tables regrouped by object number.
#pragma once

#include "common/station_table.h"

namespace rainobj {

// Renumbers pairs 1..npair by decreasing station count of their observed object with a
// selection sort (the first of equal largest sizes wins the slot, so it is not stable), each
// exchange applied to both tables alike; then rewrites rows 1..nrow of each table grouped by
// ascending object number 1..nobj, each object's rows in their previous order. work_ob and
// work_ec are scratch. Counts are only read.
void order_pairs(const int& npair, const int& nobj_ob, const int& nrow_ob, StationTable& sta_ob,
                 const int& nobj_ec, const int& nrow_ec, StationTable& sta_ec,
                 StationTable& work_ob, StationTable& work_ec);

}  // namespace rainobj
