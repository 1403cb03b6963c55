// Comparisons of the two objects of a pair: displacement, bearing, areas in km^2, ratios and
// differences, computed in double from the float attributes.
#include "attributes/pair_diagnostics.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace rainobj {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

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

}  // namespace

double tilt_radians(float tilt) {
  if (tilt == 90.0f) return kPi / 2.0;
  return static_cast<double>(tilt) * 3.14 / 180.0;
}

PairDiagnostics pair_diagnostics(const PairAttributes& obs, int obs_stations,
                                 const PairAttributes& fcst, int fcst_stations) {
  PairDiagnostics d;
  if (obs_stations == 0 || fcst_stations == 0) {
    for (double* field : {&d.displacement_deg, &d.displacement_km, &d.bearing_deg, &d.obs_area_km2,
                          &d.fcst_area_km2, &d.area_ratio, &d.tilt_diff_deg, &d.major_axis_ratio,
                          &d.mean_precip_diff, &d.max_precip_diff}) {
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
    const double x =
        std::cos(phi1) * std::sin(phi2) - std::sin(phi1) * std::cos(phi2) * std::cos(dlambda);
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

std::vector<std::vector<int>> rows_by_object(const StationTable& table, int nrows, int nobj) {
  std::vector<std::vector<int>> rows(static_cast<std::size_t>(std::max(nobj, 0)));
  for (int r = 1; r <= nrows && r <= table.capacity(); ++r) {
    // Equal to the number k exactly when it is the whole number k (k is exact as a float).
    const float number = table.object_no(r);
    if (!(number >= 1.0f && number <= static_cast<float>(nobj))) continue;
    const int k = static_cast<int>(number);
    if (static_cast<float>(k) == number) rows[static_cast<std::size_t>(k - 1)].push_back(r);
  }
  return rows;
}

}  // namespace rainobj
