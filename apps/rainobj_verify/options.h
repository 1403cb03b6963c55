// Command line of rainobj-verify: long options, each `--name VALUE` or `--name=VALUE`.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rainobj/rainobj.h"

namespace rainobj::verify {

struct VerifyOptions {
  CaseInput input;  // starts at rainobj's fixed files and settings
  std::filesystem::path output_dir = ".";
  bool utf8_captions = false;  // report captions in UTF-8 instead of GBK
  bool no_report = false;      // the pair report is not printed
  // "-" is standard output (at most one of the three).
  std::optional<std::filesystem::path> csv_file;
  std::optional<std::filesystem::path> json_file;
  std::optional<std::filesystem::path> svg_file;
  std::optional<std::filesystem::path> case_csv_file;  // the case record: counts and scores
  // Grid sides as interpolated, written as station files that rainobj reads.
  std::optional<std::filesystem::path> write_fcst_file;
  std::optional<std::filesystem::path> write_obs_file;
  // With several thresholds, the one the SVG map shows (default: the first).
  std::optional<ThresholdSpec> map_threshold;
  // Where the SVG map's coastlines and borders come from; given: --basemap was on the line.
  BasemapSource basemap;
  bool basemap_given = false;
  // An ensemble: member files given one by one, or a pattern and the members' numbers.
  std::vector<std::filesystem::path> member_files;
  std::optional<std::string> member_pattern;
  std::vector<int> member_numbers;
  std::optional<std::filesystem::path> members_csv_file;   // the case record per member
  std::optional<std::filesystem::path> ensemble_csv_file;  // the ensemble's scores
  std::optional<std::filesystem::path> object_prob_csv_file;
  std::optional<std::filesystem::path> ensemble_json_file;
  bool keep_members = false;     // each member's object files under --out
  bool forecast_given = false;   // --fcst or --fcst-grid was given
  bool fcst_file_given = false;  // --fcst was given
  bool grid_members = false;     // --fcst-member all: the members of the --fcst-grid file
  bool is_ensemble() const {
    return !member_files.empty() || member_pattern.has_value() || grid_members;
  }
};

struct ParsedCommandLine {
  enum class Action { kRun, kHelp, kVersion, kRefuse };
  Action action = Action::kRun;
  VerifyOptions options;
  std::string error;  // one line, without the program name, when refused
};

// Parses the arguments after the program name. Touches no file: a refusal is decided here,
// before the run creates or writes anything.
ParsedCommandLine parse_command_line(std::span<const std::string_view> args);

// The text of --help.
std::string usage_text();

inline constexpr std::string_view kProgram = "rainobj-verify";

// A run that failed: the message on standard error (after what standard output holds); 1.
int report_failure(const std::string& message);
// A run stopped by an error: its message, and the option to look at when a file was too large; 1.
int report_run_error(const RunError& stop);
// A command line refused: the message and where to look; 2.
int report_refusal(const std::string& message);

}  // namespace rainobj::verify
