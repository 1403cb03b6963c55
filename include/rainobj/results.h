// rainobj: the result of one case: the object tables of each side, the pairs with their
// attributes and diagnostics, the scores, and the observer that sees them as they are made.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rainobj/errors.h"
#include "rainobj/settings.h"

namespace rainobj {

// ---- Scores -----------------------------------------------------------------------------------

// The counts a case's scores come from; sums of them over cases give a season's scores.
struct ScoreCounts {
  // Station contingency at the threshold, over the stations present on both sides (same id,
  // the first record of an id counts; a station whose value is not finite or is the missing
  // value on either side is left out): a both above, b forecast only, c observed only, d neither.
  std::int64_t a = 0, b = 0, c = 0, d = 0;
  // Objects: identified on each side; after matching H pairs, M observed and F forecast objects
  // without a partner.
  std::int64_t obs_objects = 0, fcst_objects = 0;
  std::int64_t hits = 0, misses = 0, false_alarms = 0;
  // Kept stations of each side, and those in matched objects (for the station-weighted scores).
  std::int64_t obs_kept = 0, fcst_kept = 0;
  std::int64_t obs_matched = 0, fcst_matched = 0;
};

// Scores of a ScoreCounts; an empty optional where the denominator is 0.
struct Scores {
  std::optional<double> ts;    // a / (a + b + c)
  std::optional<double> ets;   // (a - ar) / (a + b + c - ar), ar = (a + b)(a + c) / (a + b + c + d)
  std::optional<double> pod;   // a / (a + c)
  std::optional<double> far;   // b / (a + b)
  std::optional<double> bias;  // (a + b) / (a + c)
  std::optional<double> object_pod;   // H / (H + M)
  std::optional<double> object_far;   // F / (H + F)
  std::optional<double> object_csi;   // H / (H + M + F)
  std::optional<double> object_bias;  // (H + F) / (H + M)
  // Weighted by stations: observed stations in matched objects over all kept observed stations;
  // forecast stations in unmatched objects over all kept forecast stations; matched stations of
  // both sides over the kept stations of both sides; kept forecast over kept observed stations.
  std::optional<double> weighted_pod;
  std::optional<double> weighted_far;
  std::optional<double> weighted_csi;
  std::optional<double> weighted_bias;
};
Scores scores_from(const ScoreCounts& counts);

// Fractions skill score at one radius, as partial sums over the compared stations (those of the
// station contingency): at each, Po and Pf are the fractions of the stations within the radius
// (itself included) whose observed and forecast values exceed the threshold. Sums of cases add
// up to the sums of their pooled stations, so a season's score is exact.
struct FssSums {
  float radius = 0.0f;               // degrees, plane distance as the method measures it
  std::int64_t stations = 0;         // compared stations
  std::int64_t obs_above = 0;        // of them, observed above the threshold
  double squared_differences = 0.0;  // sum (Pf - Po)^2
  double fcst_squares = 0.0;         // sum Pf^2
  double obs_squares = 0.0;          // sum Po^2

  FssSums& operator+=(const FssSums& other);
};

struct FssScores {
  std::optional<double> fss;      // 1 - sum (Pf - Po)^2 / (sum Pf^2 + sum Po^2)
  std::optional<double> uniform;  // 0.5 + f0 / 2, f0 the observed base rate
};
FssScores fss_from(const FssSums& sums);

struct CaseScores {
  ScoreCounts counts;
  Scores scores;
  std::vector<FssSums> fss;  // one per radius of settings.fss_radii, in that order
};

// ---- Results ----------------------------------------------------------------------------------

// One row of an object file: a kept station with its object number.
struct ObjectStation {
  float station_id = 0.0f;
  float lon = 0.0f;
  float lat = 0.0f;
  float object_no = 0.0f;  // a whole number, 1..objects
  float precip = 0.0f;
  std::int64_t row = 0;  // the station's record in its input, from 1; not in the files
};

// The ten attributes of one object of a matched pair, in report order.
inline constexpr int kAttributeCount = 10;
struct PairAttributes {
  float mean_lon = 0.0f;     // degrees east
  float mean_lat = 0.0f;     // degrees north
  float ew_width = 0.0f;     // 2 x standard deviation of longitude, degrees
  float ns_width = 0.0f;     // 2 x standard deviation of latitude, degrees
  float major_axis = 0.0f;   // 2 x sqrt(first eigenvalue of the position covariance), degrees
  float minor_axis = 0.0f;   // 2 x sqrt(second eigenvalue), degrees
  float tilt = 0.0f;         // major axis from east towards north, atan scaled by 180 / 3.14
  float area = 0.0f;         // covered area, square degrees
  float mean_precip = 0.0f;  // unit of the input files
  float max_precip = 0.0f;

