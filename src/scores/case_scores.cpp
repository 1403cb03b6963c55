// Station contingency and object scores. Counts are whole numbers; the scores are computed from
// them in double, so a case and a season sum use the same formulas.
#include "scores/case_scores.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "scores/fractions_skill.h"

namespace rainobj {

namespace {

// An id as a key: -0.0 is the same station as 0.0.
std::uint32_t id_key(float id) { return std::bit_cast<std::uint32_t>(id == 0.0f ? 0.0f : id); }

// The missing value is matched by exact equality, and when none is set only the finite test
// applies.
bool has_value(float precip, const Settings& settings) {
  if (!std::isfinite(precip)) return false;
  return !(settings.missing_value && precip == *settings.missing_value);
}

// A zero denominator gives no value instead of an infinity or NaN, so a score that is undefined
// stays distinct from a score of 0.
std::optional<double> ratio(double numerator, double denominator) {
  if (denominator == 0.0) return std::nullopt;
  return numerator / denominator;
}

}  // namespace

// Joins the sides through a hash map of observed ids, then walks the forecast records, so the
// order of the result never depends on hashing. The map holds pointers into `observed`, which is
// enough because it lives only for this call.
std::vector<ComparedStation> compared_stations(std::span<const StationValue> observed,
                                               std::span<const StationValue> forecast,
                                               const Settings& settings) {
  std::unordered_map<std::uint32_t, const StationValue*> first_observed;
  first_observed.reserve(observed.size());
  for (const StationValue& v : observed) {
    // Keys compare bits, so two NaN ids with the same bits would otherwise join as one station.
    if (std::isnan(v.station_id)) continue;
    first_observed.emplace(id_key(v.station_id), &v);  // keeps the first of an id
  }
  std::unordered_set<std::uint32_t> forecast_seen;
  forecast_seen.reserve(forecast.size());
  std::vector<ComparedStation> stations;
  for (const StationValue& v : forecast) {
    if (std::isnan(v.station_id)) continue;
    const std::uint32_t key = id_key(v.station_id);
    // The id is used up before its values are looked at: if station 7 comes first with a missing
    // value and again with 3.0, the second record is skipped and the station is left out.
    if (!forecast_seen.insert(key).second) continue;
    const auto found = first_observed.find(key);
    if (found == first_observed.end()) continue;
    const StationValue& obs = *found->second;
    if (!has_value(obs.precip, settings) || !has_value(v.precip, settings)) continue;
    stations.push_back(ComparedStation{obs.lon, obs.lat, obs.precip, v.precip});
  }
  return stations;
}

void count_station_contingency(std::span<const StationValue> observed,
                               std::span<const StationValue> forecast, const Settings& settings,
                               ScoreCounts& counts) {
  count_contingency(compared_stations(observed, forecast, settings), settings.threshold,
                    settings.threshold_fcst(), counts);
}

void count_contingency(std::span<const ComparedStation> stations, float obs_threshold,
                       float fcst_threshold, ScoreCounts& counts) {
  // Only these four counts are reset, so the object counts in `counts` survive, but a second call
  // replaces the contingency rather than adding to it.
  counts.a = counts.b = counts.c = counts.d = 0;
  for (const ComparedStation& s : stations) {
    // A value equal to its threshold is not above it: with both thresholds at 10, observed 10 and
    // forecast 12 count in b.
    const bool obs_above = s.obs > obs_threshold;
    const bool fcst_above = s.fcst > fcst_threshold;
    if (obs_above && fcst_above) {
      ++counts.a;
    } else if (fcst_above) {
      ++counts.b;
    } else if (obs_above) {
      ++counts.c;
    } else {
      ++counts.d;
    }
  }
}

// With a = 30, b = 10, c = 20 and d = 40, ts is 30 / 60 = 0.5 and the chance hits are 40 * 50 /
// 100 = 20, so ets is 10 / 40 = 0.25.
Scores scores_from(const ScoreCounts& n) {
  const double a = static_cast<double>(n.a), b = static_cast<double>(n.b);
  const double c = static_cast<double>(n.c), d = static_cast<double>(n.d);
  Scores s;
  s.ts = ratio(a, a + b + c);
  // Hits expected by chance; no value without any station.
  if (const std::optional<double> ar = ratio((a + b) * (a + c), a + b + c + d)) {
    // If every station is a hit, the chance hits equal a, the denominator is 0 and ets has no
    // value although ts is 1.
    s.ets = ratio(a - *ar, a + b + c - *ar);
  }
  s.pod = ratio(a, a + c);
  s.far = ratio(b, a + b);
  s.bias = ratio(a + b, a + c);

  const double h = static_cast<double>(n.hits), m = static_cast<double>(n.misses);
  const double f = static_cast<double>(n.false_alarms);
  s.object_pod = ratio(h, h + m);
  s.object_far = ratio(f, h + f);
  s.object_csi = ratio(h, h + m + f);
  s.object_bias = ratio(h + f, h + m);

  const double obs_kept = static_cast<double>(n.obs_kept);
  const double fcst_kept = static_cast<double>(n.fcst_kept);
  const double obs_matched = static_cast<double>(n.obs_matched);
  const double fcst_matched = static_cast<double>(n.fcst_matched);
  // These count stations instead of objects: with 30 of 50 observed and 20 of 40 forecast stations
  // matched, pod is 0.6, far 0.5, csi 50 / 90 and bias 0.8.
  s.weighted_pod = ratio(obs_matched, obs_kept);
  s.weighted_far = ratio(fcst_kept - fcst_matched, fcst_kept);
  s.weighted_csi = ratio(obs_matched + fcst_matched, obs_kept + fcst_kept);
  s.weighted_bias = ratio(fcst_kept, obs_kept);
  return s;
}

CaseScores case_scores(std::span<const StationValue> observed,
                       std::span<const StationValue> forecast, const CaseResult& result) {
  CaseScores out;
  ScoreCounts& n = out.counts;
  // Joined once, so the contingency and the sums at every radius rest on the same stations.
  const std::vector<ComparedStation> stations =
      compared_stations(observed, forecast, result.settings);
  count_contingency(stations, result.settings.threshold, result.settings.threshold_fcst(), n);
  const FssThresholds at_threshold[] = {
      {result.settings.threshold, result.settings.threshold_fcst()}};
  for (const float radius : result.settings.fss_radii) {
    // One threshold pair goes in, so exactly one entry comes back and front() is valid even
    // without stations.
    out.fss.push_back(fss_sums(stations, radius, at_threshold).front());
  }
  n.obs_objects = result.observed.objects_identified;
  n.fcst_objects = result.forecast.objects_identified;
  // A hit is a pair with stations on both sides: every pair of the two-stage matcher, but the
  // single-stage matcher's pairs run up to its last match and may have no forecast stations.
  for (const PairRecord& p : result.pairs) {
    if (p.obs_stations == 0 || p.fcst_stations == 0) continue;
    ++n.hits;
    n.obs_matched += p.obs_stations;
    n.fcst_matched += p.fcst_stations;
  }
  // Needs the final hit count, so it follows the loop: 5 observed and 6 forecast objects with 4
  // hits leave 1 miss and 2 false alarms.
  n.misses = result.observed.objects_matched - n.hits;
  n.false_alarms = result.forecast.objects_matched - n.hits;
  n.obs_kept = static_cast<std::int64_t>(result.observed.matched.size());
  n.fcst_kept = static_cast<std::int64_t>(result.forecast.matched.size());
  // Comes last because it reads the contingency, the hits and the kept stations set above.
  out.scores = scores_from(n);
  return out;
}

}  // namespace rainobj
