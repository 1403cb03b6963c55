// The sequence rows of a season: run through the events, kept as counts and pair errors, and
// summarised once the season is whole.
#include <algorithm>
#include <cmath>
#include <limits>

#include "events/event_season.h"

namespace rainobj {

// Links the season's rows to the event verification at both ends. The runner verifies one row's
// sequence and keeps only three counts and an array of errors per pair; sequence_outcomes later
// turns these back into scores and pairs for the summary. The arrays carry no names, so their
// order must stay that of kEventErrorNames. The defaults are captured by value because the
// returned function outlives this call, and it may only be called on a case that has a sequence.
std::function<SequenceScores(const SeasonCase&)> season_sequence_runner(
    const EventSettings& defaults) {
  return [defaults](const SeasonCase& c) {
    EventSettings settings = defaults;
    if (c.sequence->link_rate) settings.link_rate = *c.sequence->link_rate;
    if (c.sequence->time_window_h) settings.time_window_h = *c.sequence->time_window_h;
    // The season's workers already run rows at once.
    settings.jobs = 1;
    const EventsResult result =
        verify_events(read_sequence_csv(c.sequence->path, c.input), settings);
    SequenceScores kept;
    kept.hits = result.scores.hits;
    kept.misses = result.scores.misses;
    kept.false_alarms = result.scores.false_alarms;
    for (const EventPair& p : result.pairs) kept.pair_errors.push_back(event_errors(p));
    return kept;
  };
}

std::vector<SequenceOutcome> sequence_outcomes(const SeasonPart& season) {
  std::vector<SequenceOutcome> out;
  for (const CaseOutcome& c : season.outcomes) {
    // Ordinary rows of the season carry no sequence and are passed over.
    if (!c.sequence) continue;
    SequenceOutcome o;
    o.row = c.row;
    o.model = c.model;
    o.lead = c.lead;
    o.ok = c.ok;
    o.scores.hits = c.sequence->hits;
    o.scores.misses = c.sequence->misses;
    o.scores.false_alarms = c.sequence->false_alarms;
    // Only the eight summarised errors come back; other members of the pair, such as lag_h and
    // overlap, keep their initial values.
    for (const std::array<double, kEventErrorNames.size()>& e : c.sequence->pair_errors) {
      EventPair p;
      // In the order event_errors gives them.
      double* fields[] = {&p.onset_error_h,       &p.end_error_h,     &p.duration_error_h,
                          &p.peak_time_error_h,   &p.displacement_km, &p.speed_error_kmh,
                          &p.direction_error_deg, &p.volume_ratio};
      for (std::size_t k = 0; k < e.size(); ++k) *fields[k] = e[k];
      o.pairs.push_back(p);
    }
    out.push_back(std::move(o));
  }
  return out;
}

std::string season_events_summary_csv(const SeasonPart& season) {
  const std::vector<SequenceOutcome> outcomes = sequence_outcomes(season);
  if (outcomes.empty()) return {};
  return events_summary_csv(summarize_event_season(outcomes, season.bootstrap, season.seed));
}

}  // namespace rainobj
