// Scores of one case from the records the station reader read and the tables of the run.
#pragma once

#include <span>
#include <vector>

#include "common/run_storage.h"
#include "rainobj/rainobj.h"

namespace rainobj {

// A station present on both sides: the observed record's position and both values.
struct ComparedStation {
  float lon = 0.0f;
  float lat = 0.0f;
  float obs = 0.0f;
  float fcst = 0.0f;
};

// The stations both sides give (the first record of an id counts; ids that are not numbers and
// values that are not finite or equal settings.missing_value are left out), in forecast order.
std::vector<ComparedStation> compared_stations(std::span<const StationValue> observed,
                                               std::span<const StationValue> forecast,
                                               const Settings& settings);

// The station contingency of every record of both sides (the first record of an id counts; ids
// that are not numbers and values that are not finite or equal settings.missing_value are left
// out) at settings.threshold, strictly greater as the reader keeps stations.
void count_station_contingency(std::span<const StationValue> observed,
                               std::span<const StationValue> forecast, const Settings& settings,
                               ScoreCounts& counts);

// The contingency of compared stations at each side's threshold.
void count_contingency(std::span<const ComparedStation> stations, float obs_threshold,
                       float fcst_threshold, ScoreCounts& counts);

// Counts and scores of a completed case: the contingency of the records read, the object counts
// and kept stations of `result` (which must hold its sides and pairs), and the fractions skill
// score's sums at each radius of its settings.
CaseScores case_scores(std::span<const StationValue> observed,
                       std::span<const StationValue> forecast, const CaseResult& result);

}  // namespace rainobj
