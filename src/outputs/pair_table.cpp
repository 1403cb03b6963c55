// Pair records of a completed run and their CSV and JSON forms.
#include "outputs/pair_table.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string_view>

#include "outputs/output_files.h"
#include "outputs/score_table.h"
#include "rainobj/rainobj.h"

namespace rainobj {

namespace {

// The attribute names, in report order.
constexpr std::array<std::string_view, kAttributeCount> kAttributeNames = {
    "mean_lon",   "mean_lat", "ew_width", "ns_width",    "major_axis",
    "minor_axis", "tilt",     "area",     "mean_precip", "max_precip"};

// The diagnostic names, in column order, and their values.
constexpr std::array<std::string_view, 10> kDiagnosticNames = {
    "displacement_deg", "displacement_km", "bearing_deg",   "obs_area_km2",
    "fcst_area_km2",    "area_ratio",      "tilt_diff_deg", "major_axis_ratio",
    "mean_precip_diff", "max_precip_diff"};

// The order here must follow kDiagnosticNames entry for entry: the CSV header, the CSV row and the
// JSON object pair names and values by position alone, so a swap would mislabel numbers without
// any error.
std::array<double, 10> diagnostic_values(const PairDiagnostics& d) {
  return {d.displacement_deg, d.displacement_km, d.bearing_deg,   d.obs_area_km2,
          d.fcst_area_km2,    d.area_ratio,      d.tilt_diff_deg, d.major_axis_ratio,
          d.mean_precip_diff, d.max_precip_diff};
}

std::string json_number(float value) {
  const std::string text = shortest_real(value);
  return text.empty() ? "null" : text;
}

// The double overload of shortest_real rounds to float first, so a diagnostic prints with float
// digits, and a finite double beyond the float range also ends up as null.
std::string json_number(double value) {
  const std::string text = shortest_real(value);
  return text.empty() ? "null" : text;
}

// values() has to yield the attributes in the order of kAttributeNames, since the index is the
// only link between a value and its name.
std::string json_attributes(const PairAttributes& attributes) {
  const auto values = attributes.values();
  std::string out = "{";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ", ";
    out += "\"" + std::string(kAttributeNames[i]) + "\": " + json_number(values[i]);
  }
  return out + "}";
}

}  // namespace

// Neither a leading "pair" column nor a line end is included, so callers can put their own columns
// in front. With ten attributes a side this gives 2 + 2 x 10 + 10 = 32 columns, in the order
// pair_csv_row fills them.
std::string pair_csv_header() {
  std::string out = "obs_stations,fcst_stations";
  for (const std::string_view side : {"obs_", "fcst_"}) {
    for (const std::string_view name : kAttributeNames) {
      out += ',';
      out += side;
      out += name;
    }
  }
  for (const std::string_view name : kDiagnosticNames) {
    out += ',';
    out += name;
  }
  return out;
}

// A value that is not finite leaves an empty field but keeps its comma, so the columns after it
// stay under their headings.
std::string pair_csv_row(const PairRecord& p) {
  std::string out = std::to_string(p.obs_stations) + ',' + std::to_string(p.fcst_stations);
  for (const PairAttributes* side : {&p.obs, &p.fcst}) {
    for (const float v : side->values()) out += ',' + shortest_real(v);
  }
  for (const double v : diagnostic_values(p.diagnostics)) out += ',' + shortest_real(v);
  return out;
}

// Named only when given, so a document without the score stays as it was.
static std::string fss_radius_member(const std::vector<float>& radii) {
  if (radii.empty()) return {};
  std::string out = ", \"fss_radius\": [";
  // The text opens with a comma because it is appended behind the last settings member: radii 1
  // and 2.5 give `, "fss_radius": [1, 2.5]`.
  for (std::size_t i = 0; i < radii.size(); ++i) out += (i > 0 ? ", " : "") + json_number(radii[i]);
  return out + "]";
}

std::string pairs_csv(const CaseResult& result) {
  std::string out = "pair," + pair_csv_header() + '\n';
  for (const PairRecord& p : result.pairs) {
    out += std::to_string(p.pair) + ',' + pair_csv_row(p) + '\n';
  }
  return out;
}

// No separator stands between the score part and the fss part, so the fss functions have to bring
// their own leading comma. The header takes its fss columns from the settings and the row from the
// scores; both must describe the same radii.
std::string case_csv(const CaseResult& result) {
  return score_csv_header() + fss_csv_header(result.settings) + '\n' +
         score_csv_row(result.scores) + fss_csv_row(result.scores) + '\n';
}

