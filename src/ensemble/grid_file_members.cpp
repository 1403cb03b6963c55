// An ensemble's members from one grid file, read once for all of them.
#include <utility>

#include "rainobj/ensemble.h"
#include "rainobj/grids.h"

namespace rainobj {

void set_grid_file_members(EnsembleInput& input, const std::filesystem::path& path,
                           const GridOptions& options, const std::vector<int>& members) {
  std::vector<Warning> warnings;
  GridMembers read =
      read_grid_members(path, options, members, &warnings, input.case_input.max_input_bytes);
  // The selection and the units rule are applied by the read: a member is taken at the
  // stations with the interpolation alone, as read_grid's field of a file would be.
  GridOptions at_stations;
  at_stations.interpolation = options.interpolation;
  input.members.clear();
  for (Grid& grid : read.grids) {
    input.members.push_back(StationSource::grid(std::move(grid), at_stations));
  }
  input.member_numbers = std::move(read.numbers);
  for (Warning& w : warnings) input.input_warnings.push_back(std::move(w));
}

}  // namespace rainobj
