// rainobj: the run of one case (verify_case), its settings checked and set by name, the
// station files and lists read as the run reads them, grid sides made into stations.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rainobj/errors.h"
#include "rainobj/grid.h"
#include "rainobj/inputs.h"
#include "rainobj/results.h"
#include "rainobj/settings.h"

namespace rainobj {

// The library's version, as set in its CMakeLists.txt ("1.1.0").
std::string_view version();

// Empty when `settings` are valid; otherwise one line saying which setting and why, worded as
// rainobj-verify's refusal ("--radius must be 0 or more").
[[nodiscard]] std::string settings_error(const Settings& settings);

// Reads a whole station file: every record in file order, none dropped (no threshold). Warnings
// as a run gives them. Throws RunError when the file cannot be read or ends in its header.
std::vector<StationRecord> read_station_file(const std::filesystem::path& path,
                                             std::vector<Warning>* warnings = nullptr,
                                             std::uint64_t max_input_bytes = kDefaultMaxInputBytes);

// Reads a whole station list (every record, positions in degrees).
std::vector<ListStation> read_list_stations(const std::filesystem::path& path,
                                            std::vector<Warning>* warnings = nullptr,
                                            std::uint64_t max_input_bytes = kDefaultMaxInputBytes);

// Empty when the grid options of `input` fit its sides; else one line saying why ("grid options
// are set for the forecast side, which is not a grid"). verify_case refuses such an input.
[[nodiscard]] std::string grid_options_error(const CaseInput& input);

// `input` with each grid side turned into the station records the run verifies (a side given
// as station records or a file is kept as it is). verify_case does this itself; a caller that
// wants the interpolated records (to write them, say) calls it first and passes the result on.
// Throws RunError as read_grid does.
CaseInput resolve_grid_sides(const CaseInput& input, std::vector<Warning>* warnings = nullptr);

// ---- Settings by name ----------------------------------------------------------------------

// A setting of a case as the command line (--merge-rate-obs), CASES.csv columns and Python
// keywords (merge_rate_obs) name it; an underscore stands for a hyphen.
struct CaseOption {
  std::string_view name;  // "obs", "fcst", "stations", "threshold", "missing", ...
  bool is_path = false;   // a file name (relative names are the caller's to resolve)
  std::string_view meaning;
  std::string_view default_value;  // as the help shows it ("50.0", "none"); empty: none to show
};
std::vector<CaseOption> case_options();
// The case settings as a program's help lists them: each option, its meaning from column 28
// wrapped within 96 columns, then "(default ...)"; `defaults` holds (name, text) pairs that
// replace the shown default of a program that defaults otherwise.
std::string case_options_help(
    const std::vector<std::pair<std::string_view, std::string_view>>& defaults = {});
// The option called `name`, or null.
const CaseOption* find_case_option(std::string_view name);
// Sets option `name` of `input` from its text. Returns an empty string when the value is
// accepted, else why not, without the name ("must lie in (0, 1]: '0'", "is not a number: 'x'").
[[nodiscard]] std::string set_case_option(CaseInput& input, std::string_view name,
                                          std::string_view value);

// A real written like the numbers of the station files: strtof's correctly rounded value, the
// whole text consumed, finite; no blanks, no hexadecimal form.
std::optional<float> parse_real(std::string_view text);
// A threshold as the threshold settings take it: an amount ("50", read as parse_real reads it),
// a percentile "pNN" from p0 to p100 ("p99.5"), or "match".
std::optional<ThresholdSpec> parse_threshold(std::string_view text);
// A whole number in the range of int, in decimal, nothing else in the text.
std::optional<int> parse_integer(std::string_view text);

// Runs one case at its threshold (settings.threshold, or the one entry of input.thresholds,
// with input.fcst_threshold; a list is refused with std::invalid_argument): reads the observed
// side, identifies its objects, the same for the forecast, matches them, computes the attributes of
// every pair. Throws RunError when a step ends the run
// (the observer has then seen what the earlier steps made), std::invalid_argument for settings
// that settings_error() refuses, and std::bad_alloc when memory runs out.
CaseResult verify_case(const CaseInput& input, RunObserver* observer = nullptr);

// Runs one case at each of `thresholds` (amounts) in turn, in place of the case's own: the
// inputs are read once, and result k is exactly verify_case's result with settings.threshold =
// thresholds[k], warnings included. The run at threshold k reports to observer_for(k) (none
// when it gives null or observer_for is empty). Throws as verify_case does, and
// std::invalid_argument for an empty list or any threshold settings_error() refuses, before
// anything is read.
std::vector<CaseResult> verify_thresholds(
    const CaseInput& input, std::span<const float> thresholds,
    const std::function<RunObserver*(std::size_t)>& observer_for = {});
// The same at the case's own thresholds: each of input.thresholds (or settings.threshold), the
// forecast at input.fcst_threshold when set. A percentile or match becomes the amount it stands
// for on its side when the side is read; the result's settings hold the amounts used and, for
// a labelled case (a list, a percentile or a forecast threshold), threshold_given the entry.
std::vector<CaseResult> verify_thresholds(
    const CaseInput& input, const std::function<RunObserver*(std::size_t)>& observer_for = {});

}  // namespace rainobj
