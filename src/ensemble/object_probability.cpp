/*
 * Turns the members' case results into figures per object: how many members matched an observed
 * object, how far their matches scatter, and how many members have an object at a forecast
 * object's stations. Both sides rest on pairs_of_objects, which finds the pair an object belongs
 * to through its stations. Object and pair numbers start at 1, with 0 for no pair, so they are
 * lowered by one to index a list. The forecast objects' agreement is finally tallied by number of
 * members, from which the reliability is scored.
 */
#include "ensemble/object_probability.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <unordered_map>

namespace rainobj {

// Keys are the bits of the id, and 0 and -0 are equal but differ in bits, so both are brought to 0
// first. NaN ids must be skipped by the caller, since they would match by their bits.
std::uint32_t station_key(float id) { return std::bit_cast<std::uint32_t>(id == 0.0f ? 0.0f : id); }

// Entry k is the pair of object k + 1, or 0. The link is made through the kept stations, which
// carry both the identified number and the matched one; if an object's stations name several valid
// pairs, the last one stands.
std::vector<int> pairs_of_objects(const CaseResult& result, const SideResult& side) {
  std::vector<int> pair_of(static_cast<std::size_t>(side.objects_identified), 0);
  for (const KeptStation& s : result.kept_stations(side)) {
    if (s.object_identified < 1 || s.object_identified > side.objects_identified) continue;
    if (s.object_matched < 1 || s.object_matched > result.npair) continue;
    const PairRecord& pair = result.pairs[static_cast<std::size_t>(s.object_matched - 1)];
    // A matched number with stations on one side only is no pair, so its object stays at 0.
    if (pair.obs_stations > 0 && pair.fcst_stations > 0) {
      pair_of[static_cast<std::size_t>(s.object_identified - 1)] = s.object_matched;
    }
  }
  return pair_of;
}

std::vector<bool> objects_in_pairs(const CaseResult& result, const SideResult& side) {
  std::vector<bool> in_pair;
  for (const int pair : pairs_of_objects(result, side)) in_pair.push_back(pair > 0);
  return in_pair;
}

namespace {

// Mean and population standard deviation of the finite values.
struct Moments {
  // The NaN defaults remain when there is no finite value, which tells "no value" from a mean of
  // 0.
  int count = 0;
  double mean = std::numeric_limits<double>::quiet_NaN();
  double spread = std::numeric_limits<double>::quiet_NaN();
};

// Values 1, 3 and NaN give count 2, mean 2 and spread 1. A single value has spread 0.
Moments moments(const std::vector<double>& values) {
  Moments m;
  double sum = 0.0;
  for (const double v : values) {
    if (!std::isfinite(v)) continue;
    sum += v;
    ++m.count;
  }
  if (m.count == 0) return m;
  m.mean = sum / m.count;
  double squares = 0.0;
  for (const double v : values) {
    if (std::isfinite(v)) squares += (v - m.mean) * (v - m.mean);
  }
  m.spread = std::sqrt(squares / m.count);
  return m;
}

double ratio(double forecast, double observed) {
  // NaN marks a ratio that does not exist; moments then leaves it out of the mean and the count.
  return observed == 0.0 ? std::numeric_limits<double>::quiet_NaN() : forecast / observed;
}

}  // namespace

std::vector<ObjectSpread> object_spreads(const std::vector<CaseResult>& members) {
  if (members.empty()) return {};
  const std::size_t objects = static_cast<std::size_t>(members.front().observed.objects_identified);
  // Per object, the members' displacements (east, north) and ratios.
  std::vector<std::vector<double>> east(objects), north(objects), area(objects), intensity(objects);
  for (const CaseResult& member : members) {
    const std::vector<int> pair_of = pairs_of_objects(member, member.observed);
    for (std::size_t k = 0; k < objects && k < pair_of.size(); ++k) {
      // Members that did not pair the object add nothing, so the means describe the matches only
      // and not the misses.
      if (pair_of[k] == 0) continue;
      const PairRecord& p = member.pairs[static_cast<std::size_t>(pair_of[k] - 1)];
      east[k].push_back(static_cast<double>(p.fcst.mean_lon) - p.obs.mean_lon);
      north[k].push_back(static_cast<double>(p.fcst.mean_lat) - p.obs.mean_lat);
      area[k].push_back(p.diagnostics.area_ratio);
      intensity[k].push_back(ratio(p.fcst.mean_precip, p.obs.mean_precip));
    }
  }
  std::vector<ObjectSpread> spreads(objects);
  for (std::size_t k = 0; k < objects; ++k) {
    ObjectSpread& s = spreads[k];
    s.object = static_cast<int>(k) + 1;
    const Moments dx = moments(east[k]), dy = moments(north[k]);
    s.members = dx.count;
    // The offsets are averaged by direction before the length is taken, so opposite errors cancel:
    // one member 1 east and another 1 west give an error of 0 and a spread of 1.
    s.mean_displacement_error = std::hypot(dx.mean, dy.mean);
    s.displacement_spread = std::sqrt(dx.spread * dx.spread + dy.spread * dy.spread);
    const Moments a = moments(area[k]), i = moments(intensity[k]);
    s.area_members = a.count;
    // A ratio of 1 is a perfect match, so a mean of 1.25 is reported as 0.25; NaN stays NaN.
    s.mean_area_ratio_error = a.mean - 1.0;
    s.area_ratio_spread = a.spread;
    s.intensity_members = i.count;
    s.mean_intensity_ratio_error = i.mean - 1.0;
    s.intensity_ratio_spread = i.spread;
  }
  return spreads;
}

std::vector<ObjectProbability> object_probabilities(const std::vector<CaseResult>& members) {
  if (members.empty()) return {};
  // The observation is common to all members, so the first one's copy supplies the object numbers
  // and station counts.
  const SideResult& observed = members.front().observed;
  std::vector<ObjectProbability> objects(static_cast<std::size_t>(observed.objects_identified));
  for (std::size_t k = 0; k < objects.size(); ++k) objects[k].object = static_cast<int>(k) + 1;
  for (const ObjectStation& s : observed.identified) {
    const int object = static_cast<int>(s.object_no);
    if (object >= 1 && object <= observed.objects_identified) {
      ++objects[static_cast<std::size_t>(object - 1)].stations;
    }
  }
  for (const CaseResult& member : members) {
    // Every member identifies the same observation at the same settings.
    if (member.observed.objects_identified != observed.objects_identified) {
      throw std::logic_error("the members identified different observed objects");
    }
    const std::vector<bool> hit = objects_in_pairs(member, member.observed);
    for (std::size_t k = 0; k < objects.size(); ++k) objects[k].members_hit += hit[k];
  }
  for (ObjectProbability& o : objects) {
    o.probability = static_cast<double>(o.members_hit) / static_cast<double>(members.size());
  }
  return objects;
}

std::vector<std::vector<ForecastObjectProbability>> forecast_object_probabilities(
    const std::vector<CaseResult>& members) {
  const std::size_t count = members.size();
  // Per station in any member's forecast objects, a bit per member having it in one: an object's
  // members agreeing are the bits of its stations together, one pass over the stations.
  const std::size_t words = (count + 63) / 64;
  std::unordered_map<std::uint32_t, std::size_t> station_of;
  std::vector<std::uint64_t> bits;
  for (std::size_t j = 0; j < count; ++j) {
    for (const ObjectStation& s : members[j].forecast.identified) {
      if (std::isnan(s.station_id)) continue;
      // A new station takes the next free row, and a known one keeps its row. Rows are added to
      // bits in step with the map, so row n starts at n * words.
      const auto [at, added] = station_of.emplace(station_key(s.station_id), station_of.size());
      if (added) bits.resize(bits.size() + words, 0);
      // Member 70 is bit 6 of the second word.
      bits[at->second * words + j / 64] |= std::uint64_t{1} << (j % 64);
    }
  }
  std::vector<std::vector<ForecastObjectProbability>> out(count);
  for (std::size_t m = 0; m < count; ++m) {
    const SideResult& side = members[m].forecast;
    const std::size_t objects = static_cast<std::size_t>(std::max(side.objects_identified, 0));
    std::vector<ForecastObjectProbability>& probabilities = out[m];
    probabilities.resize(objects);
    // Its own member always agrees, whatever its stations' ids.
    std::vector<std::uint64_t> agreeing(objects * words, 0);
    for (std::size_t k = 0; k < objects; ++k) {
      agreeing[k * words + m / 64] |= std::uint64_t{1} << (m % 64);
    }
    for (const ObjectStation& s : side.identified) {
      const float object = s.object_no;
      // Written as a negated range so that a NaN object number is skipped too.
      if (!(object >= 1.0f && object <= static_cast<float>(objects))) continue;
      const std::size_t k = static_cast<std::size_t>(object) - 1;
      ++probabilities[k].stations;
      // A station without an id is counted in the object's size, but cannot be looked up in other
      // members.
      if (std::isnan(s.station_id)) continue;
      // The first pass entered the id of this same list, so the lookup finds it.
      const std::size_t station = station_of.at(station_key(s.station_id));
      // One shared station is enough for a member to agree. Stations held by members 0 and 1 and
      // by members 0 and 2 together give three members, a probability of 0.75 among four.
      for (std::size_t w = 0; w < words; ++w) agreeing[k * words + w] |= bits[station * words + w];
    }
    const std::vector<bool> matched = objects_in_pairs(members[m], side);
    for (std::size_t k = 0; k < objects; ++k) {
      ForecastObjectProbability& p = probabilities[k];
      p.object = static_cast<int>(k) + 1;
      p.matched = k < matched.size() && matched[k];
      for (std::size_t w = 0; w < words; ++w)
        p.members_agreeing += std::popcount(agreeing[k * words + w]);
      p.probability = static_cast<double>(p.members_agreeing) / static_cast<double>(count);
    }
  }
  return out;
}

ProbabilityCounts forecast_object_counts(
    const std::vector<std::vector<ForecastObjectProbability>>& objects, int members) {
  ProbabilityCounts counts;
  counts.members = members;
  // Slots run from 0 to members inclusive, hence the extra one.
  counts.forecasts.assign(static_cast<std::size_t>(std::max(members, 0)) + 1, 0);
  counts.occurred.assign(counts.forecasts.size(), 0);
  for (const std::vector<ForecastObjectProbability>& member : objects) {
    for (const ForecastObjectProbability& p : member) {
      if (p.members_agreeing < 0 || p.members_agreeing > members) continue;
      ++counts.forecasts[static_cast<std::size_t>(p.members_agreeing)];
      // matched adds 0 or 1, so a slot's occurred count cannot exceed its forecasts.
      counts.occurred[static_cast<std::size_t>(p.members_agreeing)] += p.matched;
    }
  }
  return counts;
}

}  // namespace rainobj
