// The three readers. Each takes the file's bytes, selects the field the options name and gives
// it with the file's coordinates and units (axes in the file's order).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/warnings.h"
#include "rainobj/rainobj.h"

namespace rainobj {

// Which members of a file holding an ensemble a reader gives.
struct MemberSelection {
  bool all = false;          // every member, in the file's order
  std::vector<int> numbers;  // else these, in this order; neither: the file's one forecast
  bool any() const { return all || !numbers.empty(); }
};

// The header's counts may claim no more than `max_input_bytes` of float values.
Grid read_diamond4_grid(std::string bytes, const std::string& name, const GridOptions& options,
                        std::uint64_t max_input_bytes, Warnings& warnings);
// The NetCDF and GRIB readers give the members selected, or the one field as a single grid
// numbered 0 when none is. A field (and a time coordinate) the file claims is refused beyond
// `max_input_bytes`, the members selected counted together; a GRIB message before it is decoded.
GridMembers read_netcdf_grids(std::string& bytes, const std::string& name,
                              const GridOptions& options, const MemberSelection& members,
                              std::uint64_t max_input_bytes, Warnings& warnings);
GridMembers read_grib_grids(std::string& bytes, const std::string& name, const GridOptions& options,
                            const MemberSelection& members, std::uint64_t max_input_bytes,
                            Warnings& warnings);

// A piece of GSHHG line inside its bin (west, south, size in degrees), points in degrees.
struct GshhgLine {
  double west, south, size;
  std::vector<std::array<float, 2>> points;
};
struct GshhgLines {
  std::vector<GshhgLine> coastlines, borders;  // shorelines of land; national borders
};
// The binned coastline and border files (NetCDF-C, in the NetCDF module).
GshhgLines read_gshhg_lines(const std::string& coastline_file, const std::string& border_file);

}  // namespace rainobj
