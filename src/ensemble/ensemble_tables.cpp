// The ensemble's tables: the members' case records and pairs with a member column first, the
// ensemble's one-row record, the object probabilities, and all of them as JSON.
#include <span>
#include <string>

#include "outputs/output_files.h"
#include "outputs/score_table.h"
#include "rainobj/ensemble.h"
#include "rainobj/outputs.h"

namespace rainobj {

namespace {

// A member's table (a header line, then rows) with `member` first: the header once, then every
// member's rows.
template <class Table>
std::string with_member_column(const EnsembleResult& result, Table table) {
  // The table function sees one member at a time, as a span of length one, so it needs no
  // knowledge of ensembles. The header is kept from the first member alone, so the columns must
  // not differ between members. For example, "a,b\n1,2\n" from member 4 adds the row "4,1,2\n".
  std::string out;
  for (std::size_t k = 0; k < result.members.size(); ++k) {
    const std::string text = table(std::span<const CaseResult>(&result.members[k], 1));
    const std::size_t header_end = text.find('\n');
    if (k == 0) out += "member," + text.substr(0, header_end + 1);
    const std::string member = std::to_string(result.member_numbers[k]) + ',';
    // A row is copied together with its newline, so the text must end in one: without it find
    // returns npos, end + 1 wraps to 0 and the scan would start again at the header.
    for (std::size_t start = header_end + 1; start < text.size();) {
      const std::size_t end = text.find('\n', start);
      out += member + text.substr(start, end + 1 - start);
      start = end + 1;
    }
  }
  return out;
}

std::string json_score(const std::optional<double>& score) {
  // An empty text is fine as a CSV field but would leave nothing after the colon in JSON, so it
  // becomes null here.
  const std::string text = score_text(score);
  return text.empty() ? "null" : text;
}

// The CSV and the JSON both write probabilities through here, which keeps their digits the same.
// There is no fallback to null, so it is meant for values that exist.
std::string probability_text(double p) { return shortest_real(p); }

// A value computed in double, as the pair table writes its diagnostics; null for none.
std::string json_value(double value) {
  const std::string text = shortest_real(value);
  return text.empty() ? "null" : text;
}

}  // namespace

std::string members_case_csv(const EnsembleResult& result) {
  return with_member_column(result, [](std::span<const CaseResult> r) { return case_csv(r); });
}

std::string members_pairs_csv(const EnsembleResult& result) {
  return with_member_column(result, [](std::span<const CaseResult> r) { return pairs_csv(r); });
}

std::string ensemble_csv(const EnsembleResult& result) {
  const EnsembleScores& s = result.scores;
  // Header and row are built side by side and must gain their columns in the same order, since a
  // reader can pair them by position only.
  std::string header =
      "members,brier,brier_reliability,brier_resolution,brier_uncertainty,bss,roc_area";
  std::string row = std::to_string(s.members) + ',' + score_text(s.brier) + ',' +
                    score_text(s.brier_reliability) + ',' + score_text(s.brier_resolution) + ',' +
                    score_text(s.brier_uncertainty) + ',' + score_text(s.bss) + ',' +
                    score_text(s.roc_area);
  // Each bin adds two columns to the header and two values to the row in the same step, so the two
  // cannot drift apart. Bin 0 with 12 forecasts and 3 observed adds
  // ",rel_bin_0_forecasts,rel_bin_0_observed" to the header and ",12,3" to the row. The width of
  // the table therefore follows the number of bins.
  const auto add_table = [&](const std::vector<ReliabilityBin>& table, const std::string& prefix) {
    for (std::size_t k = 0; k < table.size(); ++k) {
      const std::string bin = prefix + std::to_string(k);
      header += ',' + bin + "_forecasts," + bin + "_observed";
      row += ',' + std::to_string(table[k].forecasts) + ',' + std::to_string(table[k].observed);
    }
  };
  add_table(s.reliability, "rel_bin_");
  add_table(result.object_reliability, "obj_rel_bin_");
  return header + '\n' + row + '\n';
}

std::string object_probability_csv(const EnsembleResult& result) {
  // With no observed objects the header stands alone, so the output is still a valid table.
  std::string out = "object,stations,probability\n";
  for (const ObjectProbability& o : result.objects) {
    out += std::to_string(o.object) + ',' + std::to_string(o.stations) + ',' +
           probability_text(o.probability) + '\n';
  }
  return out;
}

std::string ensemble_json(const EnsembleResult& result) {
  const EnsembleScores& s = result.scores;
  std::string out = "{\n  \"program\": \"rainobj-verify\",\n  \"members\": [";
  // The members, their numbers, fcst_object_matched and fcst_objects are parallel lists: entry k
  // of each belongs to the same member, and verify_ensemble fills them in that order.
  for (std::size_t k = 0; k < result.members.size(); ++k) {
    const CaseResult& m = result.members[k];
    // The separator is written before an entry, not after it, because JSON allows no comma after
    // the last one. The texts of score_json_members and fss_json_members are joined with nothing
    // between them, so any comma needed there has to come from those functions.
    out += std::string(k == 0 ? "\n" : ",\n") +
           "    {\"member\": " + std::to_string(result.member_numbers[k]) +
           ", \"forecast\": " + json_string(m.forecast.source) +
           ", \"npair\": " + std::to_string(m.npair) + ", " + score_json_members(m.scores) +
           fss_json_members(m.scores) + ", \"fcst_objects_matched\": [";
    // Entry j here and in the probabilities below is forecast object j + 1 of this member; the
    // object numbers themselves are not written.
    const std::vector<bool>& matched = result.fcst_object_matched[k];
    for (std::size_t j = 0; j < matched.size(); ++j) {
      out += std::string(j == 0 ? "" : ", ") + (matched[j] ? "true" : "false");
    }
    out += "], \"fcst_object_probabilities\": [";
    const std::vector<ForecastObjectProbability>& objects = result.fcst_objects[k];
    for (std::size_t j = 0; j < objects.size(); ++j) {
      out += std::string(j == 0 ? "" : ", ") + probability_text(objects[j].probability);
    }
    out += "]}";
  }
  out += "\n  ],\n  \"ensemble\": {\"members\": " + std::to_string(s.members) +
         ", \"stations\": " + std::to_string(s.stations) +
         ", \"obs_above\": " + std::to_string(s.obs_above) + ", \"brier\": " + json_score(s.brier) +
         ", \"brier_reliability\": " + json_score(s.brier_reliability) +
         ", \"brier_resolution\": " + json_score(s.brier_resolution) +
         ", \"brier_uncertainty\": " + json_score(s.brier_uncertainty) +
         ", \"bss\": " + json_score(s.bss) + ", \"roc_area\": " + json_score(s.roc_area) + "},\n";
  // Gives the entries without the closing newline or the brackets, which the caller writes, so
  // both reliability tables share one layout. The bin edges appear here but not in the CSV, which
  // carries the counts alone.
  const auto bins = [](const std::vector<ReliabilityBin>& table) {
    std::string text;
    for (std::size_t k = 0; k < table.size(); ++k) {
      const ReliabilityBin& b = table[k];
      text += std::string(k == 0 ? "\n" : ",\n") + "    {\"bin\": " + std::to_string(k) +
              ", \"lower\": " + probability_text(b.lower) +
              ", \"upper\": " + probability_text(b.upper) +
              ", \"forecasts\": " + std::to_string(b.forecasts) +
              ", \"observed\": " + std::to_string(b.observed) + "}";
    }
    return text;
  };
  out += "  \"reliability\": [" + bins(s.reliability) + "\n  ],\n  \"object_reliability\": [" +
         bins(result.object_reliability) + "\n  ],\n  \"roc\": [";
  for (std::size_t k = 0; k < s.roc.size(); ++k) {
    const RocPoint& p = s.roc[k];
    out += std::string(k == 0 ? "\n" : ",\n") +
           "    {\"members_above\": " + std::to_string(p.members_above) +
           ", \"hits\": " + std::to_string(p.hits) +
           ", \"false_alarms\": " + std::to_string(p.false_alarms) + "}";
  }
  out += "\n  ],\n  \"rank_histogram\": [";
  // The ranks are not labelled: the position in the array is all that tells them apart, so empty
  // ranks must be written as well.
  for (std::size_t k = 0; k < s.rank_histogram.size(); ++k) {
    out += std::string(k == 0 ? "" : ", ") + std::to_string(s.rank_histogram[k]);
  }
  out += "],\n  \"objects\": [";
  for (std::size_t k = 0; k < result.objects.size(); ++k) {
    const ObjectProbability& o = result.objects[k];
    // The spreads run parallel to the objects: both lists are numbered from 1 by the first
    // member's observed objects, so index k means the same object in each.
    const ObjectSpread& sp = result.spread[k];
    // The area and intensity figures carry their own member counts because non-finite ratios are
    // left out of them. An object hit by 5 members may have a mean area ratio from only 4.
    out += std::string(k == 0 ? "\n" : ",\n") + "    {\"object\": " + std::to_string(o.object) +
           ", \"stations\": " + std::to_string(o.stations) +
           ", \"members_hit\": " + std::to_string(o.members_hit) +
           ", \"probability\": " + probability_text(o.probability) +
           ", \"mean_displacement_error\": " + json_value(sp.mean_displacement_error) +
           ", \"displacement_spread\": " + json_value(sp.displacement_spread) +
           ", \"area_members\": " + std::to_string(sp.area_members) +
           ", \"mean_area_ratio_error\": " + json_value(sp.mean_area_ratio_error) +
           ", \"area_ratio_spread\": " + json_value(sp.area_ratio_spread) +
           ", \"intensity_members\": " + std::to_string(sp.intensity_members) +
           ", \"mean_intensity_ratio_error\": " + json_value(sp.mean_intensity_ratio_error) +
           ", \"intensity_ratio_spread\": " + json_value(sp.intensity_ratio_spread) + "}";
  }
  // The last entry ends without a newline, so the bracket goes on a line of its own; with no
  // objects it closes at once as "[]".
  out += result.objects.empty() ? "]\n}\n" : "\n  ]\n}\n";
  return out;
}

}  // namespace rainobj
