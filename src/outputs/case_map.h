// An SVG map of one case: kept stations of both sides coloured by pair, the principal-axis
// ellipse of every matched object, the centre displacement of each pair, graticule, legend.
#pragma once

#include "rainobj/rainobj.h"

// case_map_svg (public header): drawn from the tables the report uses, the matched rows of both
// sides (one mark per station with finite coordinates) and the pairs' attributes.
