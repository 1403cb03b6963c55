// The files of an ensemble case under DIR/cases/CASE/ with --keep-cases: each member's object
// files and pairs, and the ensemble's tables and map, as rainobj-verify writes them.
#pragma once

#include <array>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "rainobj/rainobj.h"

namespace rainobj::season {

// Beside the members' folders: --members-csv, --ensemble-csv, --object-prob-csv and the map.
inline constexpr std::array<std::string_view, 4> kEnsembleCaseTables = {
    "members.csv", "ensemble.csv", "object-prob.csv", "map.svg"};

// Beside each member's object files: its pairs, as rainobj-verify --csv writes the member alone.
inline constexpr std::string_view kMemberPairsFile = "pairs.csv";

// Every file written for the case, one folder per threshold (`threshold_folders`, the case's
// own folder at one threshold), in each the members' folders and the tables; the members of a
// grid file without a list of members have no folders yet.
std::vector<std::filesystem::path> ensemble_case_paths(
    const std::vector<std::filesystem::path>& threshold_folders, const SeasonCase& c);

// Writes them from a worker thread; throws RunError when a folder cannot be made, or when the
// members come from the case's grid file (their folders known only once it is read) and a
// member's file would be one of the case's `inputs`.
void write_ensemble_case_files(const std::vector<std::filesystem::path>& threshold_folders,
                               std::span<const EnsembleResult> results,
                               const BasemapSource& basemap, const SeasonCase& c);

}  // namespace rainobj::season
