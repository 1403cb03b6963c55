// A season of sequences: per model and lead, the event hits, misses and false alarms summed
// over the sequences with CSI, POD and FAR from the sums and their bootstrap intervals by
// sequence, and the pairs' timing, motion and volume errors as quartiles and means.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rainobj/events.h"
#include "season/season_summary.h"

namespace rainobj {

// What a season keeps of one sequence (one row of CASES.csv).
struct SequenceOutcome {
  std::int64_t row = 0;
  std::string model;
  std::string lead;
  bool ok = false;  // false: the sequence failed and is in no sum
  EventScores scores;
  std::vector<EventPair> pairs;
};

// The pair errors summarised, as named in event_pairs.csv.
inline constexpr std::array<std::string_view, 8> kEventErrorNames = {
    "onset_error_h",   "end_error_h",     "duration_error_h",    "peak_time_error_h",
    "displacement_km", "speed_error_kmh", "direction_error_deg", "volume_ratio"};
std::array<double, kEventErrorNames.size()> event_errors(const EventPair& pair);

struct EventErrorSummary {
  Quartiles quartiles;  // of the pairs with a value
  std::optional<double> mean;
};

struct EventGroupSummary {
  bool all = false;  // every sequence, not one model and lead
  std::string model;
  std::string lead;
  std::int64_t sequences = 0;  // completed
  std::int64_t failed = 0;
  EventScores sums;  // counts summed, scores from the sums
  Interval csi, pod, far;
  std::array<EventErrorSummary, kEventErrorNames.size()> errors;
};

// By model (first seen) and lead (by number when all are), then all. The intervals draw whole
// sequences with replacement, `bootstrap` times, each group from its own stream of `seed`.
std::vector<EventGroupSummary> summarize_event_season(const std::vector<SequenceOutcome>& outcomes,
                                                      int bootstrap, std::uint64_t seed);

// events_summary.csv: one row per group after a header, `group` model_lead or all (its model
// and lead empty) as in summary.csv; an empty field for no value.
std::string events_summary_csv(const std::vector<EventGroupSummary>& groups);

// The runner of a season's sequence rows (SeasonOptions::run_sequence): the row's SEQUENCE.csv
// read with the row's input as the defaults of every time, its events verified at the row's
// link rate and time window, or else those of `defaults`.
std::function<SequenceScores(const SeasonCase&)> season_sequence_runner(
    const EventSettings& defaults);

// The sequence rows of a whole season as summarize_event_season takes them.
std::vector<SequenceOutcome> sequence_outcomes(const SeasonPart& season);
// events_summary.csv of a whole season; empty when it has no sequence rows.
std::string season_events_summary_csv(const SeasonPart& season);
// The event panels of a whole season's page (season_outputs places them), empty when it has
// no sequence rows.
std::string season_event_panels_html(const SeasonPart& season);

}  // namespace rainobj
