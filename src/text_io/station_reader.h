// Reading an observed or forecast station file into the staging table.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/run_storage.h"
#include "common/warnings.h"
#include "text_io/free_format.h"

namespace rainobj {

// Five header lines, then records of five numbers: id, lon, lat, altitude, precipitation.
// Rows 1..nsta of sta receive the records whose precipitation exceeds the threshold (after
// dropping the missing value, when set), in file order; the rest of sta is 0.0; irow = nsta.
// Records given in memory instead of a file go through the same rule. Throws RunError when the
// file cannot be opened or ends inside its header.
void READOB(RunStorage& run);  // the observed side of run.input
void READEC(RunStorage& run);  // the forecast side

// Every record of one side as read (a record ended early holding the values it kept from the
// one before), before the missing value and the threshold: the two steps of READOB and READEC
// apart, so that runs at several thresholds read each input once and keep their stations from
// the same records.
struct SideRecords {
  enum class End { kComplete, kBadItem, kCutRecord };
  std::string name;
  bool from_file = false;
  std::vector<std::array<float, kStationColumns>> records;
  std::vector<std::int64_t> lines;  // the file's line of each record, or its place in memory
  End end = End::kComplete;         // how the file's read ended
  ReadStop stop;                    // where, for the warning
  // The staging's last record after this read: what a file read next starts from, so a run
  // that shares these records and reads the other side itself reads it as the whole run would.
  std::array<float, kStationColumns> carried_rec{};
};
// Reads `source` through the staging's carried record and header item (read the observed side
// first, as the run does). Throws RunError as READOB does.
SideRecords read_side_records(RunStorage& run, const StationSource& source);
// The rest of READOB / READEC over records already read: rows 1..nsta of sta (the records
// above `threshold`), every record's value in `values`, the warnings of the read worded with
// the stations this run keeps.
void keep_side_stations(RunStorage& run, const SideRecords& side, float threshold,
                        std::vector<StationValue>& values);

// Every record of a station file, none dropped; warnings as the run gives them.
std::vector<StationRecord> read_all_station_records(
    const std::filesystem::path& path, Warnings& warnings,
    std::uint64_t max_bytes = kDefaultMaxInputBytes);

}  // namespace rainobj
