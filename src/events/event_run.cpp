// A sequence verified: each step's case run, its objects linked into events on each side, the
// events matched.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "grids/grid_selection.h"
#include "rainobj/events.h"
#include "rainobj/run.h"

namespace rainobj {
namespace {

// A sequence has no member to choose: each time takes one field per side.
std::string_view way_to_choose(RunError::Choice choice) {
  // The views point at string literals, so they outlive the call. Other choices get an empty view.
  switch (choice) {
    case RunError::Choice::kForecastGridMember:
      return "a time takes one forecast field: give fcst_grid a file of one member";
    case RunError::Choice::kObservedGridMember:
      return "a time takes one observed field: give obs_grid a file of one member";
    default: return {};
  }
}

}  // namespace

// Returns the first problem found, or an empty string when the settings can be used. verify_events
// calls it too, so callers that skip the check still get an exception.
std::string event_settings_error(const EventSettings& settings) {
  // Written as a negated range so that NaN, which fails each comparison, is rejected as well.
  if (!(settings.link_rate > 0.0f && settings.link_rate <= 1.0f)) {
    return "--link-rate must lie in (0, 1]";
  }
  if (!(settings.time_window_h >= 0.0 && std::isfinite(settings.time_window_h))) {
    return "--time-window must be 0 or more hours";
  }
  // 0 passes and means one worker per core, see verify_events.
  if (settings.jobs < 0) return "--jobs must be 1 or more";
  return {};
}

// Runs in three stages: the cases in parallel, then linking on each side, then matching. Bad
// settings or an empty sequence throw before any case is run.
EventsResult verify_events(
    const Sequence& sequence, const EventSettings& settings,
    const std::function<void(const SequenceStep&, const CaseResult&)>& on_step) {
  if (const std::string error = event_settings_error(settings); !error.empty()) {
    throw std::invalid_argument(error);
  }
  if (sequence.steps.empty()) throw std::invalid_argument(sequence.name + ": no time");
  EventsResult result;
  result.settings = settings;
  const std::size_t count = sequence.steps.size();
  // Sized in advance, one slot per time: each worker writes only to the index it took, so no lock
  // is needed and the order of finishing does not affect the result.
  std::vector<StepObjects> obs_steps(count), fcst_steps(count);
  std::vector<std::vector<Warning>> warnings(count);
  std::vector<std::exception_ptr> errors(count);
  // Times are independent cases: workers take the next time in turn; after a failure no
  // further time starts, and the earliest failed time is the one reported.
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex on_step_mutex;
  const auto work = [&] {
    for (std::size_t k = next++; k < count && !failed; k = next++) {
      const SequenceStep& step = sequence.steps[k];
      try {
        CaseResult case_result = verify_case(step.input);
        if (on_step) {
          // Calls are made one at a time but in order of completion, perhaps on a worker's thread.
          // They must precede the moves below, which empty parts of the case result.
          const std::lock_guard<std::mutex> lock(on_step_mutex);
          on_step(step, case_result);
        }
        // Only the identified objects are kept: a sequence's memory grows with its kept
        // stations.
        obs_steps[k] = {step.time, case_result.settings.radius,
                        std::move(case_result.observed.identified)};
        fcst_steps[k] = {step.time, case_result.settings.radius,
                         std::move(case_result.forecast.identified)};
        warnings[k] = std::move(case_result.warnings);
      } catch (...) {
        // An exception leaving a thread's function would end the program, so it is stored and
        // rethrown after the join. One thrown by on_step is kept the same way.
        errors[k] = std::current_exception();
        failed = true;
      }
    }
  };
  // hardware_concurrency may return 0 when the number is unknown.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t jobs = std::min<std::size_t>(
      count, settings.jobs > 0 ? static_cast<std::size_t>(settings.jobs) : cores);
  {
    // The calling thread is a worker too, hence the start at 1. The jthreads join at the end of
    // this block, before the slots are read.
    std::vector<std::jthread> workers;
    for (std::size_t j = 1; j < jobs; ++j) workers.emplace_back(work);
    work();
  }
  for (std::size_t k = 0; k < count; ++k) {
    if (!errors[k]) continue;
    const SequenceStep& step = sequence.steps[k];
    try {
      // Only a RunError gets the sequence, line and time added; other exceptions pass through
      // unchanged.
      std::rethrow_exception(errors[k]);
    } catch (const RunError& e) {
      throw RunError(sequence.name + " line " + std::to_string(step.line) + " (" +
                         valid_time_text(step.time) +
                         "): " + message_with_way_to_choose(e, way_to_choose(e.choice())),
                     e.kind(), e.error_number());
    }
  }
  for (std::size_t k = 0; k < count; ++k) {
    result.times.push_back(sequence.steps[k].time);
    for (Warning& w : warnings[k]) result.warnings.push_back(std::move(w));
  }
  // Both sides must be linked first, as match_events takes the events together with the step
  // objects they were built from.
  result.obs_events = link_events(obs_steps, EventSide::kObserved, settings.link_rate);
  result.fcst_events = link_events(fcst_steps, EventSide::kForecast, settings.link_rate);
  EventMatching matching =
      match_events(result.obs_events, obs_steps, result.fcst_events, fcst_steps, settings);
  result.pairs = std::move(matching.pairs);
  result.scores = matching.scores;
  return result;
}

}  // namespace rainobj
