// The three readers. Each takes the file's bytes, selects the field the options name and gives
// it with the file's coordinates and units (axes in the file's order).
#pragma once

#include <cstdint>
#include <string>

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

}  // namespace rainobj
