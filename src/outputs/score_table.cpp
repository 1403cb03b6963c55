// Counts and scores of a case as CSV fields and JSON members.
#include "outputs/score_table.h"

#include <array>
#include <cstdio>

#include "outputs/output_files.h"

namespace rainobj {

namespace {

using C = ScoreCounts;
using S = Scores;

// These rows drive score_csv_header, score_csv_row and score_json_members, which each walk them
// from first to last, so a column added or moved here changes place in all three at once. A row
// sets one member pointer and leaves the other null, and value_text chooses by the count pointer.
// The array size must grow with the rows: an entry left unfilled would have no name and two null
// pointers, and value_text would read through the null score pointer.
constexpr std::array<ScoreColumn, 26> kColumns = {{
    {"obs_kept", &C::obs_kept, nullptr},
    {"fcst_kept", &C::fcst_kept, nullptr},
    {"a", &C::a, nullptr},
    {"b", &C::b, nullptr},
    {"c", &C::c, nullptr},
    {"d", &C::d, nullptr},
    {"ts", nullptr, &S::ts},
    {"ets", nullptr, &S::ets},
    {"pod", nullptr, &S::pod},
    {"far", nullptr, &S::far},
    {"bias", nullptr, &S::bias},
    {"obs_objects", &C::obs_objects, nullptr},
    {"fcst_objects", &C::fcst_objects, nullptr},
    {"hits", &C::hits, nullptr},
    {"misses", &C::misses, nullptr},
    {"false_alarms", &C::false_alarms, nullptr},
    {"object_pod", nullptr, &S::object_pod},
    {"object_far", nullptr, &S::object_far},
    {"object_csi", nullptr, &S::object_csi},
    {"object_bias", nullptr, &S::object_bias},
    {"obs_matched", &C::obs_matched, nullptr},
    {"fcst_matched", &C::fcst_matched, nullptr},
    {"weighted_pod", nullptr, &S::weighted_pod},
    {"weighted_far", nullptr, &S::weighted_far},
    {"weighted_csi", nullptr, &S::weighted_csi},
    {"weighted_bias", nullptr, &S::weighted_bias},
}};

// Repeats the score rows of kColumns in the same relative order. A score added there has to be
// entered here too, at the matching place, with this array's size raised.
constexpr std::array<ScoreColumn, 13> kScoreColumns = {{
    {"ts", nullptr, &S::ts},
    {"ets", nullptr, &S::ets},
    {"pod", nullptr, &S::pod},
    {"far", nullptr, &S::far},
    {"bias", nullptr, &S::bias},
    {"object_pod", nullptr, &S::object_pod},
    {"object_far", nullptr, &S::object_far},
    {"object_csi", nullptr, &S::object_csi},
    {"object_bias", nullptr, &S::object_bias},
    {"weighted_pod", nullptr, &S::weighted_pod},
    {"weighted_far", nullptr, &S::weighted_far},
    {"weighted_csi", nullptr, &S::weighted_csi},
    {"weighted_bias", nullptr, &S::weighted_bias},
}};

std::string value_text(const ScoreColumn& column, const CaseScores& scores, bool json) {
  if (column.count != nullptr) return std::to_string(scores.counts.*column.count);
  const std::string text = score_text(scores.scores.*column.score);
  // A score without a value is an empty field in CSV, but JSON has no empty value, so it becomes
  // null there.
  return json && text.empty() ? "null" : text;
}

}  // namespace

// The span views a constant with static storage, so callers may keep it.
std::span<const ScoreColumn> score_columns() { return kColumns; }

std::span<const ScoreColumn> score_only_columns() { return kScoreColumns; }

// The test is for presence, not for zero: a score of 0 still gives a number.
std::string score_text(const std::optional<double>& score) {
  return score ? shortest_real(*score) : std::string();
}

std::string score_csv_header() {
  std::string out;
  for (const ScoreColumn& column : kColumns) {
    // Works as a "not the first" test because the first column's name is not empty.
    if (!out.empty()) out += ',';
    out += column.name;
  }
  return out;
}

std::string score_csv_row(const CaseScores& scores) {
  std::string out;
  for (std::size_t i = 0; i < kColumns.size(); ++i) {
    // Goes by position, not by whether `out` is empty, since a value's text can itself be empty.
    if (i > 0) out += ',';
    out += value_text(kColumns[i], scores, false);
  }
  return out;
}

std::string score_json_members(const CaseScores& scores) {
  std::string out;
  for (std::size_t i = 0; i < kColumns.size(); ++i) {
    if (i > 0) out += ", ";
    out += "\"" + std::string(kColumns[i].name) + "\": " + value_text(kColumns[i], scores, true);
  }
  return out;
}

// The columns come from the settings' radii, while fss_csv_row goes by the sums in the scores.
// Header and row line up only if the case holds one entry per radius, in the same order.
std::string fss_csv_header(const Settings& settings) {
  if (settings.fss_radii.empty()) return {};
  std::string out = ",fss_uniform";
  for (const float radius : settings.fss_radii) out += ",fss_r" + shortest_real(radius);
  return out;
}

std::string fss_csv_row(const CaseScores& scores) {
  if (scores.fss.empty()) return {};
  // The uniform score has a single column, filled from the first radius's sums. front() needs the
  // empty check above.
  std::string out = "," + score_text(fss_from(scores.fss.front()).uniform);
  for (const FssSums& sums : scores.fss) out += "," + score_text(fss_from(sums).fss);
  return out;
}

std::string fss_json_members(const CaseScores& scores) {
  if (scores.fss.empty()) return {};
  const auto json = [](const std::optional<double>& score) {
    const std::string text = score_text(score);
    return text.empty() ? std::string("null") : text;
  };
  std::string out =
      ", \"fss_uniform\": " + json(fss_from(scores.fss.front()).uniform) + ", \"fss\": [";
  for (std::size_t i = 0; i < scores.fss.size(); ++i) {
    const FssSums& s = scores.fss[i];
    if (i > 0) out += ", ";
    // The sums in full (17 digits), so that a reader pooling cases gets the season's score.
    char sums[160];
    // The fixed text takes 58 characters and a %.17g number at most 24, so 58 + 3 x 24 + 1 = 131
    // bytes fit in the 160. A longer key or a fourth sum needs this counted again.
    std::snprintf(sums, sizeof sums,
                  "\"squared_differences\": %.17g, \"fcst_squares\": %.17g, \"obs_squares\": %.17g",
                  s.squared_differences, s.fcst_squares, s.obs_squares);
    out += "{\"radius\": " + shortest_real(s.radius) + ", \"fss\": " + json(fss_from(s).fss) +
           ", \"stations\": " + std::to_string(s.stations) +
           ", \"obs_above\": " + std::to_string(s.obs_above) + ", " + sums + "}";
  }
  return out + "]";
}

}  // namespace rainobj
