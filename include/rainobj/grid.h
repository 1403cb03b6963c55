// rainobj: a grid side of a case: the field, how it is chosen in a file and interpolated.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace rainobj {

// ---- Grids ------------------------------------------------------------------------------------

// A side of a case may be a grid: a model forecast or a gridded analysis, read from a diamond 4
// text grid, a NetCDF file or a GRIB file (the format is found from the file's first bytes,
// never its name) and interpolated to the stations. The forecast grid is taken at every record
// of the observed side (same ids, positions, altitudes); the observed grid at the stations of
// the station list (positions in degrees, altitude 0). A station outside the grid, or whose
// needed grid points are missing, gets no value and is left out of that side, with a warning.
//
//   rainobj::GridOptions fcst;
//   fcst.variable = "tp";
//   fcst.accumulation = rainobj::Accumulation{12.0, 36.0};
//   input.forecast = rainobj::StationSource::grid("ecmwf.grib2", fcst);
//
// Interpolated values are computed in double from the grid's coordinate values and stored as
// float, so the same field in any format gives the same station values, bit for bit.

enum class Interpolation {
  kBilinear,  // the four surrounding points, weighted by distance along each axis
  kNearest,   // the nearest point along each axis (a station halfway takes the smaller one)
};

// Hours from the run's start: the field accumulated to `to_hours` minus the field at
// `from_hours`.
struct Accumulation {
  double from_hours = 0.0;
  double to_hours = 0.0;
};

// How a grid file is read and interpolated. Variable, time, step and accumulation select the
// field of a NetCDF or GRIB file (a diamond 4 file holds one field and takes none of them).
struct GridOptions {
  std::string variable;  // NetCDF variable or GRIB shortName; empty: the file's only field
  std::string time;  // NetCDF: index (from 0) or ISO time ("2017-03-31T12"); empty: the only one
  std::optional<double> step;                // GRIB: step in hours; empty: the only one
  std::optional<Accumulation> accumulation;  // NetCDF times or GRIB steps, in hours
  std::optional<float> scale;  // multiplies the stored values, in place of the units rule
  // The ensemble member, as the file numbers it (GRIB perturbationNumber, NetCDF the member
  // dimension's coordinate); empty: a file of one forecast.
  std::optional<int> member;
  Interpolation interpolation = Interpolation::kBilinear;

  // True when nothing but the interpolation is set.
  bool selects_nothing() const {
    return variable.empty() && time.empty() && !step && !accumulation && !scale && !member;
  }
};

// A field on a longitude/latitude grid. Values run one latitude row after another:
// value(i, j) = values[j * lon.size() + i] at (lon[i], lat[j]). Each axis is strictly
// increasing or strictly decreasing; NaN marks a missing value. read_grid gives the values in
// millimetres (the units rule applied) with both axes increasing.
struct Grid {
  std::vector<double> lon;      // degrees east
  std::vector<double> lat;      // degrees north
  std::vector<float> values;    // lat.size() rows of lon.size() values
  std::string name = "(grid)";  // the file, in messages and in the outputs' input names
  std::string variable;         // as the file names it, when it does
  std::string units;            // as the file gives them, when it does
  std::string time;             // the field's time as the file gives it, when it does

  float value(std::size_t i, std::size_t j) const { return values[j * lon.size() + i]; }
};

// The members of an ensemble read from one file, in the order asked for.
struct GridMembers {
  std::vector<int> numbers;  // as the file numbers them
  std::vector<Grid> grids;   // grids[k] is member numbers[k]
};

enum class GridFormat { kDiamond4, kNetcdf, kGrib };

}  // namespace rainobj