  std::array<float, kAttributeCount> values() const {
    return {mean_lon,   mean_lat, ew_width, ns_width,    major_axis,
            minor_axis, tilt,     area,     mean_precip, max_precip};
  }
};

// Comparisons of one pair, computed in double from the float attributes (rainobj-verify's CSV
// columns). NaN stands for "no value": a zero denominator, a bearing between coinciding
// centres, a comparison where a side has four stations or fewer.
struct PairDiagnostics {
  double displacement_deg = 0.0;  // plane lon/lat distance of the mean positions
  double displacement_km = 0.0;   // great-circle distance (haversine, radius 6371.0 km)
  double bearing_deg = 0.0;       // observed -> forecast centre, clockwise from north, [0, 360)
  double obs_area_km2 = 0.0;
  double fcst_area_km2 = 0.0;
  double area_ratio = 0.0;        // forecast / observed, square degrees
  double tilt_diff_deg = 0.0;     // angle between the major axes, [0, 90]
  double major_axis_ratio = 0.0;  // forecast / observed
  double mean_precip_diff = 0.0;  // forecast - observed
  double max_precip_diff = 0.0;   // forecast - observed
};

// One matched pair: pair k is object k of both sides after matching.
struct PairRecord {
  int pair = 0;
  int obs_stations = 0;   // stations of the observed object
  int fcst_stations = 0;  // stations of the forecast object
  PairAttributes obs;
  PairAttributes fcst;
  PairDiagnostics diagnostics;
};

// One side of a completed case.
struct SideResult {
  std::string source;                      // the file name as given, or the records' name
  std::vector<ObjectStation> identified;   // rows of com_ob.txt / com_ec.txt, in file order
  std::vector<ObjectStation> matched;      // rows of mat_ob.txt / mat_ec.txt
  int objects_identified = 0;              // objects after identification
  int objects_matched = 0;                 // objects after matching (matching may merge objects)
  std::vector<PairAttributes> attributes;  // entry k - 1 for pair k
};

// A kept station with its object number after identification and after matching.
struct KeptStation {
  float station_id = 0.0f;
  float lon = 0.0f;
  float lat = 0.0f;
  float precip = 0.0f;
  int object_identified = 0;
  int object_matched = 0;
  std::int64_t row = 0;  // the station's record in its input, from 1
};

enum class ObjectFile { kComOb, kComEc, kMatOb, kMatEc };
inline constexpr std::array<ObjectFile, 4> kObjectFiles = {ObjectFile::kComOb, ObjectFile::kComEc,
                                                           ObjectFile::kMatOb, ObjectFile::kMatEc};
// "com_ob.txt", "com_ec.txt", "mat_ob.txt", "mat_ec.txt".
std::string_view object_file_name(ObjectFile file);

struct CaseResult {
  Settings settings;  // settings.threshold and fcst_threshold: the amounts the run used
  // The threshold as given when the case has a list, a percentile or a forecast threshold of
  // its own (the outputs then name it in a threshold column); unset otherwise.
  std::optional<ThresholdSpec> threshold_given;
  std::string station_list;        // the list's file name as given, or the stations' name
  bool station_list_read = false;  // false when no area needed the list
  SideResult observed;
  SideResult forecast;
  int npair = 0;
  std::vector<PairRecord> pairs;  // pairs 1..npair
  std::vector<Warning> warnings;  // in the order they arose
  CaseScores scores;              // station contingency and object scores of the case

  // The pair report, byte for byte as rainobj prints it (GBK captions), or with UTF-8 captions.
  std::string report(bool utf8 = false) const;
  // One of the four object files, byte for byte (GBK captions, CR LF line ends).
  std::string object_file(ObjectFile file) const;
  // The kept stations of one side in identification order, each with both object numbers (an
  // identified row and a matched row are the same station when their `row` is the same).
  std::vector<KeptStation> kept_stations(const SideResult& side) const;
};

// Sees the run as it goes: warnings when they arise, each object file as soon as its step has
// made it (com_ob.txt after the observed identification, before the forecast is read, and so
// on). Either may throw RunError to stop the run there, as a program does when a file cannot be
// written.
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  virtual void on_warning(const Warning& warning) { (void)warning; }
  virtual void on_object_file(ObjectFile file, const std::string& bytes) {
    (void)file;
    (void)bytes;
  }
};

}  // namespace rainobj
