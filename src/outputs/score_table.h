// The columns of a case's counts and scores, in the one order every table uses: rainobj-verify's
// case record (CSV and JSON), the season's cases.csv and its summary.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "rainobj/rainobj.h"

namespace rainobj {

// A column is a count or a score, never both.
struct ScoreColumn {
  std::string_view name;
  std::int64_t ScoreCounts::*count = nullptr;
  std::optional<double> Scores::*score = nullptr;
};

// obs_kept, fcst_kept, a, b, c, d, ts, ets, pod, far, bias, obs_objects, ..., weighted_bias.
std::span<const ScoreColumn> score_columns();

// The score columns alone, in the same order.
std::span<const ScoreColumn> score_only_columns();

// A score as CSV text: the nearest float in its shortest form, empty for no value.
std::string score_text(const std::optional<double>& score);

// "obs_kept,fcst_kept,a,...,weighted_bias" and the values of one case in that order.
std::string score_csv_header();
std::string score_csv_row(const CaseScores& scores);

// The same as the members of a JSON object ("\"obs_kept\": 12, ..."), no braces.
std::string score_json_members(const CaseScores& scores);

// The fractions skill score's columns, after the others when the case has radii (none without):
// ",fss_uniform,fss_r0.5,fss_r1" (one column a radius, named by its shortest text), its values,
// and the JSON members (", \"fss_uniform\": ..., \"fss\": [{\"radius\": ..., ...}]", with the
// partial sums that add up over cases).
std::string fss_csv_header(const Settings& settings);
std::string fss_csv_row(const CaseScores& scores);
std::string fss_json_members(const CaseScores& scores);

}  // namespace rainobj
