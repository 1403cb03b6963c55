// Grid fixtures written at test time with NetCDF-C and ecCodes, as users' files are written.
#include "grids/grid_fixtures.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <utility>

#include "support/scratch_folder.h"

#ifdef RAINOBJ_HAVE_NETCDF
#include <netcdf.h>
#endif
#ifdef RAINOBJ_HAVE_ECCODES
#include <eccodes.h>
#endif

namespace rainobj::testing {

// Settled when the program is built, so tests can skip at run time instead of calling a writer
// that would throw.
bool have_netcdf() {
#ifdef RAINOBJ_HAVE_NETCDF
  return true;
#else
  return false;
#endif
}

bool have_grib() {
#ifdef RAINOBJ_HAVE_ECCODES
  return true;
#else
  return false;
#endif
}

// Values run along longitude first, so point (i, j) is at index j x nlon + i. They are whole
// multiples of 0.5 from 0 to 30, which floats and two-decimal text hold exactly: with seed 2,
// point (0, 0) is 10 % 61 x 0.5 = 5. A negative step is allowed; lon0 and lat0 are then the
// largest coordinates, and the values still follow the order of the steps.
Field sample_field(double lon0, double dlon, int nlon, double lat0, double dlat, int nlat,
                   int seed) {
  Field f{lon0, dlon, nlon, lat0, dlat, nlat, {}, "mm"};
  for (int j = 0; j < nlat; ++j) {
    for (int i = 0; i < nlon; ++i) {
      f.values.push_back(static_cast<float>(((i * 7 + j * 13 + seed * 5) % 61)) * 0.5f);
    }
  }
  return f;
}

std::string diamond4_text(const Field& f, const std::string& eol) {
  char buf[512];
  // The end coordinates are worked out from the counts, so header and field agree: 5 longitudes
  // from 110 by 0.25 end at 110 + 4 x 0.25 = 111. Seventeen significant digits bring each double
  // back unchanged.
  std::snprintf(
      buf, sizeof buf,
      "diamond 4 test field%s17 03 29 08 060 0%s%.17g %.17g %.17g %.17g %.17g %.17g %d %d "
      "2.5 -100 100 0 0%s",
      eol.c_str(), eol.c_str(), f.dlon, f.dlat, f.lon0, f.lon0 + (f.nlon - 1) * f.dlon, f.lat0,
      f.lat0 + (f.nlat - 1) * f.dlat, f.nlon, f.nlat, eol.c_str());
  std::string out = buf;
  for (std::size_t k = 0; k < f.values.size(); ++k) {
    // NaN is the mark for missing in a Field and 9999 the one in the file.
    const float v = std::isnan(f.values[k]) ? 9999.0f : f.values[k];
    std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(v));
    out += buf;
    // Ten values to a line whatever the row length, so 25 values make lines of 10, 10 and 5. The
    // last value also ends its line, even when the count is no multiple of ten.
    out += (k % 10 == 9 || k + 1 == f.values.size()) ? eol : std::string("\t");
  }
  return out;
}

#ifdef RAINOBJ_HAVE_NETCDF
namespace {
// Each NetCDF call goes through here, so a fixture that cannot be written stops the test with the
// library's own text instead of leaving a half-made file to be read.
void nc(int status) {
  if (status != NC_NOERR) throw std::runtime_error(std::string("netcdf: ") + nc_strerror(status));
}
// An attribute can be stored as an array of characters or as one NC_STRING, and a reader has to
// take both. The character form is given its length without a closing zero. NC_STRING exists only
// in the NetCDF-4 format, so string_attributes needs layout.netcdf4.
void put_text(int id, int var, const char* name, const std::string& value, bool as_string) {
  if (as_string) {
    const char* strings[] = {value.c_str()};
    nc(nc_put_att_string(id, var, name, 1, strings));
  } else {
    nc(nc_put_att_text(id, var, name, value.size(), value.c_str()));
  }
}
}  // namespace
#endif

