// A sequence verified: each step's case run, its objects linked into events on each side, the
// events matched.
#include <cmath>
#include <stdexcept>

#include "rainobj/events.h"
#include "rainobj/run.h"

namespace rainobj {

std::string event_settings_error(const EventSettings& settings) {
  if (!(settings.link_rate > 0.0f && settings.link_rate <= 1.0f)) {
    return "--link-rate must lie in (0, 1]";
  }
  if (!(settings.time_window_h >= 0.0 && std::isfinite(settings.time_window_h))) {
    return "--time-window must be 0 or more hours";
  }
  return {};
}

EventsResult verify_events(
    const Sequence& sequence, const EventSettings& settings,
    const std::function<void(const SequenceStep&, const CaseResult&)>& on_step) {
  if (const std::string error = event_settings_error(settings); !error.empty()) {
    throw std::invalid_argument(error);
  }
  if (sequence.steps.empty()) throw std::invalid_argument(sequence.name + ": no time");
  EventsResult result;
  result.settings = settings;
  std::vector<StepObjects> obs_steps, fcst_steps;
  for (const SequenceStep& step : sequence.steps) {
    CaseResult case_result;
    try {
      case_result = verify_case(step.input);
    } catch (const RunError& e) {
      throw RunError(sequence.name + " line " + std::to_string(step.line) + " (" +
                         valid_time_text(step.time) + "): " + e.what(),
                     e.kind(), e.error_number());
    }
    if (on_step) on_step(step, case_result);
    result.times.push_back(step.time);
    // Only the identified objects are kept: a sequence's memory grows with its kept stations.
    obs_steps.push_back(
        {step.time, case_result.settings.radius, std::move(case_result.observed.identified)});
    fcst_steps.push_back(
        {step.time, case_result.settings.radius, std::move(case_result.forecast.identified)});
    for (Warning& w : case_result.warnings) result.warnings.push_back(std::move(w));
  }
  result.obs_events = link_events(obs_steps, EventSide::kObserved, settings.link_rate);
  result.fcst_events = link_events(fcst_steps, EventSide::kForecast, settings.link_rate);
  EventMatching matching =
      match_events(result.obs_events, obs_steps, result.fcst_events, fcst_steps, settings);
  result.pairs = std::move(matching.pairs);
  result.scores = matching.scores;
  return result;
}

}  // namespace rainobj
