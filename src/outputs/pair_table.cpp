// Pair records of a completed run and their CSV and JSON forms.
#include "outputs/pair_table.h"

#include <array>
#include <cmath>
#include <limits>
#include <string_view>

#include "outputs/output_files.h"

namespace rainobj::verify {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

// The attribute names, in report order.
constexpr std::array<std::string_view, kAttributeCount> kAttributeNames = {
    "mean_lon", "mean_lat", "ew_width", "ns_width", "major_axis",
    "minor_axis", "tilt", "area", "mean_precip", "max_precip"};

// The diagnostic names, in column order, and their values.
constexpr std::array<std::string_view, 10> kDiagnosticNames = {
    "displacement_deg", "displacement_km", "bearing_deg", "obs_area_km2",
    "fcst_area_km2", "area_ratio", "tilt_diff_deg", "major_axis_ratio",
    "mean_precip_diff", "max_precip_diff"};

std::array<double, 10> diagnostic_values(const PairDiagnostics& d) {
  return {d.displacement_deg, d.displacement_km, d.bearing_deg, d.obs_area_km2,
          d.fcst_area_km2, d.area_ratio, d.tilt_diff_deg, d.major_axis_ratio,
          d.mean_precip_diff, d.max_precip_diff};
}

double radians(double degrees) { return degrees * kPi / 180.0; }

double ratio(double numerator, double denominator) {
  return denominator == 0.0 ? kNoValue : numerator / denominator;
}

double true_tilt_deg(float tilt) { return tilt_radians(tilt) * 180.0 / kPi; }

// Square degrees at `lat` to km^2: a degree of latitude is kKmPerDegree long, a degree of
// longitude kKmPerDegree x cos(lat).
double area_km2(float area, float lat) {
  return static_cast<double>(area) * kKmPerDegree * kKmPerDegree *
         std::cos(radians(static_cast<double>(lat)));
}

std::string json_number(float value) {
  const std::string text = shortest_real(value);
  return text.empty() ? "null" : text;
}

std::string json_number(double value) {
  const std::string text = shortest_real(value);
  return text.empty() ? "null" : text;
}

std::string json_attributes(const PairAttributes& attributes) {
  const auto values = attributes.values();
  std::string out = "{";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ", ";
    out += "\"" + std::string(kAttributeNames[i]) + "\": " + json_number(values[i]);
  }
  return out + "}";
}

}  // namespace

double tilt_radians(float tilt) {
  if (tilt == 90.0f) return kPi / 2.0;
  return static_cast<double>(tilt) * 3.14 / 180.0;
}

PairDiagnostics pair_diagnostics(const PairAttributes& obs, int obs_stations,
                                 const PairAttributes& fcst, int fcst_stations) {
  PairDiagnostics d;
  if (obs_stations == 0 || fcst_stations == 0) {
    for (double* field : {&d.displacement_deg, &d.displacement_km, &d.bearing_deg,
                          &d.obs_area_km2, &d.fcst_area_km2, &d.area_ratio, &d.tilt_diff_deg,
                          &d.major_axis_ratio, &d.mean_precip_diff, &d.max_precip_diff}) {
      *field = kNoValue;
    }
    return d;
  }

  const double lon1 = obs.mean_lon, lat1 = obs.mean_lat;
  const double lon2 = fcst.mean_lon, lat2 = fcst.mean_lat;
  const double dlon = lon2 - lon1, dlat = lat2 - lat1;
  d.displacement_deg = std::sqrt(dlon * dlon + dlat * dlat);

  const double phi1 = radians(lat1), phi2 = radians(lat2);
  const double dphi = radians(dlat), dlambda = radians(dlon);
  const double s_phi = std::sin(dphi / 2.0), s_lambda = std::sin(dlambda / 2.0);
  double h = s_phi * s_phi + std::cos(phi1) * std::cos(phi2) * s_lambda * s_lambda;
  h = std::fmin(1.0, std::fmax(0.0, h));
  d.displacement_km = 2.0 * kEarthRadiusKm * std::atan2(std::sqrt(h), std::sqrt(1.0 - h));

  if (dlon == 0.0 && dlat == 0.0) {
    d.bearing_deg = kNoValue;  // no direction between coinciding centres
  } else {
    const double y = std::sin(dlambda) * std::cos(phi2);
    const double x = std::cos(phi1) * std::sin(phi2) - std::sin(phi1) * std::cos(phi2) * std::cos(dlambda);
    double bearing = std::atan2(y, x) * 180.0 / kPi;
    if (bearing < 0.0) bearing += 360.0;
    if (bearing >= 360.0) bearing -= 360.0;
    d.bearing_deg = bearing;
  }

  d.obs_area_km2 = area_km2(obs.area, obs.mean_lat);
  d.fcst_area_km2 = area_km2(fcst.area, fcst.mean_lat);

  // Shape, area and precipitation exist only for objects of five or more stations; a zero
  // standing in for a value never computed is not compared.
  if (obs_stations <= kMostStationsWithoutShape || fcst_stations <= kMostStationsWithoutShape) {
    d.area_ratio = d.tilt_diff_deg = d.major_axis_ratio = kNoValue;
    d.mean_precip_diff = d.max_precip_diff = kNoValue;
    return d;
  }
  d.area_ratio = ratio(fcst.area, obs.area);
  // Axes are undirected: a difference of 170 degrees is 10 degrees between the axes.
  double tilt = std::fmod(std::fabs(true_tilt_deg(fcst.tilt) - true_tilt_deg(obs.tilt)), 180.0);
  if (tilt > 90.0) tilt = 180.0 - tilt;
  d.tilt_diff_deg = tilt;
  d.major_axis_ratio = ratio(fcst.major_axis, obs.major_axis);
  d.mean_precip_diff = static_cast<double>(fcst.mean_precip) - static_cast<double>(obs.mean_precip);
  d.max_precip_diff = static_cast<double>(fcst.max_precip) - static_cast<double>(obs.max_precip);
  return d;
}

