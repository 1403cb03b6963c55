// The run: read, identify, write, match, write, describe.
#pragma once

#include <functional>
#include <vector>

#include "matching/match_objects.h"
#include "run/case_threads.h"
#include "run/method_staging.h"

namespace rainobj {

// What the steps of one case leave: the object sets as identified and as matched, and the
// attributes of every pair.
struct CaseRun {
  ObjectSet identified_obs;
  ObjectSet identified_fcst;
  Matching matching;
  std::vector<PairAttributes> attributes_obs;  // entry k - 1 for pair k
  std::vector<PairAttributes> attributes_fcst;
  bool station_list_read = false;
};

// Runs every step in order, reading and writing through `staging`, which hands each object file
// to the observer as soon as it is made; parts that do not depend on each other may run in
// `threads`' helpers, with the same results, files and warnings in the same order. Throws
// RunError when a step ends the run.
CaseRun run_verification(MethodStaging& staging, CaseThreads& threads);

// verify_thresholds over records shared with other runs of the same inputs (the members of an
// ensemble share the observed side): a side that `reads` already holds is not read again, and
// afterwards `reads` holds each side's records as read.
std::vector<CaseResult> verify_thresholds_sharing(
    const CaseInput& input, CaseReads& reads,
    const std::function<RunObserver*(std::size_t)>& observer_for);

}  // namespace rainobj
