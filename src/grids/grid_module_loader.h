// The NetCDF and GRIB readers live in modules of their own (see grid_module.h), loaded the
// first time a file of their format is read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "common/warnings.h"
#include "grids/grid_readers.h"
#include "rainobj/rainobj.h"

namespace rainobj {

enum class GridModule { kNetcdf, kGrib };

// The environment variable naming the folder that holds the modules, in place of the one the
// program or the Python extension finds beside itself.
inline constexpr const char* kGridModulesVariable = "RAINOBJ_GRID_MODULES";

// Reads the members selected (or the one field) of a file of the module's format through the
// module, loading it on the first call (every later call, in any thread, reuses it). Throws
// the reader's RunError unchanged, and a RunError "cannot read NAME: NetCDF grids need the
// reader module PATH: WHY (HOW)" when the module or its library cannot be loaded.
GridMembers read_grid_through_module(GridModule module, std::string& bytes, const std::string& name,
                                     const GridOptions& options, const MemberSelection& members,
                                     std::uint64_t max_input_bytes, Warnings& warnings);

// GSHHG's binned coastline and border files through the NetCDF module.
GshhgLines read_gshhg_through_module(const std::string& coastline_file,
                                     const std::string& border_file);

// The file the loader takes for the module: in the folder RAINOBJ_GRID_MODULES names when it is
// set; else for a program the install's module folder relative to the program, for the Python
// extension its own folder; in a build tree, the tree's module folder when the first is absent;
// last the module folder of the configured install.
std::filesystem::path grid_module_path(GridModule module);

}  // namespace rainobj
