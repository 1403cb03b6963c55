// Grid sides made into station records: the forecast grid at every record of the observed side,
// the observed grid at the stations of the station list.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <stdexcept>

#include "common/warnings.h"
#include "grids/grid_selection.h"
#include "grids/grid_units.h"
#include "rainobj/rainobj.h"

namespace rainobj {
namespace {

constexpr std::size_t kIdsNamed = 5;

// A grid and the station file it is compared with may be a day apart (a 24-hour sum ends at
// the file's hour, a forecast's field at its own); more than that is another day's grid.
constexpr long long kDateToleranceHours = 24;

// Hours from 1970-01-01 00h of a civil date (days_from_civil); nullopt outside the calendar.
std::optional<long long> civil_hours(long long y, long long m, long long d, long long h) {
  if (m < 1 || m > 12 || d < 1 || d > 31 || h < 0 || h > 23) return std::nullopt;
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return (era * 146097 + doe - 719468) * 24 + h;
}

std::string hours_text(long long hours) {
  const long long days = hours / 24 + (hours % 24 < 0 ? -1 : 0);
  // civil_from_days, as the time texts of the readers write it
  const long long z = days + 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const long long d = doy - (153 * mp + 2) / 5 + 1;
  const long long m = mp < 10 ? mp + 3 : mp - 9;
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, "%04lld-%02lld-%02lld %02lldh", yoe + era * 400 + (m <= 2),
                m, d, hours - days * 24);
  return buffer;
}

// The valid time of a grid from its time text, as the readers write it: diamond 4
// "2017-03-29T08:00 +60 h", GRIB "20170329 800 +36 h" or "+12-36 h", NetCDF "2017-03-31T12:00"
// or "... to 2017-03-31T12:00". Nullopt for a text without a date (a NetCDF time in hours only).
std::optional<long long> grid_valid_hours(std::string time) {
  if (const std::size_t to = time.rfind(" to "); to != std::string::npos)
    time = time.substr(to + 4);
  long long y = 0, m = 0, d = 0, h = 0, minutes = 0, hhmm = 0;
  int used = 0;
  std::optional<long long> base;
  if (std::sscanf(time.c_str(), "%4lld-%2lld-%2lldT%2lld:%2lld%n", &y, &m, &d, &h, &minutes,
                  &used) == 5) {
    base = civil_hours(y, m, d, h);
  } else if (std::sscanf(time.c_str(), "%4lld%2lld%2lld %lld%n", &y, &m, &d, &hhmm, &used) == 4 &&
             hhmm >= 0) {
    base = civil_hours(y, m, d, hhmm / 100);  // GRIB's dataTime: 800 is 08:00
  }
  if (!base) return std::nullopt;
  const std::string rest = time.substr(static_cast<std::size_t>(used));
  if (rest.empty()) return base;
  // "+60 h" or "+12-36 h": the field is valid at the end of its step.
  const std::size_t plus = rest.find('+');
  if (plus == std::string::npos) return base;
  std::string step = rest.substr(plus + 1);
  if (const std::size_t dash = step.find('-'); dash != std::string::npos)
    step = step.substr(dash + 1);
  double lead = 0.0;
  if (std::sscanf(step.c_str(), "%lf", &lead) != 1 || !std::isfinite(lead)) return std::nullopt;
  return *base + std::llround(lead);
}

// The date of a station file: the first four numbers of its second header line, "17 03 31 15"
// (year of two digits, month, day, hour). Nullopt when the line does not read as one.
std::optional<long long> station_file_hours(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string head(512, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  const std::size_t first_end = head.find('\n');
  if (first_end == std::string::npos) return std::nullopt;
  const std::string line =
      head.substr(first_end + 1, head.find('\n', first_end + 1) - first_end - 1);
  long long y = 0, m = 0, d = 0, h = 0;
  if (std::sscanf(line.c_str(), "%lld %lld %lld %lld", &y, &m, &d, &h) != 4) return std::nullopt;
  if (y < 0 || y > 99) return std::nullopt;
  return civil_hours(y >= 50 ? 1900 + y : 2000 + y, m, d, h);
}

// A warning when the grid is valid more than a day from the date of the station file it is
// verified with, naming the options that choose another field or file.
void check_grid_date(const Grid& grid, const StationSource& dated, const char* option_side,
                     Warnings& warnings) {
  if (!dated.is_file()) return;
  const std::optional<long long> valid = grid_valid_hours(grid.time);
  const std::optional<long long> date = station_file_hours(dated.path());
  if (!valid || !date || std::llabs(*valid - *date) <= kDateToleranceHours) return;
  const std::string side(option_side);
  Warning w;
  w.kind = Warning::Kind::kGridDate;
  w.file = grid.name;
  w.item = dated.name();
  w.text = grid.name + ": valid at " + hours_text(*valid) + ", more than a day from " +
           dated.name() + " (dated " + hours_text(*date) + "); another field (--" + side +
           "-time, --" + side + "-step) or another --" + side + "-grid may be the one meant";
  warnings.add(std::move(w));
}

Grid grid_of(const StationSource& source, std::uint64_t max_input_bytes, Warnings& warnings) {
  const GridOptions& options = source.grid_options();
  if (const Grid* given = source.given_grid()) {
    if (!options.variable.empty() || !options.time.empty() || options.step ||
        options.accumulation || options.member) {
      throw std::invalid_argument(given->name +
                                  ": a grid given in memory takes no variable, time, "
                                  "step, accumulation or member");
    }
    if (!options.scale) return *given;
    Grid scaled = *given;
    apply_units(scaled, options, true, warnings);
    return scaled;
  }
  std::vector<Warning> read_warnings;
  Grid grid = read_grid(source.path(), options, &read_warnings, max_input_bytes);
  for (Warning& w : read_warnings) warnings.add(std::move(w));
  return grid;
}

// A refusal that a member would lift says which side lacks it: the ways to choose differ.
Grid side_grid_of(const StationSource& source, const char* side, std::uint64_t max_input_bytes,
                  Warnings& warnings) {
  try {
    return grid_of(source, max_input_bytes, warnings);
  } catch (const RunError& e) {
    if (e.choice() != RunError::Choice::kGridMember) throw;
    throw RunError(e.what(), e.kind(), e.error_number(),
                   side[0] == 'f' ? RunError::Choice::kForecastGridMember
                                  : RunError::Choice::kObservedGridMember);
  }
}

// `stations` with the grid's values; those without one are left out, in one warning.
std::vector<StationRecord> at_stations(const StationSource& source,
                                       const std::vector<StationRecord>& stations, const char* side,
                                       std::uint64_t max_input_bytes, const StationSource& dated,
                                       Warnings& warnings) {
  const Grid grid = side_grid_of(source, side, max_input_bytes, warnings);
  check_grid_date(grid, dated, side[0] == 'f' ? "fcst" : "obs", warnings);
  std::vector<double> lon;
  std::vector<double> lat;
  lon.reserve(stations.size());
  lat.reserve(stations.size());
  for (const StationRecord& s : stations) {
    lon.push_back(s.lon);
    lat.push_back(s.lat);
  }
  const std::vector<float> values =
      interpolate_grid(grid, lon, lat, source.grid_options().interpolation);
  std::vector<StationRecord> kept;
  kept.reserve(stations.size());
  std::vector<std::string> left_out;
  std::int64_t count = 0;
  for (std::size_t k = 0; k < stations.size(); ++k) {
    if (std::isnan(values[k])) {
      if (left_out.size() < kIdsNamed) left_out.push_back(number_text(stations[k].station_id));
      ++count;
      continue;
    }
    StationRecord r = stations[k];
    r.precip = values[k];
    kept.push_back(r);
  }
  // A grid that gives no station a value (all missing, or another area) would leave the side
  // empty and count every object of the other side as missed: the case stops instead.
  if (kept.empty() && !stations.empty()) {
    throw RunError(source.name() + ": none of the " + std::to_string(stations.size()) +
                   " stations lies inside the grid at a value (all are outside it or at missing "
                   "points), so the " +
                   side + " side has no station");
  }
  if (count > 0) {
    Warning w;
    w.kind = Warning::Kind::kOutsideGrid;
    w.file = source.name();
    w.count = count;
    w.item = listed(left_out, kIdsNamed);
    if (static_cast<std::size_t>(count) > left_out.size()) w.item += ", ...";
    w.text = source.name() + ": " + std::to_string(count) + " of " +
             std::to_string(stations.size()) +
             " stations lie outside the grid or at missing "
             "points and are left out of the " +
             side + " side: " + w.item;
    warnings.add(std::move(w));
  }
  return kept;
}

}  // namespace

std::string grid_options_error(const CaseInput& input) {
  const auto side_error = [](const StationSource& side, const char* name) -> std::string {
    if (side.is_grid() || side.grid_options().selects_nothing()) return {};
    return std::string("grid options are set for the ") + name + " side, which is not a grid";
  };
  std::string error = side_error(input.observed, "observed");
  return error.empty() ? side_error(input.forecast, "forecast") : error;
}

CaseInput resolve_grid_sides(const CaseInput& input, std::vector<Warning>* warnings) {
  Warnings collected;
  CaseInput resolved = input;
  if (input.observed.is_grid()) {
    std::vector<ListStation> list;
    if (input.station_list.is_file()) {
      std::vector<Warning> list_warnings;
      list = read_list_stations(input.station_list.path(), &list_warnings, input.max_input_bytes);
      for (Warning& w : list_warnings) collected.add(std::move(w));
      // Read once: the areas count the same stations.
      resolved.station_list = StationListSource::stations(list, input.station_list.name());
    } else {
      list = input.station_list.given_stations();
    }
    std::vector<StationRecord> stations;
    stations.reserve(list.size());
    for (const ListStation& s : list) stations.push_back({s.station_id, s.lon, s.lat, 0.0f, 0.0f});
    resolved.observed =
        StationSource::records(at_stations(input.observed, stations, "observed",
                                           input.max_input_bytes, input.forecast, collected),
                               input.observed.name());
  }
  if (input.forecast.is_grid()) {
    std::vector<StationRecord> stations;
    if (resolved.observed.is_file()) {
      // The run reads the observed file again and gives its warnings then.
      stations = read_station_file(resolved.observed.path(), nullptr, input.max_input_bytes);
    } else {
      stations = resolved.observed.given_records();
    }
    resolved.forecast =
        StationSource::records(at_stations(input.forecast, stations, "forecast",
                                           input.max_input_bytes, resolved.observed, collected),
                               input.forecast.name());
  }
  if (warnings != nullptr) *warnings = collected.take();
  return resolved;
}

}  // namespace rainobj
