// read_grid: the format from the first bytes, the reader of that format, then the units rule
// and both axes made increasing.
#include <new>
#include <string>

#include "common/run_error.h"
#include "grids/grid_format.h"
#include "grids/grid_module_loader.h"
#include "grids/grid_readers.h"
#include "grids/grid_selection.h"
#include "grids/grid_units.h"
#include "text_io/input_file.h"

namespace rainobj {

bool reads_grid_format(GridFormat format) {
  switch (format) {
    case GridFormat::kDiamond4: return true;
#ifdef RAINOBJ_HAVE_NETCDF
    case GridFormat::kNetcdf: return true;
#endif
#ifdef RAINOBJ_HAVE_ECCODES
    case GridFormat::kGrib: return true;
#endif
    default: return false;
  }
}

namespace {

Grid read_grid_file(const std::filesystem::path& path, const GridOptions& options,
                    std::vector<Warning>* warnings, std::uint64_t max_input_bytes) {
  const std::string name = path.string();
  std::string bytes = read_input_file(path, max_input_bytes);
  const std::optional<GridFormat> format = detect_grid_format(bytes);
  if (!format) {
    throw_grid_error(name,
                     "is not a grid file: it begins with none of \"diamond 4\", a NetCDF "
                     "signature or \"GRIB\"");
  }
  Warnings collected;
  Grid grid;
  switch (*format) {
    case GridFormat::kDiamond4:
      grid = read_diamond4_grid(std::move(bytes), name, options, max_input_bytes, collected);
      break;
    // The readers with a library behind them are modules loaded on first use.
    case GridFormat::kNetcdf:
#ifdef RAINOBJ_HAVE_NETCDF
      grid = read_grid_through_module(GridModule::kNetcdf, bytes, name, options, max_input_bytes,
                                      collected);
#else
      grid = read_netcdf_grid(bytes, name, options, max_input_bytes, collected);
#endif
      break;
    case GridFormat::kGrib:
#ifdef RAINOBJ_HAVE_ECCODES
      grid = read_grid_through_module(GridModule::kGrib, bytes, name, options, max_input_bytes,
                                      collected);
#else
      grid = read_grib_grid(bytes, name, options, max_input_bytes, collected);
#endif
      break;
  }
  make_axes_increasing(grid);
  apply_units(grid, options, *format == GridFormat::kDiamond4, collected);
  if (warnings != nullptr) *warnings = collected.take();
  return grid;
}

}  // namespace

Grid read_grid(const std::filesystem::path& path, const GridOptions& options,
               std::vector<Warning>* warnings, std::uint64_t max_input_bytes) {
  // Memory running out here would otherwise be blamed on whatever step the caller names.
  try {
    return read_grid_file(path, options, warnings, max_input_bytes);
  } catch (const std::bad_alloc&) {
    throw RunError("out of memory while reading the grid " + path.string());
  }
}

}  // namespace rainobj
