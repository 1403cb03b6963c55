// rainobj: a season of cases: the table of cases, runs in threads and shards, the season's files.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "rainobj/ensemble.h"
#include "rainobj/inputs.h"
#include "rainobj/results.h"

namespace rainobj {

// ---- Seasons ----------------------------------------------------------------------------------

// A table of cases as CASES.csv holds it: a header of column names, then one row per case.
// Columns: `case` (unique), `model`, `lead`, and any case setting by its name with underscores
// (`obs`, `fcst`, `stations`, `threshold`, `merge_rate_obs`, ...; see case_options()). A
// `threshold` cell may hold a list as the command line does, in a quoted cell ("10,25,p95"),
// and `fcst_threshold` the forecast's own: the case then runs at each threshold.
struct CasesTable {
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;  // as many cells as columns
  std::vector<std::int64_t> lines;             // the file line each row starts on, for messages
  std::filesystem::path folder;    // relative file names in the cells are taken from here
  std::string name = "CASES.csv";  // the table in messages
};

// Reads a CSV table (RFC 4180: commas, double quotes, LF or CR LF, a UTF-8 byte order mark
// passed over; blank lines skipped) through the one input entry. folder = the file's folder.
// Throws RunError when it cannot be read, std::invalid_argument naming the file and line when
// it is not a table (a row with another number of cells, an unclosed quote).
CasesTable read_cases_csv(const std::filesystem::path& path);
CasesTable parse_cases_csv(std::string_view text, std::string name,
                           std::filesystem::path folder = {});

// A row with a `sequence` cell: a SEQUENCE.csv whose times are verified as one run of events,
// the row's settings the defaults of every time. Unset cells take the runner's defaults.
struct SeasonSequence {
  std::filesystem::path path;
  std::optional<float> link_rate;
  std::optional<double> time_window_h;
};

// One case of a season: its keys and its input.
struct SeasonCase {
  std::string name;  // the `case` cell
  std::string model;
  std::string lead;
  CaseInput input;
  // An ensemble case: its members' forecasts (station files) take the place of input.forecast.
  std::vector<StationSource> members;
  std::vector<int> member_numbers;
  // An ensemble case of the members of input.forecast's grid file (`fcst_member` all), read when
  // the case runs: member_numbers those wanted, empty every member of the file.
  bool members_from_grid = false;
  bool is_ensemble() const { return !members.empty() || members_from_grid; }
  std::optional<SeasonSequence> sequence;  // a sequence of times in place of one case
};

// The command line's members for every case that gives none: a file name pattern with
// {member} and the list of members ("0-50"), both or neither.
struct SeasonMembers {
  std::string pattern;
  std::string members;
};

// The cases of `table`, each starting from `defaults` (the command line's settings) with every
// non-empty cell applied by set_case_option; relative file names are taken from table.folder.
// An empty file cell takes the defaults' file, or the other cell of the same input (`obs_grid`
// for `obs`); the fixed names of a plain CaseInput (12072208.000, ...) are no default here.
// Throws std::invalid_argument naming the table, the line and the column when a column is
// unknown, `case` or the observed or forecast column is missing, a case name is empty, repeated
// or not usable as a folder name, a file cell is empty without a default, or a cell's value is
// refused.
// A `fcst_members` cell (a pattern, member_file_name) with a `members` cell (parse_member_list)
// makes the row an ensemble case; the forecast column may then be left out.
std::vector<SeasonCase> season_cases(const CasesTable& table, const CaseInput& defaults,
                                     const SeasonMembers& member_defaults = {});

// What a season keeps of a sequence's events: the event counts and, per pair, its errors in the
// order of event_pairs.csv (onset, end, duration, peak time, displacement, speed, direction,
// volume ratio; NaN for no value).
struct SequenceScores {
  std::int64_t hits = 0;
  std::int64_t misses = 0;
  std::int64_t false_alarms = 0;
  std::vector<std::array<double, 8>> pair_errors;
};

// What a season's outputs need of one case, and nothing else (a season's memory does not grow
// with the stations of its cases).
struct CaseOutcome {
  std::int64_t row = 0;  // 0-based row of the case in the table
  std::string name;
  std::string model;
  std::string lead;
  // The threshold of this run when the season names thresholds (some case has a list, a
  // percentile or a forecast threshold): each case then gives one outcome per threshold, in
  // its order, all with the case's row. Unset otherwise.
  std::optional<ThresholdSpec> threshold;
  float threshold_obs = std::numeric_limits<float>::quiet_NaN();   // the amounts used; NaN when
  float threshold_fcst = std::numeric_limits<float>::quiet_NaN();  // not known (a failed case)
  bool ok = false;      // false: the case failed and is left out of every sum
  std::string message;  // why it failed, or its warnings joined by "; "
  CaseScores scores;
  std::vector<PairRecord> pairs;  // diagnostics at the float precision the tables show
  // An ensemble case: its probability counts; scores then sum the members' counts and pairs
  // hold every member's, in member order.
  std::optional<EnsembleCounts> ensemble;
  std::vector<int> pair_members;  // an ensemble case: the member number of each pair
  // A sequence row (failed or not): its event counts and each pair's errors; scores and pairs
  // are then empty.
  std::optional<SequenceScores> sequence;
};

// The most bootstrap resamples a season takes (and a part may claim).
inline constexpr int kMaxBootstrap = 1000000;

struct SeasonOptions {
  int jobs = 0;   // cases run at once in worker threads; 0: the number of cores
  int shard = 0;  // runs the cases whose row r has r mod shards = shard
  int shards = 1;
  int bootstrap = 1000;  // resamples of the cases for the 95 % intervals; 0: no intervals
  std::uint64_t seed = 1;
  // Once a stop is requested, no further case starts and the run throws SeasonStopped (the
  // cases under way finish first). Default: no stop.
  std::stop_token stop;
  // Runs a sequence row (set by the events layer's callers); a row with a sequence fails
  // without it. Called from the worker threads, several at once; an exception fails the row.
  std::function<SequenceScores(const SeasonCase&)> run_sequence;
};

// A season run whose stop was requested before all its cases had run.
struct SeasonStopped : std::runtime_error {
  SeasonStopped() : std::runtime_error("the season was stopped before all its cases had run") {}
};

struct SeasonProgress {
  std::int64_t done = 0;
  std::int64_t failed = 0;
  std::int64_t total = 0;  // cases of this run (of the shard)
};

// The outcomes of some or all cases of a season, with what identifies the season: parts of
// one season made by different processes or machines merge into the whole.
struct SeasonPart {
  std::string fingerprint;  // of the cases (keys, inputs, grid options, settings), bootstrap, seed
  std::int64_t total_cases = 0;
  int shard = 0;
  int shards = 1;
  int bootstrap = 1000;
  std::uint64_t seed = 1;
  std::vector<CaseOutcome> outcomes;  // in row order, a case's thresholds in its order
};

// Called from the worker threads, several at once, for every case that completed (to write
// its files, say) with its result at each of its thresholds (one without a list); an exception
// it throws makes the case a failed one with its message.
using CaseResultHandler = std::function<void(const SeasonCase&, std::span<const CaseResult>)>;
// The same for an ensemble case, with its result at each of its thresholds.
using EnsembleResultHandler =
    std::function<void(const SeasonCase&, std::span<const EnsembleResult>)>;
// Called after each case, one call at a time.
using SeasonProgressHandler = std::function<void(const SeasonProgress&)>;

// Runs the shard's cases in options.jobs worker threads. The outcomes do not depend on jobs.
// Throws std::invalid_argument for options out of range (jobs < 0, shard outside 0..shards-1,
// bootstrap outside 0..kMaxBootstrap), SeasonStopped when options.stop ends it early.
SeasonPart run_season_part(const std::vector<SeasonCase>& cases, const SeasonOptions& options,
                           const CaseResultHandler& on_result = {},
                           const SeasonProgressHandler& on_progress = {},
                           const EnsembleResultHandler& on_ensemble = {});

// A part as text and back: exact (every float in its shortest form that reads back the same),
// with a checksum of its content.
std::string season_part_text(const SeasonPart& part);
// Throws std::invalid_argument naming `name` when the text is not a whole part: cut off,
// changed after it was written (its checksum), of an older format, or with a count out of range.
SeasonPart parse_season_part(std::string_view text, std::string_view name);

// The whole season from its parts: one of each shard of one season (the same fingerprint,
// case count, shard count, bootstrap and seed). Throws std::invalid_argument saying what
// does not fit.
SeasonPart merge_season_parts(std::vector<SeasonPart> parts);

// The files of a season, the same bytes however it was run (threads, shards, machines). When
// the season names thresholds (a case has a list, a percentile or a forecast threshold), a
// case has a row per threshold with `threshold`, `threshold_obs` and `threshold_fcst` behind
// its keys, the summary a `threshold` key beside model and lead and an all row per threshold;
// otherwise the tables have no threshold columns.
struct SeasonOutputs {
  std::string cases_csv;    // one row per case: keys, status, message, counts, scores
  std::string pairs_csv;    // every pair of every case behind case, model and lead
  std::string summary_csv;  // per model and lead, and all cases: sums, scores, intervals, quartiles
  std::string summary_json;  // the same as one JSON document
  std::string report_html;   // one self-contained page: diagrams and the summary table
  // Per group the reliability table, rank histogram and object probabilities; empty for a
  // season without ensemble cases.
  std::string ensemble_csv;
};
// Throws std::invalid_argument when `season` is not whole (a part of more than one shard).
// `event_panels`: the page's panels of the sequence rows (season_event_panels_html of the
// events header), after those of the objects.
SeasonOutputs season_outputs(const SeasonPart& season, std::string_view event_panels = {});

// All of it at once: every case (shard 0 of 1 whatever options say), then the outputs.
SeasonOutputs run_season(const std::vector<SeasonCase>& cases, const SeasonOptions& options,
                         const CaseResultHandler& on_result = {},
                         const SeasonProgressHandler& on_progress = {});

}  // namespace rainobj
