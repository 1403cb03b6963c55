// The pair table of a completed case as CSV and as JSON (rainobj-verify's --csv and --json).
#pragma once

#include <string>
#include <string_view>

#include "rainobj/rainobj.h"

namespace rainobj {

// The CSV columns after "pair" (obs_stations, ..., max_precip_diff) and the values of a pair
// in the same order, for tables that put keys in front (seasons).
std::string pair_csv_header();
std::string pair_csv_row(const PairRecord& pair);

}  // namespace rainobj
