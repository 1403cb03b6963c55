// Deterministic generator of realistic cases: a station network over China and an observed and
// a forecast station file with heavy-rain areas on it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "common/station_table.h"

namespace rainobj::sample {

// One station of the network list: latitude and longitude in degrees and minutes (DDMM, DDDMM).
struct ListStation {
  int id = 0;
  int lat_ddmm = 0;
  int lon_dddmm = 0;
  int altitude = 0;
};

// One record of a station file.
struct StationRecord {
  int id = 0;
  float lon = 0.0f;
  float lat = 0.0f;
  float altitude = 0.0f;
  float value = 0.0f;
};

enum class RainPattern {
  events,     // a few heavy-rain areas of different sizes and shapes
  scattered,  // many small convective cells 2 to 3 degrees apart over the whole network
};

// Largest network generate_case accepts; ids stay exact in single precision far beyond it.
inline constexpr int kMaxNetworkStations = 500000;

// How the events pattern's forecast departs from the observed systems: each system moved by
// a distance in [shift_min, shift_max] degrees, its length and width scaled, turned by an angle
// whose half-angle tangent lies in [turn_min, turn_max], its amplitude scaled. The defaults are
// those of the bundled sample. A non-zero `stream` draws another forecast of the same day.
struct ForecastErrors {
  float shift_min = 0.8f, shift_max = 2.0f;
  float length_min = 0.75f, length_max = 1.35f;
  float width_min = 0.8f, width_max = 1.25f;
  float turn_min = 0.07f, turn_max = 0.27f;
  float amp_min = 0.75f, amp_max = 1.3f;
  std::uint64_t stream = 0;
};

struct CaseOptions {
  std::uint32_t seed = 1;
  int network_stations = 2513;  // stations of the list and of both station files
  int kept_target = 300;        // about this many observed stations above 50.0
  RainPattern pattern = RainPattern::events;
  // Forecast stations above 50.0 for the events pattern; -1 picks one within about 15 % of
  // kept_target. The scattered pattern follows its cells instead (see generate_case).
  int forecast_kept_target = -1;
  ForecastErrors errors;
  // Seed of the network alone; -1 takes `seed`. A season keeps one network for all its days.
  std::int64_t network_seed = -1;
};

struct Case {
  std::vector<ListStation> network;
  std::vector<StationRecord> observed;
  std::vector<StationRecord> forecast;
};

// The same options give the same case, byte for byte once written, on any platform: one
// seeded PRNG and float arithmetic limited to + - * / and sqrt. The network depends only on
// seed and network_stations. events: the observed count above 50.0 is kept_target up to a
// station or two of rounding. scattered: kept_target / (number of cells) sets the stations per
// cell, but a cell's heavy rain stays within about 0.35 degrees of its centre, so a sparse
// network keeps fewer (the 2513-station default: about 160-180 stations, 90-110 observed and
// 75-90 forecast objects as identified). Throws std::invalid_argument when network_stations is
// outside 1..kMaxNetworkStations or a target is outside 0..network_stations.
Case generate_case(const CaseOptions& options);

// Writes "12072208.000", "12072020.036" and "sta2513.dat" into `dir` (created if missing).
// Throws std::runtime_error naming the file when one cannot be written.
void write_case(const Case& c, const std::filesystem::path& dir);

// A season to try rainobj-season on: `days` days from 1 July 2012 of events-pattern rain on
// one network, each verified by two forecast models with their own errors ("global": larger
// displacements, too little rain; "regional": closer, too much) at two lead times (12 and 36
// hours, the longer with larger errors). Writes into `dir`: sta2513.dat, obs/DAY.000,
// MODEL/DAY.LLL (DAY as YYYYMMDDHH, LLL the lead) and CASES.csv (case, obs, fcst, stations, model,
// lead). With members, each case is an ensemble instead: MODEL/DAY.LLL.mNN for members 00 to
// members - 1 (each another draw of the model's errors) and CASES.csv names them by pattern
// (case, obs, fcst_members, members, stations, model, lead); the observations are the same.
struct SeasonSampleOptions {
  std::uint32_t seed = 1;
  int days = 30;
  int network_stations = 2513;
  int members = 0;  // 0: one forecast per case; else 1..kMaxSampleMembers
};
inline constexpr int kMaxSampleMembers = 100;
// Returns the number of cases written. Throws std::invalid_argument for days outside 1..366.
int write_season_sample(const SeasonSampleOptions& options, const std::filesystem::path& dir);

// The records above `threshold` as rows of a station table (object_no = altitude), as the
// station reader keeps them; `count` receives the row count.
StationTable kept_table(const std::vector<StationRecord>& records, float threshold, int& count);

}  // namespace rainobj::sample
