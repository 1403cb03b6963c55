// This build has no NetCDF library: a NetCDF file is recognised and refused.
#include "common/run_error.h"
#include "grids/grid_readers.h"

namespace rainobj {

GridMembers read_netcdf_grids(std::string&, const std::string& name, const GridOptions&,
                              const MemberSelection&, std::uint64_t, Warnings&) {
  throw RunError(
      name + ": this build reads no NetCDF files (NetCDF-C was not found when it was built)",
      RunError::Kind::kBadFormat);
}

}  // namespace rainobj
