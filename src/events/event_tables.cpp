// The tables of a sequence's events: events.csv, event_pairs.csv, tracks.csv, summary.json.
#include <algorithm>
#include <cmath>

#include "outputs/output_files.h"
#include "rainobj/events.h"

namespace rainobj {

namespace {

// Builds four texts from one EventsResult, three CSV tables and a JSON summary, and returns each
// as a string without writing a file or changing the result. The event and track tables walk the
// observed events before the forecast ones and mark each row with its side. Doubles pass through
// shortest_real, whose text can be empty: a CSV field then stays empty, while json_number puts
// null in its place. Headers and rows are matched by hand, so a new column needs the same place in
// both.
std::string side_name(EventSide side) { return side == EventSide::kObserved ? "obs" : "fcst"; }

std::string real(double value) { return shortest_real(value); }

// An empty text from shortest_real would leave a key without a value, which is not valid JSON, so
// null stands in for it.
std::string json_number(double value) {
  const std::string text = shortest_real(value);
  return text.empty() ? "null" : text;
}

// Null arises in two ways here: the optional is empty, or its number has no text in json_number.
std::string json_optional(const std::optional<double>& value) {
  return value ? json_number(*value) : "null";
}

}  // namespace

// One row per event, in the order the result holds them. Fields are numbers, times and the two
// side words, so none needs CSV quoting.
std::string events_csv(const EventsResult& result) {
  std::string out =
      "side,event,start,end,duration_h,peak_time,peak_value,volume,largest_extent,max_pieces,"
      "splits,merges,speed_kmh,direction_deg\n";
  for (const std::vector<Event>* events : {&result.obs_events, &result.fcst_events}) {
    for (const Event& e : *events) {
      // The most objects the event had at one time: track points with 1, 3 and 2 objects give 3,
      // and an empty track gives 0.
      std::size_t pieces = 0;
      for (const EventTrackPoint& p : e.track) pieces = std::max(pieces, p.objects.size());
      out += side_name(e.side) + ',' + std::to_string(e.id) + ',' + valid_time_text(e.start) + ',' +
             valid_time_text(e.end) + ',' + real(e.duration_h) + ',' +
             valid_time_text(e.peak_time) + ',' + shortest_real(e.peak_value) + ',' +
             real(e.volume) + ',' + std::to_string(e.largest_extent) + ',' +
             std::to_string(pieces) + ',' + std::to_string(e.splits) + ',' +
             std::to_string(e.merges) + ',' + real(e.speed_kmh) + ',' + real(e.direction_deg) +
             '\n';
    }
  }
  return out;
}

// Walks only the pairs, so an event that was not paired has no row here. An error without a text
// still writes its comma, which keeps the later columns in place.
std::string event_pairs_csv(const EventsResult& result) {
  std::string out =
      "obs_event,fcst_event,overlap,lag_h,onset_error_h,end_error_h,duration_error_h,"
      "peak_time_error_h,displacement_km,peak_displacement_km,speed_error_kmh,"
      "direction_error_deg,volume_ratio\n";
  for (const EventPair& p : result.pairs) {
    out += std::to_string(p.obs_event) + ',' + std::to_string(p.fcst_event) + ',' +
           std::to_string(p.overlap) + ',' + real(p.lag_h) + ',' + real(p.onset_error_h) + ',' +
           real(p.end_error_h) + ',' + real(p.duration_error_h) + ',' + real(p.peak_time_error_h) +
           ',' + real(p.displacement_km) + ',' + real(p.peak_displacement_km) + ',' +
           real(p.speed_error_kmh) + ',' + real(p.direction_error_deg) + ',' +
           real(p.volume_ratio) + '\n';
  }
  return out;
}

// One row per track point. The pieces column counts the objects at that time; its maximum over an
// event's rows is max_pieces in events_csv.
std::string tracks_csv(const EventsResult& result) {
  std::string out = "side,event,time,lon,lat,stations,mean,max,pieces\n";
  for (const std::vector<Event>* events : {&result.obs_events, &result.fcst_events}) {
    for (const Event& e : *events) {
      for (const EventTrackPoint& p : e.track) {
        out += side_name(e.side) + ',' + std::to_string(e.id) + ',' + valid_time_text(p.time) +
               ',' + shortest_real(p.lon) + ',' + shortest_real(p.lat) + ',' +
               std::to_string(p.stations) + ',' + shortest_real(p.mean) + ',' +
               shortest_real(p.max) + ',' + std::to_string(p.objects.size()) + '\n';
      }
    }
  }
  return out;
}

std::string events_summary_json(const EventsResult& result) {
  // Means of the pairs' errors, over the pairs that have a value.
  const auto mean_of = [&result](double EventPair::*field) {
    double sum = 0.0;
    int n = 0;
    for (const EventPair& p : result.pairs) {
      // Values that are NaN or infinite enter neither the sum nor the count: errors of 1, NaN and
      // 3 average to 2.
      if (std::isfinite(p.*field)) {
        sum += p.*field;
        ++n;
      }
    }
    // Without a finite value the mean would be 0 / 0, so null is written instead.
    return n > 0 ? json_number(sum / n) : std::string("null");
  };
  const EventScores& s = result.scores;
  std::string out = "{\n";
  out += "  \"times\": " + std::to_string(result.times.size()) + ",\n";
  // front() and back() are undefined on an empty vector, hence the test before each of the two
  // times.
  out += "  \"first_time\": " +
         (result.times.empty() ? std::string("null")
                               : json_string(valid_time_text(result.times.front()))) +
         ",\n";
  out += "  \"last_time\": " +
         (result.times.empty() ? std::string("null")
                               : json_string(valid_time_text(result.times.back()))) +
         ",\n";
  out += "  \"link_rate\": " + shortest_real(result.settings.link_rate) + ",\n";
  out += "  \"time_window_h\": " + json_number(result.settings.time_window_h) + ",\n";
  out += "  \"obs_events\": " + std::to_string(result.obs_events.size()) + ",\n";
  out += "  \"fcst_events\": " + std::to_string(result.fcst_events.size()) + ",\n";
  out += "  \"hits\": " + std::to_string(s.hits) + ",\n";
  out += "  \"misses\": " + std::to_string(s.misses) + ",\n";
  out += "  \"false_alarms\": " + std::to_string(s.false_alarms) + ",\n";
  out += "  \"csi\": " + json_optional(s.csi) + ",\n";
  out += "  \"pod\": " + json_optional(s.pod) + ",\n";
  out += "  \"far\": " + json_optional(s.far) + ",\n";
  out += "  \"mean_onset_error_h\": " + mean_of(&EventPair::onset_error_h) + ",\n";
  out += "  \"mean_end_error_h\": " + mean_of(&EventPair::end_error_h) + ",\n";
  out += "  \"mean_duration_error_h\": " + mean_of(&EventPair::duration_error_h) + ",\n";
  out += "  \"mean_peak_time_error_h\": " + mean_of(&EventPair::peak_time_error_h) + ",\n";
  // The last member carries no comma, as JSON allows none before the closing brace; a key added
  // after it must move the comma.
  out += "  \"mean_displacement_km\": " + mean_of(&EventPair::displacement_km) + "\n";
  out += "}\n";
  return out;
}

}  // namespace rainobj