void write_netcdf(const std::filesystem::path& path, const Field& f, const NetcdfLayout& layout) {
#ifdef RAINOBJ_HAVE_NETCDF
  int id = 0;
  // An existing file is replaced. Without NC_NETCDF4 the library writes its classic format.
  nc(nc_create(path.c_str(), NC_CLOBBER | (layout.netcdf4 ? NC_NETCDF4 : 0), &id));
  int lat_dim = 0, lon_dim = 0, time_dim = 0;
  // With cf_names the axes are called y and x, which leaves lat and lon free. The two-dimensional
  // coordinates below take those names, so lat_lon_2d needs cf_names; otherwise the second
  // definition of lat is refused and nc throws.
  const char* lat_name = layout.cf_names ? "y" : "lat";
  const char* lon_name = layout.cf_names ? "x" : "lon";
  nc(nc_def_dim(id, lat_name, static_cast<std::size_t>(f.nlat), &lat_dim));
  nc(nc_def_dim(id, lon_name, static_cast<std::size_t>(f.nlon), &lon_dim));
  const bool timed = !layout.times.empty();
  const bool ensemble = !layout.members.empty();
  // -1 stands for no coordinate variable; the dimension can exist without one, and the data step
  // tests for it before writing the member numbers.
  int member_dim = 0, member_var = -1;
  if (ensemble) {
    nc(nc_def_dim(id, layout.member_dimension.c_str(), layout.members.size(), &member_dim));
    if (layout.member_coordinate) {
      nc(nc_def_var(id, layout.member_dimension.c_str(), NC_INT, 1, &member_dim, &member_var));
      if (layout.realization_name) {
        put_text(id, member_var, "standard_name", "realization", layout.string_attributes);
      }
    }
  }
  if (timed) nc(nc_def_dim(id, "time", layout.times.size(), &time_dim));
  int lat_var = 0, lon_var = 0, time_var = 0;
  // With float coordinates the library narrows the doubles given below, so an axis value such as
  // 0.1 is stored as the nearest float.
  const nc_type coordinate_type = layout.float_coordinates ? NC_FLOAT : NC_DOUBLE;
  nc(nc_def_var(id, lat_name, coordinate_type, 1, &lat_dim, &lat_var));
  nc(nc_def_var(id, lon_name, coordinate_type, 1, &lon_dim, &lon_var));
  const bool strings = layout.string_attributes;
  put_text(id, lat_var, "units", "degrees_north", strings);
  put_text(id, lon_var, "units", "degrees_east", strings);
  for (const auto& [variable, attribute, value] : layout.coordinate_attributes) {
    // Any variable name other than that of the latitude axis sends the attribute to the longitude
    // axis.
    put_text(id, variable == lat_name ? lat_var : lon_var, attribute.c_str(), value, strings);
  }
  int lat_2d = -1, lon_2d = -1;
  if (layout.lat_lon_2d) {
    const int yx[] = {lat_dim, lon_dim};
    nc(nc_def_var(id, "lat", NC_DOUBLE, 2, yx, &lat_2d));
    nc(nc_def_var(id, "lon", NC_DOUBLE, 2, yx, &lon_2d));
    put_text(id, lat_2d, "units", "degrees_north", strings);
    put_text(id, lon_2d, "units", "degrees_east", strings);
  }
  if (timed) {
    nc(nc_def_var(id, "time", NC_DOUBLE, 1, &time_dim, &time_var));
    put_text(id, time_var, "units", "hours since 2017-03-29 08:00:00", strings);
    put_text(id, time_var, "calendar", "proleptic_gregorian", strings);
  }
  // NetCDF lists the slowest dimension first: member, then time, then the two axes. The start and
  // count vectors further down are built in this same order and have to change with it.
  std::vector<int> dims;
  if (ensemble) dims.push_back(member_dim);
  if (timed) dims.push_back(time_dim);
  if (layout.lon_first) {
    dims.push_back(lon_dim);
    dims.push_back(lat_dim);
  } else {
    dims.push_back(lat_dim);
    dims.push_back(lon_dim);
  }
  // The main and the extra variable share type, dimensions and attributes, so a file with both
  // differs in their names alone. It must be called before nc_enddef, as it adds definitions.
  const auto define = [&](const std::string& name) {
    int var = 0;
    nc(nc_def_var(id, name.c_str(), layout.packed ? NC_SHORT : NC_FLOAT,
                  static_cast<int>(dims.size()), dims.data(), &var));
    put_text(id, var, "units", f.units, strings);
    if (layout.packed) {
      // A packed value is stored as (value - 100) / 0.5, so 15 becomes -170 and reads back as -170
      // x 0.5 + 100. The fill value is a stored number, not an unpacked one.
      const double scale = 0.5, offset = 100.0;
      const short fill = -32767;
      nc(nc_put_att_double(id, var, "scale_factor", NC_DOUBLE, 1, &scale));
      nc(nc_put_att_double(id, var, "add_offset", NC_DOUBLE, 1, &offset));
      nc(nc_put_att_short(id, var, "_FillValue", NC_SHORT, 1, &fill));
    } else {
      const float fill = -999.0f;
      nc(nc_put_att_float(id, var, "_FillValue", NC_FLOAT, 1, &fill));
    }
    return var;
  };
  const int var = define(layout.variable);
  const int extra = layout.extra_variable.empty() ? -1 : define(layout.extra_variable);
  // Ends the definitions; the classic format takes data only after this call, so all variables and
  // attributes come before it.
  nc(nc_enddef(id));

  std::vector<double> lat(static_cast<std::size_t>(f.nlat)), lon(static_cast<std::size_t>(f.nlon));
  for (int j = 0; j < f.nlat; ++j) lat[static_cast<std::size_t>(j)] = f.lat0 + j * f.dlat;
  for (int i = 0; i < f.nlon; ++i) lon[static_cast<std::size_t>(i)] = f.lon0 + i * f.dlon;
  nc(nc_put_var_double(id, lat_var, lat.data()));
  nc(nc_put_var_double(id, lon_var, lon.data()));
  if (layout.lat_lon_2d) {
    std::vector<double> lat2, lon2;
    for (int j = 0; j < f.nlat; ++j) {
      for (int i = 0; i < f.nlon; ++i) {
        // Latitude changes along i and longitude along j, so no pair of one-dimensional axes can
        // describe these points. They are independent of the coordinates in f.
        lat2.push_back(30.0 + 0.01 * j + 0.001 * i);
        lon2.push_back(110.0 + 0.01 * i - 0.001 * j);
      }
    }
    nc(nc_put_var_double(id, lat_2d, lat2.data()));
    nc(nc_put_var_double(id, lon_2d, lon2.data()));
  }
  if (timed) nc(nc_put_var_double(id, time_var, layout.times.data()));
  if (member_var >= 0) nc(nc_put_var_int(id, member_var, layout.members.data()));
  const std::size_t nt = timed ? layout.times.size() : 1;
  const std::size_t nm = ensemble ? layout.members.size() : 1;
  // One pass for each pair of member and time, with time running fastest: with 2 times, t = 5 is
  // member 2, time 1. A dimension that is absent counts as one pass.
  for (std::size_t t = 0; t < nt * nm; ++t) {
    const std::size_t member = t / nt, time = t % nt;
    std::vector<double> slab;
    for (int a = 0; a < (layout.lon_first ? f.nlon : f.nlat); ++a) {
      for (int b = 0; b < (layout.lon_first ? f.nlat : f.nlon); ++b) {
        // at takes longitude before latitude, and the outer loop runs over the slower axis. The
        // indexes therefore change places with lon_first, so that a point keeps its value in
        // either layout.
        const float v = layout.lon_first ? f.at(a, b) : f.at(b, a);
        // Each time adds 10 and each member its own offset, so a reader that picks the wrong one
        // gives visibly different values.
        const double more = 10.0 * time + member_offset(member);
        // A missing point gets the raw fill value and skips the packing, which would turn it into
        // an ordinary number. Otherwise 15 at the second time is 25, stored packed as (25 - 100) /
        // 0.5 = -150.
        const double stored = std::isnan(v)   ? (layout.packed ? -32767.0 : -999.0)
                              : layout.packed ? (v + more - 100.0) / 0.5
                                              : v + more;
        slab.push_back(stored);
      }
    }
    std::vector<std::size_t> start(dims.size(), 0), count;
    if (ensemble) start[0] = member;
    if (ensemble) count.push_back(1);
    // The place of time in start shifts by one when a member dimension stands before it.
    if (timed) start[ensemble ? 1 : 0] = time;
    if (timed) count.push_back(1);
    count.push_back(static_cast<std::size_t>(layout.lon_first ? f.nlon : f.nlat));
    count.push_back(static_cast<std::size_t>(layout.lon_first ? f.nlat : f.nlon));
    nc(nc_put_vara_double(id, var, start.data(), count.data(), slab.data()));
    if (extra >= 0) nc(nc_put_vara_double(id, extra, start.data(), count.data(), slab.data()));
  }
  // Closing writes out what the library still holds, so its status counts as much as that of a
  // write.
  nc(nc_close(id));
#else
  (void)path, (void)f, (void)layout;
  throw std::runtime_error("built without NetCDF");
#endif
}

