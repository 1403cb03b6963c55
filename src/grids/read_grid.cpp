// read_grid and read_grid_members: the format from the first bytes, the reader of that format,
// then the units rule and both axes made increasing for each grid read.
#include <new>
#include <stdexcept>
#include <string>

#include "common/run_error.h"
#include "grids/grid_format.h"
#include "grids/grid_module_loader.h"
#include "grids/grid_readers.h"
#include "grids/grid_selection.h"
#include "grids/grid_units.h"
#include "text_io/input_file.h"

namespace rainobj {

// Diamond 4 counts as readable in every build, the other two only where their library macro is
// defined. The same macros choose the branches in read_grid_file, so the two must change together.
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

// Both public readers come through here: the first bytes, not the file's extension, choose the
// reader, and each grid returned then gets the same finishing steps whatever its format.
GridMembers read_grid_file(const std::filesystem::path& path, const GridOptions& options,
                           const MemberSelection& members, std::vector<Warning>* warnings,
                           std::uint64_t max_input_bytes) {
  const std::string name = path.string();
  std::string bytes = read_input_file(path, max_input_bytes);
  const std::optional<GridFormat> format = detect_grid_format(bytes);
  if (!format) {
    throw_grid_error(name,
                     "is not a grid file: it begins with none of \"diamond 4\", a NetCDF "
                     "signature or \"GRIB\"");
  }
  Warnings collected;
  GridMembers grids;
  switch (*format) {
    case GridFormat::kDiamond4:
      if (members.any()) {
        // Asking for members of a single-forecast format is an error, so the caller is not handed
        // a grid that ignores the selection.
        throw_grid_error(name, "is a diamond 4 grid, which holds one forecast and no members");
      }
      // The lone grid gets member number 0, which keeps numbers and grids the same length.
      grids.numbers = {0};
      // The text is moved into the reader, so bytes must not be used after this call; name and
      // format were taken from it before.
      grids.grids.push_back(
          read_diamond4_grid(std::move(bytes), name, options, max_input_bytes, collected));
      break;
    // The readers with a library behind them are modules loaded on first use.
    case GridFormat::kNetcdf:
#ifdef RAINOBJ_HAVE_NETCDF
      grids = read_grid_through_module(GridModule::kNetcdf, bytes, name, options, members,
                                       max_input_bytes, collected);
#else
      grids = read_netcdf_grids(bytes, name, options, members, max_input_bytes, collected);
#endif
      break;
    case GridFormat::kGrib:
#ifdef RAINOBJ_HAVE_ECCODES
      grids = read_grid_through_module(GridModule::kGrib, bytes, name, options, members,
                                       max_input_bytes, collected);
#else
      grids = read_grib_grids(bytes, name, options, members, max_input_bytes, collected);
#endif
      break;
  }
  for (Grid& grid : grids.grids) {
    make_axes_increasing(grid);
    apply_units(grid, options, *format == GridFormat::kDiamond4, collected);
  }
  // Reached only when nothing above threw: a failed read leaves the caller's vector as it was, a
  // successful one replaces its contents.
  if (warnings != nullptr) *warnings = collected.take();
  return grids;
}

}  // namespace

// Without options.member the selection stays at its default and the first grid read is returned,
// so the chosen reader has to deliver at least one grid.
Grid read_grid(const std::filesystem::path& path, const GridOptions& options,
               std::vector<Warning>* warnings, std::uint64_t max_input_bytes) {
  MemberSelection members;
  if (options.member) members.numbers = {*options.member};
  // Memory running out here would otherwise be blamed on whatever step the caller names.
  try {
    return std::move(
        read_grid_file(path, options, members, warnings, max_input_bytes).grids.front());
  } catch (const std::bad_alloc&) {
    throw RunError("out of memory while reading the grid " + path.string());
  }
}

GridMembers read_grid_members(const std::filesystem::path& path, const GridOptions& options,
                              const std::vector<int>& members, std::vector<Warning>* warnings,
                              std::uint64_t max_input_bytes) {
  // Checked before the file is opened, and thrown as a caller's mistake rather than as a RunError
  // about the input.
  if (options.member) {
    throw std::invalid_argument("read_grid_members reads the members listed, not options.member");
  }
  MemberSelection selection;
  // An empty list means every member: {} sets all, while {3, 1} leaves it false and passes those
  // two numbers on.
  selection.all = members.empty();
  selection.numbers = members;
  try {
    return read_grid_file(path, options, selection, warnings, max_input_bytes);
  } catch (const std::bad_alloc&) {
    throw RunError("out of memory while reading the members of the grid " + path.string());
  }
}

}  // namespace rainobj
