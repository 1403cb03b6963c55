// The settings of a run and the storage the run driver owns from start to exit.
#pragma once

#include <array>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "common/pair_attributes.h"
#include "common/station_table.h"

namespace rainobj {

// Grid code of the forecast side's areas: taken from the station list, like the observed side.
inline constexpr int kForecastGridCode = 0;

// The fixed settings of `rainobj`; companion tools may change them.
struct RunSettings {
  std::filesystem::path observed_file = "12072208.000";
  std::filesystem::path forecast_file = "12072020.036";
  std::filesystem::path station_list_file = "sta2513.dat";
  std::filesystem::path output_dir = ".";
  float threshold = 50.0f;        // a station is kept when its precipitation is strictly greater
  float merge_rate_obs = 0.3f;    // identification of the observed objects
  float merge_rate_fcst = 0.2f;   // identification of the forecast objects
  float min_rate = 0.3f;          // least group coverage rate that makes a pair
  float radius = 2.0f;            // degrees, proximity and coverage
  int observed_grid_code = 0;
  int forecast_grid_code = kForecastGridCode;
  std::optional<float> missing_value;  // stations holding it are dropped before the threshold
  bool utf8_captions = false;          // report captions in UTF-8 instead of GBK
};

// Zero at start; the steps of the run share it.
struct RunStorage {
  RunSettings settings;
  std::ostream* warnings = &std::cerr;  // warnings that do not stop the run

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
  int irow = 0;                            // row counter of the readers and writers
  std::array<float, kStationColumns> rec{};  // the record last read
  int ios = 0;                             // status of the last record read
  std::string header_item = std::string(10, ' ');
  int ipair = 0;                           // pair counter of the report
};

}  // namespace rainobj
