// Grid sides made into station records: the forecast grid at every record of the observed side,
// the observed grid at the stations of the station list.
#include <cmath>
#include <stdexcept>

#include "common/warnings.h"
#include "grids/grid_selection.h"
#include "grids/grid_units.h"
#include "rainobj/rainobj.h"

namespace rainobj {
namespace {

constexpr std::size_t kIdsNamed = 5;

Grid grid_of(const StationSource& source, std::uint64_t max_input_bytes, Warnings& warnings) {
  const GridOptions& options = source.grid_options();
  if (const Grid* given = source.given_grid()) {
    if (!options.variable.empty() || !options.time.empty() || options.step || options.accumulation) {
      throw std::invalid_argument(given->name + ": a grid given in memory takes no variable, time, "
                                                "step or accumulation");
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

// `stations` with the grid's values; those without one are left out, in one warning.
std::vector<StationRecord> at_stations(const StationSource& source,
                                       const std::vector<StationRecord>& stations,
                                       const char* side, std::uint64_t max_input_bytes,
                                       Warnings& warnings) {
  const Grid grid = grid_of(source, max_input_bytes, warnings);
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
                   "points), so the " + side + " side has no station");
  }
  if (count > 0) {
    Warning w;
    w.kind = Warning::Kind::kOutsideGrid;
    w.file = source.name();
    w.count = count;
    w.item = listed(left_out, kIdsNamed);
    if (static_cast<std::size_t>(count) > left_out.size()) w.item += ", ...";
    w.text = source.name() + ": " + std::to_string(count) + " of " +
             std::to_string(stations.size()) + " stations lie outside the grid or at missing "
             "points and are left out of the " + side + " side: " + w.item;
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
    resolved.observed = StationSource::records(
        at_stations(input.observed, stations, "observed", input.max_input_bytes, collected), input.observed.name());
  }
  if (input.forecast.is_grid()) {
    std::vector<StationRecord> stations;
    if (resolved.observed.is_file()) {
      // The run reads the observed file again and gives its warnings then.
      stations = read_station_file(resolved.observed.path(), nullptr, input.max_input_bytes);
    } else {
      stations = resolved.observed.given_records();
    }
    resolved.forecast = StationSource::records(
        at_stations(input.forecast, stations, "forecast", input.max_input_bytes, collected), input.forecast.name());
  }
  if (warnings != nullptr) *warnings = collected.take();
  return resolved;
}

}  // namespace rainobj
