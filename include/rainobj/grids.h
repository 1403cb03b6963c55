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

// Reads the field that `options` select (options.member: that member of an ensemble's file). Units:
// "mm" and "kg m-2" (any spelling) are kept, "m" is multiplied by 1000, anything else is kept with
// a warning; options.scale replaces the rule. A NetCDF field larger than max_input_bytes at 4 bytes
// a point is refused before it is read. Threads may call it at once; NetCDF files are read one at a
// time (NetCDF-C is not thread-safe). Throws RunError naming the file and the problem; for a file
// of several members without options.member its choice() is kGridMember and the message lists
// the members and ends with how to choose.
Grid read_grid(const std::filesystem::path& path, const GridOptions& options = {},
               std::vector<Warning>* warnings = nullptr,
               std::uint64_t max_input_bytes = kDefaultMaxInputBytes);

// The members of a file holding an ensemble (a GRIB message per member told apart by
// perturbationNumber, or a NetCDF variable with a member, realization, number or ensemble
// dimension), each read as read_grid reads the one field of a file: the same selection, units
// rule and refusals. `members`: the numbers wanted, in that order; empty: every member in the
// file's order. The file is read once. Throws RunError naming the file for a file without
// members, a member it lacks, or what read_grid refuses; options.member must be empty.
GridMembers read_grid_members(const std::filesystem::path& path, const GridOptions& options = {},
                              const std::vector<int>& members = {},
                              std::vector<Warning>* warnings = nullptr,
                              std::uint64_t max_input_bytes = kDefaultMaxInputBytes);

// The grid's value at each point (lon[k], lat[k]), NaN where the point lies outside the grid or
// a needed grid point is missing. Longitudes are matched modulo 360; a grid going round the
// globe wraps across its seam. Throws std::invalid_argument for a malformed grid.
std::vector<float> interpolate_grid(const Grid& grid, const std::vector<double>& lon,
                                    const std::vector<double>& lat,
                                    Interpolation interpolation = Interpolation::kBilinear);

// Where the maps' coastlines and national borders come from: GSHHG's binned files
// (binned_GSHHS_l.nc and binned_border_l.nc, and the finer h, i, f where present) in `folder`;
// an empty folder is $RAINOBJ_GSHHG_DIR when set, else Debian's /usr/share/gmt-gshhg. `none`:
// the maps draw no basemap.
struct BasemapSource {
  std::filesystem::path folder;
  bool none = false;
};

// Why the maps of `source` will lack the basemap a setting asked for ("basemap folder DIR lacks
// the GSHHG file binned_GSHHS_l.nc"), for a warning; empty when the folder holds a resolution's two
// files, when none is asked for, and for Debian's folder (a machine without the package).
std::string basemap_source_problem(const BasemapSource& source);

// Station records as a station file in the observed file's layout (five header lines, the first
// "diamond 3 " + `title` with each control byte made '?', then one record per station, each
// value written so that it reads back as the same float), LF line ends: rainobj reads it as it
// reads its inputs.
std::string station_file_text(const std::vector<StationRecord>& records, std::string_view title);

}  // namespace rainobj