namespace {

// The document of one result; `threshold` names its threshold among several (empty: alone).
std::string pairs_json_document(const CaseResult& result, std::string_view output_dir,
                                std::string_view threshold) {
  const Settings& s = result.settings;
  const std::vector<PairRecord>& pairs = result.pairs;
  std::string out = "{\n";
  out += "  \"program\": \"rainobj-verify\",\n";
  // Inserted as it stands, not quoted here: the caller passes a finished JSON literal and may let
  // further members follow it, as the several-threshold form does with threshold_obs and
  // threshold_fcst.
  if (!threshold.empty()) out += "  \"threshold\": " + std::string(threshold) + ",\n";
  out += "  \"inputs\": {\"observed\": " + json_string(result.observed.source) +
         ", \"forecast\": " + json_string(result.forecast.source) +
         ", \"station_list\": " + json_string(result.station_list) + "},\n";
  out += "  \"output_dir\": " + json_string(output_dir) + ",\n";
  out +=
      "  \"settings\": {\"threshold\": " + json_number(s.threshold) +
      ", \"missing\": " + (s.missing_value ? json_number(*s.missing_value) : "null") +
      ", \"merge_rate_obs\": " + json_number(s.merge_rate_obs) +
      ", \"merge_rate_fcst\": " + json_number(s.merge_rate_fcst) +
      ", \"min_rate\": " + json_number(s.min_rate) + ", \"radius\": " + json_number(s.radius) +
      ", \"observed_grid_code\": " + std::to_string(s.observed_grid_code) +
      ", \"forecast_grid_code\": " + std::to_string(s.forecast_grid_code) +
      // Named only when not the run's own, so a two-stage document stays as it was.
      (s.matcher == Matcher::kTwoStage ? std::string()
                                       : ", \"matcher\": " + json_string(matcher_name(s.matcher))) +
      fss_radius_member(s.fss_radii) + "},\n";
  out += "  \"obs_stations\": " + std::to_string(result.observed.matched.size()) +
         ", \"fcst_stations\": " + std::to_string(result.forecast.matched.size()) +
         ", \"obs_objects\": " + std::to_string(result.observed.objects_matched) +
         ", \"fcst_objects\": " + std::to_string(result.forecast.objects_matched) +
         ", \"npair\": " + std::to_string(result.npair) + ",\n";
  // As in the CSV, the fss members are joined on without a comma and must supply it themselves.
  out += "  \"case\": {" + score_json_members(result.scores) + fss_json_members(result.scores) +
         "},\n";
  out += "  \"pairs\": [";
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const PairRecord& p = pairs[i];
    out += i == 0 ? "\n" : ",\n";
    out += "    {\"pair\": " + std::to_string(p.pair) +
           ", \"obs_stations\": " + std::to_string(p.obs_stations) +
           ", \"fcst_stations\": " + std::to_string(p.fcst_stations) + ",\n";
    out += "     \"obs\": " + json_attributes(p.obs) + ",\n";
    out += "     \"fcst\": " + json_attributes(p.fcst) + ",\n";
    out += "     ";
    const auto values = diagnostic_values(p.diagnostics);
    for (std::size_t k = 0; k < values.size(); ++k) {
      if (k > 0) out += ", ";
      out += "\"" + std::string(kDiagnosticNames[k]) + "\": " + json_number(values[k]);
    }
    out += "}";
  }
  // Without pairs the bracket closes on the same line as "[]"; otherwise it goes on its own line
  // after the last record, which has no line end yet.
  out += pairs.empty() ? "]\n" : "\n  ]\n";
  // The document ends in exactly one line end, which the several-threshold form of pairs_json
  // removes again.
  out += "}\n";
  return out;
}

}  // namespace

std::string pairs_json(const CaseResult& result, std::string_view output_dir) {
  return pairs_json_document(result, output_dir, {});
}

// An amount of 0.1 becomes "0.1" and a percentile of 95 becomes "p95". The same label serves the
// CSV column, the JSON member and the folder name.
std::string threshold_label(const ThresholdSpec& threshold) {
  switch (threshold.kind) {
    case ThresholdSpec::Kind::kAmount: return shortest_real(threshold.amount);
    case ThresholdSpec::Kind::kPercentile: return "p" + shortest_real(threshold.percentile);
    case ThresholdSpec::Kind::kMatch: return "match";
  }
  return {};
}

