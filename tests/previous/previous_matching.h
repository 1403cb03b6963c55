// Pair matching as the tool did it before it scaled to tens of thousands of objects: every
// candidate's partners re-ranked and every rate compared in each iteration, the tables moved at
// each commit. Bit-identical to the literal algorithm (checked by the differential tests) and
// fast enough for thousands of objects: the oracle for cases too large for the literal one.
#pragma once

#include "common/station_table.h"

namespace rainobj::previous {

void OB_MAT2(const float& min_rate, const float& radius, int& npair, int& nobj_ob,
             const int& nrow_ob, StationTable& sta_ob, int& nobj_ec, const int& nrow_ec,
             StationTable& sta_ec);

}  // namespace rainobj::previous