// Makes a small file with a large declared field: the axes are written in full, the field tp is
// defined and left without data. A reader sees the full size in the dimensions and has to plan its
// memory for it.
void write_netcdf_claiming(const std::filesystem::path& path, int nlon, int nlat) {
#ifdef RAINOBJ_HAVE_NETCDF
  int id = 0;
  nc(nc_create(path.c_str(), NC_CLOBBER | NC_NETCDF4, &id));
  int dims[2] = {};
  nc(nc_def_dim(id, "lat", static_cast<std::size_t>(nlat), &dims[0]));
  nc(nc_def_dim(id, "lon", static_cast<std::size_t>(nlon), &dims[1]));
  int lat_var = 0, lon_var = 0, var = 0;
  nc(nc_def_var(id, "lat", NC_DOUBLE, 1, &dims[0], &lat_var));
  nc(nc_def_var(id, "lon", NC_DOUBLE, 1, &dims[1], &lon_var));
  put_text(id, lat_var, "units", "degrees_north", false);
  put_text(id, lon_var, "units", "degrees_east", false);
  nc(nc_def_var(id, "tp", NC_FLOAT, 2, dims, &var));
  // Chunks that are not written take no room in the file. At 16000 x 16000 the field would have 16
  // x 16 = 256 of them.
  const std::size_t chunks[2] = {1000, 1000};
  nc(nc_def_var_chunking(id, var, NC_CHUNKED, chunks));
  put_text(id, var, "units", "mm", false);
  nc(nc_enddef(id));
  for (const auto& [coordinate, n] : {std::pair{lat_var, nlat}, std::pair{lon_var, nlon}}) {
    std::vector<double> values(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) values[static_cast<std::size_t>(k)] = 0.001 * k;
    nc(nc_put_var_double(id, coordinate, values.data()));
  }
  nc(nc_close(id));
#else
  (void)path, (void)nlon, (void)nlat;
  throw std::runtime_error("built without NetCDF");
#endif
}

