// Events of one side: the objects of consecutive steps linked by their coverage rate, each
// connected set of linked objects one event, and the event's attributes.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "attributes/pair_diagnostics.h"
#include "events/event_geometry.h"
#include "events/event_steps.h"
#include "rainobj/events.h"

namespace rainobj {

namespace {

// Turns the stations of each step into numbered events with tracks and attributes. Stations are
// grouped by object number, and objects of neighbouring steps that cover each other well enough
// are joined in a union-find forest whose nodes run through all steps in order. A second pass
// gives each tree an event number, and a third walks each event's nodes to fill its track and then
// its totals. Steps must come in ascending time without repeats, since track points are told apart
// and looked up again by time. The grouping, point and time helpers also serve the matching of
// events.
constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

// Path halving: each visited node is re-pointed to its grandparent, so later searches are shorter.
// With parents {1, 2, 3, 3}, a search from 0 sets parent[0] to 2, moves to 2 and returns 3.
int find_root(std::vector<int>& parent, int k) {
  while (parent[static_cast<std::size_t>(k)] != k) {
    parent[static_cast<std::size_t>(k)] =
        parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(k)])];
    k = parent[static_cast<std::size_t>(k)];
  }
  return k;
}

}  // namespace

// Entry j - 1 lists the station indices of object j, in station order. Unused numbers keep an
// empty entry: stations numbered 1, 3, 3 give {0}, {}, {1, 2}.
std::vector<std::vector<int>> objects_by_number(const StepObjects& step) {
  int count = 0;
  for (const ObjectStation& s : step.stations) {
    // Zero and NaN fail this test, and the upper bound keeps the cast within int. The filling loop
    // must apply the same test, or its index could pass the counted size.
    if (s.object_no >= 1.0f && s.object_no <= 1e9f) {
      count = std::max(count, static_cast<int>(s.object_no));
    }
  }
  std::vector<std::vector<int>> objects(static_cast<std::size_t>(count));
  for (std::size_t k = 0; k < step.stations.size(); ++k) {
    const float number = step.stations[k].object_no;
    if (number >= 1.0f && number <= 1e9f) {
      objects[static_cast<std::size_t>(number) - 1].push_back(static_cast<int>(k));
    }
  }
  return objects;
}

std::vector<float> points_of(const StepObjects& step, const std::vector<int>& members) {
  std::vector<float> points;
  points.reserve(2 * members.size());
  for (const int k : members) {
    points.push_back(step.stations[static_cast<std::size_t>(k)].lon);
    points.push_back(step.stations[static_cast<std::size_t>(k)].lat);
  }
  return points;
}

// Only the centres are set, so callers should read just the distance and bearing from the result.
PairDiagnostics centres_apart(const EventTrackPoint& a, const EventTrackPoint& b) {
  PairAttributes from, to;
  from.mean_lon = a.lon;
  from.mean_lat = a.lat;
  to.mean_lon = b.lon;
  to.mean_lat = b.lat;
  return pair_diagnostics(from, 1, to, 1);
}

// Times count minutes: 90 apart gives 1.5, and the result is negative when `to` is the earlier.
double hours_between(ValidTime from, ValidTime to) { return static_cast<double>(to - from) / 60.0; }

