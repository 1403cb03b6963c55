// rainobj: rain events: the objects of a sequence of valid times followed through time on each
// side, events matched in space and time, timing, duration and motion errors.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rainobj/grids.h"
#include "rainobj/inputs.h"
#include "rainobj/results.h"
#include "rainobj/season.h"

namespace rainobj {

// ---- Sequences ---------------------------------------------------------------------------------

// A valid time in whole minutes since 1970-01-01T00:00 UTC.
using ValidTime = std::int64_t;

// "2024-07-20T06", "2024-07-20T06:30", "2024-07-20 06:00:00Z" (a blank for the T, seconds of
// 00 and a trailing Z accepted; no other zone); empty when not such a time.
std::optional<ValidTime> parse_valid_time(std::string_view text);
// "2024-07-20T06", with ":MM" when the minutes are not 0.
std::string valid_time_text(ValidTime time);

// One row of SEQUENCE.csv: a valid time and its case.
struct SequenceStep {
  ValidTime time = 0;
  std::int64_t line = 0;  // the table's line, for messages
  CaseInput input;
};

// The steps of a sequence in time order (the table's rows sorted by their time).
struct Sequence {
  std::string name = "SEQUENCE.csv";
  std::vector<SequenceStep> steps;
};

// SEQUENCE.csv: a header, then one row per valid time: `time`, `obs` or `obs_grid`, `fcst` or
// `fcst_grid`, optional `stations`, and any case setting as a column (as in CASES.csv, with
// underscores); an empty cell takes the defaults' value; relative file names are taken from the
// table's folder. Rows may come in any order and the steps need not be equal. Throws RunError
// when the file cannot be read, std::invalid_argument naming the file, the line and the column
// for anything the table gets wrong (a time that is not one or appears twice, a column that is
// unknown or missing, a value refused).
Sequence read_sequence_csv(const std::filesystem::path& path, const CaseInput& defaults);
Sequence parse_sequence_csv(std::string_view text, std::string name,
                            const std::filesystem::path& folder, const CaseInput& defaults);
// The same from a table already read (a DataFrame's cells, say): its name and folder as the
// file's would be.
Sequence sequence_from_table(CasesTable table, const CaseInput& defaults);

// ---- Events ------------------------------------------------------------------------------------

struct EventSettings {
  // Objects of consecutive steps on one side are one event when their coverage rate (at the
  // earlier step's radius) is at least this, (0, 1].
  float link_rate = 0.3f;
  // An observed and a forecast event may pair at time lags of at most this many hours, >= 0.
  double time_window_h = 3.0;
  // Times verified at once in worker threads; 0: the number of cores. The result is the same
  // for any number.
  int jobs = 0;
};

// Empty when valid; otherwise one line as the command line words it ("--link-rate must lie in
// (0, 1]").
[[nodiscard]] std::string event_settings_error(const EventSettings& settings);

enum class EventSide { kObserved, kForecast };

// One time of an event: its pieces taken together.
struct EventTrackPoint {
  ValidTime time = 0;
  float lon = 0.0f;  // mean longitude of the event's stations at this time
  float lat = 0.0f;
  int stations = 0;
  float mean = 0.0f;  // mean and largest station amount
  float max = 0.0f;
  std::vector<int> objects;  // the step's objects that belong to it (its pieces), ascending
};

struct Event {
  EventSide side = EventSide::kObserved;
  int id = 0;  // 1.. per side, by start, then by the first object's number at the start
  ValidTime start = 0;
  ValidTime end = 0;
  double duration_h = 0.0;  // end - start: an event seen at one time lasts 0 h
  ValidTime peak_time = 0;  // of the largest station amount, the earliest time on a tie
  float peak_value = 0.0f;
  double volume = 0.0;     // sum of the amounts over its stations and times
  int largest_extent = 0;  // most stations at one time
  int splits = 0;          // links beyond the first from one object to the next step
  int merges = 0;          // links beyond the first into one object from the step before
  std::vector<EventTrackPoint> track;  // one point per time, in time order
  // Path length along the track (great circle) over end - start; NaN for one time.
  double speed_kmh = 0.0;
  // Bearing from the first to the last track point, degrees clockwise from north, the direction
  // it moves to (meteorological convention for motion); NaN when they coincide.
  double direction_deg = 0.0;
};

// An observed and a forecast event paired by their space-time overlap.
struct EventPair {
  int obs_event = 0;
  int fcst_event = 0;
  std::int64_t overlap = 0;    // stations covered by the other side, summed over the aligned times
  double lag_h = 0.0;          // forecast time - observed time of the aligned times
  double onset_error_h = 0.0;  // forecast - observed, hours
  double end_error_h = 0.0;
  double duration_error_h = 0.0;
  double peak_time_error_h = 0.0;
  double displacement_km = 0.0;       // mean over the common times; NaN when none
  double peak_displacement_km = 0.0;  // at the observed peak time; NaN when the forecast
                                      // event has no point then
  double speed_error_kmh = 0.0;       // NaN when a side has no speed
  double direction_error_deg = 0.0;   // in (-180, 180]; NaN when a side has no direction
  double volume_ratio = 0.0;          // forecast / observed
};

struct EventScores {
  std::int64_t hits = 0, misses = 0, false_alarms = 0;
  std::optional<double> csi;  // H / (H + M + F)
  std::optional<double> pod;  // H / (H + M)
  std::optional<double> far;  // F / (H + F)
};

struct EventsResult {
  EventSettings settings;
  std::vector<ValidTime> times;
  std::vector<Event> obs_events;
  std::vector<Event> fcst_events;
  std::vector<EventPair> pairs;  // by observed event id
  EventScores scores;
  std::vector<Warning> warnings;  // of every step, in time order
};

// The objects of one step of one side: each station of the step's identified objects.
struct StepObjects {
  ValidTime time = 0;
  float radius = 2.0f;                  // the step's radius, for its links to the next step
  std::vector<ObjectStation> stations;  // grouped by object_no, objects 1..count
};

// Events of one side from its steps in time order: the objects of consecutive steps linked
// when their coverage rate is at least link_rate; an event is a connected set of linked
// objects, so it ends when a step has none of it.
std::vector<Event> link_events(const std::vector<StepObjects>& steps, EventSide side,
                               float link_rate);

// Pairs of observed and forecast events and the scores they give.
struct EventMatching {
  std::vector<EventPair> pairs;
  EventScores scores;
};
EventMatching match_events(const std::vector<Event>& obs, const std::vector<StepObjects>& obs_steps,
                           const std::vector<Event>& fcst,
                           const std::vector<StepObjects>& fcst_steps,
                           const EventSettings& settings);

// The case of every step verified (verify_case), its objects linked into events on each side,
// the events matched. Each step's result goes to on_step when given (for the per-time files),
// from the worker threads one call at a time, in no set order. Throws as verify_case does (the
// earliest failed time; RunError messages begin "<table> line N (<time>): "), and
// std::invalid_argument for settings event_settings_error() refuses or an empty sequence.
EventsResult verify_events(
    const Sequence& sequence, const EventSettings& settings,
    const std::function<void(const SequenceStep&, const CaseResult&)>& on_step = {});

// The tables: one line per event (events.csv), per pair (event_pairs.csv) and per track point
// (tracks.csv) after a header, and summary.json. LF line ends; an empty field (JSON null) for
// no value.
std::string events_csv(const EventsResult& result);
std::string event_pairs_csv(const EventsResult& result);
std::string tracks_csv(const EventsResult& result);
std::string events_summary_json(const EventsResult& result);
// events.html: one self-contained page (no script): the tracks over the maps' coastlines and
// borders (when installed) from `basemap`, a time-longitude chart of both sides' events, and
// histograms of the pairs' onset, end and peak-time errors. A source named here (a folder, or
// none) that gives no basemap has the reason below the map.
std::string events_html(const EventsResult& result, const BasemapSource& basemap = {});

}  // namespace rainobj
