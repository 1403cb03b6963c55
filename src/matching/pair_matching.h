// Greedy pair matching of observed with forecast objects.
#pragma once

#include <vector>

#include "common/part_runner.h"
#include "common/station_table.h"

namespace rainobj {

// On return pair k (k = 1..npair) is object k of sta_ob with object k of sta_ec, pairs in order
// of observed size, largest first; unmatched objects follow. When either side has no object the
// call returns at once and changes nothing, npair included.
void OB_MAT2(const float& min_rate, const float& radius, int& npair, int& nobj_ob,
             const int& nrow_ob, StationTable& sta_ob, int& nobj_ec, const int& nrow_ec,
             StationTable& sta_ec);

// OB_MAT2 that also returns the rate each final pair was made with (entry k - 1 for pair k).
// With `parts`, the hit counts of large objects are taken in parts on its threads: the same
// bytes on any number of threads.
std::vector<float> match_two_stage(const float& min_rate, const float& radius, int& npair,
                                   int& nobj_ob, const int& nrow_ob, StationTable& sta_ob,
                                   int& nobj_ec, const int& nrow_ec, StationTable& sta_ec,
                                   PartRunner* parts = nullptr);

}  // namespace rainobj
