/*
 * Lays out and writes the files kept for one case of an ensemble: under each threshold's folder, a
 * folder per member with its object files and pairs, and beside these the tables and map of the
 * whole ensemble. ensemble_case_paths only names the files, while write_ensemble_case_files puts
 * the results there. Both get member folders from member_folders and file names from the same
 * constants, so a change to the layout must reach both.
 */
#include "rainobj_season/ensemble_case_files.h"

#include <string>
#include <system_error>

#include "outputs/case_map.h"
#include "outputs/output_files.h"
#include "outputs/output_paths.h"

namespace rainobj::season {

namespace {

// Members without a number of their own get their index: three members and no numbers give 0, 1,
// 2, and with the single number 5 they give 5, 1, 2.
std::vector<int> numbers_of(const SeasonCase& c) {
  std::vector<int> numbers = c.member_numbers;
  for (std::size_t k = numbers.size(); k < c.members.size(); ++k) {
    numbers.push_back(static_cast<int>(k));
  }
  return numbers;
}

// One member is the deterministic case: its map is the case's own.
std::string ensemble_map(const EnsembleResult& r, const BasemapSource& basemap) {
  if (r.members.size() == 1) return case_map_svg(r.members.front(), basemap);
  std::vector<double> probabilities;
  // Keeps the order of r.objects, as the map gets bare numbers and can match them to objects only
  // by position.
  for (const ObjectProbability& p : r.objects) probabilities.push_back(p.probability);
  return object_probability_map_svg(r.members.front(), probabilities,
                                    static_cast<int>(r.members.size()), basemap);
}

}  // namespace

std::vector<std::filesystem::path> ensemble_case_paths(
    const std::vector<std::filesystem::path>& threshold_folders, const SeasonCase& c) {
  std::vector<std::filesystem::path> paths;
  for (const std::filesystem::path& folder : threshold_folders) {
    for (const std::filesystem::path& member : member_folders(folder, numbers_of(c))) {
      for (const ObjectFile file : kObjectFiles) paths.push_back(member / object_file_name(file));
      paths.push_back(member / kMemberPairsFile);
    }
    for (const std::string_view name : kEnsembleCaseTables) paths.push_back(folder / name);
  }
  return paths;
}

void write_ensemble_case_files(const std::vector<std::filesystem::path>& threshold_folders,
                               std::span<const EnsembleResult> results,
                               const BasemapSource& basemap, const SeasonCase& c) {
  // Results and folders are paired by index, and the loop stops at the shorter of the two.
  for (std::size_t t = 0; t < results.size() && t < threshold_folders.size(); ++t) {
    const EnsembleResult& r = results[t];
    const std::vector<std::filesystem::path> members =
        member_folders(threshold_folders[t], r.member_numbers);
    // Checked before this threshold's first file is written; files of the thresholds before it are
    // already on disk when a clash is thrown.
    if (c.members_from_grid) {
      std::vector<NamedPath> outputs;
      for (const std::filesystem::path& member : members) {
        for (const ObjectFile file : kObjectFiles) {
          outputs.push_back({"--keep-cases", member / object_file_name(file)});
        }
        outputs.push_back({"--keep-cases", member / kMemberPairsFile});
      }
      if (const std::string clash = output_collision(case_input_paths(c.input), outputs);
          !clash.empty()) {
        throw RunError(clash + "; the case's files are not kept", RunError::Kind::kCannotWrite);
      }
    }
    // Folder k belongs to member k of the result, so r.members must hold at least as many entries
    // as there are member numbers.
    for (std::size_t k = 0; k < members.size(); ++k) {
      std::error_code error;
      std::filesystem::create_directories(members[k], error);
      if (error) {
        throw RunError("cannot create " + members[k].string() + ": " + error.message(),
                       RunError::Kind::kCannotWrite);
      }
      write_object_files(r.members[k], members[k]);
      write_file_replacing(members[k] / kMemberPairsFile, pairs_csv(r.members[k]));
    }
    // The order must be that of kEnsembleCaseTables, whose names are matched by index below. The
    // four texts are complete before the first is written.
    const std::array<std::string, kEnsembleCaseTables.size()> tables = {
        members_case_csv(r), ensemble_csv(r), object_probability_csv(r), ensemble_map(r, basemap)};
    for (std::size_t k = 0; k < tables.size(); ++k) {
      write_file_replacing(threshold_folders[t] / kEnsembleCaseTables[k], tables[k]);
    }
  }
}

}  // namespace rainobj::season