std::vector<Event> link_events(const std::vector<StepObjects>& steps, EventSide side,
                               float link_rate) {
  // Nodes: object j of step s is node first[s] + j - 1.
  std::vector<std::vector<std::vector<int>>> objects;
  // One entry more than there are steps, the last being the node total: object counts 2, 0, 3 give
  // 0, 2, 2, 5.
  std::vector<int> first = {0};
  for (const StepObjects& step : steps) {
    objects.push_back(objects_by_number(step));
    first.push_back(first.back() + static_cast<int>(objects.back().size()));
  }
  const int nodes = first.back();
  std::vector<int> parent(static_cast<std::size_t>(nodes));
  std::iota(parent.begin(), parent.end(), 0);
  std::vector<int> out_links(static_cast<std::size_t>(nodes)), in_links(parent.size());

  for (std::size_t s = 0; s + 1 < steps.size(); ++s) {
    // Both times' objects are shaped at the earlier step's radius, as one coverage rate takes
    // one radius.
    const float radius = steps[s].radius;
    std::vector<PlacedStations> earlier, later;
    for (const std::vector<int>& members : objects[s]) {
      earlier.push_back(place_stations(points_of(steps[s], members), radius));
    }
    for (const std::vector<int>& members : objects[s + 1]) {
      later.push_back(place_stations(points_of(steps[s + 1], members), radius));
    }
    for (std::size_t a = 0; a < earlier.size(); ++a) {
      for (std::size_t b = 0; b < later.size(); ++b) {
        if (earlier[a].count() == 0 || later[b].count() == 0) continue;
        if (out_of_reach(earlier[a], later[b])) continue;
        // Written as a negated >= so that a NaN rate makes no link either.
        if (!(coverage_of(earlier[a], later[b], radius) >= link_rate)) continue;
        const int na = first[s] + static_cast<int>(a);
        const int nb = first[s + 1] + static_cast<int>(b);
        // Links are counted even when both objects already share a tree, because splits and merges
        // depend on every link.
        ++out_links[static_cast<std::size_t>(na)];
        ++in_links[static_cast<std::size_t>(nb)];
        parent[static_cast<std::size_t>(find_root(parent, na))] = find_root(parent, nb);
      }
    }
  }

  // Events numbered by their first node: the earliest step, then the lowest object number
  // there (nodes are in that order).
  std::vector<int> event_of_root(parent.size(), -1);
  std::vector<Event> events;
  std::vector<std::vector<int>> event_nodes;
  for (int node = 0; node < nodes; ++node) {
    // The last step whose first node is not beyond this one; with first = 0, 2, 2, 5, node 2 falls
    // in step 2, past the empty step 1.
    const auto step = static_cast<std::size_t>(std::upper_bound(first.begin(), first.end(), node) -
                                               first.begin() - 1);
    // A gap in the numbering has a node but no stations, and must not become an event.
    if (objects[step][static_cast<std::size_t>(node - first[step])].empty()) continue;
    const int root = find_root(parent, node);
    int& e = event_of_root[static_cast<std::size_t>(root)];
    if (e < 0) {
      e = static_cast<int>(events.size());
      events.emplace_back();
      events.back().side = side;
      events.back().id = e + 1;
      event_nodes.emplace_back();
    }
    event_nodes[static_cast<std::size_t>(e)].push_back(node);
  }

  for (std::size_t e = 0; e < events.size(); ++e) {
    Event& event = events[e];
    bool peak_set = false;
    for (const int node : event_nodes[e]) {  // in step order, then object order
      const auto s = static_cast<std::size_t>(std::upper_bound(first.begin(), first.end(), node) -
                                              first.begin() - 1);
      const int object = node - first[s] + 1;
      // An object linked to three later ones adds two splits; merges count the same way backwards.
      event.splits += std::max(0, out_links[static_cast<std::size_t>(node)] - 1);
      event.merges += std::max(0, in_links[static_cast<std::size_t>(node)] - 1);
      // Works because nodes arrive in step order, so objects of one time are adjacent.
      if (event.track.empty() || event.track.back().time != steps[s].time) {
        event.track.emplace_back();
        event.track.back().time = steps[s].time;
      }
      event.track.back().objects.push_back(object);
    }
    for (EventTrackPoint& point : event.track) {
      const auto s = static_cast<std::size_t>(
          std::find_if(steps.begin(), steps.end(),
                       [&point](const StepObjects& st) { return st.time == point.time; }) -
          steps.begin());
      // Means are over stations, so larger objects weigh more; n is above zero because empty
      // objects were left out.
      double lon = 0.0, lat = 0.0, sum = 0.0;
      float largest = -std::numeric_limits<float>::infinity();
      int n = 0;
      for (const int object : point.objects) {
        for (const int k : objects[s][static_cast<std::size_t>(object - 1)]) {
          const ObjectStation& station = steps[s].stations[static_cast<std::size_t>(k)];
          lon += station.lon;
          lat += station.lat;
          sum += station.precip;
          largest = std::max(largest, station.precip);
          ++n;
        }
      }
      point.stations = n;
      point.lon = static_cast<float>(lon / n);
      point.lat = static_cast<float>(lat / n);
      point.mean = static_cast<float>(sum / n);
      point.max = largest;
      event.volume += sum;
      event.largest_extent = std::max(event.largest_extent, n);
      // The strict comparison keeps the earliest time when peaks tie.
      if (!peak_set || largest > event.peak_value) {
        event.peak_value = largest;
        event.peak_time = point.time;
        peak_set = true;
      }
    }
    event.start = event.track.front().time;
    event.end = event.track.back().time;
    event.duration_h = hours_between(event.start, event.end);
    double path_km = 0.0;
    for (std::size_t k = 1; k < event.track.size(); ++k) {
      path_km += centres_apart(event.track[k - 1], event.track[k]).displacement_km;
    }
    // Speed follows the whole path, direction only the line from first to last centre: legs of 30
    // and 40 km over 2 h give 35 km/h whatever the turn. A single time has zero duration, hence no
    // value.
    event.speed_kmh = event.track.size() > 1 ? path_km / event.duration_h : kNoValue;
    event.direction_deg = event.track.size() > 1
                              ? centres_apart(event.track.front(), event.track.back()).bearing_deg
                              : kNoValue;
  }
  return events;
}

}  // namespace rainobj