int object_station_count(const StationTable& table, int nrows, int object) {
  const float number = static_cast<float>(object);
  int count = 0;
  for (int r = 1; r <= nrows && r <= table.capacity(); ++r) {
    if (table.object_no(r) == number) ++count;
  }
  return count;
}

std::vector<PairRecord> pair_records(const RunStorage& run) {
  // A pair beyond a table's entries was never computed: its attributes are zero, as in the
  // report.
  const auto entry = [](const PairAttributeTable& table, int k) {
    return k <= table.size() ? table(k) : PairAttributes{};
  };
  std::vector<PairRecord> pairs;
  for (int k = 1; k <= run.npair; ++k) {
    PairRecord record;
    record.pair = k;
    record.obs_stations = object_station_count(run.sta_ob, run.nrow_ob, k);
    record.fcst_stations = object_station_count(run.sta_ec, run.nrow_ec, k);
    record.obs = entry(run.attr_ob, k);
    record.fcst = entry(run.attr_ec, k);
    record.diagnostics =
        pair_diagnostics(record.obs, record.obs_stations, record.fcst, record.fcst_stations);
    pairs.push_back(record);
  }
  return pairs;
}

std::string pairs_csv(const std::vector<PairRecord>& pairs) {
  std::string out = "pair,obs_stations,fcst_stations";
  for (const std::string_view side : {"obs_", "fcst_"}) {
    for (const std::string_view name : kAttributeNames) {
      out += ',';
      out += side;
      out += name;
    }
  }
  for (const std::string_view name : kDiagnosticNames) {
    out += ',';
    out += name;
  }
  out += '\n';

  for (const PairRecord& p : pairs) {
    out += std::to_string(p.pair) + ',' + std::to_string(p.obs_stations) + ',' +
           std::to_string(p.fcst_stations);
    for (const PairAttributes* side : {&p.obs, &p.fcst}) {
      for (const float v : side->values()) out += ',' + shortest_real(v);
    }
    for (const double v : diagnostic_values(p.diagnostics)) out += ',' + shortest_real(v);
    out += '\n';
  }
  return out;
}

std::string pairs_json(const RunStorage& run, const std::vector<PairRecord>& pairs) {
  const RunSettings& s = run.settings;
  std::string out = "{\n";
  out += "  \"program\": \"rainobj-verify\",\n";
  out += "  \"inputs\": {\"observed\": " + json_string(s.observed_file.string()) +
         ", \"forecast\": " + json_string(s.forecast_file.string()) +
         ", \"station_list\": " + json_string(s.station_list_file.string()) + "},\n";
  out += "  \"output_dir\": " + json_string(s.output_dir.string()) + ",\n";
  out += "  \"settings\": {\"threshold\": " + json_number(s.threshold) +
         ", \"missing\": " + (s.missing_value ? json_number(*s.missing_value) : "null") +
         ", \"merge_rate_obs\": " + json_number(s.merge_rate_obs) +
         ", \"merge_rate_fcst\": " + json_number(s.merge_rate_fcst) +
         ", \"min_rate\": " + json_number(s.min_rate) +
         ", \"radius\": " + json_number(s.radius) +
         ", \"observed_grid_code\": " + std::to_string(s.observed_grid_code) +
         ", \"forecast_grid_code\": " + std::to_string(s.forecast_grid_code) + "},\n";
  out += "  \"obs_stations\": " + std::to_string(run.nrow_ob) +
         ", \"fcst_stations\": " + std::to_string(run.nrow_ec) +
         ", \"obs_objects\": " + std::to_string(run.nobj_ob) +
         ", \"fcst_objects\": " + std::to_string(run.nobj_ec) +
         ", \"npair\": " + std::to_string(run.npair) + ",\n";
  out += "  \"pairs\": [";
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const PairRecord& p = pairs[i];
    out += i == 0 ? "\n" : ",\n";
    out += "    {\"pair\": " + std::to_string(p.pair) +
           ", \"obs_stations\": " + std::to_string(p.obs_stations) +
           ", \"fcst_stations\": " + std::to_string(p.fcst_stations) + ",\n";
    out += "     \"obs\": " + json_attributes(p.obs) + ",\n";
    out += "     \"fcst\": " + json_attributes(p.fcst) + ",\n";
    out += "     ";
    const auto values = diagnostic_values(p.diagnostics);
    for (std::size_t k = 0; k < values.size(); ++k) {
      if (k > 0) out += ", ";
      out += "\"" + std::string(kDiagnosticNames[k]) + "\": " + json_number(values[k]);
    }
    out += "}";
  }
  out += pairs.empty() ? "]\n" : "\n  ]\n";
  out += "}\n";
  return out;
}

}  // namespace rainobj::verify
