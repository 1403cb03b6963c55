// An SVG map of one run: kept stations of both sides coloured by pair, the principal-axis
// ellipse of every matched object, the centre displacement of each pair, graticule, legend.
#pragma once

#include <string>

#include "common/run_storage.h"

namespace rainobj::verify {

// Drawn from the tables the report uses: sta_ob / sta_ec after matching (rows 1..nrow_ob and
// 1..nrow_ec, one mark per station with finite coordinates) and attr_ob / attr_ec.
std::string case_map_svg(const RunStorage& run);

}  // namespace rainobj::verify
