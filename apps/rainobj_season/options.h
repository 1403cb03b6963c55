// Command line of rainobj-season: long options, each `--name VALUE` or `--name=VALUE`; the
// case settings as defaults for every case, from the library's table.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rainobj/rainobj.h"

namespace rainobj::season {

struct SeasonCommand {
  enum class Action { kRun, kMerge, kHelp, kVersion, kRefuse };
  Action action = Action::kRun;
  std::filesystem::path cases_csv;           // kRun
  std::vector<std::filesystem::path> parts;  // kMerge
  std::filesystem::path output_dir;
  CaseInput defaults;     // the command line's case settings
  SeasonMembers members;  // --fcst-members and --members: every case an ensemble by default
  SeasonOptions options;  // jobs, shard, bootstrap, seed
  bool sharded = false;   // --shard given: write a part, not the season's files
  bool keep_cases = false;
  BasemapSource basemap;  // of the cases' maps; given: --basemap was on the line
  bool basemap_given = false;
  bool quiet = false;
  float link_rate = 0.3f;  // of sequence rows without their own cell
  double time_window_h = 3.0;
  std::string error;  // one line, without the program name, when refused
};

// Parses the arguments after the program name. Touches no file.
SeasonCommand parse_command_line(std::span<const std::string_view> args);

std::string usage_text();

// "season-part-K-of-N.txt": the file a shard writes into its output folder.
std::string part_file_name(int shard, int shards);

}  // namespace rainobj::season
