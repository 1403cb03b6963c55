// Single-pass matching: each observed object in turn takes the best group of the forecast
// objects still unmatched. Not used by the run; an alternative to OB_MAT2.
#pragma once

#include <vector>

#include "common/part_runner.h"
#include "common/station_table.h"

namespace rainobj {

// For i = 1..nobj_ob in order, the unmatched forecast objects are ranked by their coverage rate
// with observed object i; the union of its best p partners with the largest rate (the smallest
// p among equals) is matched when that rate reaches min_rate: its rows, best partner first,
// take number i and leave the pool. On return sta_ec holds the matched groups in observed order,
// then every unmatched forecast row numbered nobj_ob + 1; nobj_ec is the number of unmatched
// forecast objects; npair is the last matched observed number (1 when none matched). sta_ob and
// nobj_ob are only read. An observed object with no positive group rate is left unmatched,
// whatever min_rate is. When either side has no object nothing changes, npair included.
void OB_MAT1(const float& min_rate, const float& radius, int& npair, int& nobj_ob,
             const int& nrow_ob, StationTable& sta_ob, int& nobj_ec, const int& nrow_ec,
             StationTable& sta_ec);

// OB_MAT1 that also returns the rate each pair was made with (entry k - 1 for pair k; 0.0 for
// an observed object left unmatched). With `parts`, the rates of an observed object with the
// pool and with its groups are parts on its threads, each rate computed as on one thread.
std::vector<float> match_single_stage(const float& min_rate, const float& radius, int& npair,
                                      int& nobj_ob, const int& nrow_ob, StationTable& sta_ob,
                                      int& nobj_ec, const int& nrow_ec, StationTable& sta_ec,
                                      PartRunner* parts = nullptr);

}  // namespace rainobj
