// Scores of one case from the records the station reader read and the tables of the run.
#pragma once

#include <span>

#include "common/run_storage.h"
#include "rainobj/rainobj.h"

namespace rainobj {

// The station contingency of every record of both sides (the first record of an id counts; ids
// that are not numbers and values that are not finite or equal settings.missing_value are left
// out) at settings.threshold, strictly greater as the reader keeps stations.
void count_station_contingency(std::span<const StationValue> observed,
                               std::span<const StationValue> forecast, const Settings& settings,
                               ScoreCounts& counts);

// Counts and scores of a completed case: the contingency of the records read, the object counts
// and kept stations of `result` (which must hold its sides and pairs).
CaseScores case_scores(std::span<const StationValue> observed,
                       std::span<const StationValue> forecast, const CaseResult& result);

}  // namespace rainobj
