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

// The header's counts may claim no more than `max_input_bytes` of float values.
Grid read_diamond4_grid(std::string bytes, const std::string& name, const GridOptions& options,
                        std::uint64_t max_input_bytes, Warnings& warnings);
// A field (and a time coordinate) the file claims is refused beyond `max_input_bytes`.
Grid read_netcdf_grid(std::string& bytes, const std::string& name, const GridOptions& options,
                      std::uint64_t max_input_bytes, Warnings& warnings);
// A message's field is refused beyond `max_input_bytes` before it is decoded.
Grid read_grib_grid(std::string& bytes, const std::string& name, const GridOptions& options,
                    std::uint64_t max_input_bytes, Warnings& warnings);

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