// Two passes: the first finds the widest whole part, the second pads the others to it with zeros,
// so that amounts sort by name as by size. Amounts 0.1, 10 and 250 become threshold-000.1,
// threshold-010 and threshold-250; p95 among them becomes threshold-p095. Names keep the order of
// the thresholds, and equal thresholds get equal names.
std::vector<std::string> threshold_folder_names(std::span<const ThresholdSpec> thresholds) {
  // The digits of the whole part, after the "p" of a percentile.
  const auto whole_part = [](const std::string& label) {
    // The empty test comes first because the label of a value that is not finite is empty, and
    // front() needs a character.
    const std::size_t start = !label.empty() && label.front() == 'p' ? 1 : 0;
    std::size_t end = start;
    while (end < label.size() && label[end] >= '0' && label[end] <= '9') ++end;
    return std::pair{start, end - start};
  };
  std::vector<std::string> labels;
  std::size_t width = 0;
  for (const ThresholdSpec& t : thresholds) {
    labels.push_back(threshold_label(t));
    width = std::max(width, whole_part(labels.back()).second);
  }
  for (std::string& label : labels) {
    // Padding comes before the prefix, because `start` counts from the beginning of the bare
    // label. The width is the largest count found, so width - digits cannot go below zero; "match"
    // has no digits and is left unpadded.
    const auto [start, digits] = whole_part(label);
    // A negative threshold or an exponent form has no whole part to pad.
    if (digits > 0) label.insert(start, width - digits, '0');
    label.insert(0, "threshold-");
  }
  return labels;
}

namespace {

// A single result with a threshold of its own is not plain, nor is an empty list. Results that
// fail this test must each carry threshold_given, which is dereferenced below without a check.
bool plain(std::span<const CaseResult> results) {
  return results.size() == 1 && !results.front().threshold_given;
}

// The threshold fields of a row: label, observed and forecast amounts.
std::string threshold_fields(const CaseResult& result) {
  // The trailing comma lets the row follow directly, matching kThresholdColumns: percentile 95
  // with amounts 12.5 and 10 gives "p95,12.5,10,".
  return threshold_label(*result.threshold_given) + ',' + shortest_real(result.settings.threshold) +
         ',' + shortest_real(result.settings.threshold_fcst()) + ',';
}

constexpr std::string_view kThresholdColumns = "threshold,threshold_obs,threshold_fcst,";

}  // namespace

// A threshold without pairs adds no row, so it can be absent from this table while case_csv still
// gives it one.
std::string pairs_csv(std::span<const CaseResult> results) {
  if (plain(results)) return pairs_csv(results.front());
  std::string out = std::string(kThresholdColumns) + "pair," + pair_csv_header() + '\n';
  for (const CaseResult& result : results) {
    const std::string fields = threshold_fields(result);
    for (const PairRecord& p : result.pairs) {
      out += fields + std::to_string(p.pair) + ',' + pair_csv_row(p) + '\n';
    }
  }
  return out;
}

std::string case_csv(std::span<const CaseResult> results) {
  if (plain(results)) return case_csv(results.front());
  std::string out = std::string(kThresholdColumns) + score_csv_header() + '\n';
  for (const CaseResult& result : results) {
    out += threshold_fields(result) + score_csv_row(result.scores) + '\n';
  }
  return out;
}

// output_dirs runs parallel to results and needs an entry for each of them.
std::string pairs_json(std::span<const CaseResult> results,
                       std::span<const std::string> output_dirs) {
  if (plain(results)) return pairs_json(results.front(), output_dirs.front());
  const auto document = [&](std::size_t k) {
    const CaseResult& r = results[k];
    return pairs_json_document(
        r, output_dirs[k],
        json_string(threshold_label(*r.threshold_given)) +
            ",\n  \"threshold_obs\": " + json_number(r.settings.threshold) +
            ", \"threshold_fcst\": " + json_number(r.settings.threshold_fcst()));
  };
  // One result with a given threshold stays a bare document with the threshold members added, not
  // an array of one.
  if (results.size() == 1) return document(0);
  std::string out = "{\n\"program\": \"rainobj-verify\",\n\"thresholds\": [\n";
  for (std::size_t k = 0; k < results.size(); ++k) {
    if (k > 0) out += ",\n";
    std::string text = document(k);
    // Without this the comma between two documents would start a line of its own.
    text.pop_back();  // the line end after the document
    out += text;
  }
  return out + "\n]\n}\n";
}

}  // namespace rainobj
