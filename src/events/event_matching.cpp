// Observed and forecast events paired by their overlap in space and time, and the errors of
// each pair.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "events/event_geometry.h"
#include "events/event_steps.h"
#include "rainobj/events.h"

namespace rainobj {

namespace {

constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

// An event's stations at each of its times, placed for coverage counts at that step's radius.
struct PlacedEvent {
  std::map<ValidTime, PlacedStations> at;
  std::map<ValidTime, float> radius;
};

PlacedEvent place_event(const Event& event, const std::vector<StepObjects>& steps) {
  PlacedEvent placed;
  for (const EventTrackPoint& point : event.track) {
    const auto step = std::find_if(steps.begin(), steps.end(),
                                   [&point](const StepObjects& s) { return s.time == point.time; });
    if (step == steps.end()) continue;
    const std::vector<std::vector<int>> objects = objects_by_number(*step);
    std::vector<int> members;
    for (const int object : point.objects) {
      const std::vector<int>& m = objects[static_cast<std::size_t>(object - 1)];
      members.insert(members.end(), m.begin(), m.end());
    }
    placed.at.emplace(point.time, place_stations(points_of(*step, members), step->radius));
    placed.radius.emplace(point.time, step->radius);
  }
  return placed;
}

struct Candidate {
  std::size_t obs = 0, fcst = 0;
  std::int64_t overlap = 0;
  ValidTime lag = 0;
};

// The overlap of two events at one lag: over the observed times t whose t + lag is a time of
// the forecast event, the stations of both covered by the other (the coverage rate's two
// counts, at the observed step's radius).
std::int64_t overlap_at(const PlacedEvent& obs, const PlacedEvent& fcst, ValidTime lag) {
  std::int64_t overlap = 0;
  for (const auto& [time, o] : obs.at) {
    const auto f = fcst.at.find(time + lag);
    if (f == fcst.at.end()) continue;
    const float radius = obs.radius.at(time);
    // The forecast stations are shaped at the observed step's radius when the steps differ.
    const PlacedStations reshaped = fcst.radius.at(time + lag) == radius
                                        ? PlacedStations{}
                                        : place_stations(f->second.points, radius);
    const PlacedStations& other = fcst.radius.at(time + lag) == radius ? f->second : reshaped;
    if (out_of_reach(o, other)) continue;
    overlap += covered_stations(o, other, radius) + covered_stations(other, o, radius);
  }
  return overlap;
}

double wrapped_degrees(double d) {
  d = std::fmod(d, 360.0);
  if (d <= -180.0) d += 360.0;
  if (d > 180.0) d -= 360.0;
  return d;
}

const EventTrackPoint* point_at(const Event& event, ValidTime time) {
  for (const EventTrackPoint& p : event.track) {
    if (p.time == time) return &p;
  }
  return nullptr;
}

EventPair pair_errors(const Event& obs, const Event& fcst, const Candidate& c) {
  EventPair p;
  p.obs_event = obs.id;
  p.fcst_event = fcst.id;
  p.overlap = c.overlap;
  p.lag_h = hours_between(0, c.lag);
  p.onset_error_h = hours_between(obs.start, fcst.start);
  p.end_error_h = hours_between(obs.end, fcst.end);
  p.duration_error_h = fcst.duration_h - obs.duration_h;
  p.peak_time_error_h = hours_between(obs.peak_time, fcst.peak_time);
  double sum = 0.0;
  int common = 0;
  for (const EventTrackPoint& o : obs.track) {
    if (const EventTrackPoint* f = point_at(fcst, o.time)) {
      sum += centres_apart(o, *f).displacement_km;
      ++common;
    }
  }
  p.displacement_km = common > 0 ? sum / common : kNoValue;
  const EventTrackPoint* at_peak = point_at(fcst, obs.peak_time);
  p.peak_displacement_km =
      at_peak ? centres_apart(*point_at(obs, obs.peak_time), *at_peak).displacement_km : kNoValue;
  p.speed_error_kmh = fcst.speed_kmh - obs.speed_kmh;
  p.direction_error_deg = wrapped_degrees(fcst.direction_deg - obs.direction_deg);
  p.volume_ratio = fcst.volume / obs.volume;
  return p;
}

}  // namespace

EventMatching match_events(const std::vector<Event>& obs, const std::vector<StepObjects>& obs_steps,
                           const std::vector<Event>& fcst,
                           const std::vector<StepObjects>& fcst_steps,
                           const EventSettings& settings) {
  const double window_minutes = settings.time_window_h * 60.0;
  std::vector<PlacedEvent> placed_obs, placed_fcst;
  for (const Event& e : obs) placed_obs.push_back(place_event(e, obs_steps));
  for (const Event& e : fcst) placed_fcst.push_back(place_event(e, fcst_steps));

  // Each pair at its best lag: the largest overlap, then the smallest |lag|, then the earlier
  // forecast.
  std::vector<Candidate> candidates;
  for (std::size_t i = 0; i < obs.size(); ++i) {
    for (std::size_t j = 0; j < fcst.size(); ++j) {
      if (static_cast<double>(fcst[j].start - obs[i].end) > window_minutes ||
          static_cast<double>(obs[i].start - fcst[j].end) > window_minutes) {
        continue;
      }
      std::vector<ValidTime> lags;
      for (const EventTrackPoint& o : obs[i].track) {
        for (const EventTrackPoint& f : fcst[j].track) {
          const ValidTime lag = f.time - o.time;
          if (std::abs(static_cast<double>(lag)) <= window_minutes) lags.push_back(lag);
        }
      }
      std::sort(lags.begin(), lags.end(), [](ValidTime a, ValidTime b) {
        return std::abs(a) != std::abs(b) ? std::abs(a) < std::abs(b) : a < b;
      });
      lags.erase(std::unique(lags.begin(), lags.end()), lags.end());
      Candidate best{i, j, 0, 0};
      for (const ValidTime lag : lags) {
        const std::int64_t overlap = overlap_at(placed_obs[i], placed_fcst[j], lag);
        if (overlap > best.overlap) best = {i, j, overlap, lag};
      }
      if (best.overlap > 0) candidates.push_back(best);
    }
  }
  // One partner each, the largest overlap first; ties by the observed event's start, the
  // forecast event's start, then the observed and the forecast id.
  std::sort(candidates.begin(), candidates.end(), [&](const Candidate& a, const Candidate& b) {
    if (a.overlap != b.overlap) return a.overlap > b.overlap;
    if (obs[a.obs].start != obs[b.obs].start) return obs[a.obs].start < obs[b.obs].start;
    if (fcst[a.fcst].start != fcst[b.fcst].start) return fcst[a.fcst].start < fcst[b.fcst].start;
    if (a.obs != b.obs) return a.obs < b.obs;
    return a.fcst < b.fcst;
  });
  std::vector<bool> obs_taken(obs.size()), fcst_taken(fcst.size());
  EventMatching matching;
  for (const Candidate& c : candidates) {
    if (obs_taken[c.obs] || fcst_taken[c.fcst]) continue;
    obs_taken[c.obs] = fcst_taken[c.fcst] = true;
    matching.pairs.push_back(pair_errors(obs[c.obs], fcst[c.fcst], c));
  }
  std::sort(matching.pairs.begin(), matching.pairs.end(),
            [](const EventPair& a, const EventPair& b) { return a.obs_event < b.obs_event; });
  EventScores& s = matching.scores;
  s.hits = static_cast<std::int64_t>(matching.pairs.size());
  s.misses = static_cast<std::int64_t>(obs.size()) - s.hits;
  s.false_alarms = static_cast<std::int64_t>(fcst.size()) - s.hits;
  const auto ratio = [](std::int64_t num, std::int64_t den) -> std::optional<double> {
    if (den == 0) return std::nullopt;
    return static_cast<double>(num) / static_cast<double>(den);
  };
  s.csi = ratio(s.hits, s.hits + s.misses + s.false_alarms);
  s.pod = ratio(s.hits, s.hits + s.misses);
  s.far = ratio(s.false_alarms, s.hits + s.false_alarms);
  return matching;
}

}  // namespace rainobj
