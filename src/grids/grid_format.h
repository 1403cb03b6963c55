// Which kind of grid file a file is, from its first bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "rainobj/rainobj.h"

namespace rainobj {

// diamond 4: the text "diamond" then "4" (blanks before and between); NetCDF: "CDF" and a
// version byte 1, 2 or 5 (classic) or the HDF5 signature (NetCDF-4); GRIB: "GRIB". Empty for
// anything else.
std::optional<GridFormat> detect_grid_format(std::string_view bytes);

// "NetCDF", "GRIB", "diamond 4".
std::string_view grid_format_name(GridFormat format);

}  // namespace rainobj
