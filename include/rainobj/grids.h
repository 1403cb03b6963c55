// rainobj: grids read from files in any of their formats and interpolated to stations.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "rainobj/errors.h"
#include "rainobj/grid.h"
#include "rainobj/inputs.h"

namespace rainobj {

// Whether this build reads the format (NetCDF and GRIB need their libraries at build time).
bool reads_grid_format(GridFormat format);

// Reads the field that `options` select. Units: "mm" and "kg m-2" (any spelling) are kept, "m"
// is multiplied by 1000, anything else is kept with a warning; options.scale replaces the rule.
// A NetCDF field larger than max_input_bytes at 4 bytes a point is refused before it is read.
// Threads may call it at once; NetCDF files are read one at a time (NetCDF-C is not
// thread-safe). Throws RunError naming the file and the problem.
Grid read_grid(const std::filesystem::path& path, const GridOptions& options = {},
               std::vector<Warning>* warnings = nullptr,
               std::uint64_t max_input_bytes = kDefaultMaxInputBytes);

// The grid's value at each point (lon[k], lat[k]), NaN where the point lies outside the grid or
// a needed grid point is missing. Longitudes are matched modulo 360; a grid going round the
// globe wraps across its seam. Throws std::invalid_argument for a malformed grid.
std::vector<float> interpolate_grid(const Grid& grid, const std::vector<double>& lon,
                                    const std::vector<double>& lat,
                                    Interpolation interpolation = Interpolation::kBilinear);

// Station records as a station file in the observed file's layout (five header lines, the first
// "diamond 3 " + `title` with each control byte made '?', then one record per station, each
// value written so that it reads back as the same float), LF line ends: rainobj reads it as it
// reads its inputs.
std::string station_file_text(const std::vector<StationRecord>& records, std::string_view title);

}  // namespace rainobj
