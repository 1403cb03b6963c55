// This build has no ecCodes: a GRIB file is recognised and refused.
#include "common/run_error.h"
#include "grids/grid_readers.h"

namespace rainobj {

GridMembers read_grib_grids(std::string&, const std::string& name, const GridOptions&,
                            const MemberSelection&, std::uint64_t, Warnings&) {
  throw RunError(
      name + ": this build reads no GRIB files (ecCodes was not found when it was built)",
      RunError::Kind::kBadFormat);
}

}  // namespace rainobj
