// The storage the run owns from start to end: the tables every step shares.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "common/pair_attributes.h"
#include "common/station_table.h"
#include "common/warnings.h"
#include "rainobj/inputs.h"
#include "rainobj/results.h"
#include "rainobj/settings.h"

namespace rainobj {

// Grid code of the forecast side's areas: taken from the station list, like the observed side.
inline constexpr int kForecastGridCode = 0;

// Id, precipitation and position of one record of a station file as read, kept or not: what
// the station contingency and the fractions skill score of the case's scores count.
struct StationValue {
  float station_id = 0.0f;
  float precip = 0.0f;
  float lon = 0.0f;
  float lat = 0.0f;
};

// Zero at start; the steps of the run share it.
struct RunStorage {
  explicit RunStorage(const CaseInput& case_input, RunObserver* run_observer = nullptr)
      : input(&case_input),
        settings(case_input.settings),
        observer(run_observer),
        warnings(run_observer) {}

  const CaseInput* input;
  Settings settings;
  RunObserver* observer;  // sees warnings and object files as they are made; may be null
  Warnings warnings;      // warnings that do not stop the run

  StationTable sta{kMaxStations};  // staging table of every read and write
  int nsta = 0;
  StationTable sta_ob{kMaxStations};
  int nrow_ob = 0;
  int nobj_ob = 0;
  StationTable sta_ec{kMaxStations};
  int nrow_ec = 0;
  int nobj_ec = 0;
  int npair = 0;
  PairAttributeTable attr_ob{kMaxPairs};
  PairAttributeTable attr_ec{kMaxPairs};
  int irow = 0;                              // row counter of the readers and writers
  std::array<float, kStationColumns> rec{};  // the record last read
  int ios = 0;                               // status of the last record read
  std::string header_item = std::string(10, ' ');

  // Kept for the result: the tables as identified (matching regroups them in place) and
  // whether an area needed the station list.
  std::vector<ObjectStation> identified_ob;
  int identified_objects_ob = 0;
  std::vector<ObjectStation> identified_ec;
  int identified_objects_ec = 0;
  bool station_list_read = false;
  // Every record of each side as the reader read it, for the scores.
  std::vector<StationValue> values_ob;
  std::vector<StationValue> values_ec;
};

}  // namespace rainobj
