// Object identification exactly as the algorithm is written: every round rescans every pair of
// objects with RATE_NEAR and moves rows physically. The oracle the fast OBJE_STA_COM is checked
// against, bit for bit; far too slow for a national network.
#pragma once

#include "common/station_table.h"

namespace rainobj::literal {

// Same contract as rainobj::OBJE_STA_COM.
void OBJE_STA_COM(const float& merge_rate, const float& radius, int& nobj, const int& nsta,
                  StationTable& sta);

}  // namespace rainobj::literal
