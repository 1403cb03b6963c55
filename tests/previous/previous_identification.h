// Object identification as the tool did it before memory was bounded: every pair of objects
// within reach cached in per-object heaps. Bit-identical to the literal scan (checked by the
// differential tests) and fast enough for thousands of stations, so it is the oracle for cases
// too large for the literal scan. Quadratic memory on dense clusters: test use only.
#pragma once

#include "common/station_table.h"

namespace rainobj::previous {

void OBJE_STA_COM(const float& merge_rate, const float& radius, int& nobj, const int& nsta,
                  StationTable& sta);

}  // namespace rainobj::previous
