// The case of the three input files under their fixed names in one folder (the bundled sample,
// or a copy of it), as the library's tests give it to verify_case.
#pragma once

#include <filesystem>

#include "rainobj/rainobj.h"

namespace rainobj::testing {

inline CaseInput case_files_in(const std::filesystem::path& dir) {
  CaseInput input;
  input.observed = StationSource::file(dir / "12072208.000");
  input.forecast = StationSource::file(dir / "12072020.036");
  input.station_list = StationListSource::file(dir / "sta2513.dat");
  return input;
}

}  // namespace rainobj::testing
