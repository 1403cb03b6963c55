// Matching as a value: two object sets in, the pairs out, every station with its row id.
#pragma once

#include <vector>

#include "common/part_runner.h"
#include "identification/identify_objects.h"
#include "rainobj/settings.h"

namespace rainobj {

struct MatchSettings {
  float min_rate = 0.0f;  // a pair is made while its rate is at least this
  float radius = 0.0f;    // the stations' reach, degrees
  Matcher matcher = Matcher::kTwoStage;
  PartRunner* parts = nullptr;  // threads for the counts of large objects; null: one thread
};

// The objects of each side that one pair merged, by their numbers in the sets matched.
struct MatchedPair {
  std::vector<int> obs_objects;   // ascending
  std::vector<int> fcst_objects;  // ascending
  float rate = 0.0f;              // the coverage rate the pair was made with (0.0: none)
};

// After matching pair k is object k of both sides, pairs in order of observed size, largest
// first; the objects left unmatched follow on each side.
struct Matching {
  ObjectSet obs;
  ObjectSet fcst;
  int pair_count = 0;
  std::vector<MatchedPair> pairs;  // entry k - 1 for pair k
  // The objects of each side after matching as the matcher counts them. Two-stage: the sets'
  // counts. Single-stage: the obs count, and the forecast objects it left unmatched (their rows
  // all carry the number after the last obs object, and a pair may have no forecast rows, so
  // the fcst set's numbers are not a count of objects).
  int obs_objects = 0;
  int fcst_objects = 0;
};

// OB_MAT2 (two-stage) or OB_MAT1 (single-stage), as settings.matcher says, of the obs objects
// with the fcst objects. When either side has no object there is no pair and both sets come back
// as they went in.
Matching match_objects(const ObjectSet& obs, const ObjectSet& fcst, const MatchSettings& settings);

}  // namespace rainobj
