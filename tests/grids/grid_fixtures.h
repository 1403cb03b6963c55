// One field written in each grid format through the formats' own libraries, for tests.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace rainobj::testing {

// A regular field in file order: row j at lat0 + j * dlat, value i of a row at lon0 + i * dlon.
// NaN marks a missing value.
struct Field {
  double lon0 = 0.0, dlon = 1.0;
  int nlon = 1;
  double lat0 = 0.0, dlat = 1.0;
  int nlat = 1;
  std::vector<float> values;
  std::string units = "mm";
  float at(int i, int j) const { return values[static_cast<std::size_t>(j * nlon + i)]; }
};

// A field of whole and half millimetres (exact in every format), `seed` varying it.
Field sample_field(double lon0, double dlon, int nlon, double lat0, double dlat, int nlat,
                   int seed = 0);

// diamond 4 text: header on two lines, 10 values a line, 9999.0 for NaN.
std::string diamond4_text(const Field& field, const std::string& line_end = "\n");

struct NetcdfLayout {
  bool netcdf4 = false;
  bool lon_first = false;          // field dimensions (lon, lat) instead of (lat, lon)
  bool cf_names = false;           // coordinates named x / y, found by their units only
  bool packed = false;             // short values with scale_factor and add_offset
  bool float_coordinates = false;  // lat and lon stored as floats (as many models write them)
  bool string_attributes = false;  // text attributes as NetCDF-4 strings (needs netcdf4)
  // Text attributes set on the coordinates after their units ({"x", "units", "m"}), and 2-D
  // lat and lon beside them: projected, rotated and curvilinear grids (with cf_names).
  std::vector<std::array<std::string, 3>> coordinate_attributes;
  bool lat_lon_2d = false;
  std::vector<double> times;  // hours since 2017-03-29 08:00; empty: no time dimension
  std::string variable = "tp";
  std::string extra_variable;  // a second field on the grid, when not empty
  // An ensemble: a leading dimension of this name, its coordinate holding these numbers (none
  // when member_coordinate is off; standard_name realization when realization_name is on).
  std::vector<int> members;
  std::string member_dimension = "member";
  bool member_coordinate = true;
  bool realization_name = false;
};
// Every time holds the field plus 10 x the time's index (a growing accumulation), member k
// (the k-th of `members`) the field plus 1.5 x k more.
inline float member_offset(std::size_t k) { return 1.5f * static_cast<float>(k); }
void write_netcdf(const std::filesystem::path& path, const Field& field,
                  const NetcdfLayout& layout = {});

// A NetCDF-4 file of a few hundred kilobytes whose field tp of nlon x nlat points is declared
// and never written (chunks never written read as fill values): a small file claiming a large
// field, its coordinates 0.001 degrees apart from 0.
void write_netcdf_claiming(const std::filesystem::path& path, int nlon, int nlat);

struct GribLayout {
  int edition = 2;
  bool ieee = true;                // values stored as IEEE floats (exact); else simple packing
  std::vector<long> steps = {24};  // one message per step: the field plus 10 x its index
  std::vector<long> start_steps;   // where each message's step range begins; empty: all at 0
  long step_unit = 1;              // unit code of the steps: 0 minute, 1 hour, 2 day, 11 6 hours
  std::string short_name = "tp";
  std::string sample;  // another ecCodes sample (a different grid type)
  // An ensemble (edition 2): each step's message once per member, of this perturbationNumber,
  // holding member_offset(k) more for the k-th.
  std::vector<long> members;
};
void write_grib(const std::filesystem::path& path, const Field& field,
                const GribLayout& layout = {});

bool have_netcdf();
bool have_grib();

}  // namespace rainobj::testing
