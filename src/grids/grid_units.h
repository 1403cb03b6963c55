// The units rule: station values are in millimetres, as the station files are.
#pragma once

#include <string_view>

#include "common/warnings.h"
#include "rainobj/rainobj.h"

namespace rainobj {

// The factor to millimetres: 1 for "mm" and "kg m-2" in any usual spelling ("kg m**-2",
// "kg/m2", "millimetres"), 1000 for "m"; 0 when the units are not known.
double millimetres_per_unit(std::string_view units);

// Multiplies the values by options.scale when set; else by the units' factor, with a warning
// (values kept as stored) when the units are not known. `units_are_mm`: the format itself says
// millimetres (a diamond 4 file has no units; its family writes precipitation in mm).
void apply_units(Grid& grid, const GridOptions& options, bool units_are_mm, Warnings& warnings);

}  // namespace rainobj