void write_grib(const std::filesystem::path& path, const Field& f, const GribLayout& layout) {
#ifdef RAINOBJ_HAVE_ECCODES
  // Messages are collected here one after another, since a GRIB file is a plain sequence of them,
  // and are written to the file in one go at the end.
  std::string bytes;
  const std::size_t nm = layout.members.empty() ? 1 : layout.members.size();
  for (std::size_t m = 0; m < layout.steps.size() * nm; ++m) {
    // Steps run fastest, so all steps of the first member come before the second. With 2 steps, m
    // = 3 is step index 1 of member index 1.
    const std::size_t s = m % layout.steps.size();
    const std::size_t member = m / layout.steps.size();
    // A named sample is used nearly as it comes: the template, name and grid settings below are
    // skipped, and its points are filled with zeros.
    const std::string sample = !layout.sample.empty() ? layout.sample
                               : layout.edition == 1  ? "regular_ll_sfc_grib1"
                                                      : "regular_ll_sfc_grib2";
    codes_handle* h = codes_grib_handle_new_from_samples(nullptr, sample.c_str());
    if (h == nullptr) throw std::runtime_error("no ecCodes sample " + sample);
    const auto set_long = [&](const char* key, long v) {
      if (codes_set_long(h, key, v) != CODES_SUCCESS)
        throw std::runtime_error(std::string("set ") + key);
    };
    const auto set_double = [&](const char* key, double v) {
      if (codes_set_double(h, key, v) != CODES_SUCCESS)
        throw std::runtime_error(std::string("set ") + key);
    };
    // An accumulation from the start: product template 8 in edition 2, time range 4 in 1.
    if (layout.sample.empty()) {
      // An ensemble member's accumulation: template 11.
      if (layout.edition == 2) {
        // The template decides which keys a message has, so it is set before the member keys that
        // belong to template 11.
        set_long("productDefinitionTemplateNumber", layout.members.empty() ? 8 : 11);
      }
      if (!layout.members.empty()) {
        set_long("perturbationNumber", layout.members[member]);
        set_long("numberOfForecastsInEnsemble", static_cast<long>(nm));
      }
      if (layout.edition == 1) set_long("timeRangeIndicator", 4);
    }
    std::size_t length = layout.short_name.size();
    if (layout.sample.empty()) codes_set_string(h, "shortName", layout.short_name.c_str(), &length);
    if (layout.sample.empty()) {
      set_long("Ni", f.nlon);
      set_long("Nj", f.nlat);
      // GRIB keeps the direction in these flags and the increments further down as magnitudes. A
      // field from north to south with dlat -0.25 thus has jScansPositively 0 and an increment of
      // 0.25, with the first latitude the northern one.
      set_long("iScansNegatively", f.dlon < 0 ? 1 : 0);
      set_long("jScansPositively", f.dlat > 0 ? 1 : 0);
      set_double("longitudeOfFirstGridPointInDegrees", f.lon0);
      set_double("longitudeOfLastGridPointInDegrees", f.lon0 + (f.nlon - 1) * f.dlon);
      set_double("latitudeOfFirstGridPointInDegrees", f.lat0);
      set_double("latitudeOfLastGridPointInDegrees", f.lat0 + (f.nlat - 1) * f.dlat);
      set_double("iDirectionIncrementInDegrees", std::fabs(f.dlon));
      set_double("jDirectionIncrementInDegrees", std::fabs(f.dlat));
    }
    // start_steps, when given, runs parallel to steps and needs an entry for each; without it each
    // accumulation starts at 0.
    const long start = layout.start_steps.empty() ? 0 : layout.start_steps[s];
    if (layout.edition == 2) {
      // The unit goes in first, as the two steps after it are numbers in that unit.
      set_long("stepUnits", layout.step_unit);
      set_long("startStep", start);
      set_long("endStep", layout.steps[s]);
    } else {
      set_long("indicatorOfUnitOfTimeRange", layout.step_unit);
      // Edition 1 holds P1 and P2 in one byte each, so steps here have to stay within 255 of the
      // chosen unit.
      set_long("P1", start);
      set_long("P2", layout.steps[s]);
    }
    std::size_t n = static_cast<std::size_t>(f.nlon) * static_cast<std::size_t>(f.nlat);
    // A sample brings its own number of points, so the size comes from the message and not from f.
    if (!layout.sample.empty()) codes_get_size(h, "values", &n);
    std::vector<double> values(n, 0.0);
    bool any_missing = false;
    if (layout.sample.empty()) {
      for (std::size_t k = 0; k < n; ++k) {
        const float v = f.values[k];
        any_missing = any_missing || std::isnan(v);
        // 9999 must be the same number as the missingValue set below, which is how ecCodes tells
        // these points from data. The others gain 10 for each step index plus the member's offset,
        // so a message chosen wrongly shows in its values.
        values[k] =
            std::isnan(v) ? 9999.0 : v + 10.0 * static_cast<double>(s) + member_offset(member);
      }
    }
    if (layout.ieee && layout.edition == 2) {
      // The length of grid_ieee, 9 characters; the variable is used again because ecCodes takes
      // the length by pointer.
      length = 9;
      codes_set_string(h, "packingType", "grid_ieee", &length);
    } else {
      set_long("bitsPerValue", 16);
    }
    if (any_missing) {
      set_double("missingValue", 9999.0);
      // The bitmap has to be switched on before the values are set: without it 9999 would be
      // packed as an ordinary number.
      set_long("bitmapPresent", 1);
    }
    // Values go in last, since setting them packs the data with the grid, packing and bitmap
    // chosen above.
    if (codes_set_double_array(h, "values", values.data(), n) != CODES_SUCCESS) {
      throw std::runtime_error("set values");
    }
    const void* message = nullptr;
    std::size_t size = 0;
    codes_get_message(h, &message, &size);
    // The message pointer refers to memory of the handle, so the bytes are copied before the
    // handle is deleted.
    bytes.append(static_cast<const char*>(message), size);
    codes_handle_delete(h);
  }
  write_file(path, bytes);
#else
  (void)path, (void)f, (void)layout;
  throw std::runtime_error("built without ecCodes");
#endif
}

}  // namespace rainobj::testing
