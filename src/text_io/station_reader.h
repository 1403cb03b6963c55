// Reading an observed or forecast station file into the staging table.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "common/run_storage.h"
#include "common/warnings.h"

namespace rainobj {

// Five header lines, then records of five numbers: id, lon, lat, altitude, precipitation.
// Rows 1..nsta of sta receive the records whose precipitation exceeds the threshold (after
// dropping the missing value, when set), in file order; the rest of sta is 0.0; irow = nsta.
// Records given in memory instead of a file go through the same rule. Throws RunError when the
// file cannot be opened or ends inside its header.
void READOB(RunStorage& run);  // the observed side of run.input
void READEC(RunStorage& run);  // the forecast side

// Every record of a station file, none dropped; warnings as the run gives them.
std::vector<StationRecord> read_all_station_records(
    const std::filesystem::path& path, Warnings& warnings,
    std::uint64_t max_bytes = kDefaultMaxInputBytes);

}  // namespace rainobj
