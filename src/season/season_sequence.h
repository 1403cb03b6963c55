// Rows of a season that name a sequence of times: their cells, and the row run by the runner
// the events layer gives (the season cannot verify events itself).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "rainobj/season.h"

namespace rainobj {

// `sequence`, `link_rate` and `time_window`.
bool is_sequence_column(std::string_view column);

// Takes a cell of those columns into `one.sequence` (an empty cell: nothing); the sequence's
// file from `folder` when relative. Empty when taken, else why not ("must lie in (0, 1]").
std::string set_sequence_cell(SeasonCase& one, std::string_view column, const std::string& cell,
                              const std::filesystem::path& folder);

// What the fingerprint adds for a sequence row, empty for any other.
std::string sequence_fingerprint_text(const SeasonCase& c);

// The row's outcome by `run` (ok, or failed with its message when it throws or is not given).
void run_sequence_outcome(const SeasonCase& c, const SeasonOptions& options, CaseOutcome& out);

// The part lines of a sequence row ("sequence,ROW,..." and an "event_pair,ROW,..." per pair),
// empty for any other; the errors in 17 digits, which read back as the same double.
std::string sequence_part_lines(const CaseOutcome& c);
// Reads back the fields after the tag and row of such a line into `c`; `fail` throws.
void parse_sequence_part_fields(std::string_view tag, const std::vector<std::string>& fields,
                                CaseOutcome& c,
                                const std::function<void(const std::string&)>& fail);

}  // namespace rainobj
